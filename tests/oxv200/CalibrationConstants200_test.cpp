// The larger series' constant set: what it reads at construction, the file lists it reports
// for each kind of instrument, and the total path gain it computes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <fstream>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "oxv200/calibration/CalibrationConstants200.h"
#include "shared/ConfigFile.h"
#include "support/Calib200Doubles.h"

using namespace cal200test;
using namespace OXV200_API;

namespace {

// Checks the calibration constant set and two of its member types against a bench of test doubles.
// A test sets up the hardware description and any stored constant files in the bench first, and
// builds the object under test from them second, because the files are read during construction.
// Settings in the bench stay shared with the built object, so later changes to frequency,
// attenuation or playback show up in its next result. The helpers turn the two file lists into
// plain strings and pairs, so that tests can compare names, order and versions directly.
struct OwnerTest : ::testing::Test {
    void SetUp() override {
        // Board 5 lies below the boards that list LO1 tables, and 26.5 GHz keeps the highband
        // table in the list; tests that need another mix override these before building the set.
        b.hw.limits.BoardVersion = 5;
        b.hw.limits.MaxCenterFreq = 26.5e9;
    }
    std::string ErrorText(CalibrationConstants200& set, int capacity = 4096) {
        // The buffer is filled with a non-zero character, so an empty result can only come from a
        // terminator that the call itself wrote.
        std::vector<char> text(std::size_t(capacity), 'x');
        EXPECT_EQ(set.GetCalibConstantFilesErrorString(text.data(), capacity), 0);
        return std::string(text.data());
    }
    // The version list as (name, version) pairs through the 19 x 200/100 contract.
    std::vector<std::pair<std::string, std::string>> Versions(CalibrationConstants200& set) {
        // 19 entries is the size this overload assumes, since it is passed no capacities. If the
        // set can ever list more names, these arrays and the loop below must grow together.
        std::array<std::array<char, 200>, 19> names{};
        std::array<std::array<char, 100>, 19> versions{};
        std::array<char*, 19> n{};
        std::array<char*, 19> v{};
        for (int i = 0; i < 19; ++i) {
            n[std::size_t(i)] = names[std::size_t(i)].data();
            v[std::size_t(i)] = versions[std::size_t(i)].data();
        }
        // Starting at -1 makes the copy loop below run zero times if the call fails without
        // setting the count.
        std::int32_t count = -1;
        EXPECT_EQ(set.GetCalibConstantFilesVersion(n.data(), v.data(), &count), 0);
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; i < count; ++i) out.emplace_back(n[std::size_t(i)], v[std::size_t(i)]);
        return out;
    }
    Bench b;
};

// Splits on newlines and drops them: "A\nB\n" gives A and B, and empty text gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nl = text.find('\n', at);
        EXPECT_NE(nl, std::string::npos) << "every description ends its line";
        // Leaving the loop here is needed as well as the failure report: npos + 1 wraps to 0, so
        // the search would start over and never end.
        if (nl == std::string::npos) break;
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

}  // namespace

TEST_F(OwnerTest, WithoutFilesEveryApplicableConstantIsListedMissing) {
    // The fitted option and the RF description carry separate MFC flags, and the tests that check
    // the lists set both together.
    b.hw.limits.MfcHwPresent = 1;
    b.hw.rf.mfc = true;
    b.hw.limits.TgHwPresent = 1;
    // Board 9 with MFC lists both the plain and the MFC LO1 output power tables, which together
    // with the tracking generator brings the list to 19 names, the full size of the arrays in the
    // helper.
    b.hw.limits.BoardVersion = 9;
    CalibrationConstants200 set(b.device, b.hw);
    // Without a gain normalization file these are the built-in headrooms: 4 dB for false and 3 dB
    // for true.
    EXPECT_EQ(set.GetADCHeadroom(false), 4.0);
    EXPECT_EQ(set.GetADCHeadroom(true), 3.0);
    // The comparison covers the order too, so moving a constant in the report breaks this test
    // even if the same names remain.
    EXPECT_EQ(Lines(ErrorText(set)),
              (std::vector<std::string>{"LO1 Output Power calibration constants",
                                        "LO1 MFC Output Power calibration constants",
                                        "LO1 VCO preselection calibration constants",
                                        "Reference Oscillator calibration constants",
                                        "RF signal path RF 1dB attenuator calibration constants",
                                        "RF signal path RF 20dB attenuator calibration constants",
                                        "RF signal path RF 10dB attenuator calibration constants",
                                        "MFC Amplitude calibration constants",
                                        "RF signal path IF-VGA calibration constants",
                                        "RF signal path IF-Atten calibration constants",
                                        "IF channel response calibration constants",
                                        "RF channel response calibration constants",
                                        "LF signal path gain calibration constants",
                                        "RF signal path gain normalization calibration constants",
                                        "PRBS normalization calibration constants",
                                        "Highband phase calibration constants",
                                        "TG Flatness calibration constants",
                                        "TG VCO preselection calibration constants",
                                        "VNA One Port calibration constants"}));
    const auto versions = Versions(set);
    std::vector<std::string> names;
    for (const auto& [name, version] : versions) {
        names.push_back(name);
        EXPECT_EQ(version, "MISSING") << name;
    }
    // The version list holds the same 19 names in a different order: the IF-VGA and IF-Atten
    // entries come before the reference oscillator here, but after the MFC amplitude in the error
    // text.
    EXPECT_EQ(names, (std::vector<std::string>{"LO1 Output Power calibration constants",
                                               "LO1 MFC Output Power calibration constants",
                                               "LO1 VCO preselection calibration constants",
                                               "RF signal path IF-VGA calibration constants",
                                               "RF signal path IF-Atten calibration constants",
                                               "Reference Oscillator calibration constants",
                                               "RF signal path RF 1dB attenuator calibration constants",
                                               "RF signal path RF 20dB attenuator calibration constants",
                                               "RF signal path RF 10dB attenuator calibration constants",
                                               "MFC Amplitude calibration constants",
                                               "IF channel response calibration constants",
                                               "RF channel response calibration constants",
                                               "LF signal path gain calibration constants",
                                               "RF signal path gain normalization calibration constants",
                                               "PRBS normalization calibration constants",
                                               "Highband phase calibration constants",
                                               "TG Flatness calibration constants",
                                               "TG VCO preselection calibration constants",
                                               "VNA One Port calibration constants"}));

    // The set already exists when playback is switched on, so the flag has to be looked at on each
    // request and not just at construction.
    b.device.playback = true;
    EXPECT_EQ(ErrorText(set), "") << "playback lists nothing";
}

