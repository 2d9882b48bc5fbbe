// The larger series' factory calibration steps on an emulated instrument: constants stored in
// and read back from the instrument's flash file system, the VCO tuning table derived against
// the emulator's own VCO choice (emulator/LargerVco), lock failures at chosen frequencies, the
// forced LO1 output level, and the MFC CW write-out into the front end's flash file system.

#include <gtest/gtest.h>

#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "OXV_API.h"
#include "api/DeviceLink.h"
#include "acquisition/IQConsumer.h"
#include "device/DataManager.h"
#include "usb/USBController.h"
#include "device/NeutralProductObjects.h"
#include "interfaces/VcoBandTableEntry.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "emulator/Fixture.h"
#include "emulator/LargerVco.h"
#include "oxv200/DataManager200.h"
#include "oxv200/HW200.h"
#include "oxv200/calibration/Calibration200.h"
#include "shared/FlashCacheManager.h"
#include "support/TempDir.h"

namespace {

using OXV200_API::cCalibration200;
using OXV_API::cDataManager;
using OXV_API::VcoBandTableEntry;
namespace fs = std::filesystem;

// Mask that picks LO1's words out of the emulator's SPI record in SpiWords. The tests compare the
// number of words before and after a call to see whether LO1 was written to at all.
constexpr std::uint32_t kSelectLo1 = 1u << 6;

// The same kind of mask for the tracking generator's LO.
constexpr std::uint32_t kSelectTgLo = 1u << 10;

// Describes the emulated instrument for one test; the defaults give a unit with neither front end
// nor generator. The product information block is built from the description's own product text,
// serial number and options text, with OXV212A put in as the model.
oxv_emu::InstrumentDescription Unit(bool frontEnd = false, std::uint8_t mfcRevision = 1, bool module18 = false,
                                    bool generator = false) {
    auto d = oxv_emu::Larger("C540054");
    d.options.trackingGenerator = generator;
    d.calibrationBlocks[0] = oxv_emu::ProductInfoBlock("OXV212A", d.productText, d.serialNumber, d.optionsText);
    d.boardVersion = 4;  // LO hardware revision 0: the ADF5355 alone makes LO1
    d.options.hfHardware = true;
    d.options.frontEnd = frontEnd;
    d.options.frontEnd18GHz = module18;
    d.frontEndIdentity = 0xA526;
    d.frontEndBoardRevision = mfcRevision;
    return d;
}

// The larger series' product objects with its calibration control.
void LargerProduct(cDataManager& device, OXV_API::Product_e) {
    // The hardware object is made first because the calibration and product objects are built with
    // references to it. Moving the unique_ptrs into the device at the end hands over ownership
    // without moving the objects, so those references stay valid.
    auto hw = std::make_unique<OXV200_API::cHW200>(device, device.getRF());
    auto calibration = std::make_unique<cCalibration200>(device, device.getRF(), *hw, *device.getUSBController(),
                                                         *device.getIQConsumer());
    auto product = std::make_unique<OXV200_API::DataManager200>(device.getRF(), *hw);
    auto diagnostics = std::make_unique<OXV_API::NeutralDiagnostics>(device, device.getRF());
    device.SetProductObjects(std::move(hw), std::move(product), std::move(calibration), std::move(diagnostics));
}

// Connecting is left to the tests, not to SetUp, because each one chooses its own instrument and
// some connect more than once. The tests then work through `cal` and look at the result from the
// other side, in the emulated unit.
class LargerFactory : public ::testing::Test {
protected:
    void Connect(oxv_emu::InstrumentDescription d) {
        // The product factory, the engineering directory and the cache root are static settings
        // that outlive the device. They are in place before the device is created and connected,
        // and TearDown puts each of them back for the tests that follow.
        cDataManager::SetProductFactoryForTesting(&LargerProduct);
        fs::create_directories(dir.path() / "eng");
        DSPL::EngineeringDir::Set(dir.path() / "eng");
        OXV_API::FlashCacheManager::SetCacheRootOverride(dir.path() / "cache");
        unit = usb.Plug(std::move(d));
        cDataManager::create();
        device = cDataManager::use();
        ASSERT_EQ(device->Connect(0, true), 0);
        // The cast succeeds only if the device holds the calibration object that LargerProduct
        // made. The pointer is borrowed from the device, so it is good only until the device is
        // destroyed; another Connect sets it anew.
        cal = dynamic_cast<cCalibration200*>(device->getCalibration());
        ASSERT_NE(cal, nullptr);
        ASSERT_EQ(device->MountFlash(OXV_API::SystemFlash, true), 0);
    }
    void TearDown() override {
        // The device goes before the settings it was made under are reset. A test may already have
        // disconnected and destroyed it, so both calls can also run with no device there, and the
        // disconnect status is not checked. Bus misuse is looked at last, so that it covers the
        // disconnect as well.
        DEVICE_Disconnect();
        OXV_API::link::DestroyDevice();
        cDataManager::SetProductFactoryForTesting(nullptr);
        DSPL::EngineeringDir::Set({});
        OXV_API::FlashCacheManager::SetCacheRootOverride({});
        EXPECT_TRUE(usb.Misuse().empty());
    }
    std::vector<VcoBandTableEntry> Lo1Table() { return Table(true); }
    std::vector<VcoBandTableEntry> TgTable() { return Table(false); }
    // Reads a whole tuning table through the public getter, with the array sized from the number
    // of frequencies in the constant. A negative count is taken as zero before the cast, which
    // would otherwise turn it into a huge size.
    std::vector<VcoBandTableEntry> Table(bool lo1) {
        // The cast brings both arms to the same base reference, so that the conditional yields the
        // constant itself and not a copy.
        OXV200_API::VcoCalibTables& constant = lo1 ? static_cast<OXV200_API::VcoCalibTables&>(cal->Constants().Lo1Vco())
                                                   : cal->Constants().TgVco();
        std::vector<VcoBandTableEntry> entries(static_cast<std::size_t>(constant.GetNumFrequencies()));
        int count = static_cast<int>(entries.size());
        // EXPECT and not ASSERT, because a function that returns a value cannot use googletest's
        // ASSERT macros.
        EXPECT_EQ(lo1 ? cal->CAL_LO1VCO_GetTuningTable(count, entries.data())
                      : cal->CAL_TGVCO_GetTuningTable(count, entries.data()),
                  0);
        entries.resize(static_cast<std::size_t>(std::max(count, 0)));
        return entries;
    }
    // Asks the emulator's model, not the library, so the answer is what the instrument was really
    // told to do.
    bool TgOn() {
        return unit->With([](oxv_emu::DeviceModel& m) { return m.TrackingGenerator()->Enabled(); });
    }
    double TunedLo1() {
        return unit->With([](oxv_emu::DeviceModel& m) { return m.LargerSignalPath()->State().lo1Hz; });
    }

