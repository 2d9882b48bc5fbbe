// The microwave front end's path and test items, against the emulated instrument.

#include <cmath>
#include <functional>

#include "rf/RFControlBench.h"
#include "emulator/FaultPlan.h"
#include "emulator/Protocol.h"

using namespace rfbench;
using OXV_API::FilterBandType;

namespace {

// The cast also lets through numbers that have no row in the band table, such as 37 and 38, which
// several tests rely on.
FilterBandType Band(int b) { return static_cast<FilterBandType>(b); }

// A front-end unit with its board revision read, as the hardware model does at set-up.
struct FrontEnd : Bench {
    // Reading the revision here means later calls find it known, and the Clear after it takes that
    // read out of the logs. Tests that compare the whole log, or expect it to be empty, depend on
    // both steps.
    explicit FrontEnd(bool module18 = false, std::uint8_t revision = 1) : Bench(FrontEndUnit(module18, revision)) {
        rf->GetMFCBoardRevision();
        Clear();
    }
};

}  // namespace

// Band selection compares with the values it last set, not with the instrument. Repeating band 22
// leaves the log empty, so not even a read is made to find out that nothing changed.
TEST(RFControlMfcBands, UnchangedRegistersAreNotWrittenAgain) {
    FrontEnd b;
    b.rf->SetMfcFreqBandSelect(Band(22));
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x2824, 0x3), W(0x2826, 0x3), W(0x2828, 0x30), W(0x282A, 0x3)}));
    b.Clear();
    b.rf->SetMfcFreqBandSelect(Band(22));
    EXPECT_TRUE(b.Log().empty());
    b.rf->SetMfcFreqBandSelect(Band(10));  // an indexed band: only the index
    // Register 0x282C takes the band index. Bands 10, 12 and 14 give 1, 3 and 5 in these tests.
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x282C, 1)}));
    b.Clear();
    // An indexed band's filter values count as set (the firmware applies them from the index):
    // band 23 after band 10 writes only the register whose value differs from band 10's row.
    b.rf->SetMfcFreqBandSelect(Band(23));
    // A single write means that band 23 shares its 0x2824, 0x2826 and 0x282A values with band 10's
    // row. The index register is not touched when leaving an indexed band.
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x2828, 0x303)}));
    b.Clear();
    b.rf->SetMfcFreqBandSelect(Band(37));  // no row
    b.rf->SetMfcFreqBandSelect(Band(9));
    EXPECT_TRUE(b.Log().empty());
}

// Three registers are written here where the other module's band 22 takes four: the write to
// 0x282A is left out.
TEST(RFControlMfcBands, The18GHzModuleHasNoDoublerPathRegister) {
    FrontEnd b(true, 1);
    b.rf->SetMfcFreqBandSelect(Band(24));
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x2824, 0x3), W(0x2826, 0xC), W(0x2828, 0x303)}));
}

// Address bit 0x4000 selects a register's clear alias and 0x8000 its set alias, so a field is
// changed without reading it first. For 0x2820, clearing 0x30 through 0x6820 and then setting 0x20
// through 0xA820 leaves 2 in bits 4 and 5, whatever was there before.
TEST(RFControlMfcBands, BandSelectionSwitchesTheFrontEndOnceAndOffAgain) {
    FrontEnd b;
    b.rf->SetFreqBandSelect(Band(12));
    // Front end on (high band, IF switch, LO1 to the front end), band index, and band 0's filter switches.
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x6820, 0x30), W(0xA820, 0x20), W(0x8034, 0x2), W(0x8034, 0x20),
                                               W(0x282C, 3), W(0x4036, 0x1F00), W(0x8036, 0x0F00)}));
    EXPECT_TRUE(b.rf->GetMFCEnable());
    b.Clear();
    // Going from one front-end band to another repeats neither the high-band select nor the two
    // writes to 0x34; only the index and the main filter switches are written.
    b.rf->SetFreqBandSelect(Band(14));
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x282C, 5), W(0x4036, 0x1F00), W(0x8036, 0x0F00)}));
    b.Clear();
    // Leaving for a main-unit band undoes the switch-on: the high-band field gets 0x10 instead of
    // 0x20, and the two bits of 0x34 are cleared through 0x4034. The main filter switches follow
    // last, as they do on the way in.
    b.rf->SetFreqBandSelect(Band(3));
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x6820, 0x30), W(0xA820, 0x10), W(0x4034, 0x2), W(0x4034, 0x20),
                                               W(0x4036, 0x1F00), W(0x8036, 0x1700)}));
    EXPECT_FALSE(b.rf->GetMFCEnable());
    b.Clear();
    b.rf->SetFreqBandSelect(Band(2));  // already off: nothing for the front end
    EXPECT_EQ(b.Writes().size(), 2u);
}