TEST_F(OwnerTest, BoardVersionMfcAndHighbandDecideTheList) {
    struct Case {
        int board;
        bool mfc;
        double maxFreq;
        bool lo1Power, lo1MfcPower, override_, highPhase;
    };
    // The rows sit on the boundaries: LO1 power is absent at board 6 and present from 7, the LO1
    // MFC table appears for board 9 with MFC but not for 7 or 11, and the override appears at 11
    // and 12. A maximum of exactly 4 GHz has no highband table, while 4.000001 GHz has one.
    const std::vector<Case> cases = {
        {6, false, 26.5e9, false, false, false, true}, {7, true, 26.5e9, true, false, false, true},
        {8, false, 26.5e9, true, false, false, true},  {9, true, 26.5e9, true, true, false, true},
        {9, false, 26.5e9, true, false, false, true},  {11, true, 4e9, true, false, true, false},
        {12, false, 4.000001e9, true, false, true, true},
    };
    for (const Case& c : cases) {
        b.hw.limits.BoardVersion = c.board;
        b.hw.limits.MfcHwPresent = c.mfc ? 1 : 0;
        b.hw.rf.mfc = c.mfc;
        b.hw.limits.MaxCenterFreq = c.maxFreq;
        // A fresh set is built for each row, after the limits are in place, so nothing carries
        // over from the row before.
        CalibrationConstants200 set(b.device, b.hw);
        const std::string text = ErrorText(set);
        // The appended newline ties the match to the end of a line, so a description that merely
        // begins with the same words does not count.
        auto has = [&](const char* d) { return text.find(std::string(d) + "\n") != std::string::npos; };
        SCOPED_TRACE(c.board);
        EXPECT_EQ(has("LO1 Output Power calibration constants"), c.lo1Power);
        EXPECT_EQ(has("LO1 MFC Output Power calibration constants"), c.lo1MfcPower);
        EXPECT_EQ(has("LO1 VCO Frequency override calibration constants"), c.override_);
        EXPECT_EQ(has("Highband phase calibration constants"), c.highPhase);
        EXPECT_EQ(has("MFC Amplitude calibration constants"), c.mfc);
        EXPECT_FALSE(has("TG Flatness calibration constants")) << "no tracking generator fitted";
        // This compares the number of entries, not the names; the names themselves are compared in
        // the test above for one configuration.
        EXPECT_EQ(Versions(set).size(), Lines(text).size()) << "both lists name the same constants";
    }
}