    // Declared first and so destroyed last: the directory is still there while the emulator and
    // the unit go away.
    oxv_test::TempDir dir;
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    // Both raw pointers are borrowed and filled in by Connect.
    cDataManager* device = nullptr;
    cCalibration200* cal = nullptr;
};

// Each family goes through the same steps: set, save, overwrite in memory, recall, compare.
// Without the overwriting, a recall that did nothing would pass.
TEST_F(LargerFactory, ConstantsRoundTripThroughTheInstrumentsFlash) {
    Connect(Unit());
    std::vector<double> freqs{100e6, 1e9, 3e9};
    std::vector<float> gains{-0.5f, -1.25f, -2.0f};
    std::vector<double> points{0.1, 0.2, 0.3};
    std::vector<float> other{7.0f, 7.0f, 7.0f};
    const auto lfId = OXV_API::LFSPCALID(0);

    // Two ids get tables of different size (4 and 2), since the save and recall steps below take
    // no id. Only row 1 of the first one is filled and compared.
    ASSERT_EQ(cal->CalLFSP_InitData(lfId, false, 4, 3, freqs.data()), 0);
    ASSERT_EQ(cal->CalLFSP_InitData(OXV_API::LFSPCALID(1), false, 2, 3, freqs.data()), 0);
    ASSERT_EQ(cal->CalLFSP_SetData(lfId, 1, 3, gains.data(), points.data()), 0);
    ASSERT_EQ(cal->CalRFSP_InitRF1dBAttenuatorData(false, 3, freqs.data()), 0);
    ASSERT_EQ(cal->CalRFSP_SetRF1dBAttenuatorData(2, 3, gains.data(), points.data()), 0);
    std::vector<int> lo{1, 2, 3}, dac0{100, 200, 300}, dac10{10, 20, 30};
    ASSERT_EQ(cal->CalTGFlat_InitCalData(3, freqs.data()), 0);
    ASSERT_EQ(cal->CalTGFlat_SetCalData(3, freqs.data(), lo.data(), dac0.data(), dac10.data(), -10.5f), 0);
    // Entering calibration data leaves the reference level bypass on, and it is off again once the
    // three saves are done. The test does not tell which of the steps switches it.
    EXPECT_TRUE(device->GetBypassRefLevelBeforeRun());
    ASSERT_EQ(cal->CalLFSP_SaveData(), 0);
    ASSERT_EQ(cal->CalRFSP_SaveRF1dBAttenuatorData(), 0);
    ASSERT_EQ(cal->CalTGFlat_SaveCalData(), 0);
    EXPECT_FALSE(device->GetBypassRefLevelBeforeRun());

    // Overwritten in memory, then read back from the instrument.
    ASSERT_EQ(cal->CalLFSP_SetData(lfId, 1, 3, other.data(), points.data()), 0);
    ASSERT_EQ(cal->CalRFSP_SetRF1dBAttenuatorData(2, 3, other.data(), points.data()), 0);
    // Cuts the table to one point, so the count of 3 further down shows that the recall brought
    // back the size as well as the values.
    ASSERT_EQ(cal->CalTGFlat_InitCalData(1, freqs.data()), 0);
    ASSERT_EQ(cal->CalLFSP_RecallData(), 0);
    ASSERT_EQ(cal->CalRFSP_RecallRF1dBAttenuatorData(), 0);
    ASSERT_EQ(cal->CalTGFlat_RecallCalData(), 0);

    int n = 0;
    float* g = nullptr;
    double* f = nullptr;
    double* p = nullptr;
    ASSERT_EQ(cal->CalLFSP_GetData(lfId, 1, &n, &g, &f, &p), 0);
    // The getter allocates the arrays and leaves them to the caller. They are taken over at once,
    // before a failing assertion can return and before the next getter reuses the same raw
    // pointers.
    std::unique_ptr<float[]> g1(g);
    std::unique_ptr<double[]> f1(f), p1(p);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<float>(g, g + 3), gains);
    ASSERT_EQ(cal->CalRFSP_GetRF1dBAttenuatorData(2, &n, &g, &f, &p), 0);
    std::unique_ptr<float[]> g2(g);
    std::unique_ptr<double[]> f2(f), p2(p);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<float>(g, g + 3), gains);
    EXPECT_EQ(std::vector<double>(f, f + 3), freqs);
    double* tf = nullptr;
    int *tl = nullptr, *t0 = nullptr, *t10 = nullptr;
    float ref = 0;
    ASSERT_EQ(cal->CalTGFlat_GetCalData(&n, &tf, &tl, &t0, &t10, &ref), 0);
    std::unique_ptr<double[]> otf(tf);
    std::unique_ptr<int[]> otl(tl), ot0(t0), ot10(t10);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<int>(t0, t0 + 3), dac0);
    EXPECT_EQ(ref, -10.5f);
}

