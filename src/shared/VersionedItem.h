#pragma once

// The items of a versioned binary header: fixed-width values, each tagged with the header
// version that introduced it, grouped in fixed-size clusters. Values are stored in the host's
// byte order (little-endian on every supported platform).

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace OXV_API {

// major.minor.build; 4 bytes on disk: major, minor, build (16 bits). Ordered lexicographically.
struct VersionTriple {
    uint8_t Major = 1;
    uint8_t Minor = 0;
    uint16_t Build = 0;

    VersionTriple() = default;
    VersionTriple(uint8_t major, uint8_t minor, uint16_t build) : Major(major), Minor(minor), Build(build) {}

    bool operator<(const VersionTriple& o) const {
        if (Major != o.Major) return Major < o.Major;
        if (Minor != o.Minor) return Minor < o.Minor;
        return Build < o.Build;
    }
    bool operator<=(const VersionTriple& o) const { return !(o < *this); }
    bool operator>=(const VersionTriple& o) const { return !(*this < o); }
    bool operator==(const VersionTriple& o) const {
        return Major == o.Major && Minor == o.Minor && Build == o.Build;
    }
};

// Parses a version text: only digits and dots count, the first three numbers give major, minor
// (low 8 bits each) and build (low 16 bits). Throws std::invalid_argument when all three are 0.
VersionTriple convertStringToVersionTriple(const char* text);

// A calendar time with nanoseconds; seven unsigned 32-bit fields on disk in this order.
struct WallTime {
    uint32_t year = 0;  // full year, e.g. 2016
    uint32_t month = 0;  // 1 to 12
    uint32_t day = 0;
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    uint32_t nanoseconds = 0;

    // The current UTC time of day with 0 nanoseconds.
    WallTime();
    WallTime(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second,
             uint32_t nanoseconds);
    WallTime(const struct tm& calendar, uint32_t nanoseconds);

    static WallTime UTCTimeNow();
    static WallTime LocalTimeNow();

    // Back to a broken-down time (daylight saving unknown, -1) and the nanoseconds.
    void GetTime(struct tm* calendar, uint32_t* nanosecondsOut) const;

    bool operator==(const WallTime& o) const;
};

// 501 floats of one channel-correction table; compared byte by byte.
struct ChannelCorrectionTable {
    static constexpr size_t kEntries = 501;
    std::array<float, kEntries> values{};

    bool operator==(const ChannelCorrectionTable& o) const;
};

// How a framed data file is laid out; six unsigned 32-bit fields. All zero for raw samples.
struct FileDataDescriptor {
    uint32_t frameBytes = 0;
    uint32_t headerBytes = 0;
    uint32_t sampleOffset = 0;
    uint32_t samplesPerFrame = 0;
    uint32_t footerOffset = 0;
    uint32_t footerBytes = 0;

    bool operator==(const FileDataDescriptor& o) const;
};

// Anything stored in a header: found by name, present in files of its first supported version
// and later, occupying exactly its fill width.
class IVersionedItem {
public:
    IVersionedItem(std::string name, const VersionTriple& firstSupportedVersion, int32_t fillWidth)
        : m_name(std::move(name)), m_firstSupportedVersion(firstSupportedVersion), m_fillWidth(fillWidth) {}

    // Reads the item from a file of the given version (nothing when the file predates it);
    // false on a short read.
    virtual bool ReadFrom(const VersionTriple& fileVersion, FILE* file) = 0;
    // Writes the item for a file of the given version: exactly the fill width, or nothing when
    // the file predates it. Throws std::length_error naming the item (and writes nothing) when
    // the value is wider than its field; false when the write fails.
    virtual bool WriteTo(const VersionTriple& fileVersion, FILE* file) const = 0;
    virtual int32_t GetFillWidth() const { return m_fillWidth; }
    virtual VersionTriple GetMyFirstSupportedVersion() const { return m_firstSupportedVersion; }
    virtual const std::string& GetName() const { return m_name; }
    virtual ~IVersionedItem() = default;

    IVersionedItem(const IVersionedItem&) = delete;
    IVersionedItem& operator=(const IVersionedItem&) = delete;

    // Whether a file of this version holds the item.
    bool PresentIn(const VersionTriple& fileVersion) const { return !(fileVersion < m_firstSupportedVersion); }

private:
    std::string m_name;
    VersionTriple m_firstSupportedVersion;
    int32_t m_fillWidth;
};

// Items compare by name, byte-wise.
bool operator<(const IVersionedItem& a, const IVersionedItem& b);
bool operator==(const IVersionedItem& a, const IVersionedItem& b);
bool operator<(const IVersionedItem& a, const std::string& name);
bool operator==(const IVersionedItem& a, const std::string& name);
bool operator==(const IVersionedItem* a, const std::string& name);

// One value of type T. Instantiated for unsigned int, unsigned long, bool, double, std::string,
// VersionTriple, WallTime, FileDataDescriptor and ChannelCorrectionTable.
template <typename T>
class VersionedItem final : public IVersionedItem {
public:
    VersionedItem(std::string name, const VersionTriple& firstSupportedVersion, int32_t fillWidth, T value)
        : IVersionedItem(std::move(name), firstSupportedVersion, fillWidth), m_value(std::move(value)) {}

    bool ReadFrom(const VersionTriple& fileVersion, FILE* file) override;
    bool WriteTo(const VersionTriple& fileVersion, FILE* file) const override;

    const T& Value() const { return m_value; }
    void SetValue(const T& value) { m_value = value; }

private:
    T m_value;
};

extern template class VersionedItem<unsigned int>;
extern template class VersionedItem<unsigned long>;
extern template class VersionedItem<bool>;
extern template class VersionedItem<double>;
extern template class VersionedItem<std::string>;
extern template class VersionedItem<VersionTriple>;
extern template class VersionedItem<WallTime>;
extern template class VersionedItem<FileDataDescriptor>;
extern template class VersionedItem<ChannelCorrectionTable>;

// A named group of items in file order, occupying exactly its fill width in a file (the rest
// after its items is zero). Owns its items.
class ItemCluster final : public IVersionedItem {
public:
    using IVersionedItem::IVersionedItem;

    // Appends an item; the items must fit the cluster (a layout error is a programming error).
    void AddItem(std::unique_ptr<IVersionedItem> item);
    // The first item of that name, or null.
    IVersionedItem* FindItem(const std::string& name) const;
    const std::vector<std::unique_ptr<IVersionedItem>>& Items() const { return m_items; }

    bool ReadFrom(const VersionTriple& fileVersion, FILE* file) override;
    // Writes every item and the zero fill. An item wider than its field is written as zeros so
    // that everything after it stays at its offset; the result is then false.
    bool WriteTo(const VersionTriple& fileVersion, FILE* file) const override;

    // Bytes a file of this version holds of the cluster's items (the rest is fill).
    int64_t ItemBytesIn(const VersionTriple& fileVersion) const;

private:
    std::vector<std::unique_ptr<IVersionedItem>> m_items;
};

// Writes `count` zero bytes; false on a short write.
bool WriteZeroBytes(FILE* file, uint64_t count);

}  // namespace OXV_API
