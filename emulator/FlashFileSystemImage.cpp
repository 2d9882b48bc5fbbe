/*
 * Builds the bytes of a flash file system region from a list of files. One pass over the files
 * fills the table of contents and the page-aligned data side by side, so that each entry can
 * record where its file starts. The header follows, because it holds the page totals and the
 * table's CRC, and its own CRC is computed last. FlashFileSystemImage wraps the result with the
 * chip choice and byte offset for loading.
 */
#include "emulator/FlashFileSystemImage.h"

#include <algorithm>
#include <stdexcept>

#include "emulator/Crc.h"

namespace oxv_emu {

namespace {

constexpr std::uint32_t kPage = 256;
constexpr std::uint32_t kPagesBeforeData = 32;
constexpr std::uint32_t kTocEntry = 56;
constexpr std::uint32_t kTocArea = 3840;
// 2026-01-01T00:00:00Z: 1970-01-01 is 210,866,803,200,000,000 us after Julian day 0, and
// 20,454 days lie between the two dates.
constexpr std::uint64_t kDefaultTime = 210866803200000000ull + 20454ull * 86400000000ull;

void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutU64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Rounds up: 257 bytes take 2 pages, 0 bytes take none.
std::uint32_t PagesOf(std::size_t bytes) { return static_cast<std::uint32_t>((bytes + kPage - 1) / kPage); }

}  // namespace

std::vector<std::uint8_t> FlashFileSystemBytes(const FlashFileSystemLayout& layout) {
    // 3840 / 56 gives 68 whole entries; the area fills pages 1 to 15, well short of the data at
    // page 32.
    if (layout.files.size() > kTocArea / kTocEntry) throw std::invalid_argument("more files than the TOC holds");
    const std::uint32_t regionPages = layout.sizeKiB * 1024 / kPage;
    const std::uint32_t dataPages = regionPages - kPagesBeforeData;

    // the TOC entries and the files' places
    std::vector<std::uint8_t> toc;
    std::vector<std::uint8_t> data;
    std::uint64_t added = 0;
    for (const FlashFile& f : layout.files) {
        // The name field runs from byte 24 to the entry's end at 56, so 31 characters leave at
        // least one zero byte after the name.
        if (f.name.empty() || f.name.size() > 31) throw std::invalid_argument("a flash file name of 1 to 31 characters");
        std::vector<std::uint8_t> e(kTocEntry, 0);
        PutU64(e, 0, f.time != 0 ? f.time : kDefaultTime);
        // Counted from the start of the data area, not of the region. The division is exact
        // because the data is padded to whole pages after each file.
        PutU32(e, 8, static_cast<std::uint32_t>(data.size() / kPage));
        PutU32(e, 12, static_cast<std::uint32_t>(f.bytes.size()));
        PutU32(e, 16, Crc32(f.bytes.data(), f.bytes.size()));
        PutU32(e, 20, 0);
        std::copy(f.name.begin(), f.name.end(), e.begin() + 24);
        toc.insert(toc.end(), e.begin(), e.end());
        data.insert(data.end(), f.bytes.begin(), f.bytes.end());
        // The padding looks like erased flash and is left out of the file's length, its CRC and
        // the byte total.
        data.resize(std::size_t{PagesOf(data.size())} * kPage, 0xFF);
        added += f.bytes.size();
    }
    const std::uint32_t usedPages = static_cast<std::uint32_t>(data.size() / kPage);
    if (usedPages > dataPages) throw std::invalid_argument("files larger than the region");

    std::vector<std::uint8_t> header(kPage, 0xFF);
    PutU32(header, 4, 0xDADADADA);
    for (int i = 0; i < 16; ++i) header[8 + i] = static_cast<std::uint8_t>(layout.uuidSeed * (i + 1) + 0x21 * i);
    // Sets the version nibble to 4, and the next line the variant bits to 10. Seed 0x5A first
    // gives 0x3C here, which becomes 0x4C.
    header[8 + 6] = static_cast<std::uint8_t>((header[8 + 6] & 0x0F) | 0x40);
    header[8 + 8] = static_cast<std::uint8_t>((header[8 + 8] & 0x3F) | 0x80);
    PutU32(header, 24, kPage);
    PutU32(header, 28, 0);
    PutU32(header, 32, layout.frontEnd ? 1 : 0);
    PutU64(header, 40, kDefaultTime);
    PutU64(header, 48, kDefaultTime);
    PutU32(header, 56, 0);
    PutU32(header, 60, usedPages);  // next free data page
    PutU32(header, 64, 0);          // discarded
    PutU32(header, 68, usedPages);
    PutU32(header, 72, kPagesBeforeData);
    PutU32(header, 76, kPagesBeforeData * kPage);
    PutU32(header, 80, dataPages);
    PutU32(header, 84, kPage);
    PutU32(header, 88, static_cast<std::uint32_t>(layout.files.size()));
    PutU32(header, 92, kPage);
    PutU32(header, 96, static_cast<std::uint32_t>(toc.size()));
    PutU32(header, 100, Crc32(toc.data(), toc.size()));
    PutU64(header, 104, added);
    PutU32(header, 112, 1);
    PutU32(header, 116, 0);
    PutU32(header, 120, 4096);
    PutU32(header, 124, 0);
    PutU32(header, 128, 0);
    // Covers bytes 4 to 255, so any new header field must be written before this line.
    PutU32(header, 0, Crc32(header.data() + 4, kPage - 4));

    // Ends with the last used page rather than at the region's full size: a single 300-byte file
    // gives 32 + 2 pages, 8704 bytes.
    std::vector<std::uint8_t> region(std::size_t{kPagesBeforeData} * kPage + data.size(), 0xFF);
    std::copy(header.begin(), header.end(), region.begin());
    std::copy(toc.begin(), toc.end(), region.begin() + kPage);
    std::copy(data.begin(), data.end(), region.begin() + std::size_t{kPagesBeforeData} * kPage);
    return region;
}

FlashImage FlashFileSystemImage(const FlashFileSystemLayout& layout) {
    FlashImage image;
    image.frontEnd = layout.frontEnd;
    image.offset = layout.startKiB * 1024;
    image.bytes = FlashFileSystemBytes(layout);
    return image;
}

}  // namespace oxv_emu