// The same round trip for six more families: the 10 dB attenuator, the IF and RF channel
// responses, the path gain normalization, the IF VGA and the IF attenuator.
TEST_F(LargerFactory, TheOtherFamiliesRoundTripThroughTheInstrumentsFlash) {
    Connect(Unit(true));
    std::vector<double> freqs{100e6, 1e9, 3e9};
    std::vector<float> gains{-0.5f, -1.25f, -2.0f};
    std::vector<float> other{7.0f, 7.0f, 7.0f};
    std::vector<double> points{30.0, 30.0, 30.0};
    std::vector<double> offsets{-10e6, 0.0, 10e6};
    std::vector<float> vga(32), atten(32);
    // The two ramps run from -5.5 to 10 and from 0 to -7.75. They would cross at k = 7.33, between
    // two indices, so they differ in every entry and each can serve below as the wrong data for
    // the other.
    for (int k = 0; k < 32; ++k) {
        vga[std::size_t(k)] = 0.5f * float(k) - 5.5f;
        atten[std::size_t(k)] = -0.25f * float(k);
    }
    auto& k = cal->Constants();

    // Each family filled through its steps (or, where the product measures, its constant).
    ASSERT_EQ(cal->CalRFSP_InitRF10dBAttenuatorData(false, 3, freqs.data()), 0);
    ASSERT_EQ(cal->CalRFSP_SetRF10dBAttenuatorData(1, 3, gains.data(), points.data()), 0);
    ASSERT_EQ(cal->CalIFCR_InitChRespData(2, 3), 0);
    ASSERT_EQ(cal->CalIFCR_SetChRespData(1, 1.26e9, 1.259e9, 1e6, 3, gains.data()), 0);
    ASSERT_EQ(cal->CalRFCR_InitRFChRespData(false, 3, offsets.data(), 3, freqs.data()), 0);
    ASSERT_EQ(cal->CalRFCR_SetRFChRespData(2, 3, gains.data()), 0);
    ASSERT_EQ(k.RFPathGainNorm().InitCalibData(2), 0);
    ASSERT_EQ(cal->CalRFSPGainNorm200_SetCalData(1, 112e6, -10.0f, -12.0f, -12.5f), 0);
    double normFrequency = 0;
    float stored[3] = {};
    // What the getter reports before the save is the reference for the comparison after the
    // recall. The test therefore does not depend on how the step turns -10, -12 and -12.5 into the
    // values it keeps.
    ASSERT_EQ(cal->CalRFSPGainNorm200_GetCalData(1, &normFrequency, &stored[0], &stored[1], &stored[2]), 0);
    ASSERT_EQ(k.IFVGA().SetCalibData(32, vga.data()), 0);
    ASSERT_EQ(k.IFAtten().SetCalibData(32, atten.data()), 0);
    ASSERT_EQ(cal->CalRFSP_SaveRF10dBAttenuatorData(), 0);
    ASSERT_EQ(cal->CalIFCR_SaveChRespData(), 0);
    ASSERT_EQ(cal->CalRFCR_SaveChRespData(), 0);
    ASSERT_EQ(cal->CalRFSPGainNorm200_SaveCalData(), 0);
    ASSERT_EQ(cal->CalRFSPIFVgaNorm_SaveCalData(), 0);
    ASSERT_EQ(cal->CalRFSPIFAttenNorm_SaveCalData(), 0);

    // Overwritten in memory, then read back from the instrument.
    ASSERT_EQ(cal->CalRFSP_SetRF10dBAttenuatorData(1, 3, other.data(), points.data()), 0);
    ASSERT_EQ(cal->CalIFCR_SetChRespData(1, 1.26e9, 1.259e9, 1e6, 3, other.data()), 0);
    // Set up again with one frequency in place of three, so that the grid size checked below can
    // only come from the recall.
    ASSERT_EQ(cal->CalRFCR_InitRFChRespData(false, 3, offsets.data(), 1, freqs.data()), 0);
    ASSERT_EQ(cal->CalRFSPGainNorm200_SetCalData(1, 112e6, -1.0f, -1.0f, -1.0f), 0);
    // The ramps are swapped here, which changes all 32 entries of both constants.
    ASSERT_EQ(k.IFVGA().SetCalibData(32, atten.data()), 0);
    ASSERT_EQ(k.IFAtten().SetCalibData(32, vga.data()), 0);
    ASSERT_EQ(cal->CalRFSP_RecallRF10dBAttenuatorData(), 0);
    ASSERT_EQ(cal->CalIFCR_RecallChRespData(), 0);
    ASSERT_EQ(cal->CalRFCR_RecallChRespData(), 0);
    ASSERT_EQ(cal->CalRFSPGainNorm200_RecallCalData(), 0);
    ASSERT_EQ(cal->CalRFSPIFVgaNorm_RecallCalData(), 0);
    ASSERT_EQ(cal->CalRFSPIFAttenNorm_RecallCalData(), 0);

    int n = 0;
    float* g = nullptr;
    double* f = nullptr;
    double* p = nullptr;
    ASSERT_EQ(cal->CalRFSP_GetRF10dBAttenuatorData(1, &n, &g, &f, &p), 0);
    std::unique_ptr<float[]> og(g);
    std::unique_ptr<double[]> of(f), op(p);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<float>(g, g + 3), gains);
    EXPECT_EQ(std::vector<double>(f, f + 3), freqs);

    double centre = 0, start = 0, step = 0, offset = 0;
    float* levels = nullptr;
    bool flag = false;
    ASSERT_EQ(cal->CalIFCR_GetChRespData(1, &centre, &start, &step, &n, &levels, &offset, &flag), 0);
    std::unique_ptr<float[]> ol(levels);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<float>(levels, levels + 3), gains);
    EXPECT_EQ(centre, 1.26e9);

    DSPL::VecReal64 gridOffsets, gridFreqs;
    DSPL::MatReal32 first, second;
    ASSERT_EQ(k.RFChanResp().GetCalibData(gridOffsets, gridFreqs, first, second), 0);
    ASSERT_EQ(gridFreqs.GetSize(), 3) << "the RF response's grid came back";
    ASSERT_EQ(first.GetRows(), 3);
    // Row 2 is the one filled by CalRFCR_SetRFChRespData(2, ...), and column 1 is the middle
    // offset, so the value is -1.25.
    EXPECT_EQ(first[2][1], gains[1]);

    double frequency = 0;
    float back[3] = {};
    ASSERT_EQ(cal->CalRFSPGainNorm200_GetCalData(1, &frequency, &back[0], &back[1], &back[2]), 0);
    EXPECT_EQ(frequency, normFrequency);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i], stored[i]) << i;

    float* readings = nullptr;
    ASSERT_EQ(cal->CalRFSPIFVgaNorm_GetCalData(&n, &readings), 0);
    // Taken over before the next getter writes a new array into the same pointer.
    std::unique_ptr<float[]> orv(readings);
    ASSERT_EQ(n, 32);
    EXPECT_EQ(std::vector<float>(readings, readings + 32), vga);
    ASSERT_EQ(cal->CalRFSPIFAttenNorm_GetCalData(&n, &readings), 0);
    std::unique_ptr<float[]> ora(readings);
    ASSERT_EQ(n, 32);
    EXPECT_EQ(std::vector<float>(readings, readings + 32), atten);
}

