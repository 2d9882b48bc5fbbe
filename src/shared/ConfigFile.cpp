#include "shared/ConfigFile.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <vector>

#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "interfaces/ChipInterfaces.h"

namespace OXV_API {

namespace {

std::atomic<std::uint32_t> s_NextFileIndex{0};

// Engineering files are small; anything larger is not a configuration file and is not read.
constexpr std::size_t kMaxFileBytes = 4u << 20;

std::filesystem::path IndexedPath(const char* stem, std::uint32_t index) {
    char name[64];
    std::snprintf(name, sizeof name, "%s_%u.txt", stem, index);
    return DSPL::EngineeringDir::PathFor(name);
}

// Hands the parsed requests to RF control and the hardware model.
class Applier final : public ConfigFileActions {
public:
    Applier(cHW& hw, RFControlBase& rf) : m_hw(hw), m_rf(rf) {}
    void Set20dBAttenEnable(bool on) override { m_rf.Set20dBAttenEnable(on); }
    void SetPreampSelect(bool on) override { m_rf.SetPreampSelect(on); }
    void SetMEAmpSelect(bool on) override { m_rf.SetMEAmpSelect(on); }
    void SetRFAttenuation(double dB) override {
        if (iAttenuator* a = m_rf.getRFAttenuator()) a->SetAttenuation(dB);
    }
    void SetMFC10dBEnable(bool on) override { m_rf.SetMFC10dBEnable(on, false); }
    void SetFreqBandSelect(std::uint8_t band) override { m_rf.SetFreqBandSelect(band); }
    void SetIFGain(double dB) override {
        if (iGain* g = m_rf.getIFGain()) g->SetGain(dB);
    }
    void SetLFGain(double dB) override {
        if (iGain* g = m_rf.getLFGain()) g->SetGain(dB);
    }
    void ReplaceFreqBandTable(const RfBandDescriptorType* rows, int count) override {
        std::vector<RfBandDescriptorType> copy(rows, rows + count);
        m_hw.UpdateFreqBandTable(copy.data(), count);
    }
    void ReplaceRefLevelTable(const RefLevelTableStruct* rows, int count) override {
        std::vector<RefLevelTableStruct> copy(rows, rows + count);
        m_hw.UpdateRefLevelTable(copy.data(), count);
    }

private:
    cHW& m_hw;
    RFControlBase& m_rf;
};

}  // namespace

ConfigFile::ConfigFile(cHW& hw, RFControlBase& rf) : m_hw(hw), m_rf(rf), m_fileIndex(s_NextFileIndex++) {
    m_hw.SetConfigFile(this);
    DefaultConfigurationSettings(false);
}

ConfigFile::~ConfigFile() {
    if (m_hw.GetConfigFile() == this) m_hw.SetConfigFile(nullptr);
}

std::filesystem::path ConfigFile::FilePath() const { return IndexedPath("c:\\temp\\tn_hwConfig", m_fileIndex); }

std::filesystem::path ConfigFile::DumpPath() const { return IndexedPath("c:\\temp\\dump_tn_hwConfig", m_fileIndex); }

ConfigFileSettings ConfigFile::GetFileSettings() {
    std::lock_guard lock(m_publishMutex);
    return m_published;
}

void ConfigFile::Publish() {
    std::lock_guard lock(m_publishMutex);
    m_published = m_settings;
}

void ConfigFile::Enable(bool on) {
    std::lock_guard lock(m_writeMutex);
    m_enabled.store(on);
    if (!on) DefaultLocked(false);
}

void ConfigFile::DefaultConfigurationSettings(bool loaded) {
    std::lock_guard lock(m_writeMutex);
    DefaultLocked(loaded);
}

void ConfigFile::DefaultLocked(bool loaded) {
    m_settings.loaded = loaded;
    DefaultConfigFileCmds(m_settings);
    // Forget the bytes too, so that the next enabled read applies the file again (its commands
    // and tables were undone by whoever defaulted the settings).
    m_bytes.reset();
    Publish();
}

int ConfigFile::ReadHwConfigFile() {
    std::lock_guard lock(m_writeMutex);
    if (!m_enabled.load()) return 0;
    const std::filesystem::path path = FilePath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (m_settings.loaded) {
            DefaultLocked(false);
            DumpLocked();
        }
        m_bytes.reset();
        return 0;
    }
    // Only a regular file within the bound is read; anything else leaves the settings as they are.
    std::string bytes;
    if (DSPL::ReadRegularFileText(path.c_str(), kMaxFileBytes, bytes) != DSPL::ReadFileResult::kOk) return 0;
    if (m_bytes && st.st_mtime == m_settings.fileTime && *m_bytes == bytes) return 0;

    m_settings.fileTime = st.st_mtime;
    m_settings.loaded = true;
    DefaultConfigFileCmds(m_settings);
    // The bytes just compared are the ones parsed, so a file rewritten in between cannot mix.
    m_bytes = std::move(bytes);
    const HwLimitsStruct* limits = m_hw.GetHwLimits();
    const bool mfc10dB = limits != nullptr && limits->Mfc10dBAttenPresent != 0;
    Applier applier(m_hw, m_rf);
    ParseHwConfig(*m_bytes, mfc10dB, m_settings, applier);
    // Readers get the parsed file whole, never a record the parser is halfway through.
    Publish();
    DumpLocked();
    return 1;
}

void ConfigFile::DumpHwConfigToFile() {
    std::lock_guard lock(m_writeMutex);
    DumpLocked();
}

void ConfigFile::DumpLocked() {
    int bandCount = 0;
    RfBandDescriptorType* bands = nullptr;
    m_hw.GetFreqBandTable(bandCount, &bands);
    int refCount = 0;
    RefLevelTableStruct* refs = nullptr;
    m_hw.GetRefLevelTable(refCount, &refs);
    const std::string text = FormatHwConfigDump(m_settings, bands, bandCount, refs, refCount);
    // An engineering dump, rewritten at every change of the file: not worth a sync. A failed
    // save writes nothing and leaves the previous dump.
    const DSPL::ReplaceFileOptions scratch{.durability = DSPL::SaveDurability::kScratch};
    (void)DSPL::ReplaceFileText(DumpPath(), text, scratch);
}

}  // namespace OXV_API