TEST(RFControlMfcBands, ABandWithoutARowStillSwitchesTheFrontEndOn) {
    FrontEnd b;
    b.rf->SetFreqBandSelect(Band(37));
    b.rf->SetFreqBandSelect(Band(37));
    int enables = 0;
    // The comparison yields 0 or 1, so the sum counts how often the high-band code was set.
    for (const Access& a : b.Writes()) enables += a == W(0xA820, 0x20);
    EXPECT_EQ(enables, 2);  // the band state was never set, so each call switches it on
    for (const Access& a : b.Writes()) EXPECT_NE(a.address, 0x282Cu);
}

// Whether the front end must be switched off is decided from the remembered band state. With that
// state forgotten, band 3 writes just the two main switch words, where the same move from band 12
// otherwise takes six writes.
TEST(RFControlMfcBands, InitMFCFreqBandStateForgetsTheFrontEnd) {
    FrontEnd b;
    b.rf->SetFreqBandSelect(Band(12));
    b.rf->InitMFCFreqBandState();
    b.Clear();
    b.rf->SetFreqBandSelect(Band(3));  // state cleared: the front end is not switched off
    EXPECT_EQ(b.Writes().size(), 2u);
}

// The two writes equal the last two that band 12 makes on a front-end unit, so the main switches
// follow the band alone.
TEST(RFControlMfcBands, WithoutTheFrontEndOnlyTheMainSwitchesMove) {
    Bench b(LargerUnit(8));
    b.rf->SetFreqBandSelect(Band(12));
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x4036, 0x1F00), W(0x8036, 0x0F00)}));
}

// The answer comes from a table: it needs no front end and sends no command. Band 38 has no entry,
// and the index keeps its preset 99, so a caller must check the result before using it.
TEST(RFControlMfcBands, BandAttenuation) {
    Bench b(LargerUnit());
    std::uint32_t index = 99;
    std::uint8_t attenuation = 99;
    EXPECT_TRUE(b.rf->GetMfcBandAttenuation(Band(41), index, attenuation));
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(attenuation, 0);
    index = 99;
    EXPECT_FALSE(b.rf->GetMfcBandAttenuation(Band(38), index, attenuation));
    EXPECT_EQ(index, 99u);
    EXPECT_TRUE(b.CommandIds().empty());
}