// Compares each derived entry with the choice the emulator's synthesizer model makes at that
// frequency, and the text dump line by line with the same values. After that come the retune, the
// round trip through flash and the refusal of an empty request.
TEST_F(LargerFactory, Lo1VcoTableIsTheChipsChoiceOnTheGrid) {
    Connect(Unit());
    // The lower neighbour of the first grid point lies outside the window and is never tuned.
    unit->With([](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(1, 3.4e9 - 499999.0, 1e3); });
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(cal->CAL_LO1VCO_DeriveTuningTable(), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time is only recorded with the test result; no limit is set on it, since it depends on
    // the machine.
    RecordProperty("derivation_seconds", std::to_string(seconds));

    const std::vector<VcoBandTableEntry> table = Lo1Table();
    // One entry per MHz with both ends included: 8760 - 3400 + 1 = 5361.
    ASSERT_EQ(table.size(), 5361u) << "3.4 to 8.76 GHz without the front end";
    std::ifstream dump(dir.path() / "eng" / "wd_LO1_VCO.txt");
    ASSERT_TRUE(dump) << "the dump goes to the engineering directory";
    std::string line;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double f = 3.4e9 + 1e6 * static_cast<double>(i);
        const oxv_emu::larger::VcoChoice want = oxv_emu::larger::Adf5355VcoChoice(f);
        ASSERT_EQ(table[i].core, want.core) << f;
        ASSERT_EQ(table[i].band, want.band) << f;
        ASSERT_EQ(table[i].biasCode, want.bias) << f;
        // The dump has one line per entry in table order, so reading one line per pass keeps the
        // file and the table in step.
        ASSERT_TRUE(std::getline(dump, line));
        std::ostringstream expected;
        // The frequency is printed with the stream's default six digits, for example 3.401e+09 for
        // i = 1. The int casts make the codes print as numbers, which a byte-sized type would not
        // do.
        expected << "freq " << f << "\tvcoSettings.core " << int(want.core) << "\tvcoSettings.band " << int(want.band)
                 << "\tvcoSettings.biasCode " << int(want.bias);
        ASSERT_EQ(line, expected.str()) << i;
    }
    double centre = 0;
    ASSERT_EQ(device->getHW().GetRequestedCenterFreq(&centre), 0);
    EXPECT_EQ(centre, 1e9) << "retuned to 1 GHz afterwards";

    ASSERT_EQ(cal->CAL_LO1VCO_SaveTuningTable(), 0);
    std::vector<double> one{5e9};
    // Replaces the table in memory by a single point, so that the full size after the recall shows
    // that the data came from flash.
    ASSERT_EQ(cal->Constants().Lo1Vco().InitCalibData(1, one.data()), 0);
    ASSERT_EQ(cal->CAL_LO1VCO_RecallTuningTable(), 0);
    const std::vector<VcoBandTableEntry> back = Lo1Table();
    ASSERT_EQ(back.size(), table.size());
    EXPECT_EQ(back[1234].band, table[1234].band);

    int count = 0;
    // A count of zero with no array is refused with 302.
    EXPECT_EQ(cal->CAL_LO1VCO_GetTuningTable(count, nullptr), 302);
}

