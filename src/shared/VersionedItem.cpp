/*
 * Turns versioned header items into fixed-width fields and back, and defines how the stored value
 * types compare and convert. A cluster passes the file's version to its items in order; an item
 * moves one whole field through a buffer, and the codec for its type converts between buffer and
 * value. Items the version lacks take up no bytes, and the cluster covers the difference with
 * fill, so its own width stays the same. Item order and widths are thus the file format, and
 * reading and writing take both from the same objects.
 */
#include "shared/VersionedItem.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "dspl/infra/Assert.h"

namespace OXV_API {

// ---------------------------------------------------------------- version texts

VersionTriple convertStringToVersionTriple(const char* text) {
    // A std::string must not be built from a null pointer, so null is replaced first. The full
    // text is kept for the error message.
    const std::string given = text != nullptr ? text : "";
    std::string kept;
    for (char c : given) {
        // Dropped characters do not separate numbers: "1.2-3" becomes "1.23", giving 1 and 23.
        if ((c >= '0' && c <= '9') || c == '.') {
            kept.push_back(c);
        }
    }
    // Numbers are the non-empty runs of digits between dots; each keeps its low bits, which
    // modular accumulation preserves however long the run is.
    uint64_t numbers[3] = {0, 0, 0};
    int found = 0;
    size_t pos = 0;
    // Stops after three numbers, so a fourth is ignored. Repeated or leading dots add no number,
    // and numbers not found stay 0.
    while (pos < kept.size() && found < 3) {
        if (kept[pos] == '.') {
            ++pos;
            continue;
        }
        uint64_t value = 0;
        while (pos < kept.size() && kept[pos] != '.') {
            value = value * 10u + static_cast<uint64_t>(kept[pos] - '0');
            ++pos;
        }
        numbers[found++] = value;
    }
    // The masks wrap large numbers instead of rejecting them: "1.300.70000" gives 1, 44 (300 -
    // 256) and 4464 (70000 - 65536).
    const VersionTriple version(static_cast<uint8_t>(numbers[0] & 0xFFu), static_cast<uint8_t>(numbers[1] & 0xFFu),
                                static_cast<uint16_t>(numbers[2] & 0xFFFFu));
    // Tested after the masks, so "256.0.0" wraps to all zero and throws as well.
    if (version.Major == 0 && version.Minor == 0 && version.Build == 0) {
        throw std::invalid_argument(given + " is not in proper dotted triple notation");
    }
    return version;
}

// ---------------------------------------------------------------- WallTime

WallTime::WallTime() : WallTime(UTCTimeNow()) {}

WallTime::WallTime(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s, uint32_t ns)
    : year(y), month(mo), day(d), hour(h), minute(mi), second(s), nanoseconds(ns) {}

// struct tm counts years from 1900 and months from 0, so tm_year 116 and tm_mon 0 become 2016 and
// 1. GetTime applies the reverse offsets.
WallTime::WallTime(const struct tm& c, uint32_t ns)
    : year(static_cast<uint32_t>(c.tm_year + 1900)),
      month(static_cast<uint32_t>(c.tm_mon + 1)),
      day(static_cast<uint32_t>(c.tm_mday)),
      hour(static_cast<uint32_t>(c.tm_hour)),
      minute(static_cast<uint32_t>(c.tm_min)),
      second(static_cast<uint32_t>(c.tm_sec)),
      nanoseconds(ns) {}

namespace {
time_t WallClockSeconds() {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}
}  // namespace

WallTime WallTime::UTCTimeNow() {
    const time_t now = WallClockSeconds();
    struct tm calendar {};
    // The _r form fills the caller's struct rather than a static one shared between threads.
    gmtime_r(&now, &calendar);
    return WallTime(calendar, 0);
}

WallTime WallTime::LocalTimeNow() {
    const time_t now = WallClockSeconds();
    struct tm calendar {};
    localtime_r(&now, &calendar);
    return WallTime(calendar, 0);
}

void WallTime::GetTime(struct tm* calendar, uint32_t* nanosecondsOut) const {
    *calendar = tm{};
    // Weekday and day of the year are not derived; they stay 0 from the reset above.
    calendar->tm_year = static_cast<int>(year) - 1900;
    calendar->tm_mon = static_cast<int>(month) - 1;
    calendar->tm_mday = static_cast<int>(day);
    calendar->tm_hour = static_cast<int>(hour);
    calendar->tm_min = static_cast<int>(minute);
    calendar->tm_sec = static_cast<int>(second);
    // A negative value leaves it to mktime to work out whether daylight saving applies.
    calendar->tm_isdst = -1;
    *nanosecondsOut = nanoseconds;
}

bool WallTime::operator==(const WallTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second && nanoseconds == o.nanoseconds;
}

bool ChannelCorrectionTable::operator==(const ChannelCorrectionTable& o) const {
    // Comparing bytes makes NaNs with the same bits equal, while 0.0 and -0.0 differ.
    return std::memcmp(values.data(), o.values.data(), sizeof(float) * kEntries) == 0;
}

bool FileDataDescriptor::operator==(const FileDataDescriptor& o) const {
    return frameBytes == o.frameBytes && headerBytes == o.headerBytes && sampleOffset == o.sampleOffset &&
           samplesPerFrame == o.samplesPerFrame && footerOffset == o.footerOffset && footerBytes == o.footerBytes;
}

// ---------------------------------------------------------------- name comparisons

bool operator<(const IVersionedItem& a, const IVersionedItem& b) { return a.GetName() < b.GetName(); }
bool operator==(const IVersionedItem& a, const IVersionedItem& b) { return a.GetName() == b.GetName(); }
bool operator<(const IVersionedItem& a, const std::string& name) { return a.GetName() < name; }
bool operator==(const IVersionedItem& a, const std::string& name) { return a.GetName() == name; }
// A null pointer matches no name, so a lookup result can be compared without a separate check.
bool operator==(const IVersionedItem* a, const std::string& name) { return a != nullptr && a->GetName() == name; }

// ---------------------------------------------------------------- value codecs

// How each value type sits at the start of its field: ByteCount, Encode and Decode (which gets
// the whole field, so a string can stop at its first zero byte).
template <typename T>
struct ItemValueCodec;

namespace {

// Plain values: their bytes in host order.
template <typename T>
struct PlainCodec {
    // For a codec, ByteCount is the number of bytes Encode writes; VersionedItem::WriteTo compares
    // it with the field width before encoding.
    static size_t ByteCount(const T&) { return sizeof(T); }
    // memcpy is used because the field buffer need not be aligned for T.
    static void Encode(const T& value, uint8_t* out) { std::memcpy(out, &value, sizeof(T)); }
    static void Decode(T& value, const uint8_t* in, size_t) { std::memcpy(&value, in, sizeof(T)); }
};

}  // namespace

template <>
struct ItemValueCodec<unsigned int> : PlainCodec<unsigned int> {};
template <>
struct ItemValueCodec<unsigned long> : PlainCodec<unsigned long> {};
template <>
struct ItemValueCodec<double> : PlainCodec<double> {};
// These sizes are part of the file format. A platform with a 4-byte unsigned long, such as 64-bit
// Windows, fails to compile here instead of writing different fields.
static_assert(sizeof(unsigned int) == 4 && sizeof(unsigned long) == 8 && sizeof(double) == 8);

template <>
struct ItemValueCodec<bool> {
    static size_t ByteCount(const bool&) { return 1; }
    static void Encode(const bool& value, uint8_t* out) { out[0] = value ? 1 : 0; }
    // Any non-zero byte reads as true. Copying the raw byte into a bool, as PlainCodec would, is
    // undefined for values other than 0 and 1.
    static void Decode(bool& value, const uint8_t* in, size_t) { value = in[0] != 0; }
};

template <>
struct ItemValueCodec<std::string> {
    static size_t ByteCount(const std::string& value) { return value.size(); }
    static void Encode(const std::string& value, uint8_t* out) { std::memcpy(out, value.data(), value.size()); }
    static void Decode(std::string& value, const uint8_t* in, size_t fillWidth) {
        const void* zero = std::memchr(in, 0, fillWidth);
        // With an 8-byte field, "abc" is followed by five zeros and reads back with length 3. A
        // value of exactly 8 characters has no terminator, so the search finds nothing and the
        // full width is taken.
        const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - in) : fillWidth;
        value.assign(reinterpret_cast<const char*>(in), length);
    }
};

