#pragma once

// What a child process writes to stderr while a scenario runs, kept in an anonymous memory file
// (a pipe could fill and stall the writer) and passed on at the end, so that a scenario can fail
// on a sanitizer report that came while it ran. Header-only.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace oxv_test {

class StderrWatch {
public:
    StderrWatch() : _file(::memfd_create("stderr", 0)), _saved(::dup(STDERR_FILENO)) {
        if (_file >= 0 && _saved >= 0) ::dup2(_file, STDERR_FILENO);
    }
    ~StderrWatch() {
        std::fflush(stderr);
        if (_saved >= 0) {
            ::dup2(_saved, STDERR_FILENO);
            ::close(_saved);
        }
        if (_file >= 0) ::close(_file);
    }
    StderrWatch(const StderrWatch&) = delete;
    StderrWatch& operator=(const StderrWatch&) = delete;

    // Everything written so far, also passed on to the real stderr.
    std::string Text() const {
        std::fflush(stderr);
        std::string text;
        if (_file < 0) return text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(_file, buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        if (_saved >= 0) (void)!::write(_saved, text.data(), text.size());
        return text;
    }

private:
    int _file;
    int _saved;
};

inline bool HasSanitizerReport(const std::string& text) {
    return text.find("WARNING: ThreadSanitizer") != std::string::npos ||
           text.find("ERROR: AddressSanitizer") != std::string::npos ||
           text.find("runtime error:") != std::string::npos;
}

}  // namespace oxv_test