TEST_F(OwnerTest, ListsStayWithinTheCallersSizes) {
    b.hw.limits.BoardVersion = 11;
    b.hw.limits.TgHwPresent = 1;
    CalibrationConstants200 set(b.device, b.hw);
    const std::string full = ErrorText(set);
    // The full text must be longer than the 40-byte buffer used next, otherwise nothing would be
    // cut and the check would prove nothing.
    ASSERT_GT(full.size(), 40u);
    std::vector<char> text(40, 'x');
    text.push_back('#');  // sentinel just past the caller's buffer
    ASSERT_EQ(set.GetCalibConstantFilesErrorString(text.data(), 40), 0);
    // A capacity of 40 leaves room for 39 characters and the terminator, so the text is cut in
    // mid-line and the call still reports success.
    EXPECT_EQ(std::string(text.data()), full.substr(0, 39));
    EXPECT_EQ(text[40], '#');
    // A null buffer and a zero capacity both return 302 and do not count as a truncated list.
    EXPECT_EQ(set.GetCalibConstantFilesErrorString(nullptr, 40), 302);
    EXPECT_EQ(set.GetCalibConstantFilesErrorString(text.data(), 0), 302);

    const auto expected = Versions(set);
    const auto n = std::int32_t(expected.size());
    // One entry more than the list needs is allocated, so that a write past the last name can be
    // seen in the spare one.
    std::vector<std::array<char, 64>> names(std::size_t(n) + 1);
    std::vector<std::array<char, 16>> versions(std::size_t(n) + 1);
    std::vector<char*> np, vp;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The filler shows later which bytes a call touched: none after a refusal, and none in the
        // spare entry after a success.
        names[i].fill('#');
        versions[i].fill('#');
        np.push_back(names[i].data());
        vp.push_back(versions[i].data());
    }
    std::int32_t count = -1;
    // One entry too few is refused outright. Unlike the error text, this list is not cut to fit.
    EXPECT_EQ(set.GetCalibConstantFilesVersion(np.data(), n - 1, 64, vp.data(), 16, &count), 302);
    // 40 characters cannot hold a name such as the 54-character "RF signal path RF 1dB attenuator
    // calibration constants", while the 64 used below can hold them all.
    EXPECT_EQ(set.GetCalibConstantFilesVersion(np.data(), n, 40, vp.data(), 16, &count), 302)
        << "a description longer than the name capacity";
    EXPECT_EQ(count, -1);
    EXPECT_EQ(names[0][0], '#') << "a refused call writes nothing";
    ASSERT_EQ(set.GetCalibConstantFilesVersion(np.data(), n, 64, vp.data(), 16, &count), 0);
    EXPECT_EQ(count, n);
    for (std::int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(std::string(np[std::size_t(i)]), expected[std::size_t(i)].first);
        EXPECT_EQ(std::string(vp[std::size_t(i)]), expected[std::size_t(i)].second);
        // "MISSING" takes 7 of the 16 bytes, so a zero in the last byte shows that the filler was
        // cleared to the end and not just up to the terminator.
        EXPECT_EQ(versions[std::size_t(i)][15], '\0') << "the rest of a version entry is zero";
    }
    EXPECT_EQ(names[std::size_t(n)][0], '#') << "no entry beyond the list";
    EXPECT_EQ(set.GetCalibConstantFilesVersion(nullptr, vp.data(), &count), 302);
    EXPECT_EQ(set.GetCalibConstantFilesVersion(np.data(), nullptr, &count), 302);
    EXPECT_EQ(set.GetCalibConstantFilesVersion(np.data(), vp.data(), nullptr), 302);
}

TEST_F(OwnerTest, ReadsStoredConstantsOverloadTableAndHeadroom) {
    {
        // The writers live in their own block and store their files before the set is built, as a
        // file stored later would not be part of what the constructor reads.
        RefOscCalibConstant refOsc(b.device, b.hw);
        ASSERT_EQ(refOsc.SetDacSetting(700), 0);
        ASSERT_EQ(refOsc.FlashWrite(), 0);
        RFPathGainNormCalibConstant norm(b.device, b.hw);
        // The number of points is fixed first; the two indexed calls that follow fill points 0 and
        // 1.
        ASSERT_EQ(norm.InitCalibData(2), 0);
        ASSERT_EQ(norm.SetCalibData(0, 10e6, -7.5f, -20.0f, -20.0f), 0);
        ASSERT_EQ(norm.SetCalibData(1, 112e6, -8.25f, -21.0f, -21.0f), 0);
        // The first value comes back as the headroom for true and the second as the headroom for
        // false, replacing the built-in 3 and 4.
        ASSERT_EQ(norm.SetHeadroomData(2.5f, 5.5f), 0);
        ASSERT_EQ(norm.FlashWrite(), 0);
        // A reference-oscillator file of a later format than this library reads.
        RFPathIFVGACalibConstant vga(b.device, b.hw);
        // The four bytes carry format version 9 and no data, stored under the IF-VGA file name;
        // the version list must then report 9 as invalid for that constant.
        const std::vector<unsigned char> body = {9, 0, 0, 0};
        ASSERT_EQ(b.device.Store("wd_rfspIFVGACC.bin", vga.BuildFileImage(body.data(), 4)), 0);
    }
    // The overload table is static and outlives a single set, so it is cleared here to make sure
    // that the levels checked below come from this construction and not from an earlier test.
    CalibConstantBase::ResetADCOverloadTable();
    CalibrationConstants200 set(b.device, b.hw);
    EXPECT_TRUE(set.RefOsc().Valid());
    std::uint32_t dac = 0;
    set.GetRefOscCalibConstant()->GetDacSetting(&dac);
    EXPECT_EQ(dac, 700u);
    EXPECT_TRUE(set.RFPathGainNorm().Valid());
    float level = 0.0f;
    // The levels are read through the class and not through the set, and they equal the third
    // argument of each stored point: -7.5 at 10 MHz and -8.25 at 112 MHz.
    ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(10e6, level), 0);
    EXPECT_EQ(level, -7.5f);
    ASSERT_EQ(CalibConstantBase::GetADCOverloadLevel(112e6, level), 0);
    EXPECT_EQ(level, -8.25f);
    EXPECT_EQ(set.GetADCHeadroom(true), 2.5);
    EXPECT_EQ(set.GetADCHeadroom(false), 5.5);
    // The RF path setter changes the value returned for false, overriding the 5.5 that was read
    // from the file.
    set.SetADCHeadroomRFPath(6.0);
    EXPECT_EQ(set.GetADCHeadroom(false), 6.0);

    std::string refOscVersion, vgaVersion, normVersion;
    for (const auto& [name, version] : Versions(set)) {
        if (name == "Reference Oscillator calibration constants") refOscVersion = version;
        if (name == "RF signal path IF-VGA calibration constants") vgaVersion = version;
        if (name == "RF signal path gain normalization calibration constants") normVersion = version;
    }
    EXPECT_EQ(refOscVersion, "0");
    EXPECT_EQ(normVersion, "2");
    // The limit in the message is taken from the constant itself, so raising the supported format
    // does not break this check unless it reaches 9.
    EXPECT_EQ(vgaVersion, "9 (INVALID, EXPECTED <= " + std::to_string(set.IFVGA().FormatVersion()) + ")");
    const std::string text = ErrorText(set);
    // A constant that was read well is left out of the error text, while a file refused for its
    // version is listed there just like a missing one.
    EXPECT_EQ(text.find("Reference Oscillator"), std::string::npos);
    EXPECT_NE(text.find("RF signal path IF-VGA calibration constants\n"), std::string::npos);
}

