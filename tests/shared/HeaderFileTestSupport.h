#pragma once

// What the header-file tests share: an anonymous temporary file whose bytes can be read back or
// replaced, and a typed read of a field at a byte offset.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace header_test {

struct TempFile {
    TempFile() : file(std::tmpfile()) {}
    ~TempFile() { std::fclose(file); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // The whole file; leaves the position at the start.
    std::vector<uint8_t> Bytes() const {
        std::fflush(file);
        std::fseek(file, 0, SEEK_END);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
        std::fseek(file, 0, SEEK_SET);
        EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
        return bytes;
    }
    // Replaces the contents; leaves the position at the start.
    void Put(const std::vector<uint8_t>& bytes) const {
        std::fseek(file, 0, SEEK_SET);
        ASSERT_EQ(ftruncate(fileno(file), 0), 0);
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        }
        std::fflush(file);
        std::fseek(file, 0, SEEK_SET);
    }
    void Rewind() const { std::fseek(file, 0, SEEK_SET); }

    FILE* file;
};

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

}  // namespace header_test