template <>
struct ItemValueCodec<VersionTriple> {
    static size_t ByteCount(const VersionTriple&) { return 4; }
    static void Encode(const VersionTriple& value, uint8_t* out) {
        out[0] = value.Major;
        out[1] = value.Minor;
        // Build follows in host order: on a little-endian host 1.2.300 is stored as the bytes 01
        // 02 2C 01.
        std::memcpy(out + 2, &value.Build, 2);
    }
    static void Decode(VersionTriple& value, const uint8_t* in, size_t) {
        value.Major = in[0];
        value.Minor = in[1];
        std::memcpy(&value.Build, in + 2, 2);
    }
};

template <>
struct ItemValueCodec<WallTime> {
    static size_t ByteCount(const WallTime&) { return 28; }
    static void Encode(const WallTime& v, uint8_t* out) {
        // The array fixes the order on disk, so Decode must use the same indexes; 7 fields of 4
        // bytes make up the 28 of ByteCount.
        const uint32_t fields[7] = {v.year, v.month, v.day, v.hour, v.minute, v.second, v.nanoseconds};
        std::memcpy(out, fields, sizeof(fields));
    }
    static void Decode(WallTime& v, const uint8_t* in, size_t) {
        uint32_t f[7];
        std::memcpy(f, in, sizeof(f));
        v = WallTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    }
};

