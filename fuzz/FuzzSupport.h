#pragma once

// What every fuzz target shares. A target is one source file that defines the libFuzzer entry
// point and the seeds it starts from (made by the library's own writers, so nothing binary is
// committed). The same file builds two programs: the libFuzzer target (clang, fuzz preset) and
// a replay driver that runs the seeds and a fixed set of mutations of them under any compiler,
// so the ordinary test run exercises every target.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The target's seeds.
std::vector<std::vector<uint8_t>> OxvFuzzSeeds();

// A property that must hold whatever the input: a failure is a finding (abort, so that both
// libFuzzer and the replay driver report it with the input).
#define FUZZ_CHECK(cond)                                                                         \
    do {                                                                                          \
        if (!(cond)) {                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);         \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace oxv_fuzz {

// A private directory for this process (made with mkdtemp in /dev/shm when it can, else in
// the temporary directory; removed at exit). The cache root
// and the engineering directory point below it, so no target touches anything else.
const std::filesystem::path& ScratchDir();

// Reads the fuzz input front to back; past its end every read gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t Left() const { return m_size - m_at; }
    uint8_t U8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(U8() | U8() << 8); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | static_cast<uint32_t>(U16()) << 16; }
    std::vector<uint8_t> Bytes(size_t n) {
        n = n < Left() ? n : Left();
        std::vector<uint8_t> out(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return out;
    }
    std::vector<uint8_t> Rest() { return Bytes(Left()); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, static_cast<uint16_t>(v));
    PutU16(out, static_cast<uint16_t>(v >> 16));
}

// Whole-file helpers for targets whose parser reads a path.
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

}  // namespace oxv_fuzz
