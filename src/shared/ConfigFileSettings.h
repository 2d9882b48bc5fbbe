#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "interfaces/ProductTypes.h"

namespace OXV_API {

// The commands of the engineering hardware-configuration file, numbered as the file format
// numbers them (the command table lists them in this order, with CALCADCPOWER before the two
// table commands).
enum ConfigFileCmdType : std::int32_t {
    CfgNoRead = 0,
    CfgReset = 1,
    Cfg20dBAtten = 2,
    CfgPreamp = 3,
    CfgMEAmp = 4,
    CfgRFAtten = 5,
    CfgMFC10dBAtten = 6,
    CfgFilterBand = 7,
    CfgIFVGA = 8,
    CfgLFVGA = 9,
    CfgTotalPathGain = 10,
    CfgFreqBandTable = 11,
    CfgRefLevelTable = 12,
    CfgCalcADCPower = 13,
    CfgDumpSettings = 14,
    CfgRefLevelConfig = 15,
    CfgApplyGainAlign = 16,
    CfgApplyIFCRAlign = 17,
    CfgApplyChanCorrCalib = 18,
    CfgApplyGainNorm = 19,
    CfgDumpGainNorm = 20,
};

struct ConfigFileCmd {
    const char* name;
    ConfigFileCmdType type;
};
inline constexpr int _numConfigFileCmds = 21;
extern const ConfigFileCmd _configFileCmds[_numConfigFileCmds];

// What the file gives: for every command key whether the file gives it ("...Given") and its
// value. Values stay when the flags are cleared; readers look at the flag first.
struct ConfigFileSettings {
    bool loaded = false;       // a file was parsed (or RESET read) since the last defaulting
    std::time_t fileTime = 0;  // modification time of the file last parsed
    bool noRead = false;
    bool twentyDbAttenGiven = false;
    bool twentyDbAttenOn = false;
    bool preampGiven = false;
    bool preampOn = false;
    bool meAmpGiven = false;
    bool meAmpOn = false;
    bool rfAttenGiven = false;
    double rfAtten = 0.0;  // dB
    bool mfc10dBAttenGiven = false;
    bool mfc10dBAttenOn = false;
    bool filterBandGiven = false;
    std::int32_t filterBand = 0;
    bool ifVGAGiven = false;
    double ifVGA = 0.0;  // dB
    bool lfVGAGiven = false;
    double lfVGA = 0.0;  // dB
    bool totalPathGainGiven = false;
    double totalPathGain = 0.0;  // dB
    bool calcADCPower = false;
    bool dumpSettings = false;
    bool refLevelConfigGiven = false;
    std::int32_t refLevelConfig = 0;  // 0 selects the nominal gains
    bool applyGainAlignGiven = false;
    bool applyGainAlignOn = false;
    bool applyIFCRAlignGiven = false;
    bool applyIFCRAlignOn = false;
    bool applyChanCorrCalibGiven = false;
    bool applyChanCorrCalibOn = false;
    bool applyGainNormGiven = false;
    bool applyGainNormOn = false;
    bool dumpGainNorm = false;
};

// Clears every command's given flag and the single flags (NOREAD, CALCADCPOWER, DUMPSETTINGS,
// DUMPGAINNORM); the values stay.
void DefaultConfigFileCmds(ConfigFileSettings& settings);

// The command's name, or null for a type not in the table.
const char* LookupConfigCmdString(ConfigFileCmdType type);

// What a parsed file asks of the instrument, called in file order.
class ConfigFileActions {
public:
    virtual void Set20dBAttenEnable(bool on) = 0;
    virtual void SetPreampSelect(bool on) = 0;
    virtual void SetMEAmpSelect(bool on) = 0;
    virtual void SetRFAttenuation(double dB) = 0;
    virtual void SetMFC10dBEnable(bool on) = 0;
    virtual void SetFreqBandSelect(std::uint8_t band) = 0;
    virtual void SetIFGain(double dB) = 0;
    virtual void SetLFGain(double dB) = 0;
    virtual void ReplaceFreqBandTable(const RfBandDescriptorType* rows, int count) = 0;
    virtual void ReplaceRefLevelTable(const RefLevelTableStruct* rows, int count) = 0;

protected:
    ~ConfigFileActions() = default;
};

// Limits of the line reader: lines are read in pieces of at most this many characters (band
// rows likewise; reference-level rows in pieces of kRefRowChars), tokens longer than
// kMaxTokenChars are not commands, and the tables keep at most kMaxBandRows and kMaxRefRows.
inline constexpr std::size_t kLineChars = 499;
inline constexpr std::size_t kRefRowChars = 999;
inline constexpr std::size_t kMaxTokenChars = 255;
inline constexpr int kMaxBandRows = 500;
inline constexpr int kMaxRefRows = 1000;

// Parses the file's text into `settings` and `actions`: one command a line, '#' lines and empty
// lines skipped, NOREAD stops. A number that is missing, malformed, out of range or not finite
// counts as 0. `mfc10dBAvailable`: the product has the front end's 10 dB attenuator.
void ParseHwConfig(std::string_view text, bool mfc10dBAvailable, ConfigFileSettings& settings,
                   ConfigFileActions& actions);

// The dump: the given commands, then the band table and the reference-level table, in a form
// that reads back as a configuration file.
std::string FormatHwConfigDump(const ConfigFileSettings& settings, const RfBandDescriptorType* bands,
                               int bandCount, const RefLevelTableStruct* refRows, int refCount);

}  // namespace OXV_API