TEST(RFControlMfcSwitches, CodesOfTheTwoModules) {
    struct Case {
        const char* name;
        bool module18;
        std::function<void(OXV_API::RFControl&)> act;
        std::vector<Access> writes;
    };
    using R = OXV_API::RFControl;
    // Each row pairs one setter call with the exact writes it makes. The LO1 band path (1, 3)
    // combines 0xC for the input filter with 0x30 << 6 for the doubler filter, giving 0xC0C.
    // Switching the ME amplifier off clears 0xE0 and sets 0xA0 again, so only bit 6 ends up low.
    // An attenuation of 12.7 dB is cut to 12, and NaN only clears the field.
    const std::vector<Case> cases = {
        {"high band, other module", false, [](R& r) { r.SetMFCHighBandSelect(true); }, {W(0x6820, 0x30), W(0xA820, 0x20)}},
        {"low band, other module", false, [](R& r) { r.SetMFCHighBandSelect(false); }, {W(0x6820, 0x30), W(0xA820, 0x10)}},
        {"high band, 18 GHz", true, [](R& r) { r.SetMFCHighBandSelect(true); }, {W(0xA820, 0x8)}},
        {"supplies, other module", false, [](R& r) { r.SetMFCPowerSuppliesEnable(true); }, {W(0x2810, 0x1F)}},
        {"supplies, 18 GHz", true, [](R& r) { r.SetMFCPowerSuppliesEnable(true); }, {W(0x280A, 0x1FB)}},
        {"supplies off", true, [](R& r) { r.SetMFCPowerSuppliesEnable(false); }, {W(0x280A, 0)}},
        {"ME amplifier on", true, [](R& r) { r.SetMFCMEAmpEnable(true); }, {W(0xA80A, 0xE0)}},
        {"ME amplifier off", true, [](R& r) { r.SetMFCMEAmpEnable(false); }, {W(0x680A, 0xE0), W(0xA80A, 0xA0)}},
        {"ME amplifier: 18 GHz only", false, [](R& r) { r.SetMFCMEAmpEnable(true); }, {}},
        {"LO amplifier", true, [](R& r) { r.SetMFCLOAmpEnable(true); }, {W(0xA80A, 0x100)}},
        {"20 dB switch on", false, [](R& r) { r.SetMFC20dBSwitchEnable(true); }, {W(0x6820, 0xC0), W(0xA820, 0x40)}},
        {"20 dB switch: not 18 GHz", true, [](R& r) { r.SetMFC20dBSwitchEnable(true); }, {}},
        {"preamp switch on", false, [](R& r) { r.SetMFCPreampSwitchEnable(true); }, {W(0x6820, 0x300), W(0xA820, 0x200)}},
        {"switch out path 0", false, [](R& r) { r.SetMFC20dBThruPreampSwitchOut(OXV_API::Mfc20dBThruPreampPath{0}); },
         {W(0x6820, 0x1C00), W(0xA820, 0x1000)}},
        {"switch out path 2", false, [](R& r) { r.SetMFC20dBThruPreampSwitchOut(OXV_API::Mfc20dBThruPreampPath{2}); },
         {W(0x6820, 0x1C00), W(0xA820, 0x0400)}},
        {"switch out path 3 ignored", false,
         [](R& r) { r.SetMFC20dBThruPreampSwitchOut(OXV_API::Mfc20dBThruPreampPath{3}); }, {}},
        {"thru-preamp path 0", false, [](R& r) { r.SetMFC20dBThruPreampPath(OXV_API::Mfc20dBThruPreampPath{0}); },
         {W(0x6820, 0x1FC0), W(0xA820, 0x4A << 6)}},
        {"thru-preamp path 1, 18 GHz", true,
         [](R& r) { r.SetMFC20dBThruPreampPath(OXV_API::Mfc20dBThruPreampPath{1}); },
         {W(0x6820, 0x7F00), W(0xA820, 0x49 << 8)}},
        {"attenuator 12.7 dB", false, [](R& r) { r.SetMFCRFAttenuatorLevel(12.7); }, {W(0x6822, 0x1F), W(0xA822, 12)}},
        {"attenuator NaN", false, [](R& r) { r.SetMFCRFAttenuatorLevel(std::nan("")); }, {W(0x6822, 0x1F)}},
        {"LO1 input filter 1", false, [](R& r) { r.SetMfcLO1InputBandPath(OXV_API::MFCLO1InputFilter_Select{1}); },
         {W(0x6828, 0x3F), W(0xA828, 0xC)}},
        {"LO1 band path (1, 3)", false,
         [](R& r) { r.SetMfcLO1BandPath(OXV_API::MFCLO1InputFilter_Select{1}, OXV_API::MFCLO1X2Filter_Select{3}); },
         {W(0x282A, 0xC), W(0x2828, 0xC0C)}},
        {"LO1 band path, 18 GHz", true,
         [](R& r) { r.SetMfcLO1BandPath(OXV_API::MFCLO1InputFilter_Select{0}, OXV_API::MFCLO1X2Filter_Select{4}); },
         {W(0x2828, (0x1C0 << 6) | 0x3)}},
        {"LO1 doubler 2", false, [](R& r) { r.SetMfcLO1X2BandPath(OXV_API::MFCLO1X2Filter_Select{2}); },
         {W(0x282A, 0xC), W(0x6828, 0x7FC0), W(0xA828, 0xF << 6)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new unit for each row keeps state remembered by an earlier setter from suppressing or
        // adding writes. An empty expected list means that the setter ignores that module or
        // value.
        FrontEnd b(c.module18);
        c.act(*b.rf);
        EXPECT_EQ(b.Writes(), c.writes);
    }
}

TEST(RFControlMfcSwitches, GettersDecodeWhatTheSettersWrote) {
    for (bool module18 : {false, true}) {
        SCOPED_TRACE(module18);
        FrontEnd b(module18);
        // The seven-bit path code sits at bit 6 on one module and at bit 8 on the other, so the
        // getter has to pick the same position as the setter to return the path.
        for (int path = 0; path < 3; ++path) {
            b.rf->SetMFC20dBThruPreampPath(OXV_API::Mfc20dBThruPreampPath{path});
            EXPECT_EQ(b.rf->GetMFC20dBThruPreampPath(), path);
        }
        b.rf->SetMFCHighBandSelect(true);
        EXPECT_TRUE(b.rf->GetMFCHighBandSelect());
        b.rf->SetMFCHighBandSelect(false);
        EXPECT_FALSE(b.rf->GetMFCHighBandSelect());
        b.rf->SetMFCPowerSuppliesEnable(true);
        EXPECT_TRUE(b.rf->GetMFCPowerSuppliesEnable());
        // The level field has five bits and holds whole dB: 31.9 is cut down to 31, the largest
        // value that fits.
        b.rf->SetMFCRFAttenuatorLevel(31.9);
        EXPECT_EQ(b.rf->GetMFCRFAttenuatorLevel(), 31.0);
        b.rf->SetMfcLO1InputBandPath(OXV_API::MFCLO1InputFilter_Select{2});
        EXPECT_EQ(b.rf->GetMfcLO1InputBandPath(), 2);
    }
    FrontEnd b;
    for (int path = 0; path < 3; ++path) {
        b.rf->SetMFC20dBThruPreampSwitchOut(OXV_API::Mfc20dBThruPreampPath{path});
        EXPECT_EQ(b.rf->GetMFC20dBThruPreampSwitchOut(), path);
    }
    // With all three bits of the switch-out field set, the pattern matches no path, and the getter
    // answers 3. The setter ignores that same value, so it never stands for a real path.
    b.Set(0x2820, 0x1C00);
    EXPECT_EQ(b.rf->GetMFC20dBThruPreampSwitchOut(), 3);
    b.rf->SetMFC20dBSwitchEnable(true);
    EXPECT_TRUE(b.rf->GetMFC20dBSwitchEnable());
    b.rf->SetMFCPreampSwitchEnable(false);
    EXPECT_FALSE(b.rf->GetMFCPreampSwitchEnable());
}

TEST(RFControlMfcSwitches, NothingWithoutTheFrontEnd) {
    Bench b(LargerUnit(8));
    b.rf->SetMFCHighBandSelect(true);
    b.rf->SetMFCPowerSuppliesEnable(true);
    b.rf->SetMFC10dBEnable(true, true);
    b.rf->SetMfcPreselectorPath(OXV_API::MfcPreselectorFilterSelect{1});
    b.rf->SetMFCRFAttenuatorLevel(3);
    b.rf->SetMfcLO1BandPath(OXV_API::MFCLO1InputFilter_Select{1}, OXV_API::MFCLO1X2Filter_Select{3});
    EXPECT_TRUE(b.Log().empty());
    // Without a front end the getters answer from fixed values instead of reading: 3 and 10 are
    // also what they give for a bit pattern they cannot decode. The second look at the log
    // confirms that nothing was sent.
    EXPECT_EQ(b.rf->GetMFC20dBThruPreampPath(), 3);
    EXPECT_EQ(b.rf->GetMfcPreselectorPath(), 10);
    EXPECT_EQ(b.rf->GetMFCRFAttenuatorLevel(), 0.0);
    EXPECT_FALSE(b.rf->GetMFC10dBEnable());
    EXPECT_TRUE(b.Log().empty());
    // The IF half of the front-end switch acts regardless.
    b.rf->SetMFCEnable(true);
    // These are the same two writes to 0x34 that selecting a front-end band makes; the high-band
    // select at 0x2820 is missing because it needs the front end.
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x8034, 0x2), W(0x8034, 0x20)}));
}

