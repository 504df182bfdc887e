// SPDX-License-Identifier: GPL-3.0-or-later
// Running another program from a test: its exit status and what it wrote to
// standard output and standard error. Header-only, POSIX.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/BmpBuilder.h"

namespace tessoral::testing {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
};

// Starts argv[0] (looked up in PATH) with its standard input, output and
// error on the three files; returns its process id, or -1 when fork fails.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& inPath, const std::string& outPath,
                   const std::string& errPath) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// Runs argv[0] (looked up in PATH) with the arguments; `input` is its
// standard input.
inline RunResult RunProgram(const std::vector<std::string>& argv, const std::string& input = {}) {
    TempDir io;
    const std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
    WriteBytes(inPath, Bytes(input.begin(), input.end()));
    RunResult result;
    const pid_t pid = Spawn(argv, inPath, outPath, errPath);
    if (pid < 0) return result;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Bytes out = ReadBytes(outPath), err = ReadBytes(errPath);
    result.out.assign(out.begin(), out.end());
    result.err.assign(err.begin(), err.end());
    return result;
}

// Runs argv[0] (looked up in PATH) with standard input read from
// `stdinPath` and standard output written to `stdoutPath` (captured when
// empty). A program still running after `timeoutSeconds` is killed and
// reported with status -2, so a test that meets a hang fails instead of
// waiting for ever.
inline RunResult RunProgramWithin(const std::vector<std::string>& argv, const std::string& stdinPath,
                                  const std::string& stdoutPath, int timeoutSeconds) {
    TempDir io;
    const std::string outPath = stdoutPath.empty() ? io / "stdout" : stdoutPath, errPath = io / "stderr";
    RunResult result;
    const pid_t pid = Spawn(argv, stdinPath, outPath, errPath);
    if (pid < 0) return result;
    int status = 0;
    bool finished = false;
    for (int waited = 0; waited < timeoutSeconds * 100; ++waited) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            finished = true;
            break;
        }
        ::usleep(10000);
    }
    if (!finished) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        result.status = -2;
    } else {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (stdoutPath.empty()) {
        const Bytes out = ReadBytes(outPath);
        result.out.assign(out.begin(), out.end());
    }
    const Bytes err = ReadBytes(errPath);
    result.err.assign(err.begin(), err.end());
    return result;
}

// Whether a program of that name is found in PATH.
inline bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace tessoral::testing
