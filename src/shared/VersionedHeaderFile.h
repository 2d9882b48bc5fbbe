#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/VersionedItem.h"

namespace OXV_API {

// A binary file header of named clusters of versioned items. One object describes the layout
// for writing and for reading: a reader of any version reads a file of any version, because
// every cluster keeps its offset in all versions and items newer than the file are neither read
// nor reported. Not thread-safe: one owner reads or writes it.
class VersionedHeaderFile {
public:
    VersionedHeaderFile(const VersionTriple& version, uint64_t totalSize);
    virtual ~VersionedHeaderFile();
    VersionedHeaderFile(const VersionedHeaderFile&) = delete;
    VersionedHeaderFile& operator=(const VersionedHeaderFile&) = delete;

    // Fills the values from their source before a write; the base has none.
    virtual void UpdateContents() {}

    // Reads a header from the start of the file. The object's version becomes the file's; items
    // the file's version lacks keep their values and are reported as missing afterwards. False
    // when the file cannot hold the whole header or any field the file's version holds.
    virtual bool Read(FILE* file);

    // Writes the whole header for the object's own version at the file's current position,
    // exactly the total size. False when a write fails or a value is wider than its field (such
    // a field is left zero so that the rest of the header keeps its layout).
    virtual bool Write(FILE* file) const;

    // The version of a header file, read from the concrete header's fixed place; leaves the file
    // at its start. None when the file cannot hold it.
    virtual std::optional<VersionTriple> GetVersionFromDiskFile(FILE* file) = 0;

    const VersionTriple& Version() const { return m_version; }
    uint64_t TotalSize() const { return m_totalSize; }

    // The cluster of that name, unless it is newer than the header's version.
    ItemCluster* FindCluster(const std::string& name) const;

    // Replace or copy out an item's value. The item must exist in this header's version and be
    // exactly a VersionedItem<T> (no conversions). Never throws; on failure the output is left
    // untouched and the result is false.
    template <typename T>
    bool UpdateItem(const std::string& clusterName, const std::string& itemName, const T& value) noexcept;
    template <typename T>
    bool RetrieveItem(const std::string& clusterName, const std::string& itemName, T* value) const noexcept;

protected:
    // Layout construction, in file order. Layout errors are programming errors.
    ItemCluster* AddCluster(const std::string& name, const VersionTriple& firstSupportedVersion, int32_t fillWidth);
    template <typename T>
    void AddItem(ItemCluster* cluster, const std::string& name, const VersionTriple& firstSupportedVersion,
                 int32_t fillWidth, T defaultValue) {
        cluster->AddItem(
            std::make_unique<VersionedItem<T>>(name, firstSupportedVersion, fillWidth, std::move(defaultValue)));
    }

    void SetVersion(const VersionTriple& version) { m_version = version; }

private:
    template <typename T>
    VersionedItem<T>* LookUp(const std::string& clusterName, const std::string& itemName) const;

    VersionTriple m_version;
    uint64_t m_totalSize;
    std::vector<std::unique_ptr<ItemCluster>> m_clusters;
};

template <typename T>
VersionedItem<T>* VersionedHeaderFile::LookUp(const std::string& clusterName, const std::string& itemName) const {
    ItemCluster* cluster = FindCluster(clusterName);
    if (cluster == nullptr) {
        return nullptr;
    }
    IVersionedItem* item = cluster->FindItem(itemName);
    auto* typed = dynamic_cast<VersionedItem<T>*>(item);
    if (typed == nullptr || !typed->PresentIn(m_version)) {
        return nullptr;
    }
    return typed;
}

template <typename T>
bool VersionedHeaderFile::UpdateItem(const std::string& clusterName, const std::string& itemName,
                                     const T& value) noexcept {
    try {
        VersionedItem<T>* item = LookUp<T>(clusterName, itemName);
        if (item == nullptr) {
            return false;
        }
        item->SetValue(value);
        return true;
    } catch (...) {
        return false;
    }
}

template <typename T>
bool VersionedHeaderFile::RetrieveItem(const std::string& clusterName, const std::string& itemName,
                                       T* value) const noexcept {
    try {
        const VersionedItem<T>* item = LookUp<T>(clusterName, itemName);
        if (item == nullptr || value == nullptr) {
            return false;
        }
        *value = item->Value();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace OXV_API