TEST_F(OwnerTest, TotalPathGainClosedFormsAndOverrides) {
    CalibrationConstants200 set(b.device, b.hw);
    // These are references into the bench, so each assignment below changes what the set sees
    // without rebuilding it.
    auto& fs = b.hw.freq;
    auto& sp = b.hw.path;
    fs.LFPath = 0;
    fs.CenterFreq = fs.TunedCenterFreq = 1.5e9;
    sp.RFAttenSetting = 10.0;
    sp.Atten20dBEnable = 1;
    sp.PreampEnable = 0;
    sp.IFVGASetting = 15.0;
    sp.IFAttenSetting = 20.0;
    // The VGA 3 dB above its 12 dB reference gains 3 dB, the IF attenuator 3 dB above its 17 dB
    // reference loses 3 dB: they cancel.
    EXPECT_NEAR(set.TotalPathGain(), 29.9, 1e-9) << "nominal: 10 + 19.9 dB of loss, -3 + 3 dB in the IF";

    // With the reference level bypass on, the result is exactly 0 whatever the attenuators are set
    // to.
    b.device.bypassRefLevel = true;
    EXPECT_EQ(set.TotalPathGain(), 0.0);
    b.device.bypassRefLevel = false;

    // The attenuator settings are unchanged, but the total is 10 + 20 = 30 and not 29.9, because
    // the nominal 19.9 dB of the 20 dB attenuator applies to the RF path and not here.
    fs.LFPath = 1;
    fs.CenterFreq = 10e6;
    EXPECT_NEAR(set.TotalPathGain(), 30.0, 1e-9) << "LF path: the RF attenuation and the 20 dB attenuator";

    // MFC fitted, a non-MFC band: the 10 dB attenuator's through state, and no 1 dB term at 0 dB.
    fs.LFPath = 0;
    b.hw.rf.mfc = true;
    sp.RFAttenSetting = 0.0;
    sp.Atten20dBEnable = 0;
    // Both IF settings go to their references, 12 and 17 dB, so they add nothing and the total
    // shows the RF side alone.
    sp.IFVGASetting = 12.0;
    sp.IFAttenSetting = 17.0;
    EXPECT_NEAR(set.TotalPathGain(), 0.0, 1e-9);
    sp.MFC10dBAttenEnable = 1;
    EXPECT_NEAR(set.TotalPathGain(), 10.0, 1e-9);
    // An MFC band without usable MFC tables adds nothing but the 10 dB attenuator.
    b.hw.mfcBands = {fs.FilterBand};
    EXPECT_NEAR(set.TotalPathGain(), 10.0, 1e-9);
}