template <>
struct ItemValueCodec<FileDataDescriptor> {
    static size_t ByteCount(const FileDataDescriptor&) { return 24; }
    static void Encode(const FileDataDescriptor& v, uint8_t* out) {
        // Same scheme as WallTime: 6 fields of 4 bytes give 24, in the order Decode takes them.
        const uint32_t fields[6] = {v.frameBytes, v.headerBytes, v.sampleOffset, v.samplesPerFrame, v.footerOffset,
                                    v.footerBytes};
        std::memcpy(out, fields, sizeof(fields));
    }
    static void Decode(FileDataDescriptor& v, const uint8_t* in, size_t) {
        uint32_t f[6];
        std::memcpy(f, in, sizeof(f));
        v.frameBytes = f[0];
        v.headerBytes = f[1];
        v.sampleOffset = f[2];
        v.samplesPerFrame = f[3];
        v.footerOffset = f[4];
        v.footerBytes = f[5];
    }
};

template <>
struct ItemValueCodec<ChannelCorrectionTable> {
    static constexpr size_t kBytes = sizeof(float) * ChannelCorrectionTable::kEntries;
    // 501 entries of 4 bytes; a change of the entry count would change the field's size in files,
    // so it stops the build.
    static_assert(kBytes == 2004);
    static size_t ByteCount(const ChannelCorrectionTable&) { return kBytes; }
    static void Encode(const ChannelCorrectionTable& v, uint8_t* out) { std::memcpy(out, v.values.data(), kBytes); }
    static void Decode(ChannelCorrectionTable& v, const uint8_t* in, size_t) {
        std::memcpy(v.values.data(), in, kBytes);
    }
};

// ---------------------------------------------------------------- VersionedItem<T>

template <typename T>
bool VersionedItem<T>::ReadFrom(const VersionTriple& fileVersion, FILE* file) {
    // Success without moving the file position: the item has no bytes in such a file, and the
    // value it already holds is kept.
    if (!PresentIn(fileVersion)) {
        return true;
    }
    const auto width = static_cast<size_t>(GetFillWidth());
    // Every codec reads a fixed prefix of the field, so a field narrower than that prefix is a
    // layout error, never something a file can cause.
    if constexpr (!std::is_same_v<T, std::string>) {
        // Strings are exempt because their ByteCount depends on the current value and says nothing
        // about the field about to be read.
        DSPL_ASSERT(width >= ItemValueCodec<T>::ByteCount(m_value));
    }
    std::vector<uint8_t> field(width);
    // The whole field is consumed whatever the value needs, which leaves the position at the next
    // item. Decoding waits for a full read, so a short one leaves the value unchanged.
    if (std::fread(field.data(), 1, width, file) != width) {
        return false;
    }
    ItemValueCodec<T>::Decode(m_value, field.data(), width);
    return true;
}

