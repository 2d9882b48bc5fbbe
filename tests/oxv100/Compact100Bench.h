#pragma once

// The compact hardware model on an emulated compact instrument: RF control with its drivers,
// a device object, the hardware model and its configuration file, and a private engineering
// directory for the configuration file and the dumps.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/DataManager.h"
#include "rf/RFControlBench.h"
#include "dspl/infra/EngineeringDir.h"
#include "oxv100/HW100.h"
#include "shared/ConfigFile.h"
#include "support/TempDir.h"

namespace hw100test {

// Compact register numbers and fields the tests look at.
constexpr std::uint32_t kFrontEndReg = 48;  // bit 0 20 dB attenuator (active low), 3 preamp select, 5 ME amp select
constexpr std::uint32_t kLFPathReg = 50;    // bit 0 LF path power-up
constexpr std::uint32_t kBandReg = 51;      // bits 0-2 filter band
constexpr std::uint32_t kLoIf1Reg = 52;     // bit 2 first-IF select
constexpr std::uint32_t kLoIf2Reg = 53;     // bit 4 IF path select, bit 1 LO2 enable
constexpr std::uint32_t kTriggerReg = 64;   // bit 0 I/Q data inversion
constexpr std::uint32_t kLockStatusReg = 22;
// Chip selects of the serial-bus bridge.
constexpr std::uint32_t kSelectLO1 = 1u << 2;
constexpr std::uint32_t kSelectLO2 = 1u << 3;
constexpr std::uint32_t kSelectRFAtten = 1u << 1;
constexpr std::uint32_t kSelectIFGain = 1u << 4;
constexpr std::uint32_t kSelectLFGain = 1u << 0;
constexpr std::uint32_t kSelectCGen = 1u << 6;

class Compact100 {
public:
    explicit Compact100(std::uint8_t boardVersion = 3) : bench(Description(boardVersion)) {
        DSPL::EngineeringDir::Set(dir.path());
        OXV_API::cDataManager::create();
        hw = std::make_unique<OXV100_API::cHW100>(*OXV_API::cDataManager::use(), *bench.rf);
        config = std::make_unique<OXV_API::ConfigFile>(*hw, *bench.rf);
        bench.rf->Initialize();
        hw->Initialize();
        bench.Clear();
    }
    ~Compact100() {
        config.reset();
        hw.reset();
        OXV_API::cDataManager::destroy();
        DSPL::EngineeringDir::Set({});
    }

    static oxv_emu::InstrumentDescription Description(std::uint8_t boardVersion) {
        auto d = rfbench::CompactUnit();
        d.boardVersion = boardVersion;
        return d;
    }

    // The registers (alias bits stripped) written since the last Clear.
    std::set<std::uint32_t> WrittenRegisters() const {
        std::set<std::uint32_t> regs;
        for (const auto& a : bench.Writes()) regs.insert(a.address & 0x3FFFu);
        return regs;
    }
    bool Bit(std::uint32_t reg, int bit) const { return (bench.Get(static_cast<std::uint16_t>(reg)) >> bit) & 1u; }
    std::vector<std::uint32_t> Spi(std::uint32_t select) const { return bench.unit->SpiWords(select); }

    void WriteConfig(const std::string& text) const {
        std::ofstream(config->FilePath(), std::ios::binary | std::ios::trunc) << text;
    }
    std::string ReadFile(const std::filesystem::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    oxv_test::TempDir dir;
    rfbench::Bench bench;
    std::unique_ptr<OXV100_API::cHW100> hw;
    std::unique_ptr<OXV_API::ConfigFile> config;
};

}  // namespace hw100test
