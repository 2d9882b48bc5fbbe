/*
 * Repeats ::write and ::read until the requested bytes are through, since one call may transfer
 * only part of them.
 */
#include "shared/FileDescriptorIO.h"

#include <unistd.h>

#include <cerrno>

namespace OXV_API {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // After 30 of 100 bytes, the next call offers the remaining 70.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::size_t ReadUpTo(int fd, void* out, std::size_t size) {
    auto* bytes = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file and errors both end here; callers compare the returned count with size.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace OXV_API