// Only the low four bits of the switch word change on this module. Switching on turns 0x0F0F into
// 0x0F05 and then 0x0F04, so bit 0 is high just between the two writes; switching off uses 0xA and
// then 8, pulsing bit 1. The state goes to 0x10E7 last, after the pulse has ended.
TEST(RFControl10dB, ThePulseSetsTheSwitchAndItsStateIsRemembered) {
    FrontEnd b;
    b.Set(0x2820, 0x0F0F);
    b.rf->SetMFC10dBEnable(true, false);
    EXPECT_EQ(b.Log(), (std::vector<Access>{R(0x10E7, 0), R(0x2820, 0x0F0F), W(0x2820, 0x0F05), W(0x10D6, 20),
                                            W(0x2820, 0x0F04), W(0x10E7, 1)}));
    EXPECT_TRUE(b.rf->GetMFC10dBEnable());
    b.Clear();
    // The state word in the instrument already says on, so an unforced call writes nothing.
    // Forcing skips that comparison, which matters when the word and the real switch may disagree.
    b.rf->SetMFC10dBEnable(true, false);  // already on
    EXPECT_EQ(b.Writes(), (std::vector<Access>{}));
    b.rf->SetMFC10dBEnable(true, true);  // forced: pulses again
    EXPECT_EQ(b.Writes().size(), 4u);
    b.Clear();
    b.rf->SetMFC10dBSwitchOut(false);
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x2820, 0x0F0A), W(0x10D6, 20), W(0x2820, 0x0F08), W(0x10E7, 0)}));
    EXPECT_FALSE(b.rf->GetMFC10dBSwitchIn());

    // The 18 GHz module uses only the two lowest bits: 0x00FF becomes 0x00FE and then 0x00FC, with
    // the bits above them preserved.
    FrontEnd m18(true);
    m18.Set(0x2820, 0x00FF);
    m18.rf->SetMFC10dBEnable(false, true);
    EXPECT_EQ(m18.Writes(), (std::vector<Access>{W(0x2820, 0x00FE), W(0x10D6, 20), W(0x2820, 0x00FC), W(0x10E7, 0)}));
}

