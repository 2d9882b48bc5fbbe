#pragma once

// Runs a test case in a forked child process with a time limit, so that a case that hangs
// (a read of a FIFO that never ends) or aborts fails with its name instead of stalling or
// killing the whole test program. The case uses the ordinary EXPECT_/ASSERT_ macros: the
// child intercepts their results and sends them to the parent through a pipe; the parent
// reports them as failures of the running test, prefixed with the case's name.
//
// fork() copies only the calling thread: a case sets up everything it needs (emulated units,
// connections, directories) inside itself, and the parent should not have started the
// library's threads before. The child leaves with _exit, running no destructors of the
// parent's objects; the case's own objects are destroyed when it returns.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/HangGuard.h"

namespace oxv_test {

struct ChildCase {
    std::string name;
    std::function<void()> run;
};

struct ChildOutcome {
    bool passed = false;
    std::string report;  // the failures, or why no result came back
};

namespace child_detail {

inline void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// In the child: runs the case with every assertion result intercepted; 'P' or 'F' and the
// failures go to the pipe.
[[noreturn]] inline void RunChild(int fd, const std::function<void()>& run) {
    ::setpgid(0, 0);
    std::string failures;
    {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            try {
                run();
            } catch (const std::exception& e) {
                failures += std::string("exception: ") + e.what() + "\n";
            } catch (...) {
                failures += "an exception that is not a std::exception\n";
            }
        }
        for (int i = 0; i < results.size(); ++i) {
            const ::testing::TestPartResult& r = results.GetTestPartResult(i);
            if (r.passed()) continue;
            // a skipped case did not show what it was for: it does not pass
            failures += std::string(r.skipped() ? "skipped: " : "") + (r.file_name() ? r.file_name() : "?") + ":" +
                        std::to_string(r.line_number()) + ": " + r.message() + "\n";
        }
    }
    std::fflush(nullptr);
    WriteAll(fd, failures.empty() ? std::string("P") : "F" + failures);
    ::_exit(0);
}

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int fd = -1;  // the read end of the child's pipe
    Clock::time_point deadline;
    std::string data;
};

inline bool Start(const std::function<void()>& run, std::chrono::milliseconds limit, Child& child) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        RunChild(fds[1], run);
    }
    ::close(fds[1]);
    ::setpgid(pid, pid);  // either side may win the race; both ask for the same group
    child = Child{pid, fds[0], Clock::now() + limit, {}};
    return true;
}

// Reaps a child whose pipe has ended (or whose time is up: then it is killed first).
inline ChildOutcome Reap(Child& child, bool timedOut, std::chrono::milliseconds limit) {
    ::close(child.fd);
    int status = 0;
    bool reaped = false;
    // the pipe ends as the child leaves: a moment more for it to be reaped
    const Clock::time_point until = std::max(child.deadline, Clock::now() + std::chrono::milliseconds(500));
    while (!timedOut && !reaped && Clock::now() < until) {
        const pid_t r = ::waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid) reaped = true;
        else if (r < 0 && errno != EINTR) break;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!reaped) {
        ::kill(-child.pid, SIGKILL);
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        return {false, "did not finish within " + std::to_string(limit.count()) + " ms (killed)" +
                           (child.data.size() > 1 ? "; reported so far: " + child.data.substr(1) : std::string())};
    }
    if (WIFSIGNALED(status)) {
        return {false, "ended by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")"};
    }
    if (child.data.empty()) return {false, "ended (status " + std::to_string(WEXITSTATUS(status)) + ") without a result"};
    if (child.data[0] != 'P') return {false, child.data.substr(1)};
    // ThreadSanitizer reports do not end the child: its _exit then gives the sanitizer's exit
    // status instead of ours, and a case whose checks all held has still failed.
    if (WEXITSTATUS(status) != 0) {
        return {false, "passed its checks but ended with status " + std::to_string(WEXITSTATUS(status)) +
                           " (a sanitizer report above)"};
    }
    return {true, ""};
}

}  // namespace child_detail

// Runs each of `runs` in a child of its own, at most `parallel` at a time; a child that has not
// finished `limit` after its start is killed with its process group. The outcomes in order.
inline std::vector<ChildOutcome> RunInChildren(const std::vector<std::function<void()>>& runs,
                                               std::chrono::milliseconds limit, std::size_t parallel = 1) {
    using child_detail::Child;
    using child_detail::Clock;
    std::vector<ChildOutcome> outcomes(runs.size());
    std::vector<std::pair<std::size_t, Child>> active;
    std::size_t next = 0;
    while (next < runs.size() || !active.empty()) {
        while (next < runs.size() && active.size() < std::max<std::size_t>(parallel, 1)) {
            Child child;
            if (child_detail::Start(runs[next], limit, child)) active.emplace_back(next, child);
            else outcomes[next] = {false, "could not start a child process"};
            ++next;
        }
        if (active.empty()) continue;
        std::vector<pollfd> fds;
        Clock::time_point soonest = active.front().second.deadline;
        for (const auto& [index, child] : active) {
            fds.push_back({child.fd, POLLIN, 0});
            soonest = std::min(soonest, child.deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
        const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        if (ready < 0 && errno != EINTR) {
            // cannot watch the children any more: none is left running
            for (auto& [index, child] : active) outcomes[index] = child_detail::Reap(child, true, limit);
            for (std::size_t i = next; i < runs.size(); ++i) outcomes[i] = {false, "not run: poll failed"};
            break;
        }
        for (std::size_t i = active.size(); i-- > 0;) {
            Child& child = active[i].second;
            bool ended = false;
            if (ready > 0 && fds[i].revents != 0) {
                char buffer[4096];
                const ssize_t n = ::read(child.fd, buffer, sizeof buffer);
                if (n > 0) child.data.append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR) ended = true;
            }
            const bool timedOut = !ended && Clock::now() >= child.deadline;
            if (ended || timedOut) {
                outcomes[active[i].first] = child_detail::Reap(child, timedOut, limit);
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    return outcomes;
}

inline ChildOutcome RunInChild(const std::function<void()>& run,
                               std::chrono::milliseconds limit = kHangGuard) {
    return RunInChildren({run}, limit).front();
}

// Runs each case in its own child (`parallel` at a time); a case that fails, hangs or dies is
// a failure of the running test that names it.
inline void ExpectEachPassesInChild(const std::vector<ChildCase>& cases,
                                    std::chrono::milliseconds limit = kHangGuard,
                                    std::size_t parallel = 1) {
    // OXV_TEST_CASE=<text> runs only the cases whose name holds it (when chasing one case)
    const char* only = std::getenv("OXV_TEST_CASE");
    std::vector<const ChildCase*> chosen;
    for (const ChildCase& c : cases) {
        if (only == nullptr || c.name.find(only) != std::string::npos) chosen.push_back(&c);
    }
    std::vector<std::function<void()>> runs;
    for (const ChildCase* c : chosen) runs.push_back(c->run);
    const std::vector<ChildOutcome> outcomes = RunInChildren(runs, limit, parallel);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (!outcomes[i].passed) ADD_FAILURE() << "[" << chosen[i]->name << "] " << outcomes[i].report;
    }
}

}  // namespace oxv_test
