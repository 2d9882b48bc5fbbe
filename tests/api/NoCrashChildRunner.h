#pragma once

// Runs a list of calls in child processes so that a call that aborts or hangs fails only its
// own row. A child enters the library state, then runs the rows one after another and tells
// the parent through a pipe when each row starts and what it answered. When a child dies or
// stays silent past the time limit, the parent records the row it was in and starts a new
// child at the row after it. The parent itself never touches the library.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace capi_test {

struct ChildRowOutcome {
    enum class Kind { NotRun, Returned, Died, TimedOut, StateFailed };
    Kind kind = Kind::NotRun;
    std::int64_t status = 0;  // what the row answered (Returned)
    std::string detail;       // how the child ended (Died, TimedOut, StateFailed)
    std::chrono::milliseconds took{0};  // from the row's start to its answer (Returned)
};

// The sanitizers slow every row down several times over; the limits grow with them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kChildSlowdown = 10;
#else
inline constexpr int kChildSlowdown = 1;
#endif

struct ChildRows {
    std::size_t count = 0;
    std::function<std::int64_t()> enter;              // 0 when the state is reached
    std::function<std::int64_t(std::size_t)> row;     // one row, its answer
    std::function<void()> leave;                      // before the child exits
    std::chrono::milliseconds limit{60000 * kChildSlowdown};  // per row, follow-up included
};

namespace child_detail {

enum : std::int32_t { kEntered = 1, kStarted = 2, kReturned = 3 };
struct Message {
    std::int32_t type;
    std::int32_t index;
    std::int64_t value;
};

inline void Send(int fd, std::int32_t type, std::size_t index, std::int64_t value) {
    const Message m{type, static_cast<std::int32_t>(index), value};
    const char* p = reinterpret_cast<const char*>(&m);
    std::size_t left = sizeof m;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) ::_exit(3);  // the parent is gone
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

[[noreturn]] inline void RunChild(const ChildRows& rows, std::size_t first, int fd) {
    const std::int64_t entered = rows.enter();
    Send(fd, kEntered, first, entered);
    if (entered == 0) {
        for (std::size_t i = first; i < rows.count; ++i) {
            Send(fd, kStarted, i, 0);
            Send(fd, kReturned, i, rows.row(i));
        }
    }
    if (rows.leave) rows.leave();
    std::fflush(nullptr);
    ::_exit(0);
}

inline std::string EndOf(int wstatus) {
    if (WIFSIGNALED(wstatus)) return std::string("killed by signal ") + std::to_string(WTERMSIG(wstatus));
    if (WIFEXITED(wstatus)) return "exited with " + std::to_string(WEXITSTATUS(wstatus));
    return "ended";
}

}  // namespace child_detail

