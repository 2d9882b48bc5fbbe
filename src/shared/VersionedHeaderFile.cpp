#include "shared/VersionedHeaderFile.h"

#include <sys/stat.h>

#include "dspl/infra/Assert.h"

namespace OXV_API {

VersionedHeaderFile::VersionedHeaderFile(const VersionTriple& version, uint64_t totalSize)
    : m_version(version), m_totalSize(totalSize) {}

VersionedHeaderFile::~VersionedHeaderFile() = default;

ItemCluster* VersionedHeaderFile::AddCluster(const std::string& name, const VersionTriple& firstSupportedVersion,
                                             int32_t fillWidth) {
    DSPL_ASSERT(fillWidth > 0);
    m_clusters.push_back(std::make_unique<ItemCluster>(name, firstSupportedVersion, fillWidth));
    uint64_t used = 0;
    for (const auto& cluster : m_clusters) {
        used += static_cast<uint64_t>(cluster->GetFillWidth());
    }
    DSPL_ASSERT(used <= m_totalSize);
    return m_clusters.back().get();
}

ItemCluster* VersionedHeaderFile::FindCluster(const std::string& name) const {
    for (const auto& cluster : m_clusters) {
        if (cluster->GetName() == name) {
            return cluster->PresentIn(m_version) ? cluster.get() : nullptr;
        }
    }
    return nullptr;
}

namespace {

// Bytes from the start of a file to its end, or none when the stream has no size (a pipe).
std::optional<uint64_t> FileSize(FILE* file) {
    struct stat info {};
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

}  // namespace

bool VersionedHeaderFile::Read(FILE* file) {
    if (file == nullptr) {
        return false;
    }
    const std::optional<VersionTriple> fileVersion = GetVersionFromDiskFile(file);
    if (!fileVersion) {
        return false;
    }
    m_version = *fileVersion;
    // A file shorter than its header is not a data file; refusing it up front also means that
    // no cluster's fill can be skipped past the end of the data.
    const std::optional<uint64_t> size = FileSize(file);
    if (!size || *size < m_totalSize) {
        return false;
    }
    for (const auto& cluster : m_clusters) {
        // A cluster newer than the file is skipped as fill, so later clusters keep their offsets.
        const bool ok = cluster->PresentIn(m_version)
                            ? cluster->ReadFrom(m_version, file)
                            : std::fseek(file, static_cast<long>(cluster->GetFillWidth()), SEEK_CUR) == 0;
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool VersionedHeaderFile::Write(FILE* file) const {
    if (file == nullptr) {
        return false;
    }
    bool ok = true;
    uint64_t used = 0;
    for (const auto& cluster : m_clusters) {
        // A cluster newer than this version is written as fill, so later clusters keep their
        // offsets and the header its total size.
        ok = (cluster->PresentIn(m_version) ? cluster->WriteTo(m_version, file)
                                            : WriteZeroBytes(file, static_cast<uint64_t>(cluster->GetFillWidth()))) &&
             ok;
        used += static_cast<uint64_t>(cluster->GetFillWidth());
    }
    if (m_totalSize > used) {
        ok = WriteZeroBytes(file, m_totalSize - used) && ok;
    }
    return ok;
}

}  // namespace OXV_API
