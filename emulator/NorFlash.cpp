/*
 * Models NOR flash as a sparse map of 256-byte pages, where a page without an entry reads as 0xFF.
 * Programming can only clear bits; erasing drops entries and so brings the 0xFF back. Load and
 * Read take byte offsets and go through the page methods, so loaded data obeys the same rules and
 * counts as programs.
 */
#include "emulator/NorFlash.h"

#include <algorithm>

namespace oxv_emu {

// Rounds down to whole 4096-byte sub-sectors: 10000 bytes become 8192.
NorFlash::NorFlash(std::uint32_t sizeBytes) : _size(sizeBytes - sizeBytes % 4096) {}

bool NorFlash::ReadPage(std::uint32_t page, Page& out) const {
    if (page >= PageCount()) {
        return false;
    }
    const auto it = _pages.find(page);
    if (it == _pages.end()) {
        out.fill(0xFF);
    } else {
        out = it->second;
    }
    return true;
}

bool NorFlash::ProgramPage(std::uint32_t page, const Page& data) {
    if (page >= PageCount()) {
        return false;
    }
    auto [it, inserted] = _pages.try_emplace(page);
    if (inserted) {
        it->second.fill(0xFF);
    }
    // 0xF0 programmed with 0x3C leaves 0x30.
    for (std::size_t i = 0; i < data.size(); ++i) {
        it->second[i] &= data[i];
    }
    ++_programs;
    return true;
}

bool NorFlash::EraseSubSector(std::uint32_t subSector) {
    if (subSector >= SubSectorCount()) {
        return false;
    }
    for (std::uint32_t p = subSector * 16; p < subSector * 16 + 16; ++p) {
        _pages.erase(p);
    }
    ++_erases;
    return true;
}

void NorFlash::Load(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        if (at >= _size) {
            break;
        }
        const auto page = static_cast<std::uint32_t>(at / 256);
        const std::size_t within = at % 256;
        // Ten bytes at offset 250 split into six on page 0 and four on page 1.
        const std::size_t n = std::min(bytes.size() - done, 256 - within);
        Page data;
        // The 0xFF padding leaves the page's other bytes unchanged when ProgramPage ANDs it in.
        data.fill(0xFF);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(done), n, data.begin() + static_cast<std::ptrdiff_t>(within));
        ProgramPage(page, data);
        done += n;
    }
}

std::vector<std::uint8_t> NorFlash::Read(std::uint32_t offset, std::uint32_t length) const {
    std::vector<std::uint8_t> out;
    Page page;
    // The 64-bit sum cannot wrap; a range running past the end gives a shorter result.
    for (std::uint64_t at = offset; at < static_cast<std::uint64_t>(offset) + length && at < _size; ++at) {
        if (at == offset || at % 256 == 0) {
            ReadPage(static_cast<std::uint32_t>(at / 256), page);
        }
        out.push_back(page[at % 256]);
    }
    return out;
}

}  // namespace oxv_emu