// One outcome per row; `afterRows` gets how a child ended that died after its last row
// (leaving the state), empty when none did.
inline std::vector<ChildRowOutcome> RunRowsInChildren(const ChildRows& rows, std::string* afterRows = nullptr) {
    using namespace child_detail;
    std::vector<ChildRowOutcome> out(rows.count);
    std::size_t next = 0;
    while (next < rows.count) {
        int fds[2];
        int errs[2];  // the child's stderr: passed on, and read for sanitizer reports
        if (::pipe(fds) != 0) {
            out[next] = {ChildRowOutcome::Kind::StateFailed, 0, "no pipe"};
            return out;
        }
        if (::pipe(errs) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            out[next] = {ChildRowOutcome::Kind::StateFailed, 0, "no pipe"};
            return out;
        }
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) {
            for (int fd : {fds[0], fds[1], errs[0], errs[1]}) ::close(fd);
            out[next] = {ChildRowOutcome::Kind::StateFailed, 0, "no fork"};
            return out;
        }
        if (pid == 0) {
            ::close(fds[0]);
            ::close(errs[0]);
            ::dup2(errs[1], STDERR_FILENO);
            ::close(errs[1]);
            RunChild(rows, next, fds[1]);
        }
        ::close(fds[1]);
        ::close(errs[1]);
        // A sanitizer report does not end the child (the sanitizers' own exit code is given
        // only by a normal exit): it fails the row it came in.
        std::string errTail;
        bool errOpen = true;
        std::ptrdiff_t reportedRow = -1;
        bool reportedOutside = false;
        const auto readErrors = [&](std::ptrdiff_t inRow) {
            char buffer[4096];
            const ssize_t n = ::read(errs[0], buffer, sizeof buffer);
            if (n <= 0) return false;
            (void)!::write(STDERR_FILENO, buffer, static_cast<std::size_t>(n));
            errTail.append(buffer, static_cast<std::size_t>(n));
            if (errTail.find("Sanitizer") != std::string::npos || errTail.find("runtime error:") != std::string::npos) {
                if (inRow >= 0) reportedRow = inRow;
                else reportedOutside = true;
            }
            if (errTail.size() > 64) errTail.erase(0, errTail.size() - 64);
            return true;
        };
        std::ptrdiff_t current = -1;  // the row the child is in
        auto started = std::chrono::steady_clock::now();
        bool stateFailed = false;
        bool timedOut = false;
        Message m{};
        std::size_t have = 0;
        auto deadline = std::chrono::steady_clock::now() + rows.limit * 3;  // connecting included
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p[2] = {{fds[0], POLLIN, 0}, {errOpen ? errs[0] : -1, POLLIN, 0}};
            const int ready = left.count() > 0 ? ::poll(p, 2, static_cast<int>(left.count())) : 0;
            if (ready == 0) {
                timedOut = true;
                ::kill(pid, SIGKILL);
                break;
            }
            if (ready < 0) continue;  // interrupted
            if ((p[1].revents & (POLLIN | POLLHUP)) != 0) {
                if (!readErrors(current)) errOpen = false;
                if ((p[0].revents & (POLLIN | POLLHUP)) == 0) continue;
            }
            if ((p[0].revents & (POLLIN | POLLHUP)) == 0) continue;
            const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&m) + have, sizeof m - have);
            if (n <= 0) break;  // the child ended
            have += static_cast<std::size_t>(n);
            if (have < sizeof m) continue;
            have = 0;
            if (m.type == kEntered && m.value != 0) {
                stateFailed = true;
                for (std::size_t i = next; i < rows.count; ++i) {
                    out[i] = {ChildRowOutcome::Kind::StateFailed, m.value,
                              "entering the state answered " + std::to_string(m.value)};
                }
            } else if (m.type == kStarted) {
                current = m.index;
                started = std::chrono::steady_clock::now();
                deadline = started + rows.limit;
            } else if (m.type == kReturned) {
                out[static_cast<std::size_t>(m.index)] = {
                    ChildRowOutcome::Kind::Returned, m.value, {},
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)};
                if (reportedRow == m.index) out[static_cast<std::size_t>(m.index)] = {
                    ChildRowOutcome::Kind::Died, m.value, "a sanitizer report"};
                next = static_cast<std::size_t>(m.index) + 1;
                current = -1;
            }
        }
        ::close(fds[0]);
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        while (errOpen && readErrors(current)) {
        }
        ::close(errs[0]);
        if (reportedOutside) {
            if (next > 0 && next <= rows.count && out[next - 1].kind == ChildRowOutcome::Kind::Returned) {
                out[next - 1] = {ChildRowOutcome::Kind::Died, out[next - 1].status, "a sanitizer report after the row"};
            } else if (afterRows != nullptr) {
                *afterRows = "a sanitizer report";
            }
        }
        if (stateFailed) return out;
        const std::string end = timedOut ? "no answer within the time limit" : EndOf(wstatus);
        if (current >= 0) {
            out[static_cast<std::size_t>(current)] = {
                timedOut ? ChildRowOutcome::Kind::TimedOut : ChildRowOutcome::Kind::Died, 0, end};
            next = static_cast<std::size_t>(current) + 1;
        } else if (next >= rows.count) {
            const bool clean = !timedOut && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
            if (!clean && afterRows != nullptr) *afterRows = end;
        } else {
            // ended between rows (entering the state, or leaving): the next row is charged
            out[next] = {timedOut ? ChildRowOutcome::Kind::TimedOut : ChildRowOutcome::Kind::Died, 0,
                         "outside a row: " + end};
            ++next;
        }
    }
    return out;
}

}  // namespace capi_test
