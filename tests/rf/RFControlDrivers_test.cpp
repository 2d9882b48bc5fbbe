// RF control's product set-up builds the chip drivers of the product and board, and
// Initialize brings them up as one register batch.

#include <typeinfo>

#include "rf/RFControlBench.h"
#include "emulator/FaultPlan.h"
#include "emulator/Protocol.h"
#include "hw/ADCs.h"
#include "hw/Attenuators.h"
#include "hw/CGen.h"
#include "hw/DACs.h"
#include "hw/LO1_MAX2870.h"
#include "hw/LO_ADF5355.h"
#include "hw/LO_LMX2571.h"
#include "hw/LO_LMX2594.h"
#include "hw/PLL_ADF4155.h"
#include "hw/SecondLO.h"
#include "hw/TempSensors.h"

using namespace rfbench;

namespace {

// The driver's class, or "none".
template <typename T>
std::string Kind(T* driver) {
    if (driver == nullptr) return "none";
    const auto& d = *driver;
    return typeid(d).name();
}
template <typename D>
std::string Of() {
    return typeid(D).name();
}

}  // namespace

TEST(RFControlDrivers, CompactSet) {
    Bench b(CompactUnit());
    const auto& rf = *b.rf;
    EXPECT_EQ(Kind(rf.getADC()), Of<ADC_LT2261>());
    EXPECT_EQ(Kind(rf.getTempSensor()), Of<TempMon_DS1722>());
    EXPECT_EQ(Kind(rf.getDAC()), Of<DAC_LTC1661>());
    EXPECT_EQ(Kind(rf.getCGen()), Of<CGen_ADF4001>());
    EXPECT_EQ(Kind(rf.getLO1()), Of<LO1_MAX2870>());
    EXPECT_EQ(Kind(rf.getLO2()), Of<LO2_ADF4360>());
    EXPECT_EQ(Kind(rf.getIFGain()), Of<IFGain_ADL5201>());
    EXPECT_EQ(Kind(rf.getLFGain()), Of<LFGain_AD8370>());
    EXPECT_EQ(Kind(rf.getRFAttenuator()), Of<Attenuator_HMC624>());
    EXPECT_EQ(Kind(rf.getVoltSensor()), Of<VoltMon_AD7888>());
    for (const void* none : {static_cast<const void*>(rf.getDiagADC1()), static_cast<const void*>(rf.getDiagADC2()),
                             static_cast<const void*>(rf.getDiagMFCADC1()), static_cast<const void*>(rf.getDiagMFCADC2()),
                             static_cast<const void*>(rf.getDiagMFCADC3()), static_cast<const void*>(rf.getTempSensorMFC()),
                             static_cast<const void*>(rf.getTGDAC()), static_cast<const void*>(rf.getMFCLOControlDAC()),
                             static_cast<const void*>(rf.getLO1Clock()), static_cast<const void*>(rf.getPLL()),
                             static_cast<const void*>(rf.getTGLO()), static_cast<const void*>(rf.getIFAttenuator()),
                             static_cast<const void*>(rf.getTGAttenuator()), static_cast<const void*>(rf.getMFCAttenuator()),
                             static_cast<const void*>(rf.getExternalSigGen())}) {
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(rf.QueryLOHWRevision(), -1);
}

TEST(RFControlDrivers, LargerSetFollowsTheBoard) {
    struct Case {
        std::uint8_t board;
        std::string lo2, dac, ifAttenuator, lo1Clock, pll;
        int loRevision;
    };
    const std::string none = "none";
    const Case cases[] = {
        {2, Of<LO2_HMC833LP6GE>(), Of<DAC121S101>(), Of<IFAttenuator_HMC759LP3E>(), none, Of<PLL_ADF4155>(), 0},
        {3, Of<LO2_HMC833LP6GE>(), Of<DAC121S101>(), Of<IFAttenuator_DAT31R5>(), none, Of<PLL_ADF4155>(), 0},
        {5, Of<LO2_HMC833LP6GE>(), Of<DAC121S101>(), Of<IFAttenuator_DAT31R5>(), none, Of<PLL_ADF4155>(), 0},
        {6, Of<LO2_HMC833LP6GE>(), Of<DAC121S101>(), Of<IFAttenuator_DAT31R5>(), Of<LO_LMX2571>(), Of<PLL_ADF4155>(), 1},
        {7, Of<LO2_HMC833LP6GE>(), Of<DAC121S101>(), Of<IFAttenuator_DAT31R5>(), Of<LO_LMX2571>(), Of<PLL_ADF4155>(), 1},
        {9, Of<LO2_HMC704LP4E>(), Of<DAC_AD5680>(), Of<IFAttenuator_DAT31R5>(), none, none, 2},
    };
    for (const Case& c : cases) {
        Bench b(LargerUnit(c.board));
        const auto& rf = *b.rf;
        SCOPED_TRACE(int(c.board));
        EXPECT_EQ(Kind(rf.getLO2()), c.lo2);
        EXPECT_EQ(Kind(rf.getDAC()), c.dac);
        EXPECT_EQ(Kind(rf.getIFAttenuator()), c.ifAttenuator);
        EXPECT_EQ(rf.QueryLOHWRevision(), c.loRevision);
        EXPECT_EQ(Kind(rf.getLO1Clock()), c.lo1Clock);
        EXPECT_EQ(Kind(rf.getPLL()), c.pll);
        EXPECT_EQ(Kind(rf.getLO1()), c.board == 9 ? Of<LO_LMX2594>() : Of<LO_ADF5355>());
        EXPECT_EQ(Kind(rf.getTGLO()), Of<LO_ADF5355>());
        if (c.board != 9) {
            EXPECT_EQ(dynamic_cast<LO_ADF5355*>(rf.getLO1())->GetMode(), LO_ADF5355::FirstLO);
        }
        EXPECT_EQ(dynamic_cast<LO_ADF5355*>(rf.getTGLO())->GetMode(), LO_ADF5355::TrackingGeneratorLO);
        EXPECT_EQ(Kind(rf.getADC()), Of<ADC_LT2261>());
        for (auto* adc : {rf.getDiagADC1(), rf.getDiagADC2(), rf.getDiagMFCADC1(), rf.getDiagMFCADC2(), rf.getDiagMFCADC3()}) {
            EXPECT_EQ(Kind(adc), Of<ADC_ADT7411>());
        }
        EXPECT_EQ(Kind(rf.getTempSensor()), Of<TempSense_LM95214>());
        EXPECT_EQ(Kind(rf.getTempSensorMFC()), Of<TempSense_LM95214>());
        EXPECT_EQ(Kind(rf.getTGDAC()), Of<DAC121S101>());
        EXPECT_EQ(Kind(rf.getMFCLOControlDAC()), Of<DAC_AD5322>());
        EXPECT_EQ(Kind(rf.getCGen()), Of<CGen_ADF4106>());
        EXPECT_EQ(Kind(rf.getIFGain()), Of<IFGain_ADL5201>());
        EXPECT_EQ(Kind(rf.getRFAttenuator()), Of<Attenuator_PE43704>());
        EXPECT_EQ(Kind(rf.getTGAttenuator()), Of<Attenuator_PE43704>());
        EXPECT_EQ(Kind(rf.getMFCAttenuator()), Of<Attenuator_HMC939A>());
        EXPECT_EQ(rf.getLFGain(), nullptr);
        EXPECT_EQ(rf.getVoltSensor(), nullptr);
    }
}

TEST(RFControlDrivers, SetProductReplacesTheSet) {
    Bench b(LargerUnit(6));
    b.rf->SetProduct(OXV_API::ProductOXV100);
    EXPECT_EQ(Kind(b.rf->getLO2()), Of<LO2_ADF4360>());
    EXPECT_EQ(b.rf->getTGDAC(), nullptr);
    EXPECT_EQ(b.rf->getDiagADC1(), nullptr);
    b.rf->SetProduct(OXV_API::ProductOXV200);
    EXPECT_EQ(Kind(b.rf->getLO2()), Of<LO2_HMC833LP6GE>());
    EXPECT_EQ(b.rf->getLFGain(), nullptr);
}

TEST(RFControlDrivers, CompactInitializeIsOneBatch) {
    Bench b(CompactUnit());
    b.rf->Initialize();
    using Words = std::vector<std::uint32_t>;
    EXPECT_EQ(b.unit->SpiWords(1u << 8), (Words{0x80F8}));                        // temperature
    EXPECT_EQ(b.unit->SpiWords(1u << 5), (Words{0xF800}));                        // DAC at 512
    EXPECT_EQ(b.unit->SpiWords(1u << 6), (Words{0x168196, 0x100014, 0x003801}));  // clock generator
    EXPECT_EQ(b.unit->SpiWords(1u << 3), (Words{0x240071, 0x0D5128, 0x00471E}));  // LO2 at 2.3 GHz
    EXPECT_EQ(b.unit->SpiWords(1u << 2).size(), 6u);                              // LO1 start-up
    EXPECT_EQ(b.unit->SpiWords(1u << 4), (Words{40, 6}));                         // IF gain 0, then 17 dB
    EXPECT_EQ(b.unit->SpiWords(1u << 0), (Words{0x14}));                          // LF gain +1 dB
    EXPECT_EQ(b.unit->SpiWords(1u << 1), (Words{255, 255}));                      // RF attenuator 0 dB
    EXPECT_TRUE(b.unit->SpiWords(1u << 9).empty());                               // the ADC is left alone
    EXPECT_TRUE(b.unit->SpiWords(1u << 7).empty());
    // The product part's power-up goes first, outside the transaction: 15 switches, one write
    // each, the band select two (its set and clear aliases). Everything after it is one batch.
    const std::vector<int> packets = b.WritePackets();
    ASSERT_EQ(packets.size(), 17u);
    for (std::size_t i = 0; i + 1 < packets.size(); ++i) EXPECT_EQ(packets[i], 1) << i;
    EXPECT_GT(packets.back(), 1);
    EXPECT_EQ(b.Get(0x15) & 0x2, 0x2);  // LO1 lock detect enabled
}

TEST(RFControlDrivers, LargerInitialize) {
    Bench b(LargerUnit(6));
    b.rf->Initialize();
    using Words = std::vector<std::uint32_t>;
    EXPECT_EQ(b.unit->SpiWords(1u << 2), (Words{0x0800}));                        // main DAC 2048
    EXPECT_EQ(b.unit->SpiWords(1u << 9), (Words{0x07D0}));                        // TG DAC 2000
    EXPECT_EQ(b.unit->SpiWords(1u << 5), (Words{0x04F813, 0x120028, 0x000E01}));  // clock generator
    // LO2 start-up and 4.48 GHz twice: the product part powers LO2 up (and sets its driver up),
    // then RF control sets every driver up.
    EXPECT_EQ(b.unit->SpiWords(1u << 13).size(), 34u);
    EXPECT_EQ(b.unit->SpiWords(1u << 0), (Words{40, 6}));                         // IF gain
    EXPECT_EQ(b.unit->SpiWords(1u << 4), (Words{255, 221}));                      // IF attenuator 0, then 17 dB
    EXPECT_EQ(b.unit->SpiWords(1u << 3), (Words{0, 0}));                          // RF attenuator
    EXPECT_EQ(b.unit->SpiWords(1u << 8), (Words{0, 0}));                          // TG attenuator
    // The main-board monitor ADCs are configured; the front end's are absent.
    EXPECT_EQ(b.Get(0x2218), 0x09);
    EXPECT_EQ(b.Get(0x221A), 0x18);
    EXPECT_EQ(b.Get(0x2118), 0x09);
    EXPECT_EQ(b.Get(0x211A), 0x18);
    EXPECT_EQ(b.Get(0x1000 | 21), 11700);  // IF gain published
    EXPECT_EQ(b.Get(0x1000 | 20), 1700);   // IF attenuation published
}

TEST(RFControlDrivers, FrontEndLODacGoesThroughItsDriver) {
    Bench b(FrontEndUnit());
    b.rf->SetMFCLOControlDAC(0x123);
    EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x2900, 0x4123)}));
    EXPECT_EQ(b.rf->getMFCLOControlDAC()->GetDAC(), 0x123u);
    EXPECT_EQ(b.rf->GetMFCLOControlDAC(), 0);

    Bench plain(LargerUnit(8));
    plain.rf->SetMFCLOControlDAC(0x123);
    EXPECT_TRUE(plain.Log().empty());
}

