#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "emulator/Description.h"

namespace oxv_emu {

// The flat file system the larger series keeps in a region of its flash, as the instrument
// holds it after a write-back: a 256-byte header page, the table of contents from the next
// page (56 bytes an entry), and the files from region page 32 on, each from a page of its own,
// one after another in the order given. Numbers little-endian, CRCs the plain CRC-32.
struct FlashFile {
    std::string name;  // at most 31 characters
    std::vector<std::uint8_t> bytes;
    std::uint64_t time = 0;  // microseconds since Julian day 0 (0: 2026-01-01T00:00:00Z)
};
struct FlashFileSystemLayout {
    bool frontEnd = false;           // the front end's flash (device type 1), else the main flash
    std::uint32_t startKiB = 1600;   // where the region starts on its chip
    std::uint32_t sizeKiB = 960;     // the region's size
    std::uint8_t uuidSeed = 0x5A;    // the header's UUID is derived from it (version-4 marks set)
    std::vector<FlashFile> files;
};

// The region's bytes from its first byte: header, TOC area, the unused pages and the files
// (the erased parts 0xFF); at most 68 files, each name at most 31 characters.
std::vector<std::uint8_t> FlashFileSystemBytes(const FlashFileSystemLayout& layout);
// The same as an image to load into a unit's flash (the region must have been erased first).
FlashImage FlashFileSystemImage(const FlashFileSystemLayout& layout);

}  // namespace oxv_emu
