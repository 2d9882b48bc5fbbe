#pragma once

#include <cstddef>

namespace OXV_API {

// Whole transfers on an open file descriptor. Both retry a call interrupted by a signal and
// otherwise stop at the first failure.

// Writes all size bytes of data; false on a failed or zero-length write.
bool WriteAll(int fd, const void* data, std::size_t size);

// Reads until size bytes have arrived, the file ends or a read fails; the number of bytes read.
std::size_t ReadUpTo(int fd, void* out, std::size_t size);

}  // namespace OXV_API
