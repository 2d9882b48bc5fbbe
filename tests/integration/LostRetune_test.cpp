// A retune whose first register-write packet is lost, then the same centre again, through the
// public header on every emulated board and range: the lost retune answers 3002, the same
// centre set again answers 0 and reaches the chips (the instrument takes register writes), and
// the next IQ block holds the scene's tone at its offset from the new centre, not from the old
// tuning. The chip drivers' register shadows, RF control's caches and the hardware models'
// change-only caches must all have forgotten what the lost packet carried.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/HangGuard.h"
#include "support/IFStreamRig.h"
#include "support/ToneMeasure.h"

namespace {

using oxv_test::Cplx;

constexpr std::uint16_t kWriteRegisters = 5;
constexpr std::uint16_t kWriteRegistersOverlapped = 30;
constexpr double kStep = 1e6;             // the retune
constexpr double kToneFromOld = 200e3;    // the tone above the first centre
constexpr int kLength = 16384;

struct Case {
    std::string name;
    bool compact;
    oxv_emu::LargerRange range;
    std::uint8_t board;
    double centre;  // the first centre; the retune goes 1 MHz up
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
    using R = oxv_emu::LargerRange;
    std::vector<Case> cases{{"Compact", true, R::Max3GHz, 0, 1000e6}};
    struct Range {
        const char* name;
        R range;
        double centre;
    };
    const Range ranges[] = {{"3GHz", R::Max3GHz, 1000e6},
                            {"7_5GHz", R::Max7_5GHz, 6000e6},
                            {"13_6GHz", R::Max13_6GHz, 10000e6},
                            {"18GHz", R::Max18GHz, 15000e6},
                            {"26_5GHz", R::Max26_5GHz, 22000e6}};
    for (std::uint8_t board : {5, 8, 9}) {
        for (const Range& r : ranges) {
            cases.push_back({"Board" + std::to_string(board) + "_" + r.name, false, r.range, board, r.centre});
        }
    }
    return cases;
}

class LostRetune : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case& c = GetParam();
        DEVICE_Disconnect();
        auto d = c.compact ? oxv_emu::Compact("B860001") : oxv_emu::LargerUnit(c.range, false, c.board, "C860001");
        d.rfScene = oxv_emu::RfScene{{{c.centre + kToneFromOld, -20.0, 0.0}}, -160.0};
        unit = usb.Plug(d);
        ASSERT_EQ(DEVICE_Connect(0), 0);
        ASSERT_EQ(CONFIG_SetReferenceLevel(0.0), 0);
        ASSERT_EQ(IQBLK_SetIQBandwidth(10e6), 0);
        ASSERT_EQ(IQBLK_SetIQRecordLength(kLength), 0);
    }
    void TearDown() override {
        if (!unit) return;
        unit->Faults().Clear();
        DEVICE_Stop();
        EXPECT_EQ(DEVICE_Disconnect(), 0);
        EXPECT_TRUE(usb.Misuse().empty());
    }

    // The strongest tone of the next IQ block, from the centre.
    double ToneOffset() {
        EXPECT_EQ(IQBLK_AcquireIQData(), 0);
        bool ready = false;
        EXPECT_TRUE(oxv_test::WaitUntil([&] { return IQBLK_WaitForIQDataReady(50, &ready) == 0 && ready; },
                                        oxv_test::kHangGuard))
            << "the record comes";
        std::vector<Cplx32> pairs(kLength);
        int count = 0;
        EXPECT_EQ(IQBLK_GetIQDataCplx(pairs.data(), &count, kLength), 0);
        EXPECT_EQ(count, kLength);
        double rate = 0;
        EXPECT_EQ(IQBLK_GetIQSampleRate(&rate), 0);
        EXPECT_EQ(DEVICE_Stop(), 0);
        std::vector<Cplx> x(pairs.size());
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = {pairs[i].i, pairs[i].q};
        return oxv_test::StrongestTone(x, rate).offsetHz;
    }

    int WritePackets() const {
        int n = 0;
        for (const oxv_emu::CommandRecord& r : unit->Commands()) {
            if (r.command == kWriteRegisters || r.command == kWriteRegistersOverlapped) ++n;
        }
        return n;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
};

TEST_P(LostRetune, TheSameCentreAgainRetunesTheInstrument) {
    const Case& c = GetParam();
    ASSERT_EQ(CONFIG_SetCenterFreq(c.centre), 0);
    ASSERT_NEAR(ToneOffset(), kToneFromOld, 5e3) << "the scene's tone before the fault";

    const double next = c.centre + kStep;
    // The first write packet of the retune is lost (whichever write command carries it).
    unit->Faults().Add({oxv_emu::ReplyFault::Lost, kWriteRegisters, 1, 0, 1});
    unit->Faults().Add({oxv_emu::ReplyFault::Lost, kWriteRegistersOverlapped, 1, 0, 1});
    EXPECT_EQ(CONFIG_SetCenterFreq(next), 3002) << "a retune whose packet was lost";
    unit->Faults().Clear();

    unit->ClearLogs();
    ASSERT_EQ(CONFIG_SetCenterFreq(next), 0) << "the same centre again";
    EXPECT_GT(WritePackets(), 0) << "the retune is sent again";
    double centre = 0;
    ASSERT_EQ(CONFIG_GetCenterFreq(&centre), 0);
    EXPECT_EQ(centre, next);
    EXPECT_NEAR(ToneOffset(), kToneFromOld - kStep, 5e3) << "the tone at its offset from the new centre";
}

INSTANTIATE_TEST_SUITE_P(Units, LostRetune, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
