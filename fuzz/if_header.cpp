// The 16384-byte header of the IF data files.

#include <unistd.h>

#include "FuzzSupport.h"
#include "shared/OXVVersionedHeaderFile.h"

using namespace OXV_API;

namespace {

// One temporary file, rewritten for each use.
struct Scratch {
    Scratch() : file(std::tmpfile()) { FUZZ_CHECK(file != nullptr); }
    ~Scratch() { std::fclose(file); }
    void Put(const uint8_t* data, size_t size) const {
        FUZZ_CHECK(ftruncate(fileno(file), 0) == 0);
        std::rewind(file);
        if (size > 0) FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
        std::fflush(file);
        std::rewind(file);
    }
    std::vector<uint8_t> Bytes() const {
        std::fflush(file);
        std::fseek(file, 0, SEEK_END);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
        std::rewind(file);
        FUZZ_CHECK(std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size());
        std::rewind(file);
        return bytes;
    }
    FILE* file;
};

// Reads a header from `s` and writes it to a fresh file: the bytes written, none when the
// read is refused.
std::optional<std::vector<uint8_t>> ReadAndWriteBack(const Scratch& s) {
    OXVVersionedHeaderFile reader;
    (void)reader.GetVersionFromDiskFile(s.file);
    std::rewind(s.file);
    if (!reader.Read(s.file)) return std::nullopt;
    Scratch out;
    out.Put(nullptr, 0);
    FUZZ_CHECK(reader.Write(out.file));
    return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch in;
    in.Put(data, size);
    const auto first = ReadAndWriteBack(in);
    if (!first) return 0;
    // What the library wrote reads again and writes back the same bytes.
    in.Put(first->data(), first->size());
    const auto second = ReadAndWriteBack(in);
    FUZZ_CHECK(second && *second == *first);
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (int mode : {0, 1}) {
        OXVVersionedHeaderFile writer;
        writer.SetMode(mode);
        Scratch s;
        FUZZ_CHECK(writer.Write(s.file));
        seeds.push_back(s.Bytes());
    }
    return seeds;
}
