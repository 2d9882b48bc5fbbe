/*
 * Models flash blocks in memory, keeping only the pages that were touched; an absent page reads as
 * 0xFF, just like an erased one. The page and header calls work independently, and Store and Load
 * build whole-block transfers from them. Nothing here compares the CRC with the data, so a reader
 * must do that itself. A bad block number changes nothing.
 */
#include "emulator/BlockStore.h"

#include <algorithm>

#include "emulator/Crc.h"

namespace oxv_emu {

bool BlockStore::Erase(int id) {
    if (!ValidId(id)) {
        return false;
    }
    _blocks[static_cast<std::size_t>(id)] = Block{};
    return true;
}

bool BlockStore::WriteHeader(int id, Header header) {
    if (!ValidId(id)) {
        return false;
    }
    _blocks[static_cast<std::size_t>(id)].header = header;
    return true;
}

std::optional<BlockStore::Header> BlockStore::ReadHeader(int id) const {
    if (!ValidId(id)) {
        return std::nullopt;
    }
    return _blocks[static_cast<std::size_t>(id)].header;
}

bool BlockStore::WritePage(int id, std::uint32_t page, const Page& data) {
    if (!ValidId(id) || page >= kMaxPages) {
        return false;
    }
    auto& pages = _blocks[static_cast<std::size_t>(id)].pages;
    auto [it, inserted] = pages.try_emplace(page);
    if (inserted) {
        // A new map entry starts as zeros, which would turn the AND below into all zeros.
        it->second.fill(0xFF);
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Programming can only clear bits: 0xF0 followed by 0x3C leaves 0x30.
        it->second[i] &= data[i];
    }
    return true;
}

bool BlockStore::ReadPage(int id, std::uint32_t page, Page& out) const {
    if (!ValidId(id) || page >= kMaxPages) {
        return false;
    }
    const auto& pages = _blocks[static_cast<std::size_t>(id)].pages;
    const auto it = pages.find(page);
    if (it == pages.end()) {
        out.fill(0xFF);
    } else {
        out = it->second;
    }
    return true;
}

void BlockStore::Store(int id, const std::vector<std::uint8_t>& data) {
    if (!ValidId(id)) {
        return;
    }
    // Without the erase, WritePage would AND the new data into the old.
    Erase(id);
    for (std::size_t offset = 0; offset < data.size(); offset += 256) {
        Page page;
        page.fill(0xFF);
        // 300 bytes fill page 0 and 44 bytes of page 1, whose rest stays 0xFF.
        const std::size_t n = std::min<std::size_t>(256, data.size() - offset);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), n, page.begin());
        WritePage(id, static_cast<std::uint32_t>(offset / 256), page);
    }
    WriteHeader(id, Header{Crc16Arc(data.data(), data.size()), static_cast<std::uint32_t>(data.size())});
}

std::optional<std::vector<std::uint8_t>> BlockStore::Load(int id) const {
    const auto header = ReadHeader(id);
    if (!header) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data;
    data.reserve(header->length);
    Page page;
    for (std::uint32_t p = 0; data.size() < header->length; ++p) {
        // Past the last page the read fails, so the result can be shorter than the header's
        // length.
        if (!ReadPage(id, p, page)) {
            break;
        }
        const std::size_t n = std::min<std::size_t>(256, header->length - data.size());
        data.insert(data.end(), page.begin(), page.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return data;
}

void BlockStore::Corrupt(int id, std::uint32_t offset, std::uint8_t value) {
    if (!ValidId(id) || offset / 256 >= kMaxPages) {
        return;
    }
    auto& pages = _blocks[static_cast<std::size_t>(id)].pages;
    auto [it, inserted] = pages.try_emplace(offset / 256);
    if (inserted) {
        it->second.fill(0xFF);
    }
    // Plain assignment, unlike WritePage, can also set cleared bits. Offset 300 is byte 44 of page
    // 1.
    it->second[offset % 256] = value;
}

}  // namespace oxv_emu