TEST_F(OwnerTest, TotalPathGainLooksUpWholeMegahertzAndFollowsTheConfigurationFile) {
    // A 1 dB attenuator measured at 100 and 101 MHz: 1 dB apart, so the lookup frequency shows.
    {
        RFPathRF1dBAttenCalibConstant c(b.device, b.hw);
        std::vector<double> f = {100e6, 101e6};
        ASSERT_EQ(c.InitCalibData(false, 2, f.data()), 0);
        for (int row = 0; row < 32; ++row) {
            // The stored gain falls by 1 dB per row and by another 1 dB from 100 to 101 MHz; row
            // 1, for example, holds -1 and -2.
            float g[2] = {-float(row), -float(row) - 1.0f};
            // The loop stops at the first row the constant refuses, so the test does not depend on
            // how many rows the table has.
            if (c.SetCalibData(row, 2, g, f.data()) != 0) break;
        }
        ASSERT_EQ(c.FlashWrite(), 0);
    }
    CalibrationConstants200 set(b.device, b.hw);
    // If the stored file had not been read, nominal values would hide the frequency step and the
    // checks below would mean nothing.
    ASSERT_TRUE(set.RF1dBAtten().Valid());
    auto& fs = b.hw.freq;
    auto& sp = b.hw.path;
    sp.RFAttenSetting = 1.0;
    sp.IFVGASetting = 12.0;
    sp.IFAttenSetting = 17.0;
    // 100.4 MHz is looked up at 100 MHz, whereas 100.5 MHz is looked up at 101 MHz.
    fs.TunedCenterFreq = 100.4e6;
    const double at100 = set.TotalPathGain();
    fs.TunedCenterFreq = 100.5e6;
    const double half = set.TotalPathGain();
    fs.TunedCenterFreq = 101e6;
    EXPECT_EQ(half, set.TotalPathGain()) << "half-way is looked up at the upper MHz";
    // The stored gain is 1 dB lower at 101 MHz, yet the total rises by 1 dB: the total counts loss
    // as positive.
    EXPECT_NEAR(half - at100, 1.0, 1e-6);

    // The configuration is tied to the same hardware description as the set, which is how values
    // read from the file reach the path gain.
    OXV_API::ConfigFile config(b.hw, b.hw.rf);
    config.Enable(true);
    auto write = [&](const char* text) {
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before the next line reads it. Giving the stream a name would need an explicit
        // close.
        std::ofstream(config.FilePath(), std::ios::binary | std::ios::trunc) << text;
        ASSERT_EQ(config.ReadHwConfigFile(), 1);
    };
    write("TOTALPATHGAIN -42.5\n");
    // The value from the file replaces the whole computed total, sign included, and is not added
    // to it.
    EXPECT_EQ(set.TotalPathGain(), -42.5);
    b.device.bypassRefLevel = true;
    EXPECT_EQ(set.TotalPathGain(), 0.0) << "the bypass wins over the file";
    b.device.bypassRefLevel = false;
    // Reading a file without the entry drops the earlier override. The tuned frequency is still
    // 101 MHz, so the total returns to the earlier result for 100.5 MHz.
    write("#\n");
    EXPECT_EQ(set.TotalPathGain(), half);
}

TEST_F(OwnerTest, GainNormalizationCountsUnlessTheConfigurationFileDropsIt) {
    {
        RFPathGainNormCalibConstant norm(b.device, b.hw);
        ASSERT_EQ(norm.InitCalibData(2), 0);
        ASSERT_EQ(norm.SetCalibData(0, 10e6, -7.0f, -20.0f, -20.0f), 0);
        ASSERT_EQ(norm.SetCalibData(1, 112e6, -7.0f, -21.0f, -21.0f), 0);
        // These differ from the -20 and -21 stored above by +1 and -2 dB, so that the two indices
        // yield different gains; the test asserts that before it relies on it.
        float now[2] = {-19.0f, -23.0f};
        ASSERT_EQ(norm.SetNormData(2, now), 0);
        ASSERT_EQ(norm.FlashWrite(), 0);
    }
    CalibrationConstants200 set(b.device, b.hw);
    auto& sp = b.hw.path;
    // At the reference IF settings and with no attenuation the rest of the total is 0, which
    // leaves the normalization gain as the whole result.
    sp.IFVGASetting = 12.0;
    sp.IFAttenSetting = 17.0;
    const double rfNorm = set.RFPathGainNorm().Gain_dB(false, 1);
    const double lfNorm = set.RFPathGainNorm().Gain_dB(false, 0);
    ASSERT_NE(rfNorm, lfNorm);
    EXPECT_NEAR(set.TotalPathGain(), rfNorm, 1e-9) << "RF path: index 1";
    b.hw.freq.LFPath = 1;
    EXPECT_NEAR(set.TotalPathGain(), lfNorm, 1e-9) << "LF path: index 0";

    OXV_API::ConfigFile config(b.hw, b.hw.rf);
    config.Enable(true);
    std::ofstream(config.FilePath(), std::ios::binary | std::ios::trunc) << "APPLYGAINNORM 0\n";
    ASSERT_EQ(config.ReadHwConfigFile(), 1);
    // Dropping the normalization leaves exactly 0, and reading the file again with 1 brings back
    // the LF value.
    EXPECT_EQ(set.TotalPathGain(), 0.0);
    std::ofstream(config.FilePath(), std::ios::binary | std::ios::trunc) << "APPLYGAINNORM 1\n";
    ASSERT_EQ(config.ReadHwConfigFile(), 1);
    EXPECT_NEAR(set.TotalPathGain(), lfNorm, 1e-9);
}

