#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace oxv_emu {

// A NOR flash chip of 256-byte pages and 4096-byte sub-sectors: erased bytes read 0xFF, a
// program can only clear bits (the stored byte becomes old AND new), only an erase sets them
// again. Pages never programmed since their last erase are not stored.
// Not thread-safe: the owning device model serialises access.
class NorFlash {
public:
    using Page = std::array<std::uint8_t, 256>;

    explicit NorFlash(std::uint32_t sizeBytes);

    std::uint32_t SizeBytes() const { return _size; }
    std::uint32_t PageCount() const { return _size / 256; }
    std::uint32_t SubSectorCount() const { return _size / 4096; }

    // Out-of-range page or sub-sector numbers return false and change nothing.
    bool ReadPage(std::uint32_t page, Page& out) const;
    bool ProgramPage(std::uint32_t page, const Page& data);
    bool EraseSubSector(std::uint32_t subSector);

    // Byte access for tests: loading an image programs (it does not erase first); reading
    // beyond the end yields nothing for those bytes.
    void Load(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> Read(std::uint32_t offset, std::uint32_t length) const;

    // Number of page programs and sub-sector erases so far.
    std::uint64_t Programs() const { return _programs; }
    std::uint64_t Erases() const { return _erases; }

private:
    std::uint32_t _size;
    std::unordered_map<std::uint32_t, Page> _pages;
    std::uint64_t _programs = 0;
    std::uint64_t _erases = 0;
};

}  // namespace oxv_emu