// The switch word is read, modified and written: a read that failed gives no word to write.
TEST(RFControl10dB, AFailedReadOfTheSwitchWordWritesNothing) {
    FrontEnd b;
    b.Set(0x2820, 0x0F0F);
    b.unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, oxv_emu::kCmdReadRegisters, 7, 0, 1});
    b.rf->SetMFC10dBEnable(true, true);
    // No fault left pending shows that the failing read really took place, so the missing writes
    // are due to it. The state word is not written either, and the next call does the full pulse.
    EXPECT_EQ(b.unit->Faults().ReplyFaultsPending(), 0u);
    EXPECT_TRUE(b.Writes().empty());
    b.rf->SetMFC10dBEnable(true, true);
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x2820, 0x0F05), W(0x10D6, 20), W(0x2820, 0x0F04), W(0x10E7, 1)}));
}

TEST(RFControlPreselector, SubBandAndFilterCodes) {
    struct Case {
        bool module18;
        std::uint8_t revision;
        int v;
        std::uint32_t subBand;
        std::uint32_t code;  // 0x2826 field value
    };
    // Register 0x2824 takes the sub-band and 0x2826 the filter. On revision 1, filter v has two
    // bits starting at 2 * (v - 1): filter 3 gives 0x30 and filter 5 gives 0x300. Revision 0
    // places filter 3 at 0x60 instead, so a code is only right for its own board revision.
    const std::vector<Case> cases = {
        {false, 0, 1, 0x3, 0x3},     {false, 0, 3, 0xC, 0x60},     {false, 0, 6, 0x30, 0x1800},
        {false, 0, 8, 0xC0, 0xC000}, {false, 0, 0, 0x3, 0x10},      {false, 0, 9, 0, 0},
        {false, 1, 3, 0xC, 0x30},    {false, 1, 5, 0x30, 0x300},    {false, 1, 0, 0x8003, 0},
        {true, 1, 3, 0x3, 0x30},     {true, 1, 5, 0xC, 0x300},      {true, 1, 4, 0xC, 0xC0},
        {true, 1, 0, 0x8000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "18 GHz " << c.module18 << " rev " << int(c.revision) << " v " << c.v);
        FrontEnd b(c.module18, c.revision);
        // Starting from all ones shows up any old filter bit that the setter fails to clear.
        b.Set(0x2826, 0xFFFF);
        b.rf->SetMfcPreselectorPath(OXV_API::MfcPreselectorFilterSelect{c.v});
        EXPECT_EQ(b.Get(0x2824), c.subBand);
        // On the 18 GHz module the bits from 10 up belong to the mid-engine amplifier's band, so
        // only the low ten are compared.
        const std::uint32_t fieldMask = c.module18 ? 0x3FF : 0xFFFF;
        EXPECT_EQ(b.Get(0x2826) & fieldMask, c.code);
        // Filters 1-8 read back as themselves; 0 and 9 by their sub-band.
        const int expected = (c.v == 0 && c.revision == 0) ? 10 : c.v;
        EXPECT_EQ(b.rf->GetMfcPreselectorPath(), expected);
    }
    FrontEnd m18(true);
    // These selections do not exist on the 18 GHz module and are dropped before any register
    // access, so one unit can serve the whole loop.
    for (int v : {6, 7, 8, 10, -1}) {
        m18.rf->SetMfcPreselectorPath(OXV_API::MfcPreselectorFilterSelect{v});
        EXPECT_TRUE(m18.Log().empty()) << v;
    }
}