template <typename T>
bool VersionedItem<T>::WriteTo(const VersionTriple& fileVersion, FILE* file) const {
    if (!PresentIn(fileVersion)) {
        return true;
    }
    const auto width = static_cast<size_t>(GetFillWidth());
    const size_t valueBytes = ItemValueCodec<T>::ByteCount(m_value);
    // Checked before anything is written; ItemCluster::WriteTo relies on this when it puts a full
    // field of zeros in place of the value.
    if (valueBytes > width) {
        throw std::length_error("value too wide for header item " + GetName());
    }
    // Starting from zeros pads the bytes after the value and gives strings their terminator when
    // there is room.
    std::vector<uint8_t> field(width, 0);
    ItemValueCodec<T>::Encode(m_value, field.data());
    return std::fwrite(field.data(), 1, width, file) == width;
}

// The member templates are defined in this source, so other sources link against these
// instantiations. A new value type needs a codec above, a line here and an extern declaration in
// the header.
template class VersionedItem<unsigned int>;
template class VersionedItem<unsigned long>;
template class VersionedItem<bool>;
template class VersionedItem<double>;
template class VersionedItem<std::string>;
template class VersionedItem<VersionTriple>;
template class VersionedItem<WallTime>;
template class VersionedItem<FileDataDescriptor>;
template class VersionedItem<ChannelCorrectionTable>;

// ---------------------------------------------------------------- ItemCluster

void ItemCluster::AddItem(std::unique_ptr<IVersionedItem> item) {
    DSPL_ASSERT(item != NULL);
    DSPL_ASSERT(item->GetFillWidth() > 0);
    m_items.push_back(std::move(item));
    // Checked for the newest layout, which holds every item.
    int64_t used = 0;
    // The sum includes the item just added and is 64 bits wide, so adding 32-bit widths does not
    // overflow.
    for (const auto& it : m_items) {
        used += it->GetFillWidth();
    }
    DSPL_ASSERT(used <= GetFillWidth());
}

IVersionedItem* ItemCluster::FindItem(const std::string& name) const {
    for (const auto& item : m_items) {
        if (item->GetName() == name) {
            return item.get();
        }
    }
    return nullptr;
}

int64_t ItemCluster::ItemBytesIn(const VersionTriple& fileVersion) const {
    int64_t used = 0;
    for (const auto& item : m_items) {
        if (item->PresentIn(fileVersion)) {
            used += item->GetFillWidth();
        }
    }
    return used;
}

bool ItemCluster::ReadFrom(const VersionTriple& fileVersion, FILE* file) {
    // Returns without moving the position; VersionedHeaderFile skips the width of an absent
    // cluster itself.
    if (!PresentIn(fileVersion)) {
        return true;
    }
    for (const auto& item : m_items) {
        // The first failure ends the read, and items before it keep the values just read.
        if (!item->ReadFrom(fileVersion, file)) {
            return false;
        }
    }
    // The fill is skipped without looking at it, so items that a newer layout has appended there
    // are passed over and the next cluster is still found.
    const int64_t rest = GetFillWidth() - ItemBytesIn(fileVersion);
    if (rest > 0) {
        return std::fseek(file, static_cast<long>(rest), SEEK_CUR) == 0;
    }
    return true;
}

bool WriteZeroBytes(FILE* file, uint64_t count) {
    static const uint8_t kZeros[4096] = {};
    while (count > 0) {
        // Example: 10000 bytes go out as 4096, 4096 and 1808.
        const size_t chunk = count < sizeof(kZeros) ? static_cast<size_t>(count) : sizeof(kZeros);
        if (std::fwrite(kZeros, 1, chunk, file) != chunk) {
            return false;
        }
        count -= chunk;
    }
    return true;
}

bool ItemCluster::WriteTo(const VersionTriple& fileVersion, FILE* file) const {
    if (!PresentIn(fileVersion)) {
        return true;
    }
    bool ok = true;
    for (const auto& item : m_items) {
        try {
            // The item is written before `ok` is consulted; with the operands swapped, one failure
            // would skip the remaining items and shift what follows.
            ok = item->WriteTo(fileVersion, file) && ok;
        } catch (const std::length_error&) {
            // Keep the layout: the field stays zero and everything after it at its offset.
            WriteZeroBytes(file, static_cast<uint64_t>(item->GetFillWidth()));
            // This covers the result of the zero fill too, which is why that call's own result is
            // not used.
            ok = false;
        }
    }
    const int64_t rest = GetFillWidth() - ItemBytesIn(fileVersion);
    if (rest > 0) {
        ok = WriteZeroBytes(file, static_cast<uint64_t>(rest)) && ok;
    }
    return ok;
}

}  // namespace OXV_API