TEST_F(OwnerTest, GettersHandOutTheMembersAndTheTrackingGeneratorCorrection) {
    CalibrationConstants200 set(b.device, b.hw);
    // The calls go through the base class, the way a caller that does not know the series would
    // make them.
    OXV_API::CalibrationBaseConstants& base = set;
    // These three getters return null here, so code written against the base class has to check
    // for it.
    EXPECT_EQ(base.GetRFPathGainCalibConstant(), nullptr) << "never built on this series";
    EXPECT_EQ(base.GetRFPathRFAttenCalibConstant(), nullptr);
    EXPECT_EQ(base.GetIFChanRespNormCalibConstant(), nullptr);
    // The cast makes both sides pointers to the interface, which need not have the same address as
    // the whole object.
    EXPECT_EQ(base.GetLo1VcoCalibConstant(), static_cast<DSPL::iVcoCalibConstant*>(&set.Lo1Vco()));
    EXPECT_EQ(base.GetTgVcoCalibConstant(), static_cast<DSPL::iVcoCalibConstant*>(&set.TgVco()));
    EXPECT_NE(base.GetLo1VcoCalibConstant(), base.GetTgVcoCalibConstant());
    EXPECT_NE(base.GetLFPathGainCalibConstant(), nullptr);
    EXPECT_NE(base.GetLo1VcoFreqOverrideCalibConstant(), nullptr);
    // The two calls start from different values, 99 and 1, so an output that one of them left
    // unset would not compare equal.
    std::int32_t power = 99, atten = 99, dac = 99;
    base.TGGainCorrection(1e9, -10.0, power, atten, dac);
    std::int32_t p2 = 1, a2 = 1, d2 = 1;
    set.TGFlatness().Gain_dB(1e9, -10.0, p2, a2, d2);
    EXPECT_EQ(std::tie(power, atten, dac), std::tie(p2, a2, d2));
}

// ---- RF channel response ----

namespace {

OXV_API::RfBandDescriptorType Band(double start, double stop) {
    OXV_API::RfBandDescriptorType b;
    b.StartFreq = start;
    b.EndFreq = stop;
    return b;
}

// Copies into a standard vector, which the test macros can compare and print element by element.
std::vector<double> Vec(const DSPL::VecReal64& v) {
    std::vector<double> out;
    for (DSPL::Int32 i = 0; i < v.GetSize(); ++i) out.push_back(v[i]);
    return out;
}

}  // namespace

TEST_F(OwnerTest, RFChanRespMeasurementFrequenciesFollowTheBandTable) {
    b.hw.limits.MaxCenterFreq = 9e9;
    // Neither band is cut by the 9 GHz maximum. The first is skipped, and the second is just 50
    // MHz wide, which gives the short form of the list: points at 1, 11, 21 and 31 MHz above the
    // band start, then the band end.
    b.hw.bands = {Band(9e3, 2.7e9), Band(2.7e9, 2.75e9)};
    RFChanRespCalibConstant c(b.device, b.hw);
    DSPL::VecReal64 f;
    ASSERT_EQ(c.GetRFFreqs(f), 0);
    const std::vector<double> narrow = {2.701e9, 2.711e9, 2.721e9, 2.731e9, 2.75e9};
    EXPECT_EQ(Vec(f), narrow) << "band 0 contributes nothing";

    // A wide band below 7.5 GHz: 15 MHz steps; S = 3.001, E = 3.5 GHz.
    const auto wide = RFChanRespCalibConstant::MeasurementFrequencies(std::vector{Band(0, 1e9), Band(3e9, 3.5e9)}.data(),
                                                                      2, 9e9);
    // The first point lies 1 MHz above the band start, while the last lies exactly on the band
    // end.
    const double s = 3.001e9, e = 3.5e9, d = 15e6;
    // The middle runs from 3.046 to 3.455 GHz: 409 / 15 = 27.3, rounded up to 28, plus 1 gives 29
    // points. Four fixed points at each end, 10 MHz apart, bring the list to 37.
    const int count = int(std::ceil(((e - 30e6 - d) - (s + 30e6 + d)) / d)) + 1;
    ASSERT_EQ(int(wide.size()), count + 8);
    EXPECT_EQ(std::vector<double>(wide.begin(), wide.begin() + 5),
              (std::vector<double>{s, s + 10e6, s + 20e6, s + 30e6, s + 30e6 + d}));
    EXPECT_EQ(std::vector<double>(wide.end() - 5, wide.end()),
              (std::vector<double>{e - 30e6 - d, e - 30e6, e - 20e6, e - 10e6, e}));

    // The list stops at the first band starting beyond the maximum, and the last band used is
    // cut at it; above 7.5 GHz the step is 30 MHz.
    const std::vector bands = {Band(0, 1e9), Band(7.6e9, 8.4e9), Band(8.4e9, 9e9)};
    const auto cut = RFChanRespCalibConstant::MeasurementFrequencies(bands.data(), 3, 8.2e9);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut.back(), 8.2e9);
    // Index 3 is the last of the fixed points at the start, so the difference to index 4 is the
    // step itself.
    EXPECT_EQ(cut[4] - cut[3], 30e6);
    // With one band in the table there is nothing after band 0, so the list is empty.
    EXPECT_TRUE(RFChanRespCalibConstant::MeasurementFrequencies(bands.data(), 1, 8.2e9).empty());
}