TEST_F(LargerFactory, Lo1VcoTableCoversTheFrontEndsRange) {
    Connect(Unit(true));
    ASSERT_EQ(cal->CAL_LO1VCO_DeriveTuningTable(), 0);
    const std::vector<VcoBandTableEntry> table = Lo1Table();
    // Again one entry per MHz: 13600 - 3400 + 1 = 10201. The last entry is checked too, so a table
    // of the right length that stops tuning early would be noticed.
    ASSERT_EQ(table.size(), 10201u) << "3.4 to 13.6 GHz with the front end";
    const oxv_emu::larger::VcoChoice top = oxv_emu::larger::Adf5355VcoChoice(13.6e9);
    EXPECT_EQ(table.back().core, top.core);
    EXPECT_EQ(table.back().band, top.band);
}

// The derivation must be all or nothing: a failure part of the way returns 3009, leaves the old
// table in the constant and still retunes the instrument.
TEST_F(LargerFactory, AGridPointThatNeverLocksEndsTheDerivation) {
    Connect(Unit());
    const int before = cal->Constants().Lo1Vco().GetNumFrequencies();
    const std::size_t wordsBefore = unit->SpiWords(kSelectLo1).size();
    // 3.45 GHz is a grid point itself, 50 steps above the start, so the derivation has to tune to
    // it.
    unit->With([](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(1, 3.45e9, 1e3); });
    EXPECT_EQ(cal->CAL_LO1VCO_DeriveTuningTable(), 3009);
    EXPECT_EQ(cal->Constants().Lo1Vco().GetNumFrequencies(), before) << "the constant is left as it was";
    // More words to LO1 than before show that the derivation really began tuning and was not
    // refused at the start.
    EXPECT_GT(unit->SpiWords(kSelectLo1).size(), wordsBefore);
    // LO1 stands 4.62 GHz above the centre frequency here, so a centre of 1 GHz means 5.62 GHz in
    // the emulator.
    EXPECT_NEAR(TunedLo1() - 4.62e9, 1e9, 1e3) << "retuned to 1 GHz also after the failure";
}

TEST_F(LargerFactory, TgVcoTableIsTheSynthesizersChoiceOnTheGrid) {
    Connect(Unit(false, 1, false, true));
    // 6.8 GHz + 495 kHz would be the upper neighbour of the 6.8 GHz grid point: never tuned.
    unit->With([](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(4, 6.8e9 + 495000.0, 1e3); });
    ASSERT_EQ(cal->CAL_TGVCO_DeriveTuningTable(), 0);
    EXPECT_FALSE(TgOn()) << "switched off afterwards";

    const std::vector<VcoBandTableEntry> table = TgTable();
    // 7500 - 3700 + 1 = 3801 entries, one per MHz.
    ASSERT_EQ(table.size(), 3801u) << "3.7 to 7.5 GHz";
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double f = 3.7e9 + 1e6 * static_cast<double>(i);
        const oxv_emu::larger::VcoChoice want = oxv_emu::larger::Adf5355VcoChoice(f);
        // Core 0 is ruled out first, so that a table left at zeros cannot match the expected
        // choice.
        ASSERT_NE(want.core, 0) << f;
        ASSERT_EQ(table[i].core, want.core) << f;
        ASSERT_EQ(table[i].band, want.band) << f;
        ASSERT_EQ(table[i].biasCode, want.bias) << f;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "eng" / "wd_LO1_VCO.txt")) << "the generator's table has no dump";

    // A C caller sizes its array by a first call, then gets the same records.
    int count = 0;
    ::VcoBandTableEntry probe{};
    // With a count of 0 the call fails with 302 but still writes the needed count. The C record is
    // a type of its own, so its fields are compared one by one below; entry 3000 is the one for
    // 6.7 GHz.
    EXPECT_EQ(CAL_TGVCO_GetTuningTable(&count, &probe), 302);
    ASSERT_EQ(count, 3801);
    std::vector<::VcoBandTableEntry> c(static_cast<std::size_t>(count) + 1);
    ASSERT_EQ(CAL_TGVCO_GetTuningTable(&count, c.data()), 0);
    ASSERT_EQ(count, 3801);
    EXPECT_EQ(c[3000].core, table[3000].core);
    EXPECT_EQ(c[3000].band, table[3000].band);
    EXPECT_EQ(c[3000].biasCode, table[3000].biasCode);

    // Through the instrument's flash and back.
    ASSERT_EQ(cal->CAL_TGVCO_SaveTuningTable(), 0);
    std::vector<double> one{5e9};
    // One point in place of 3801, as in the LO1 test, so that the size shows whether the recall
    // worked.
    ASSERT_EQ(cal->Constants().TgVco().InitCalibData(1, one.data()), 0);
    ASSERT_EQ(cal->CAL_TGVCO_RecallTuningTable(), 0);
    const std::vector<VcoBandTableEntry> back = TgTable();
    ASSERT_EQ(back.size(), table.size());
    EXPECT_EQ(back[2345].band, table[2345].band);
}