// A VCO read-back whose reads fail is not kept as the settings of the frequency: the next
// caching reads again (a kept one sends nothing).
TEST(RFControlDrivers, AFailedVcoReadbackIsNotCached) {
    Bench b(LargerUnit(6));
    b.rf->Initialize();
    for (OXV_API::iLO* lo : {b.rf->getLO1(), b.rf->getTGLO()}) {
        ASSERT_NE(dynamic_cast<LO_ADF5355*>(lo), nullptr);
        lo->ClearVcoTable();
        b.unit->Faults().Add({oxv_emu::ReplyFault::ErrorStatus, oxv_emu::kCmdReadRegisters, 7, 0, -1});
        lo->CacheVcoSettings();
        b.unit->Faults().Clear();
        b.Clear();
        lo->CacheVcoSettings();
        EXPECT_NE(b.Log().size(), b.Writes().size()) << "read again";
        b.Clear();
        lo->CacheVcoSettings();
        EXPECT_TRUE(b.Log().empty()) << "a good read-back is kept";
    }
}

// The VCO read-back of either ADF5355 leaves no transaction of its own open (its reads reopen
// the one they flush): a register write afterwards goes out at once. Called inside a caller's
// transaction it leaves that one open, and the write waits for the caller's close.
TEST(RFControlDrivers, VcoReadbackRestoresTheTransactionStateItFound) {
    Bench b(LargerUnit(6));
    b.rf->Initialize();
    const struct {
        const char* name;
        OXV_API::iLO* lo;
    } los[] = {{"first LO", b.rf->getLO1()}, {"tracking generator LO", b.rf->getTGLO()}};
    for (const auto& lo : los) {
        SCOPED_TRACE(lo.name);
        ASSERT_NE(dynamic_cast<LO_ADF5355*>(lo.lo), nullptr);
        unsigned first = 0, second = 0;
        lo.lo->ReadbackVcoSettings(&first, &second);
        EXPECT_FALSE(b.rf->isTransactionOpen());
        b.Clear();
        b.rf->writeRegister(0x12, 0x5A5A);
        EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x12, 0x5A5A)}));

        b.rf->openTransaction();
        lo.lo->ReadbackVcoSettings(&first, &second);
        EXPECT_TRUE(b.rf->isTransactionOpen());
        b.Clear();
        b.rf->writeRegister(0x12, 0xA5A5);
        EXPECT_TRUE(b.Writes().empty());
        b.rf->closeTransaction();
        EXPECT_EQ(b.Writes(), (std::vector<Access>{W(0x12, 0xA5A5)}));
    }
}
