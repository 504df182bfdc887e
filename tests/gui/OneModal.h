// SPDX-License-Identifier: GPL-3.0-or-later
// Answers a real modal dialog from inside its own event loop: polls until a
// modal widget is active, then acts on it; fails the test, and closes
// whatever modal widget is open, when none comes in time, so nothing hangs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

namespace tessoral::testing {

class OneModal {
public:
    // `act` runs once, with the active modal widget, inside its loop.
    explicit OneModal(std::function<void(QWidget*)> act, int timeoutMs = 60000)
        : act_(std::move(act)), timeoutMs_(timeoutMs) {
        clock_.start();
        timer_ = std::make_unique<QTimer>();
        timer_->setInterval(10);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { Poll(); });
        timer_->start();
    }
    ~OneModal() { timer_->stop(); }

    bool Acted() const { return acted_; }

    // Fails when the dialog never came while `run` was running.
    void Run(const std::function<void()>& run) {
        run();
        timer_->stop();
        EXPECT_TRUE(acted_) << "no modal dialog came";
    }

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!acted_ && modal != nullptr && modal->isVisible()) {
            acted_ = true;
            act_(modal);
            return;
        }
        if (clock_.elapsed() > timeoutMs_) {
            timer_->stop();
            if (modal != nullptr) {
                ADD_FAILURE() << "the modal dialog was still open after " << timeoutMs_ << " ms";
                if (auto* d = qobject_cast<QDialog*>(modal)) d->done(2);
                else modal->close();
            }
        }
    }

    std::function<void(QWidget*)> act_;
    int timeoutMs_;
    bool acted_ = false;
    QElapsedTimer clock_;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace tessoral::testing
