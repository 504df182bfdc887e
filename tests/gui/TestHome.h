// SPDX-License-Identifier: GPL-3.0-or-later
// A home folder of the tests' own: HOME and the XDG folders point into a
// fresh temporary folder for the life of the object, so that nothing the
// tests run (Qt's settings such as the file dialogs' history in
// QtProject.conf, font caches, runtime files) touches the user's own. The
// user's values are kept in TESSORAL_REAL_HOME and TESSORAL_REAL_CONFIG_HOME
// for the test that checks nothing was written there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>

namespace tessoral::testing {

class TestHome {
public:
    TestHome() {
        const char* home = std::getenv("HOME");
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const std::string realHome = home != nullptr ? home : "";
        const std::string realConfig =
            config != nullptr && *config != '\0' ? std::string(config) : realHome + "/.config";
        // Nested runs (a test that starts the test program) keep the first.
        setenv("TESSORAL_REAL_HOME", realHome.c_str(), 0);
        setenv("TESSORAL_REAL_CONFIG_HOME", realConfig.c_str(), 0);

        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tessoral-home-XXXXXX";
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed for the test home");
        path_ = templ;
        Current() = path_;
        for (const char* sub : {"/.config", "/.cache", "/.local/share", "/.local/state", "/runtime"}) {
            std::filesystem::create_directories(path_ + sub);
        }
        ::chmod((path_ + "/runtime").c_str(), 0700);
        setenv("HOME", path_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (path_ + "/.cache").c_str(), 1);
        setenv("XDG_DATA_HOME", (path_ + "/.local/share").c_str(), 1);
        setenv("XDG_STATE_HOME", (path_ + "/.local/state").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (path_ + "/runtime").c_str(), 1);
    }
    ~TestHome() {
        RemoveCurrent();
    }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    const std::string& path() const { return path_; }

    // Removes the current test home, if any (also from the watchdog, before
    // it aborts the run).
    static void RemoveCurrent() {
        if (Current().empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(Current(), ignored);
        Current().clear();
    }

private:
    static std::string& Current() {
        static std::string current;
        return current;
    }
    std::string path_;
};

}  // namespace tessoral::testing
