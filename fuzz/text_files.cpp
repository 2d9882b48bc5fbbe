// The engineering text files: the hardware-configuration file, the LO-settings and IF-settings
// override files and the self-test limits CSV. Whatever the text, parsing ends; what a parser
// keeps stays within its documented limits, and a limits table written back reads the same.

#include <algorithm>
#include <cmath>
#include <sstream>

#include "FuzzSupport.h"
#include "shared/DiagnosticsLog.h"
#include "oxv200/OverrideIFSettingsFile.h"
#include "shared/ConfigFileSettings.h"
#include "shared/OverrideLOSettingsFile.h"

using namespace OXV_API;
using OXV_API::diagnostics::LimitTable;
using OXV_API::diagnostics::ReadLimits;
using OXV_API::diagnostics::WriteLimits;

namespace {

// The actions a parsed file asks for: the tables must arrive within the parser's limits.
struct Actions final : ConfigFileActions {
    // The single-value setters take whatever the file asks for; only the two table calls below
    // check what they receive.
    void Set20dBAttenEnable(bool) override {}
    void SetPreampSelect(bool) override {}
    void SetMEAmpSelect(bool) override {}
    void SetRFAttenuation(double) override {}
    void SetMFC10dBEnable(bool) override {}
    void SetFreqBandSelect(std::uint8_t) override {}
    void SetIFGain(double) override {}
    void SetLFGain(double) override {}
    void ReplaceFreqBandTable(const RfBandDescriptorType* rows, int count) override {
        // A null pointer is allowed only with a count of 0. The count is signed, so a negative one
        // has to be ruled out separately.
        FUZZ_CHECK(count >= 0 && count <= kMaxBandRows && (count == 0 || rows != nullptr));
    }
    void ReplaceRefLevelTable(const RefLevelTableStruct* rows, int count) override {
        FUZZ_CHECK(count >= 0 && count <= kMaxRefRows && (count == 0 || rows != nullptr));
    }
};

// Settings and actions are new for each text, so nothing carries over. The parse passes if it ends
// and the table checks in Actions hold.
void HwConfig(const std::string& text, bool mfc) {
    ConfigFileSettings settings;
    Actions actions;
    ParseHwConfig(text, mfc, settings, actions);
}

void LoOverride(const std::string& text) {
    // The initializer runs on the first call only; the directory it creates then serves all later
    // inputs.
    static const std::filesystem::path path = [] {
        (void)oxv_fuzz::ScratchDir();  // the engineering directory is the scratch one from here
        const std::filesystem::path p = OverrideLOSettingsFile::FilePath();
        std::filesystem::create_directories(p.parent_path());
        return p;
    }();
    FUZZ_CHECK(oxv_fuzz::WriteFile(path, std::vector<uint8_t>(text.begin(), text.end())));
    OverrideLOSettingsFile file;
    // Enabling and registering the keywords come before ReadFile, so that "N" and "R" are known
    // when the lines are parsed. The first seed for this file uses both.
    file.Enable(true);
    file.AddKeyword(0, "N", 0, 1, 2, 0);
    file.AddKeyword(1, "R", 0, 1, 2, 1);
    (void)file.ReadFile();
    for (int target = 0; target < 3; ++target) {
        // Goes one below the first index and, with up to 16 commands, one past the last: 3
        // commands give -1 to 3. The cap keeps a long file from slowing the run, at 3 * 18 * 5 =
        // 270 rounds at most.
        for (int command = -1; command <= std::min(file.GetNumCommands(), 16); ++command) {
            // NaN compares false with everything, so it takes paths through the GT, LT and EQ
            // tests that no ordinary frequency takes.
            for (double f : {-1.0, 0.0, 1e9, 1e12, std::nan("")}) {
                std::uint8_t index = 0;
                std::uint16_t value16 = 0;
                int value = 0;
                (void)file.IsApplicable(target, command, 0, f);
                (void)file.GetOverrideValue("N", target, 0, f, value16);
                (void)file.GetPFDForCFOverrideDetails(target, 1, f, value);
                (void)file.GetPFDForLO1OverrideDetails(target, 0, f, value);
                (void)index;
            }
        }
    }
}

// Unlike LoOverride, this feeds the lines straight to the parser without a file on disk.
void IfOverride(const std::string& text) {
    OverrideIFSettingsFile file;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) file.ProcessConfigFileCmd(line.c_str());
    for (double f : {-1.0, 0.0, 1e9, 1e12, std::nan("")}) {
        double value = 0;
        for (std::int32_t i = -1; i <= std::min(file.GetNumCommands(), 16); ++i) (void)file.IsApplicable(i, f);
        const std::int32_t found = file.FindApplicableToken("IFGAIN", f);
        // -1 stands for no match; any other result must be a valid command index, so with no
        // commands only -1 passes.
        FUZZ_CHECK(found >= -1 && found < file.GetNumCommands());
        (void)file.GetOverrideValue("IFGAIN", f, value);
    }
}

