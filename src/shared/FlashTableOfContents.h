#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oxv/Types.h"

namespace OXV_API {

// One entry of a flash file system's table of contents, exactly as stored (56 bytes,
// little-endian on the host this library runs on).
struct tocEntry {
    uint64_t time;        // flash time stamp: when the file was added
    uint32_t startPage;   // relative to the data area
    uint32_t size;        // bytes
    uint32_t crc;         // CRC-32 of the file's bytes
    uint32_t pending;     // 1 while the file still has to be written to flash; 0 when stored
    char name[32];        // zero-terminated, at most 31 characters
};
static_assert(sizeof(tocEntry) == 56);

// The table of contents in memory: entries in insertion order (an added file goes to the end,
// loading keeps the stored order). Names compare case-insensitively. Positions are 1-based.
// Not thread-safe; owned by one FlashFileSystem.
class FlashTableOfContents {
public:
    static constexpr unsigned kEntrySize = sizeof(tocEntry);
    static constexpr unsigned kMaxNameLength = 31;

    FlashTableOfContents(unsigned pageSize, unsigned capacityBytes, unsigned dataPages);

    static unsigned PagesOf(uint64_t size, unsigned pageSize) {
        return static_cast<unsigned>((size + pageSize - 1) / pageSize);
    }

    void Clear() { m_entries.clear(); }
    // The name must be a safe name of at most 31 characters (checked by the caller).
    void Add(uint64_t time, unsigned size, unsigned crc, const char* name, unsigned startPage, unsigned pending);
    bool Delete(const char* name);
    bool Exist(const char* name) const { return IndexNumber(name) != 0; }
    unsigned IndexNumber(const char* name) const;
    unsigned GetInfoByName(const char* name, unsigned* size, uint64_t* time, unsigned* crc,
                           unsigned* startPage) const;
    // 3404 beyond the last entry. `name` receives at most 32 bytes with the terminator.
    ReturnStatus GetInfoByIndex(unsigned index, unsigned* size, uint64_t* time, unsigned* crc, unsigned* startPage,
                                unsigned* pending, char* name) const;
    // Gives every entry, in order, the start page right after the one before it and marks it
    // pending; returns the total number of pages.
    unsigned Pack();
    // Fills `area` (the capacity in bytes) with 0xFF and the entries with their pending flags
    // cleared (also in the list); gives the stored length and its CRC-32.
    void GetPersistBuffer(uint8_t* area, unsigned* crc, unsigned* length);
    // Rebuilds the list from stored entries. Refused (3216, list unchanged) when the length is
    // not a whole number of entries within the capacity, a name is not a safe name or appears
    // twice, or a file does not lie within the data pages.
    ReturnStatus UnPersist(const uint8_t* bytes, unsigned length);

    const std::vector<tocEntry>& Entries() const { return m_entries; }
    unsigned Count() const { return static_cast<unsigned>(m_entries.size()); }

    static bool NamesEqual(const char* a, const char* b);

private:
    std::vector<tocEntry> m_entries;
    unsigned m_pageSize;
    unsigned m_capacityBytes;
    unsigned m_dataPages;
};

}  // namespace OXV_API