// Where the band is kept depends on the module and revision, and so does the answer for no valid
// band: 3 on the 18 GHz module, 4 on revision 2 of the other, and 0 on revision 1, which has no
// such selection and ignores the setter.
TEST(RFControlPreselector, MidEngineAmplifierBandByModuleAndRevision) {
    {
        FrontEnd b(true);
        b.rf->SetMFCMidEngineAmpFilterBandSelect(OXV_API::MfcMidEngineAmpFilterSelect{1});
        EXPECT_EQ(b.Get(0x2826) >> 10, 0xC);
        EXPECT_EQ(b.rf->GetMFCMidEngineAmpFilterBandSelect(), 1);
        b.rf->SetMFCMidEngineAmpFilterBandSelect(OXV_API::MfcMidEngineAmpFilterSelect{7});
        EXPECT_EQ(b.rf->GetMFCMidEngineAmpFilterBandSelect(), 3);  // nothing selected
    }
    {
        FrontEnd b(false, 2);
        b.rf->SetMFCMidEngineAmpFilterBandSelect(OXV_API::MfcMidEngineAmpFilterSelect{2});
        // Band 2 is stored one-hot as 1 << 2 in bits 8 to 10. The 0x0300 set below has two of
        // those bits high, which names no single band and reads as 4.
        EXPECT_EQ((b.Get(0x2824) >> 8) & 0x7, 4);
        EXPECT_EQ(b.rf->GetMFCMidEngineAmpFilterBandSelect(), 2);
        b.Set(0x2824, 0x0300);
        EXPECT_EQ(b.rf->GetMFCMidEngineAmpFilterBandSelect(), 4);
    }
    {
        FrontEnd b(false, 1);
        b.rf->SetMFCMidEngineAmpFilterBandSelect(OXV_API::MfcMidEngineAmpFilterSelect{1});
        EXPECT_TRUE(b.Log().empty());
        EXPECT_EQ(b.rf->GetMFCMidEngineAmpFilterBandSelect(), 0);
    }
}