// The raw text may hold anything, so the round trip is judged from the first parsed table on:
// write it, read that back, compare.
void Limits(const std::string& text) {
    LimitTable first;
    std::istringstream in(text);
    ReadLimits(in, first);
    std::ostringstream out;
    WriteLimits(first, out);
    LimitTable second;
    std::istringstream again(out.str());
    ReadLimits(again, second);
    // Equal sizes together with every first id being found in the second table mean that both hold
    // the same ids. The limit values are not compared.
    FUZZ_CHECK(second.size() == first.size());
    for (const auto& [id, limits] : first) FUZZ_CHECK(second.count(id) == 1);
}

}  // namespace

// Input: a selector byte (which file; bit 7 the front end's 10 dB attenuator), then the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxv_fuzz::Input in(data, size);
    const uint8_t selector = in.U8();
    const std::vector<uint8_t> rest = in.Rest();
    const std::string text(rest.begin(), rest.end());
    // Only bits 0 and 1 choose the parser, and bit 7 matters for the hardware configuration alone:
    // 0x80 gives case 0 with the flag set, 0x81 gives the LO file.
    switch (selector & 3) {
        case 0: HwConfig(text, (selector & 0x80) != 0); break;
        case 1: LoOverride(text); break;
        case 2: IfOverride(text); break;
        default: Limits(text); break;
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    // Puts the selector in front of the text, the layout the target takes apart again.
    auto seed = [](uint8_t selector, const std::string& text) {
        std::vector<uint8_t> s{selector};
        s.insert(s.end(), text.begin(), text.end());
        return s;
    };
    std::vector<std::vector<uint8_t>> seeds;
    // The hardware-configuration file as the library dumps it.
    ConfigFileSettings settings;
    Actions actions;
    // Parsing an empty text leaves the settings as a file without commands would, and these are
    // what the dump below prints.
    ParseHwConfig("", false, settings, actions);
    // The empty braces zero both rows, so the dump has table lines with defined contents.
    const RfBandDescriptorType bands[2] = {};
    const RefLevelTableStruct refs[2] = {};
    seeds.push_back(seed(0, FormatHwConfigDump(settings, bands, 2, refs, 2)));
    seeds.push_back(seed(0x80, "# comment\nREFLEVEL 10\nNOREAD\n"));
    seeds.push_back(seed(1, "GT 1000.0 N 12 SA\nEQ 2000.0 R 3 TG\nLT 500 PFD 1 CF\n"));
    // IFGAIN is the token IfOverride queries; the IFATTEN line adds a command that the query has
    // to pass over.
    seeds.push_back(seed(2, "GT 1000.0 IFGAIN 3.5\nEQ 2000.0 IFGAIN -1\nLT 10 IFATTEN 2\n"));
    LimitTable limits;
    limits[1] = {{-10, 10, 0, 1, 2}};
    // Very small and very large values put the number formatting of WriteLimits to work, and the
    // gap between ids 1 and 42 shows that ids need not be consecutive.
    limits[42] = {{1e-3, 5e6, -7, 0, 9}};
    std::ostringstream out;
    WriteLimits(limits, out);
    seeds.push_back(seed(3, out.str()));
    return seeds;
}