TEST_F(OwnerTest, RFChanRespTablesRoundTripAndRefuseOutsideRows) {
    RFChanRespCalibConstant c(b.device, b.hw);
    DSPL::VecReal64 offsets, freqs;
    DSPL::MatReal32 first, second;
    // Before any initialization the constant still hands out a usable default: five offsets, no RF
    // frequencies and a single row whose first value is zero.
    ASSERT_EQ(c.GetCalibData(offsets, freqs, first, second), 0);
    EXPECT_EQ(Vec(offsets), (std::vector<double>{-20e6, -10e6, 0.0, 10e6, 20e6}));
    EXPECT_EQ(freqs.GetSize(), 0);
    EXPECT_EQ(first.GetRows(), 1);
    EXPECT_EQ(first[0][0], 0.0f);

    double off[3] = {-10e6, 0.0, 10e6};
    double rf[2] = {1e9, 2e9};
    ASSERT_EQ(c.InitCalibData(false, 3, off, 2, rf), 0);
    float row0[3] = {1, 2, 3};
    ASSERT_EQ(c.SetCalibData(0, 3, row0), 0);
    // The flag picks which of the two tables the following rows go to. The second call must leave
    // the first table intact, which the values read back below confirm.
    ASSERT_EQ(c.InitCalibData(true, 3, off, 2, rf), 0);
    float row1[3] = {4, 5, 6};
    ASSERT_EQ(c.SetCalibData(1, 3, row1), 0);
    // With two rows of three columns, these are a row past the end, a negative row, an empty row
    // and a row one value too long.
    for (auto [row, count] : std::vector<std::pair<int, int>>{{2, 3}, {-1, 3}, {0, 0}, {0, 4}}) {
        EXPECT_EQ(c.SetCalibData(row, count, row1), 302) << row << " " << count;
    }
    EXPECT_EQ(c.SetCalibData(0, 3, nullptr), 302);
    EXPECT_FALSE(c.Valid()) << "valid only once read back";
    ASSERT_EQ(c.FlashWrite(), 0);

    RFChanRespCalibConstant back(b.device, b.hw);
    ASSERT_EQ(back.FlashRead(), 0);
    EXPECT_TRUE(back.Valid());
    ASSERT_EQ(back.GetCalibData(offsets, freqs, first, second), 0);
    EXPECT_EQ(Vec(offsets), (std::vector<double>{-10e6, 0.0, 10e6}));
    EXPECT_EQ(Vec(freqs), (std::vector<double>{1e9, 2e9}));
    // Row 1 of the first table was never set and reads back as zero, as does row 0 of the second
    // table.
    EXPECT_EQ((std::vector<float>{first[0][0], first[0][2], first[1][0]}), (std::vector<float>{1, 3, 0}));
    EXPECT_EQ((std::vector<float>{second[0][0], second[1][0], second[1][2]}), (std::vector<float>{0, 4, 6}))
        << "the second pass wrote the second table only";

    // Another version, and a count that claims more than the body holds.
    unsigned char* raw = nullptr;
    std::int32_t n = 0;
    // The call allocates the buffer and the caller owns it, so it is copied and then released with
    // the array form of delete.
    ASSERT_EQ(back.FormatWriteBuffer(&raw, &n), 0);
    std::vector<unsigned char> body(raw, raw + n);
    delete[] raw;
    // Each case changes one byte in a fresh copy of a good body and reads it with a new object, so
    // a refusal can be put down to that byte.
    auto refused = [&](std::size_t at, unsigned char value) {
        std::vector<unsigned char> bad = body;
        bad[at] = value;
        RFChanRespCalibConstant r(b.device, b.hw);
        return r.FormatReadBuffer(bad.data(), std::int32_t(bad.size()));
    };
    EXPECT_EQ(refused(0, 1), 3307);
    EXPECT_EQ(refused(8, 200), 3307);
    EXPECT_EQ(refused(4, 0), 3307);
    EXPECT_EQ(refused(24, 0xF0), 3307);
}

TEST_F(OwnerTest, RFChanRespCsvDumpListsRowsUnderTheColumnHeader) {
    DSPL::VecReal64 cols(2), rows(2);
    cols[0] = -10e6;
    cols[1] = 10e6;
    rows[0] = 1e9;
    rows[1] = 2e9;
    DSPL::MatReal32 table(2, 2);
    table[0][0] = 1;
    table[0][1] = 2;
    table[1][0] = 3;
    table[1][1] = 4;
    const auto path = b.sandbox.engineering / "rfcr.csv";
    RFChanRespCalibConstant::SaveToCSV(path.c_str(), cols, rows, table);
    std::ifstream in(path);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header starts with an empty cell above the row frequencies, and each value is followed
    // by a comma and a space, even at the end of a line.
    EXPECT_EQ(text, ",-1e+07, 1e+07, \n1e+09, 1, 2, \n2e+09, 3, 4, \n");
    // One column frequency against a two-column table must throw and not write a short header.
    DSPL::VecReal64 one(1);
    EXPECT_ANY_THROW(RFChanRespCalibConstant::SaveToCSV(path.c_str(), one, rows, table));
}

// ---- IF channel response ----

