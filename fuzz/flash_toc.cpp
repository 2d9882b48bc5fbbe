// The flash file system's table of contents, as loaded from flash or the cache index.

#include <cstring>

#include "FuzzSupport.h"
#include "shared/FlashTableOfContents.h"

using OXV_API::FlashTableOfContents;

namespace {
constexpr unsigned kCapacity = 3840;
constexpr unsigned kDataPages = 224;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sizes up to 3896 bytes get past this line, so images longer than the table's capacity reach
    // UnPersist as well. One that loads must still fit in area, because the length written back
    // has to equal size.
    if (size > kCapacity + 56) return 0;
    FlashTableOfContents toc(256, kCapacity, kDataPages);
    if (toc.UnPersist(data, static_cast<unsigned>(size)) != 0) {
        FUZZ_CHECK(toc.Count() == 0);  // refused: nothing loaded
        return 0;
    }
    for (const auto& e : toc.Entries()) {
        // The sum is taken in 64 bits so that a huge start page can't wrap round to a small number
        // and pass. A 4-page file starting at page 220 ends exactly at 224 and passes; at 221 it
        // fails.
        FUZZ_CHECK(static_cast<uint64_t>(e.startPage) + FlashTableOfContents::PagesOf(e.size, 256) <= kDataPages);
        FUZZ_CHECK(std::memchr(e.name, 0, sizeof e.name) != nullptr);
    }
    // What is written back loads again, entry for entry.
    std::vector<uint8_t> area(kCapacity);
    unsigned crc = 0;
    unsigned length = 0;
    toc.GetPersistBuffer(area.data(), &crc, &length);
    FUZZ_CHECK(length == size);
    FlashTableOfContents again(256, kCapacity, kDataPages);
    FUZZ_CHECK(again.UnPersist(area.data(), length) == 0);
    FUZZ_CHECK(again.Count() == toc.Count());
    for (unsigned i = 0; i < toc.Count(); ++i) {
        // Whole structs are compared, so bytes behind a name's terminator have to survive the
        // round trip too.
        FUZZ_CHECK(std::memcmp(&again.Entries()[i], &toc.Entries()[i], sizeof(OXV_API::tocEntry)) == 0);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (unsigned files : {0u, 1u, 3u, 68u}) {
        FlashTableOfContents toc(256, kCapacity, kDataPages);
        unsigned next = 0;
        for (unsigned f = 0; f < files; ++f) {
            // Sizes run from 1 to 700 bytes: file 8 gets 1 + 776 % 700 = 77.
            const unsigned size = 1 + (f * 97) % 700;
            const std::string name = "file" + std::to_string(f) + ".bin";
            if (next + FlashTableOfContents::PagesOf(size, 256) > kDataPages) break;
            toc.Add(0x0123456789ull + f, size, 0xC0FFEE00u + f, name.c_str(), next, 0);
            next += FlashTableOfContents::PagesOf(size, 256);
        }
        std::vector<uint8_t> area(kCapacity);
        unsigned crc = 0;
        unsigned length = 0;
        toc.GetPersistBuffer(area.data(), &crc, &length);
        // Only the written bytes are kept, since the target demands that an image's size equal the
        // length written back.
        area.resize(length);
        seeds.push_back(area);
    }
    return seeds;
}
