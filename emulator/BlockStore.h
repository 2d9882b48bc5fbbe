#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace oxv_emu {

// The calibration-config block store that the USB controller's firmware keeps in flash:
// blocks 0-19, each a header (CRC-16/ARC of the data and the data length in bytes) and
// 256-byte pages. Erasing a block removes its header and sets its pages to 0xFF; page writes
// behave as NOR programs (AND), so data written without an erase first come back damaged.
// Not thread-safe: the owning device model serialises access.
class BlockStore {
public:
    using Page = std::array<std::uint8_t, 256>;
    struct Header {
        std::uint16_t crc = 0;
        std::uint32_t length = 0;
    };
    static constexpr int kBlocks = 20;
    static constexpr std::uint32_t kMaxPages = 39063;  // 10,000,000 bytes

    static bool ValidId(int id) { return id >= 0 && id < kBlocks; }

    bool Erase(int id);
    bool WriteHeader(int id, Header header);
    std::optional<Header> ReadHeader(int id) const;
    bool WritePage(int id, std::uint32_t page, const Page& data);
    bool ReadPage(int id, std::uint32_t page, Page& out) const;

    // Test side: store a whole block with a correct header, or read one back whole (the
    // header's length of bytes, whatever the CRC says).
    void Store(int id, const std::vector<std::uint8_t>& data);
    std::optional<std::vector<std::uint8_t>> Load(int id) const;
    // Overwrites one stored byte without touching the header (a block corrupted in flash).
    void Corrupt(int id, std::uint32_t offset, std::uint8_t value);

private:
    struct Block {
        std::optional<Header> header;
        std::map<std::uint32_t, Page> pages;
    };
    std::array<Block, kBlocks> _blocks;
};

}  // namespace oxv_emu
