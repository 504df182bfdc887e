// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the GUI tests inside one QApplication, offscreen unless told otherwise,
// with a home folder of their own and a watchdog on every test.
#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TestHome.h"
#include "platform/Fonts.h"

namespace {

// Fails the run when one test takes longer than the limit: prints the test's
// name and aborts, so that a test whose thread is blocked in a system call
// (where no timer of its own event loop can fire) ends instead of hanging.
// TESSORAL_TEST_WATCHDOG_SECONDS sets the limit (default 240, generous for
// a machine short of memory and cores, where a test of a second alone has
// taken minutes; 0 switches the watchdog off); ctest's TIMEOUT bounds the
// whole process beyond it.
class Watchdog : public ::testing::EmptyTestEventListener {
public:
    explicit Watchdog(int seconds) : limit_(seconds) {
        thread_ = std::thread([this] { Watch(); });
    }
    ~Watchdog() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void OnTestStart(const ::testing::TestInfo& info) override {
        std::lock_guard<std::mutex> lock(mutex_);
        name_ = std::string(info.test_suite_name()) + "." + info.name();
        started_ = std::chrono::steady_clock::now();
        running_ = true;
        wake_.notify_all();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        ++finished_;
        wake_.notify_all();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            if (!running_) {
                wake_.wait(lock);
                continue;
            }
            const long long test = finished_;
            const auto deadline = started_ + limit_;
            if (wake_.wait_until(lock, deadline, [&] { return stop_ || finished_ != test; })) continue;
            std::fprintf(stderr, "\n[ WATCHDOG ] %s has run for more than %lld s: aborting the test run\n",
                         name_.c_str(), static_cast<long long>(limit_.count()));
            std::fflush(stderr);
            tessoral::testing::TestHome::RemoveCurrent();
            std::abort();
        }
    }

    const std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string name_;
    std::chrono::steady_clock::time_point started_;
    bool running_ = false;
    bool stop_ = false;
    long long finished_ = 0;
    std::thread thread_;
};

int WatchdogSeconds() {
    const char* value = std::getenv("TESSORAL_TEST_WATCHDOG_SECONDS");
    return value != nullptr && *value != '\0' ? std::atoi(value) : 240;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Before Qt reads any path: the tests' settings, caches and file-dialog
    // history go to a temporary home, never to the user's.
    tessoral::testing::TestHome home;
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        tessoral::UseApplicationFont();  // as MainApp does
        ::testing::InitGoogleTest(&argc, argv);
        const int seconds = WatchdogSeconds();
        std::unique_ptr<Watchdog> watchdog;
        ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
        if (seconds > 0) {
            watchdog = std::make_unique<Watchdog>(seconds);
            listeners.Append(watchdog.get());
        }
        status = RUN_ALL_TESTS();
        if (watchdog) listeners.Release(watchdog.get());
    }
    return status;
}