TEST_F(LargerFactory, ATgGridPointThatNeverLocksEndsTheDerivation) {
    Connect(Unit(false, 1, false, true));
    std::vector<double> one{5e9};
    // A table of one point is put in first. A derivation that stored a partial result would change
    // that count, which is checked after the failure.
    ASSERT_EQ(cal->Constants().TgVco().InitCalibData(1, one.data()), 0);
    const std::size_t wordsBefore = unit->SpiWords(kSelectTgLo).size();
    // Below the 4.2 GHz grid point by its lower neighbour's offset: the point itself locks, the
    // neighbour never does.
    unit->With([](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(4, 4.2e9 - 495000.0, 1e3); });
    EXPECT_EQ(cal->CAL_TGVCO_DeriveTuningTable(), 3009);
    EXPECT_EQ(cal->Constants().TgVco().GetNumFrequencies(), 1) << "the constant is left as it was";
    EXPECT_GT(unit->SpiWords(kSelectTgLo).size(), wordsBefore);
    EXPECT_FALSE(TgOn()) << "switched off also after the failure";
}

// Covers the forced output codes, the saved level table, the front end's level and the LO1
// reference table in turn. The steps build on each other: the lock failure set for 5 GHz is still
// in force when the front end's level is set.
TEST_F(LargerFactory, Lo1OutputLevel) {
    Connect(Unit(true));
    // The forced codes hold until the table is saved.
    int power = -1, aux = -1;
    ASSERT_EQ(cal->CalLO1Level_SetOutputPower(6e9, 2, 1), 0);
    // Forced at 6 GHz but read at 9 GHz: the forced codes apply whatever the frequency.
    ASSERT_EQ(cal->CalLO1Level_GetOutputLevel(9e9, power, aux), 0);
    EXPECT_EQ(power, 2);
    EXPECT_EQ(aux, 1);
    std::vector<double> freqs{4e9, 8e9};
    std::vector<int> powers{0, 3}, auxes{1, 0};
    ASSERT_EQ(cal->CalLO1Level_SaveCalData(2, freqs.data(), powers.data(), auxes.data()), 0);
    // At 8 GHz the saved table's second entry, 3 and 0, now answers in place of the forced 2 and
    // 1.
    ASSERT_EQ(cal->CalLO1Level_GetOutputLevel(8e9, power, aux), 0);
    EXPECT_EQ(power, 3);
    EXPECT_EQ(aux, 0);

    // LO1 that never locks at the frequency: six attempts, then 9001.
    unit->With([](oxv_emu::DeviceModel& m) { m.SetLoUnlockedAt(1, 5e9, 1e3); });
    EXPECT_EQ(cal->CalLO1Level_SetOutputPower(5e9, 1, 1), 9001);

    // The front end's level never retunes.
    const std::size_t words = unit->SpiWords(kSelectLo1).size();
    // LO1 still cannot lock at 5 GHz, so the success returned here and the unchanged word count
    // both show that nothing was tuned.
    EXPECT_EQ(cal->CalLO1MFCLevel_SetOutputPower(5e9, 1, 1), 0);
    EXPECT_EQ(unit->SpiWords(kSelectLo1).size(), words);
    ASSERT_EQ(cal->CalLO1MFCLevel_GetOutputLevel(12e9, power, aux), 0);
    EXPECT_EQ(power, 1);

    // The LO1 reference table: CSV in, through flash, CSV out.
    const fs::path in = dir.path() / "ref.csv";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the import reads it. The count of 2 below shows that the line starting with # is not taken
    // as an entry.
    std::ofstream(in) << "# core MHz, reference MHz, range MHz, offset Hz\n4000.5,100,2,-1500\n5123,101.5,1,0\n";
    ASSERT_EQ(cal->CalLO1RefFreq_Import(in.string()), 0);
    cal->Constants().Lo1VcoFreqOverride().Clear();
    // No save step is called in between: the entries return from flash after the clearing because
    // the import has already stored them there.
    ASSERT_EQ(cal->Constants().Lo1VcoFreqOverride().FlashRead(), 0);
    int n = 0;
    ASSERT_EQ(cal->CalLO1RefFreq_GetNumFreqPoints(n), 0);
    ASSERT_EQ(n, 2);
    double core = 0, reference = 0, range = 0;
    int offset = 0;
    ASSERT_EQ(cal->CalLO1RefFreq_GetTableEntry(0, core, reference, range, offset), 0);
    EXPECT_EQ(core, 4000.5);
    EXPECT_EQ(reference, 100.0);
    EXPECT_EQ(offset, -1500);
    const fs::path out = dir.path() / "out.csv";
    ASSERT_EQ(cal->CalLO1RefFreq_Export(out.string()), 0);
    // Importing the exported file again shows that the export writes what the import can read.
    ASSERT_EQ(cal->CalLO1RefFreq_Import(out.string()), 0);
    ASSERT_EQ(cal->CalLO1RefFreq_GetTableEntry(1, core, reference, range, offset), 0);
    EXPECT_EQ(core, 5123.0);
    EXPECT_EQ(reference, 101.5);
}

