// Change-only caches against a lost packet: every chip driver and RF control cache that skips
// unchanged writes, on the emulated instrument of its series and board. A change whose packets
// are all lost (the emulator's fault plan) is made again with the same value: what reaches the
// chip must be everything the same change sends on an instrument that lost nothing, and the
// same value once more after that (nothing lost) must send less, so the rule is not "always
// write everything".

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "hw/Attenuators.h"
#include "hw/HwBench.h"
#include "hw/LO1_MAX2870.h"
#include "hw/LO_ADF5355.h"
#include "hw/LO_LMX2571.h"
#include "hw/LO_LMX2594.h"
#include "hw/PLL_ADF4155.h"

using namespace hwtest;

namespace {

using Capture = std::function<std::vector<std::uint32_t>(const Bench&)>;

// What reached the chip: its serial-bus words, or the writes to a register range.
Capture SpiOf(std::uint32_t select) {
    return [select](const Bench& b) { return b.unit->SpiWords(select); };
}
Capture WritesBetween(std::uint32_t first, std::uint32_t last) {
    return [first, last](const Bench& b) {
        std::vector<std::uint32_t> out;
        for (const auto& a : b.Writes()) {
            if ((a.address & 0x3FFFu) >= first && (a.address & 0x3FFFu) <= last) {
                out.push_back(((a.address & 0xFFFFu) << 16) | (a.value & 0xFFFFu));
            }
        }
        return out;
    };
}

// A driver under test: built on the bench, brought to a first state, then changed. Both steps
// run inside one register transaction, as the hardware models run them (a batch sent later).
struct Driver {
    std::function<void(Bench&)> build;
    std::function<void()> first;
    std::function<void()> change;
};

struct Case {
    std::string name;
    std::function<oxv_emu::InstrumentDescription()> unit;
    std::function<Driver(Bench&)> make;
    Capture capture;
    bool batched = true;  // false: every write goes out in a packet of its own
};

std::vector<Case> Cases() {
    using rfbench::CompactUnit;
    using rfbench::FrontEndUnit;
    using rfbench::LargerUnit;
    std::vector<Case> cases;
    cases.push_back({"LMX2594_Board9FirstLO", [] { return LargerUnit(9); },
                     [](Bench& b) {
                         auto lo = std::make_shared<LO_LMX2594>(b.rf.get(), 0x3000);
                         return Driver{[lo](Bench&) { lo->Initialize(nullptr); }, [lo] { lo->SetLOFreq(9.0e9, 1.0e9, false); },
                                       [lo] { lo->SetLOFreq(9.1e9, 1.1e9, false); }};
                     },
                     WritesBetween(0x3000, 0x307F)});
    cases.push_back({"ADF5355_Board8FirstLOCached", [] { return LargerUnit(8); },
                     [](Bench& b) {
                         auto lo = std::make_shared<LO_ADF5355>(b.rf.get(), LO_ADF5355::FirstLO, 1u << 6);
                         return Driver{[lo](Bench&) {
                                           lo->Initialize(nullptr);
                                           lo->AddVcoCacheEntry(5.62e9, {2, 100, 5});
                                           lo->AddVcoCacheEntry(5.70e9, {2, 90, 5});
                                       },
                                       [lo] { lo->SetLOFreq(5.62e9, 0.0, false); },
                                       [lo] { lo->SetLOFreq(5.70e9, 0.0, false); }};
                     },
                     SpiOf(1u << 6)});
    cases.push_back({"ADF5355_Board5TrackingGeneratorLOCached", [] { return LargerUnit(5); },
                     [](Bench& b) {
                         auto lo = std::make_shared<LO_ADF5355>(b.rf.get(), LO_ADF5355::TrackingGeneratorLO, 1u << 10);
                         return Driver{[lo](Bench&) {
                                           lo->Initialize(nullptr);
                                           lo->AddVcoCacheEntry(4.2e9, {1, 80, 4});
                                           lo->AddVcoCacheEntry(4.4e9, {1, 60, 4});
                                       },
                                       [lo] { lo->SetLOFreq(4.2e9, 0.0, false); },
                                       [lo] { lo->SetLOFreq(4.4e9, 0.0, false); }};
                     },
                     SpiOf(1u << 10)});
    cases.push_back({"ADF4155_Board8FirstLOPLL", [] { return LargerUnit(8); },
                     [](Bench& b) {
                         auto pll = std::make_shared<PLL_ADF4155>(b.rf.get(), 1u << 12);
                         return Driver{[pll](Bench&) { pll->Initialize(nullptr); },
                                       [pll] { pll->SetLOFreq(5.62e9, 0.0, false, 112e6); },
                                       [pll] { pll->SetLOFreq(12e9, 0.0, false, 112e6); }};
                     },
                     SpiOf(1u << 12)});
    cases.push_back({"LMX2571_Board8LO1Clock", [] { return LargerUnit(8); },
                     [](Bench& b) {
                         auto clock = std::make_shared<LO_LMX2571>(b.rf.get(), 1u << 14);
                         return Driver{[clock](Bench&) { clock->Initialize(nullptr); }, [clock] { clock->SetLOFreq(100e6); },
                                       [clock] { clock->SetLOFreq(140e6); }};
                     },
                     SpiOf(1u << 14)});
    cases.push_back({"MAX2870_CompactFirstLO", [] { return CompactUnit(); },
                     [](Bench& b) {
                         auto lo = std::make_shared<LO1_MAX2870>(b.rf.get());
                         return Driver{[lo](Bench&) { lo->Initialize(nullptr); }, [lo] { lo->SetLOFreq(1.6e9); },
                                       [lo] { lo->SetLOFreq(3.3e9); }};
                     },
                     SpiOf(1u << 2)});
    cases.push_back({"HMC939A_FrontEndAttenuator", [] { return FrontEndUnit(); },
                     [](Bench& b) {
                         auto att = std::make_shared<Attenuator_HMC939A>(b.rf.get(), 0x2822);
                         return Driver{[](Bench&) {}, [att] { att->SetAttenuation(10.0); },
                                       [att] { att->SetAttenuation(20.0); }};
                     },
                     WritesBetween(0x2822, 0x2822)});
    cases.push_back({"RFControl_FrontEndBandRegisters", [] { return FrontEndUnit(); },
                     [](Bench& b) {
                         OXV_API::RFControl* rf = b.rf.get();
                         return Driver{[](Bench&) {},
                                       [rf] { rf->SetFreqBandSelect(OXV_API::FilterBandType{22}); },
                                       [rf] { rf->SetFreqBandSelect(OXV_API::FilterBandType{23}); }};
                     },
                     WritesBetween(0x2800, 0x28FF)});
    cases.push_back(cases.back());
    cases.back().name = "RFControl_FrontEndBandRegistersUnbatched";
    cases.back().batched = false;
    cases.push_back({"RFControl_FrontEndBandIndex", [] { return FrontEndUnit(); },
                     [](Bench& b) {
                         OXV_API::RFControl* rf = b.rf.get();
                         return Driver{[](Bench&) {},
                                       [rf] { rf->SetFreqBandSelect(OXV_API::FilterBandType{12}); },
                                       [rf] { rf->SetFreqBandSelect(OXV_API::FilterBandType{13}); }};
                     },
                     WritesBetween(0x282C, 0x282C)});
    cases.push_back({"RFControl_TriggerLevel", [] { return LargerUnit(8); },
                     [](Bench& b) {
                         OXV_API::RFControl* rf = b.rf.get();
                         return Driver{[](Bench&) {}, [rf] { rf->SetIFPowerTriggerLevelHigh(0x12345); },
                                       [rf] { rf->SetIFPowerTriggerLevelHigh(0x23456); }};
                     },
                     WritesBetween(0x50, 0x51)});
    cases.push_back(cases.back());
    cases.back().name = "RFControl_TriggerLevelUnbatched";
    cases.back().batched = false;
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs `step` in one transaction (the batch goes out at its close), or as it comes.
void Batched(Bench& b, const std::function<void()>& step, bool batched = true) {
    if (batched) b.rf->openTransaction();
    step();
    if (batched) b.rf->closeTransaction();
}

bool Contains(std::vector<std::uint32_t> got, const std::vector<std::uint32_t>& wanted) {
    std::sort(got.begin(), got.end());
    for (std::uint32_t w : wanted) {
        const auto it = std::lower_bound(got.begin(), got.end(), w);
        if (it == got.end() || *it != w) return false;
        got.erase(it);
    }
    return true;
}

class LostWrites : public ::testing::TestWithParam<Case> {};

TEST_P(LostWrites, TheSameValueAgainReachesTheChip) {
    const Case& c = GetParam();
    // What the change sends when nothing is lost.
    std::vector<std::uint32_t> control;
    {
        Bench b(c.unit());
        ASSERT_TRUE(b.connected);
        const Driver d = c.make(b);
        d.build(b);
        Batched(b, d.first, c.batched);
        b.Clear();
        Batched(b, d.change, c.batched);
        control = c.capture(b);
        ASSERT_FALSE(control.empty()) << "the change writes something";
    }
    Bench b(c.unit());
    ASSERT_TRUE(b.connected);
    const Driver d = c.make(b);
    d.build(b);
    Batched(b, d.first, c.batched);
    const std::uint64_t failedBefore = b.rf->FailedWritePackets();
    b.unit->Faults().Add({oxv_emu::ReplyFault::Lost, 0, 1, 0, -1});
    Batched(b, d.change, c.batched);
    b.unit->Faults().Clear();
    ASSERT_GT(b.rf->FailedWritePackets(), failedBefore) << "the change's packets were lost";
    b.Clear();
    Batched(b, d.change, c.batched);
    const std::vector<std::uint32_t> retry = c.capture(b);
    EXPECT_TRUE(Contains(retry, control)) << "the same value again sends what the change carries: " << retry.size()
                                          << " words against " << control.size();
    // Once it arrived, the same value again is a change-only write like any other.
    b.Clear();
    Batched(b, d.change, c.batched);
    EXPECT_LT(c.capture(b).size(), retry.size()) << "nothing lost: unchanged registers are skipped again";
}

INSTANTIATE_TEST_SUITE_P(Drivers, LostWrites, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The override (the hardware models switch it on with ForgetShadows) reaches every driver:
// the next change-only write sends its state whatever its value.
TEST(LostWritesOverride, ForgetShadowsMakesTheNextTuningWriteEverything) {
    Bench b(rfbench::LargerUnit(9));
    ASSERT_TRUE(b.connected);
    LO_LMX2594 lo(b.rf.get(), 0x3000);
    lo.Initialize(nullptr);
    Batched(b, [&] { lo.SetLOFreq(9.0e9, 1.0e9, false); });
    b.Clear();
    Batched(b, [&] { lo.SetLOFreq(9.0e9, 1.0e9, false); });
    const std::size_t unchanged = b.Writes().size();
    b.rf->ForgetShadows();
    b.Clear();
    Batched(b, [&] { lo.SetLOFreq(9.0e9, 1.0e9, false); });
    std::set<std::uint32_t> registers;
    for (const auto& a : b.Writes()) {
        if ((a.address & ~0x7Fu) == 0x3000) registers.insert(a.address & 0x7Fu);
    }
    EXPECT_GT(b.Writes().size(), unchanged);
    EXPECT_EQ(registers.size(), 110u) << "every chip register 0 to 109 goes out again";
}

}  // namespace
