#pragma once

// The compact calibration constants on an emulated compact instrument: the hardware model and
// the USB controller of Compact100, the constant set over them, direct access to the
// instrument's calibration-config block store, and a little-endian byte builder written
// independently of the library's own buffer writer.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "emulator/DeviceModel.h"
#include "oxv100/Compact100Bench.h"
#include "oxv100/calibration/CalibrationConstants100.h"

namespace cal100test {

using Bytes = std::vector<std::uint8_t>;

// Appends little-endian fields.
struct LE {
    Bytes b;
    LE& i32(std::int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    LE& f32(float v) { return i32(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v))); }
    LE& f64(double v) {
        const auto u = std::bit_cast<std::uint64_t>(v);
        i32(static_cast<std::int32_t>(u & 0xFFFFFFFFu));
        return i32(static_cast<std::int32_t>(u >> 32));
    }
    LE& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    LE& pad(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

inline std::int32_t GetI32(const Bytes& b, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b.at(at + i)) << (8 * i);
    return static_cast<std::int32_t>(u);
}
inline void PutI32(Bytes& b, std::size_t at, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}
inline float GetF32(const Bytes& b, std::size_t at) { return std::bit_cast<float>(GetI32(b, at)); }

class CalBench {
public:
    explicit CalBench(std::uint8_t boardVersion = 3)
        : c(boardVersion), set(*OXV_API::cDataManager::use(), *c.hw, c.bench.controller) {}

    std::optional<Bytes> Stored(int id) {
        return c.bench.unit->With([id](oxv_emu::DeviceModel& m) { return m.Blocks().Load(id); });
    }
    void Store(int id, const Bytes& data) {
        c.bench.unit->With([&](oxv_emu::DeviceModel& m) { m.Blocks().Store(id, data); });
    }
    void Erase(int id) {
        c.bench.unit->With([id](oxv_emu::DeviceModel& m) { return m.Blocks().Erase(id); });
    }
    // The FPGA revision RF control reports (major.minor).
    void SetFpgaRevision(std::uint8_t major, std::uint8_t minor) {
        c.bench.Set(2, static_cast<std::uint16_t>(major << 8 | minor));
    }

    hw100test::Compact100 c;
    OXV100_API::CalibrationConstants100 set;
};

}  // namespace cal100test

namespace cal100test {

using namespace OXV100_API;

// Plausible factory data for each constant, in the constant's own setters.
inline std::vector<float> VgaGains() {
    std::vector<float> g(32);
    for (int i = 0; i < 32; ++i) g[static_cast<std::size_t>(i)] = 3.0f + 1.02f * (i - 11) + 0.01f * (i - 11) * (i - 11);
    return g;
}
inline void FillIFVGA(RFPathIFVGACalibConstant& k) {
    auto g = VgaGains();
    ASSERT_EQ(k.SetCalibData(32, g.data()), 0);
}
// Measured attenuator rows: a loss slightly curved in the setting and growing with frequency,
// over a base gain of -5 dB - 1 dB per GHz.
inline double AttenRelative(double s, double f) { return -s * (1.0 + 0.05 * f / 1e9) - 0.02 * s * s; }
inline double AttenMeasured(double s, double f) { return -5.0 - f / 1e9 + AttenRelative(s, f); }
inline void FillRFAtten(RFPathRFAttenCalibConstant& k) {
    double freqs[] = {1e9, 3e9, 5e9};
    ASSERT_EQ(k.InitCalibData(3, freqs), 0);
    const auto& s = k.GetCalibSettings().settings;
    for (int r = 0; r < 9; ++r) {
        float row[3];
        for (int f = 0; f < 3; ++f) row[f] = static_cast<float>(AttenMeasured(s[static_cast<std::size_t>(r)], freqs[f]));
        ASSERT_EQ(k.SetCalibData(r, 3, row), 0);
    }
}
inline void FillLF(LFPathGainCalibConstant& k) {
    std::int32_t ids[] = {15, 35};
    double freqs[] = {1e6, 5e6, 10e6, 20e6};
    ASSERT_EQ(k.InitData(46, 2, ids, 4, freqs), 0);
    std::vector<float> gains(46);
    for (int i = 0; i < 46; ++i) gains[static_cast<std::size_t>(i)] = 2.0f + 0.98f * (i - 11);
    ASSERT_EQ(k.SetCalibData(46, gains.data()), 0);
    float low[] = {-9.0f, -9.5f, -10.0f, -11.0f};
    float high[] = {-8.0f, -8.5f, -9.0f, -10.0f};
    ASSERT_EQ(k.SetCalibDataByFreq(15, 4, low), 0);
    ASSERT_EQ(k.SetCalibDataByFreq(35, 4, high), 0);
}
// RF path gain: constant within each hardware band (10 dB per band index) plus the
// configuration number, on a 100 MHz grid from 0 to 6.4 GHz.
inline float BandGain(OXV_API::cHW& hw, double f, int config) {
    return static_cast<float>(10.0 * hw.GetFreqBandIndex(f) + config);
}
inline void FillRFPathGain(RFPathGainCalibConstant& k, OXV_API::cHW& hw) {
    std::vector<double> freqs;
    for (int i = 0; i <= 64; ++i) freqs.push_back(100e6 * i);
    ASSERT_EQ(k.InitFreqData(static_cast<std::int32_t>(freqs.size()), freqs.data()), 0);
    for (int c = 0; c < 4; ++c) {
        std::vector<float> g;
        for (double f : freqs) g.push_back(BandGain(hw, f, c));
        ASSERT_EQ(k.SetCalibData(static_cast<OXV_API::ConfigType>(c), static_cast<std::int32_t>(g.size()), g.data()), 0);
    }
}
inline void FillIFChanResp(IFChanRespCalibConstant& k) {
    ASSERT_EQ(k.InitCalibData(2, 5), 0);
    float row0[] = {-1.0f, -0.5f, 0.0f, 0.25f, 0.5f};
    float row1[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
    ASSERT_EQ(k.SetCalibData(0, 2.16e9, 8e6, 10e6, 5, row0), 0);
    ASSERT_EQ(k.SetCalibData(1, 1.28e9, 8e6, 10e6, 5, row1), 0);
}
inline void FillIFChanRespNorm(IFChanRespNormCalibConstant& k) {
    k.SetCalibSize(2, 5);
    for (int r = 0; r < 2; ++r) {
        DSPL::VecReal32 v(5);
        for (int i = 0; i < 5; ++i) v[i] = static_cast<float>(10 * r + i);
        ASSERT_EQ(k.SetCalibData(r, v, r == 0 ? 2.16e9 : 1.28e9, -20e6, 10e6, 1.5, r == 1), 0);
    }
}

}  // namespace cal100test