// ---- MFC CW write-out ----

std::vector<std::string> ZipEntries(const fs::path& path) {
    // Lists the entry names in archive order, which lets the caller check the first and the last
    // one. An archive that cannot be opened gives an empty list, and the caller's size check then
    // fails.
    int error = 0;
    zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &error);
    std::vector<std::string> names;
    if (z == nullptr) return names;
    // The name returned by libzip belongs to the archive, so it is copied into a string before
    // zip_discard frees it. Nothing was changed, so discarding loses nothing.
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) names.emplace_back(zip_get_name(z, zip_uint64_t(i), 0));
    zip_discard(z);
    return names;
}

// Adds the input files of the write-out and a marker file in the front end's flash. The marker
// tells the tests whether the file system was formatted: it is gone afterwards if it was, and
// still there if not.
class MfcWriteOut : public LargerFactory {
protected:
    // config.txt and every table of bands first..last.
    fs::path Tables(int first, int last, const std::string& configLine = "  mfc serial number=mf0042x  ") {
        const fs::path d = dir.path() / "mfc";
        fs::create_directories(d);
        // The default line has blanks at both ends and is all in lower case, yet the archive is
        // expected to be named MF0042X.zip. Opening the files truncates them, so a second call
        // puts back config.txt and the tables of its range, but it does not delete others.
        std::ofstream(d / "config.txt") << "# front end\nmodel=whatever\n" << configLine << "\n";
        for (char c = 'A'; c <= 'E'; ++c) {
            for (int n = first; n <= last; ++n) {
                std::ofstream(d / (std::string("Config_") + c + "_Band_" + std::to_string(n) + ".csv")) << c << n << ",1.5\n";
            }
        }
        return d;
    }
    // The write-out refuses a directory without a final separator, so one is added here.
    std::string Dir(const fs::path& d) { return d.string() + "/"; }
    // Returns false also when the query itself fails, but the test is then marked as failed by the
    // EXPECT.
    bool MfcHas(const char* name) {
        bool exists = false;
        EXPECT_EQ(device->ExistFlashFile(OXV_API::MFCFlash, name, &exists), 0);
        return exists;
    }
    void Keep() {
        ASSERT_EQ(device->MountFlash(OXV_API::MFCFlash, true), 0);
        const unsigned char bytes[] = {1, 2, 3};
        ASSERT_EQ(device->AddFlashFileFromMemory(OXV_API::MFCFlash, bytes, 3, "keep.bin", true), 0);
    }
};

TEST_F(MfcWriteOut, ArchiveHoldsTheBandsOfTheFrontEnd) {
    struct Case {
        std::uint8_t revision;
        bool module18;
        int first, last;
        // config.txt plus five tables, A to E, per band: bands 5 to 10 give 1 + 5 * 6 = 31
        // entries, bands 1 to 5 give 26 and bands 1 to 8 give 41.
        std::size_t entries;
    };
    // (The 18 GHz module's boards have revisions 10 and 11.)
    for (const Case c : {Case{0, false, 5, 10, 31}, Case{1, true, 1, 5, 26}, Case{2, false, 1, 8, 41}}) {
        SCOPED_TRACE(int(c.revision));
        Connect(Unit(true, c.revision, c.module18));
        Keep();
        const fs::path d = Tables(c.first, c.last);
        ASSERT_EQ(cal->CalGP_MFC_CSOWriteCalData(Dir(d).c_str()), 0);
        const std::vector<std::string> names = ZipEntries(d / "MF0042X.zip");
        ASSERT_EQ(names.size(), c.entries) << "named after the upper-cased serial";
        EXPECT_EQ(names.front(), "config.txt");
        EXPECT_EQ(names[1], "Config_A_Band_" + std::to_string(c.first) + ".csv");
        EXPECT_EQ(names.back(), "Config_E_Band_" + std::to_string(c.last) + ".csv");
        EXPECT_TRUE(MfcHas("zr_mfc-cw-adjust.zip"));
        EXPECT_FALSE(MfcHas("keep.bin")) << "the front end's file system was formatted first";
        std::string serial;
        ASSERT_EQ(device->GetMFCSerialNumber(serial), 0);
        // Revision 0 takes the write-out like the others, but reading the serial number back gives
        // a fixed text.
        EXPECT_EQ(serial, c.revision == 0 ? "not supported" : "MF0042X");
        // Each case needs a fresh start: the device is destroyed before its unit is unplugged, so
        // that only the next unit is on the bus. The directory is removed because tables of bands
        // 6 to 10 would otherwise still lie beside those of the next case.
        DEVICE_Disconnect();
        OXV_API::link::DestroyDevice();
        usb.Unplug(unit);
        fs::remove_all(d);
    }
}