TEST(RFControlPreselector, LO1DoublerPathDecoding) {
    struct Case {
        std::uint16_t path;     // 0x282A
        std::uint16_t filters;  // 0x2828
        int selection;
    };
    FrontEnd b;
    // The path register is looked at first: 0x3 and 0x10 decide alone, while 0xC means that the
    // filter bits from bit 6 up decide. In the last row 0x3F fills only the input filter's six low
    // bits, so no doubler filter is found and the answer is 5.
    for (const Case& c : std::vector<Case>{{0x3, 0, 1}, {0x10, 0, 0}, {0xC, 0xF << 6, 2}, {0xC, 0x30 << 6, 3},
                                           {0xC, 0x1C0 << 6, 4}, {0xC, 0x3F, 5}}) {
        SCOPED_TRACE(c.selection);
        b.Set(0x282A, c.path);
        b.Set(0x2828, c.filters);
        EXPECT_EQ(b.rf->GetMfcLO1X2BandPath(), c.selection);
    }
    // Revision 0 sets the doubler path register for selections 0 and 1.
    FrontEnd rev0(false, 0);
    // Both outputs start at 1, so the zeros expected below must have been written by the call.
    std::uint32_t filter = 1;
    std::uint32_t path = 1;
    rev0.rf->BuildMfcLO1X2BandPathRegValues(OXV_API::MFCLO1X2Filter_Select{1}, filter, path);
    EXPECT_EQ(filter, 0u);
    EXPECT_EQ(path, 0x3u);
    rev0.rf->BuildMfcLO1X2BandPathRegValues(OXV_API::MFCLO1X2Filter_Select{0}, filter, path);
    EXPECT_EQ(path, 0x10u);
    b.rf->BuildMfcLO1X2BandPathRegValues(OXV_API::MFCLO1X2Filter_Select{0}, filter, path);
    EXPECT_EQ(path, 0u);
}

TEST(RFControlTestItems, SetByBitWithPolarityAndPulses) {
    struct Case {
        std::uint32_t item;
        std::uint32_t value;
        ReturnStatus status;
        std::vector<Access> writes;
    };
    // For an active-low item the aliases swap: 1049 set to 1 clears bit 4, and set to 0 sets it. A
    // value of 5 acts like 1. Items 1047 and 1048 are pulses, set and then cleared with a write to
    // 0x10D6 between, so 1047 refuses the value 0. Refused calls return 302 and write nothing.
    const std::vector<Case> cases = {
        {1001, 1, 0, {W(0xA80A, 0x100)}},
        {1001, 0, 0, {W(0x680A, 0x100)}},
        {1049, 1, 0, {W(0x6822, 0x10)}},  // active low
        {1049, 0, 0, {W(0xA822, 0x10)}},
        {1070, 5, 0, {W(0xA826, 0x8000)}},
        {1032, 1, 0, {W(0xA824, 0x8000)}},
        {1046, 1, 0, {W(0xA828, 0x2000)}},
        {1047, 1, 0, {W(0xA820, 0x1), W(0x10D6, 20), W(0x6820, 0x1)}},
        {1048, 1, 0, {W(0xA820, 0x2), W(0x10D6, 20), W(0x6820, 0x2)}},
        {1047, 0, 302, {}},
        {1003, 1, 302, {}},
        {1056, 1, 302, {}},  // read only
        {1063, 1, 302, {}},
        {999, 1, 302, {}},
        {1071, 1, 302, {}},
    };
    FrontEnd b;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.item << " = " << c.value);
        b.Clear();
        EXPECT_EQ(b.rf->SetTestItem(c.item, c.value), c.status);
        EXPECT_EQ(b.Writes(), c.writes);
    }
}

