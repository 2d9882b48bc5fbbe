#include "support/CompactCalibration.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "emulator/CompactRf.h"
#include "emulator/DeviceModel.h"
#include "oxv100/Compact100Bench.h"
#include "oxv100/calibration/CalibrationConstants100.h"

namespace oxv_test {

namespace {

namespace c = oxv_emu::compact;
using OXV_API::ConfigType;

void Check(ReturnStatus status, const char* what) {
    if (status != 0) throw std::runtime_error(std::string("compact calibration: ") + what + " failed, status " + std::to_string(status));
}

oxv_emu::compact::RfSwitches SwitchesOf(int config) { return CompactRfSwitchesOf(config); }

// What the factory measures, step by step, on the emulated hardware: each constant is filled
// through its own setters and stored through its own writer.
std::map<int, std::vector<std::uint8_t>> Measure(std::uint8_t boardVersion) {
    using namespace OXV100_API;
    hw100test::Compact100 rig(boardVersion);
    OXV_API::cHW& hw = *rig.hw;
    CalibrationConstants100 set(*OXV_API::cDataManager::use(), hw, rig.bench.controller);
    set.Initialize(false);

    // Reference oscillator: the DAC value that puts it on frequency (the emulated one is exact).
    auto& refOsc = set.RefOsc();
    (void)refOsc.SetDacSetting(512);  // a sensor that cannot be read only leaves the temperature out
    Check(refOsc.FlashWrite(), "reference oscillator");

    // RF path gain of the four configurations, every 10 MHz, each through the first-IF path that
    // the band plan uses there.
    auto& rfGain = set.RFPathGain();
    std::vector<double> freqs;
    for (int i = 0; i <= 630; ++i) freqs.push_back(10e6 * i);
    Check(rfGain.InitFreqData(static_cast<std::int32_t>(freqs.size()), freqs.data()), "RF path gain frequencies");
    for (int config = 0; config < 4; ++config) {
        std::vector<float> g;
        for (double f : freqs) {
            OXV_API::FreqSettingsStruct fs{};
            Check(hw.GetCenterFreqSettings(std::max(f, 22e6), fs), "band of a calibration frequency");
            g.push_back(static_cast<float>(c::RfPathGainDb(SwitchesOf(config), fs.FirstIFPath == 1, f)));
        }
        Check(rfGain.SetCalibData(static_cast<ConfigType>(config), static_cast<std::int32_t>(g.size()), g.data()),
              "RF path gain");
    }
    Check(rfGain.FlashWrite(), "RF path gain store");

    // IF VGA: measured at each of its 32 settings (the 0 dB reference cancels the path around it).
    auto& ifVga = set.IFVGA();
    std::vector<float> vga;
    for (int i = 0; i < 32; ++i) vga.push_back(static_cast<float>(-5.3 + c::IfVgaGainDb(i - 11.0)));
    Check(ifVga.SetCalibData(32, vga.data()), "IF VGA");
    Check(ifVga.FlashWrite(), "IF VGA store");

    // RF attenuator: the path gain at its nine calibration settings over frequency.
    auto& atten = set.RFAtten();
    std::vector<double> attenFreqs;
    for (int i = 0; i <= 13; ++i) attenFreqs.push_back(0.5e9 * i);
    Check(atten.InitCalibData(static_cast<std::int32_t>(attenFreqs.size()), attenFreqs.data()), "attenuator frequencies");
    const auto& settings = atten.GetCalibSettings().settings;
    for (int row = 0; row < 9; ++row) {
        std::vector<float> g;
        for (double f : attenFreqs) {
            g.push_back(static_cast<float>(c::RfPathGainDb(SwitchesOf(1), true, f) +
                                           c::RfAttenuatorGainDb(settings[static_cast<std::size_t>(row)], f)));
        }
        Check(atten.SetCalibData(row, static_cast<std::int32_t>(g.size()), g.data()), "attenuator");
    }
    Check(atten.FlashWrite(), "attenuator store");

    // LF path: every VGA setting at one frequency, and the path against frequency in both gain
    // modes of the VGA (referred to its 0 dB setting, which the VGA table is relative to).
    auto& lf = set.LFPathGain();
    std::int32_t ids[] = {15, 40};  // 4 dB (low-gain mode) and 29 dB (high-gain mode)
    std::vector<double> lfFreqs{100e3, 1e6};
    for (int m = 2; m <= 30; m += 2) lfFreqs.push_back(m * 1e6);
    Check(lf.InitData(46, 2, ids, static_cast<std::int32_t>(lfFreqs.size()), lfFreqs.data()), "LF frequencies");
    std::vector<float> lfGains;
    for (int i = 0; i < 46; ++i) lfGains.push_back(static_cast<float>(c::LfPathBaseGainDb(10e6) + lf.GetActualDeviceSetting(i - 11.0)));
    Check(lf.SetCalibData(46, lfGains.data()), "LF VGA");
    std::vector<float> lfPath;
    for (double f : lfFreqs) lfPath.push_back(static_cast<float>(c::LfPathBaseGainDb(f) + lf.GetActualDeviceSetting(0.0)));
    for (std::int32_t id : ids) Check(lf.SetCalibDataByFreq(id, static_cast<std::int32_t>(lfPath.size()), lfPath.data()), "LF path");
    Check(lf.FlashWrite(), "LF store");

    // IF channel response: the emulated IF is flat across the band, for both first IFs.
    constexpr int kPoints = 501;
    // the points are the bins 30 to 530 of a 1121-point spectrum of the 112 MS/s IF: across the
    // band around the 28 MHz digital IF, centred on it
    constexpr double kStep = 112e6 / 1121;
    constexpr double kStart = 30 * kStep;
    auto& ifcr = set.IFChanResp();
    Check(ifcr.InitCalibData(2, kPoints), "IF response size");
    std::vector<float> flat(kPoints, 0.0f);
    Check(ifcr.SetCalibData(0, 2.16e9, kStart, kStep, kPoints, flat.data()), "IF response, low first IF");
    Check(ifcr.SetCalibData(1, 1.28e9, kStart, kStep, kPoints, flat.data()), "IF response, high first IF");
    Check(ifcr.FlashWrite(), "IF response store");

    auto& ifNorm = set.IFChanRespNorm();
    ifNorm.SetCalibSize(2, kPoints);
    for (int row = 0; row < 2; ++row) {
        const double rf = row == 0 ? 2.16e9 : 1.28e9;
        OXV_API::FreqSettingsStruct fs{};
        Check(hw.SetCenterFreq(rf, false, -1.0), "alignment tuning");
        fs = *hw.GetFreqSettings();
        DSPL::VecReal32 v(kPoints);
        for (int i = 0; i < kPoints; ++i) v[i] = 0.0f;
        Check(ifNorm.SetCalibData(row, v, rf, kStart, kStep, fs.CenterFreqOffset, fs.LO1HighSide != 0), "IF normalization");
    }
    Check(ifNorm.FlashWrite(), "IF normalization store");

    // RF path gain normalization: the path gain of configurations 1 to 3 at the band centres
    // with the IF VGA at 20 dB, measured once at the factory (reference and normalization alike).
    auto& norm = set.RFPathGainNorm();
    norm.Initialize();
    const auto& ns = norm.GetCalibSettings();
    DSPL::MatReal32 m(3, ns.numFreqs);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < ns.numFreqs; ++k) {
            const double f = ns.freqs[static_cast<std::size_t>(k)];
            OXV_API::FreqSettingsStruct fs{};
            Check(hw.GetCenterFreqSettings(f, fs), "band centre");
            m[r][k] = static_cast<float>(c::RfPathGainDb(SwitchesOf(r + 1), fs.FirstIFPath == 1, f) + c::IfVgaGainDb(20.0));
        }
    }
    Check(norm.SetCalibData(m), "gain normalization");
    Check(norm.SetNormData(m), "gain normalization data");
    Check(norm.FlashWrite(), "gain normalization store");

    std::map<int, std::vector<std::uint8_t>> blocks;
    for (int id = 1; id <= 8; ++id) {
        auto data = rig.bench.unit->With([id](oxv_emu::DeviceModel& model) { return model.Blocks().Load(id); });
        if (!data) throw std::runtime_error("compact calibration: block " + std::to_string(id) + " was not stored");
        blocks[id] = std::move(*data);
    }
    return blocks;
}

}  // namespace

oxv_emu::compact::RfSwitches CompactRfSwitchesOf(int config) {
    switch (config) {
        case 0: return {true, false, false};
        case 1: return {false, false, false};
        case 2: return {false, false, true};
        default: return {false, true, true};
    }
}

const std::map<int, std::vector<std::uint8_t>>& CompactCalibrationBlocks(std::uint8_t boardVersion) {
    static std::mutex mutex;
    static std::map<int, std::map<int, std::vector<std::uint8_t>>> made;
    std::lock_guard lock(mutex);
    auto it = made.find(boardVersion);
    if (it == made.end()) it = made.emplace(boardVersion, Measure(boardVersion)).first;
    return it->second;
}

}  // namespace oxv_test