TEST_F(MfcWriteOut, ARevisionZeroFrontEndKeepsItsFlashImageInThePerUserCache) {
    // Revision 0 has no flash of its own: the library keeps its contents in an image file, which
    // must not land wherever the host program happens to run.
    const fs::path work = dir.path() / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    // The working directory is changed before connecting and put back after the device is
    // destroyed, so a file written to a relative path at any point in between would turn up in
    // `work`.
    fs::current_path(work);
    Connect(Unit(true, 0));
    Keep();
    DEVICE_Disconnect();
    OXV_API::link::DestroyDevice();
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(work)) << "nothing in the working directory";
    EXPECT_FALSE(fs::exists(dir.path() / "eng" / "OXV200_MFCFlash.bin"));
    const fs::path image = dir.path() / "cache" / "FlashImages" / "OXV200_MFCFlash.bin";
    ASSERT_TRUE(fs::exists(image));
    // 2u << 20 is 2,097,152 bytes, that is 2 MiB.
    EXPECT_EQ(fs::file_size(image), 2u << 20);

    // The next connection finds the front end's files again.
    usb.Unplug(unit);
    Connect(Unit(true, 0));
    // Keep is not called for this second unit, so keep.bin can only come from the image that the
    // first connection left in the cache.
    ASSERT_EQ(device->MountFlash(OXV_API::MFCFlash, false), 0);
    EXPECT_TRUE(MfcHas("keep.bin"));
}

// Goes through the ways the write-out can fail, from a bad path to an archive that is too large.
// The marker file must survive them, as formatting may start only once the archive is ready and
// known to fit.
TEST_F(MfcWriteOut, NothingIsFormattedUnlessTheArchiveIsComplete) {
    Connect(Unit(true, 1, false));
    Keep();
    const fs::path d = Tables(1, 8);
    std::ofstream(d / "log.txt") << "old log\n";

    // No final separator: refused before anything is touched.
    EXPECT_EQ(cal->CalGP_MFC_CSOWriteCalData(d.string().c_str()), 302);
    // The log is removed at the start of a real run, so its survival shows that the refusal came
    // earlier.
    EXPECT_TRUE(fs::exists(d / "log.txt"));
    EXPECT_EQ(cal->CalGP_MFC_CSOWriteCalData("a/"), 302);
    EXPECT_EQ(cal->CalGP_MFC_CSOWriteCalData(nullptr), 302);

    // A serial that would leave the directory, or none at all.
    for (const char* line : {"MFC serial number=../x", "MFC serial number=", "serial=123"}) {
        // Only config.txt differs from a good set of files here, so the 302 can come only from the
        // serial number line.
        Tables(1, 8, line);
        EXPECT_EQ(cal->CalGP_MFC_CSOWriteCalData(Dir(d).c_str()), 302) << line;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "x.zip"));

    // A missing table: every other one is still tried, then 4201.
    Tables(1, 8);
    fs::remove(d / "Config_C_Band_3.csv");
    EXPECT_EQ(cal->CalGP_MFC_CSOWriteCalData(Dir(d).c_str()), 4201);
    EXPECT_FALSE(fs::exists(d / "log.txt")) << "the old log goes at the start";
    // The tables are collected before the flash is touched, so a failure at this stage costs the
    // front end nothing.
    EXPECT_TRUE(MfcHas("keep.bin"));

    // An archive the front end's file system cannot hold.
    Tables(1, 8);
    {
        // Random bytes hardly compress, so the archive stays at about the 2 MiB written here:
        // 524,288 words of 4 bytes. The fixed seed makes the file the same in each run.
        std::mt19937 random(54);
        // The enclosing block closes the stream, so that the last bytes are on disk before the
        // archive is made. Binary mode keeps the bytes from being translated as line ends.
        std::ofstream big(d / "Config_E_Band_8.csv", std::ios::binary);
        for (int i = 0; i < (2 << 20) / 4; ++i) {
            const std::uint32_t word = random();
            big.write(reinterpret_cast<const char*>(&word), 4);
        }
    }
    EXPECT_EQ(cal->CalGP_MFC_CSOWriteCalData(Dir(d).c_str()), 3409);
    // The size is therefore checked before the formatting, not found out while writing.
    EXPECT_TRUE(MfcHas("keep.bin"));
}

}  // namespace
