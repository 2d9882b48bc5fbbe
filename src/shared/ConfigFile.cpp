#include "shared/ConfigFile.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "interfaces/HW.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/EngineeringDir.h"
#include "interfaces/ChipInterfaces.h"

namespace OXV_API {

namespace {

std::atomic<std::uint32_t> s_NextFileIndex{0};

// Engineering files are small; anything larger is not a configuration file and is not read.
constexpr std::uintmax_t kMaxFileBytes = 4u << 20;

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

void ConfigFile::Enable(bool on) {
    m_enabled = on;
    if (!on) DefaultConfigurationSettings(false);
}

void ConfigFile::DefaultConfigurationSettings(bool loaded) {
    m_settings.loaded = loaded;
    DefaultConfigFileCmds(m_settings);
    // Forget the bytes too, so that the next enabled read applies the file again (its commands
    // and tables were undone by whoever defaulted the settings).
    m_bytes.reset();
}

int ConfigFile::ReadHwConfigFile() {
    if (!m_enabled) return 0;
    const std::filesystem::path path = FilePath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (m_settings.loaded) {
            DefaultConfigurationSettings(false);
            DumpHwConfigToFile();
        }
        m_bytes.reset();
        return 0;
    }
    if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > kMaxFileBytes) return 0;  // grew while being read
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
    DumpHwConfigToFile();
    return 1;
}

void ConfigFile::DumpHwConfigToFile() {
    int bandCount = 0;
    RfBandDescriptorType* bands = nullptr;
    m_hw.GetFreqBandTable(bandCount, &bands);
    int refCount = 0;
    RefLevelTableStruct* refs = nullptr;
    m_hw.GetRefLevelTable(refCount, &refs);
    const std::string text = FormatHwConfigDump(m_settings, bands, bandCount, refs, refCount);
    std::ofstream out(DumpPath(), std::ios::binary | std::ios::trunc);
    if (out) out << text;
}

}  // namespace OXV_API