TEST_F(OwnerTest, IFChanRespRecordsRoundTripAndTheDifferenceIsComputedOnceFromAReadBody) {
    b.hw.limits.BoardVersion = 10;
    b.hw.rf.mfc = true;
    b.hw.freq.CenterFreqOffset = 0.5e6;
    b.hw.freq.LO1HighSide = 1;
    IFChanRespCalibConstant c(b.device, b.hw);
    double diff = 0.0;
    // Records 0 and 1 answer with a default of 6 dB even before there is any data; index 2 is
    // refused.
    for (int r : {0, 1}) {
        ASSERT_EQ(c.GetIFChRespCalDiffMaxToCenter(r, &diff), 0);
        EXPECT_EQ(diff, 6.0);
    }
    EXPECT_EQ(c.GetIFChRespCalDiffMaxToCenter(2, &diff), 302);
    double centre, start, step, offset;
    std::int32_t points;
    float* data = nullptr;
    bool high;
    EXPECT_EQ(c.GetCalibData(0, &centre, &start, &step, &points, &data, &offset, &high), 3004) << "no records yet";

    // This makes two records of five points and fills in their settings, which is why the settings
    // can be read before any data is set.
    ASSERT_EQ(c.InitCalibData(2, 5), 0);
    EXPECT_EQ(c.GetCalibSettings(0).RFAttenuation, 13.0) << "board above 9 with MFC";
    EXPECT_EQ(c.GetCalibSettings(1).IFAttenuation, 21.0);
    // Points 100..104 MHz at 1 MHz; the IF centre is 102.5 MHz (centre + tuning offset), so
    // the nearest point is the first of the two at 0.5 MHz: 102 MHz.
    float r0[5] = {1.0f, 4.0f, 2.5f, 0.0f, -1.0f};
    float r1[5] = {0.0f, 0.0f, -3.0f, 0.0f, 0.0f};
    // Refused calls come first: a wrong point count, a record past the end and a negative centre
    // frequency.
    EXPECT_EQ(c.SetCalibData(0, 102e6, 100e6, 1e6, 4, r0), 302) << "another point count";
    EXPECT_EQ(c.SetCalibData(2, 102e6, 100e6, 1e6, 5, r0), 302);
    EXPECT_EQ(c.SetCalibData(0, -1.0, 100e6, 1e6, 5, r0), 302);
    ASSERT_EQ(c.SetCalibData(0, 102e6, 100e6, 1e6, 5, r0), 0);
    ASSERT_EQ(c.SetCalibData(1, 102e6, 100e6, 1e6, 5, r1), 0);
    EXPECT_FALSE(c.Valid());
    ASSERT_EQ(c.GetIFChRespCalDiffMaxToCenter(0, &diff), 0);
    // Setting data is not enough; the default of 6 dB stays until a body has been read back.
    EXPECT_EQ(diff, 6.0) << "nothing read yet";
    ASSERT_EQ(c.FlashWrite(), 0);

    IFChanRespCalibConstant back(b.device, b.hw);
    ASSERT_EQ(back.FlashRead(), 0);
    ASSERT_EQ(back.GetCalibData(0, &centre, &start, &step, &points, &data, &offset, &high), 0);
    // The call hands over an array that the caller must release, and the owner takes it at once so
    // that it is freed even if a later assertion ends the test.
    std::unique_ptr<float[]> owned(data);
    EXPECT_EQ(std::vector<float>(data, data + points), std::vector<float>(r0, r0 + 5));
    EXPECT_EQ(std::tie(centre, start, step, offset, high), std::make_tuple(102e6, 100e6, 1e6, 0.5e6, true));
    EXPECT_EQ(back.GetCalibSettings(1).IFGain, 20.0);
    ASSERT_EQ(back.GetIFChRespCalDiffMaxToCenter(0, &diff), 0);
    // The maximum is 4.0 at 101 MHz. 102 and 103 MHz are equally close to the 102.5 MHz centre and
    // the lower one wins, giving 2.5; the upper one would have given a difference of 4.
    EXPECT_FLOAT_EQ(float(diff), 4.0f - 2.5f);
    ASSERT_EQ(back.GetIFChRespCalDiffMaxToCenter(1, &diff), 0);
    // The maximum is 0 and the centre point holds -3, so the difference is 3.
    EXPECT_FLOAT_EQ(float(diff), 3.0f);
    // Cached: new data do not change it.
    ASSERT_EQ(back.SetCalibData(1, 102e6, 100e6, 1e6, 5, r0), 0);
    ASSERT_EQ(back.GetIFChRespCalDiffMaxToCenter(1, &diff), 0);
    EXPECT_FLOAT_EQ(float(diff), 3.0f);

    // A version-0 body, and records that run past the body, are refused.
    unsigned char* raw = nullptr;
    std::int32_t n = 0;
    ASSERT_EQ(back.FormatWriteBuffer(&raw, &n), 0);
    std::vector<unsigned char> body(raw, raw + n);
    delete[] raw;
    // Each pair is a byte position and its replacement; every one of them must be refused with
    // 3307 and leave the reading object not valid.
    for (auto [at, value] : std::vector<std::pair<std::size_t, unsigned char>>{{0, 0}, {4, 9}, {8, 0}, {16, 0xFF}}) {
        std::vector<unsigned char> bad = body;
        bad[at] = value;
        IFChanRespCalibConstant r(b.device, b.hw);
        EXPECT_EQ(r.FormatReadBuffer(bad.data(), std::int32_t(bad.size())), 3307) << at;
        EXPECT_FALSE(r.Valid());
    }
}