// Item 1003 cannot be set, yet the call returns 0 and sends the other two as two pairs in one
// packet. A caller of the list form gets no sign of the skipped item, whereas setting it alone
// returns 302.
TEST(RFControlTestItems, SetManyInOnePacket) {
    FrontEnd b;
    const std::uint32_t items[3] = {1001, 1003, 1050};
    const std::uint32_t values[3] = {1, 1, 1};
    EXPECT_EQ(b.rf->SetTestItems(items, values, 3), 0);
    EXPECT_EQ(b.WritePackets(), (std::vector<int>{2}));
    EXPECT_EQ(b.rf->SetTestItems(nullptr, values, 3), 302);
}

TEST(RFControlTestItems, ReadInOneRequest) {
    FrontEnd b;
    b.Set(0x2822, 0x000F);  // bit 4 clear: item 1049 (active low) reads 1
    b.Set(0x280C, 0x0005);
    const std::uint32_t items[5] = {1049, 1050, 1057, 1063, 1056};
    std::uint32_t out[5] = {};
    EXPECT_EQ(b.rf->GetTestItems(items, out, 5), 0);
    EXPECT_EQ(std::vector<std::uint32_t>(out, out + 5), (std::vector<std::uint32_t>{1, 0, 1, 1, 0}));
    // Addresses are requested once per item, in item order and without merging repeats, so the
    // reply values line up with the items by position.
    EXPECT_EQ(b.ReadPackets(), (std::vector<std::vector<std::uint16_t>>{{0x2822, 0x2822, 0x280C, 0x280C, 0x280C}}));
    std::uint32_t one = 7;
    EXPECT_EQ(b.rf->GetTestItem(1060, &one), 0);
    EXPECT_EQ(one, 0u);
}

// One request takes at most 253 items; 254 are refused rather than split.
TEST(RFControlTestItems, ReadRefusals) {
    FrontEnd b;
    std::vector<std::uint32_t> many(254, 1000);
    std::vector<std::uint32_t> out(254);
    EXPECT_EQ(b.rf->GetTestItems(many.data(), out.data(), 254), 302);
    EXPECT_EQ(b.rf->GetTestItems(many.data(), out.data(), 253), 0);
    b.Clear();
    // Reading is stricter than setting: one unreadable item refuses the whole list, and it does so
    // before any command is sent.
    const std::uint32_t bad[2] = {1000, 1003};
    EXPECT_EQ(b.rf->GetTestItems(bad, out.data(), 2), 302);
    EXPECT_EQ(b.rf->GetTestItems(nullptr, out.data(), 1), 302);
    EXPECT_EQ(b.rf->GetTestItem(1071, out.data()), 302);
    EXPECT_TRUE(b.CommandIds().empty());
    // A failure reported by the instrument comes back as its own status, so a caller can tell it
    // from the 302 of a refused argument.
    b.unit->Faults().Add(oxv_emu::ReplyFault{oxv_emu::ReplyFault::ErrorStatus, 4, 3, 0, 1});
    EXPECT_EQ(b.rf->GetTestItem(1000, out.data()), 3004);
}

// A test-item read goes out at once and does not flush the open transaction, so the value it
// returns does not yet reflect writes still waiting in the queue.
TEST(RFControlTestItems, ReadsAreNotHeldBackByATransaction) {
    FrontEnd b;
    b.rf->openTransaction();
    b.rf->writeRegister(0x30, 1);
    std::uint32_t value = 0;
    EXPECT_EQ(b.rf->GetTestItem(1000, &value), 0);
    EXPECT_EQ(b.Writes(), (std::vector<Access>{}));  // the queued write still waits
    b.rf->closeTransaction();
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x30, 1)}));
}
