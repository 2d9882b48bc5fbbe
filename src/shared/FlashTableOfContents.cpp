/*
 * Keeps the file list of a flash file system in memory and converts it to and from its stored
 * form. Searches by name go through IndexNumber, which gives a 1-based position or 0 for no match,
 * so callers test for 0 and subtract one before indexing m_entries. Add and Delete leave the start
 * pages of the other entries alone; Pack lays all files out afresh. UnPersist checks the stored
 * bytes in a separate list and swaps it in only when all entries pass.
 */
#include "shared/FlashTableOfContents.h"

#include <cctype>
#include <cstring>

#include "shared/Checksum.h"
#include "base/StatusCodes.h"
#include "shared/SafeName.h"

namespace OXV_API {

using namespace FlashStatus;

FlashTableOfContents::FlashTableOfContents(unsigned pageSize, unsigned capacityBytes, unsigned dataPages)
    : m_pageSize(pageSize), m_capacityBytes(capacityBytes), m_dataPages(dataPages) {}

// The casts are needed because tolower is undefined for a negative char. The zero test follows the
// comparison, so it is reached only when both characters agree: "AB" equals "ab", while "ab" and
// "abc" differ at the third step.
bool FlashTableOfContents::NamesEqual(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Does not look for an equal name already in the list; with two of them, lookups find the earlier
// one.
void FlashTableOfContents::Add(uint64_t time, unsigned size, unsigned crc, const char* name, unsigned startPage,
                               unsigned pending) {
    tocEntry e{};
    e.time = time;
    e.startPage = startPage;
    e.size = size;
    e.crc = crc;
    e.pending = pending;
    std::strncpy(e.name, name, kMaxNameLength);
    e.name[kMaxNameLength] = 0;
    m_entries.push_back(e);
}

bool FlashTableOfContents::Delete(const char* name) {
    const unsigned index = IndexNumber(name);
    if (index == 0) return false;
    // Later entries move down by one position, so indexes obtained before the call no longer fit
    // them.
    m_entries.erase(m_entries.begin() + (index - 1));
    return true;
}

unsigned FlashTableOfContents::IndexNumber(const char* name) const {
    if (name == nullptr) return 0;
    for (unsigned i = 0; i < m_entries.size(); ++i) {
        if (NamesEqual(m_entries[i].name, name)) return i + 1;
    }
    return 0;
}

unsigned FlashTableOfContents::GetInfoByName(const char* name, unsigned* size, uint64_t* time, unsigned* crc,
                                             unsigned* startPage) const {
    const unsigned index = IndexNumber(name);
    // When the name is not found the outputs stay untouched; otherwise a null pointer just skips
    // that value.
    if (index == 0) return 0;
    const tocEntry& e = m_entries[index - 1];
    if (size) *size = e.size;
    if (time) *time = e.time;
    if (crc) *crc = e.crc;
    if (startPage) *startPage = e.startPage;
    return index;
}

ReturnStatus FlashTableOfContents::GetInfoByIndex(unsigned index, unsigned* size, uint64_t* time, unsigned* crc,
                                                  unsigned* startPage, unsigned* pending, char* name) const {
    if (index == 0 || index > m_entries.size()) return kIndexNotFound;
    const tocEntry& e = m_entries[index - 1];
    if (size) *size = e.size;
    if (time) *time = e.time;
    if (crc) *crc = e.crc;
    if (startPage) *startPage = e.startPage;
    if (pending) *pending = e.pending;
    // Copies the whole 32-byte field however short the name is, so the caller's buffer must hold
    // 32 bytes.
    if (name) std::memcpy(name, e.name, sizeof e.name);
    return kOk;
}

unsigned FlashTableOfContents::Pack() {
    unsigned next = 0;
    for (tocEntry& e : m_entries) {
        e.startPage = next;
        e.pending = 1;
        // With 256-byte pages, files of 600 and 10 bytes start at pages 0 and 3 and the total is
        // 4. An empty file takes no page.
        next += PagesOf(e.size, m_pageSize);
    }
    return next;
}

void FlashTableOfContents::GetPersistBuffer(uint8_t* area, unsigned* crc, unsigned* length) {
    // The fill after the entries counts neither in the length nor in the CRC: two entries give a
    // length of 112.
    std::memset(area, 0xFF, m_capacityBytes);
    unsigned offset = 0;
    for (tocEntry& e : m_entries) {
        e.pending = 0;
        std::memcpy(area + offset, &e, kEntrySize);
        offset += kEntrySize;
    }
    *length = offset;
    *crc = Checksum::ComputeCRC32(offset, area, 0);
}

ReturnStatus FlashTableOfContents::UnPersist(const uint8_t* bytes, unsigned length) {
    if (length > m_capacityBytes || length % kEntrySize != 0) return kInconsistentFileSystem;
    std::vector<tocEntry> loaded(length / kEntrySize);
    for (unsigned i = 0; i < loaded.size(); ++i) {
        tocEntry& e = loaded[i];
        std::memcpy(&e, bytes + static_cast<size_t>(i) * kEntrySize, kEntrySize);
        if (!IsSafeNameField(e.name, sizeof e.name, kMaxNameLength)) return kInconsistentFileSystem;
        // Added in 64 bits, so a huge stored start page cannot wrap round and pass the limit.
        const uint64_t end = static_cast<uint64_t>(e.startPage) + PagesOf(e.size, m_pageSize);
        if (end > m_dataPages) return kInconsistentFileSystem;
        for (unsigned j = 0; j < i; ++j) {
            if (NamesEqual(loaded[j].name, e.name)) return kInconsistentFileSystem;
        }
        e.pending = 0;  // a stored table has nothing pending
    }
    m_entries = std::move(loaded);
    return kOk;
}

}  // namespace OXV_API
