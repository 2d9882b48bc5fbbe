// The compact series' calibration-constant files, read through each constant's FileRead on a
// compact hardware model over an emulated compact instrument. Whatever a file holds, a reader
// answers a status; only a file it accepts leaves the constant valid, an accepted constant is
// written back and read again, and the lookups answer without reading outside their tables.

#include <cmath>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "device/DataManager.h"
#include "rf/RFControl.h"
#include "usb/USBController.h"
#include "dspl/infra/Matrix.h"
#include "emulator/Fixture.h"
#include "oxv100/HW100.h"
#include "oxv100/calibration/CalibrationConstants100.h"
#include "shared/ConfigFile.h"

using namespace OXV100_API;
using OXV_API::ConfigType;

namespace {

// The selector byte is reduced modulo this, so it must agree with the cases in Make. A larger
// value would only produce the default type again.
constexpr int kConstants = 8;

// One emulated compact instrument with the hardware model over it, made once per process.
struct Rig {
    // The scratch directory comes first, so the cache root is already redirected when the
    // controller connects. The data manager is created before the hardware model that takes a
    // reference to it, and both Initialize calls wait until all the objects exist.
    Rig() {
        oxv_fuzz::ScratchDir();
        unit = usb.Plug(oxv_emu::Compact());
        FUZZ_CHECK(controller.Connect(0) == 0);
        rf = std::make_unique<OXV_API::RFControl>(nullptr, controller);
        rf->SetProduct(OXV_API::ProductOXV100);
        OXV_API::cDataManager::create();
        hw = std::make_unique<cHW100>(*OXV_API::cDataManager::use(), *rf);
        config = std::make_unique<OXV_API::ConfigFile>(*hw, *rf);
        rf->Initialize();
        hw->Initialize();
    }

    // Declaration order matters: members are destroyed in reverse, so config, hw and rf go before
    // the controller they were built on, and the emulated bus goes last.
    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    OXV_API::cUSBController controller;
    std::unique_ptr<OXV_API::RFControl> rf;
    std::unique_ptr<cHW100> hw;
    std::unique_ptr<OXV_API::ConfigFile> config;
};

// Built at the first call and kept until exit, so inputs share one connected instrument. The
// removal of the scratch directory is registered before the constructor finishes, so at exit the
// rig is destroyed first and its directories still exist at that time.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

// The number is also the first byte of each seed and corpus file, so renumbering the cases makes
// existing files reach a different reader. The object comes back without its defaults; callers run
// Initialize on it before anything else.
std::unique_ptr<CalibConstantBase> Make(int which) {
    Rig& r = TheRig();
    switch (which) {
        case 0: return std::make_unique<RefOscCalibConstant>(*r.hw, r.controller);
        case 1: return std::make_unique<LFPathGainCalibConstant>(*r.hw, r.controller);
        case 2: return std::make_unique<RFPathIFVGACalibConstant>(*r.hw, r.controller);
        case 3: return std::make_unique<RFPathRFAttenCalibConstant>(*r.hw, r.controller);
        case 4: return std::make_unique<RFPathGainCalibConstant>(*r.hw, r.controller);
        case 5: return std::make_unique<IFChanRespCalibConstant>(*r.hw, r.controller);
        case 6: return std::make_unique<RFPathGainNormCalibConstant>(*r.hw, r.controller);
        default: return std::make_unique<IFChanRespNormCalibConstant>(*r.hw, r.controller);
    }
}

// Puts the constant's defaults in place, as the calibration object does before reading.
void Initialize(CalibConstantBase& c) {
    // Initialize is called on the concrete type, hence the chain of casts. A type added to Make
    // but not here would go on without its defaults, and nothing would report it.
    if (auto* k = dynamic_cast<RefOscCalibConstant*>(&c)) k->Initialize();
    else if (auto* k = dynamic_cast<LFPathGainCalibConstant*>(&c)) k->Initialize();
    else if (auto* k = dynamic_cast<RFPathIFVGACalibConstant*>(&c)) k->Initialize();
    else if (auto* k = dynamic_cast<RFPathRFAttenCalibConstant*>(&c)) k->Initialize();
    else if (auto* k = dynamic_cast<RFPathGainCalibConstant*>(&c)) k->Initialize();
    else if (auto* k = dynamic_cast<IFChanRespCalibConstant*>(&c)) k->Initialize();
    else if (auto* k = dynamic_cast<RFPathGainNormCalibConstant*>(&c)) k->Initialize();
    else if (auto* k = dynamic_cast<IFChanRespNormCalibConstant*>(&c)) k->Initialize();
}

// Takes ownership of an array that a getter returned and releases it with delete[] on return. A
// null array is accepted only with a count of zero; a negative count aborts.
template <typename T>
void Last(T* array, std::int32_t count) {
    std::unique_ptr<T[]> owned(array);
    FUZZ_CHECK(count >= 0 && (count == 0 || array != nullptr));
    if (count > 0) (void)owned[std::size_t(count - 1)];  // the sanitizers check it was allocated that long
}

// Every lookup of the constant, inside and outside its tables.
void Exercise(CalibConstantBase& c) {
    // NaN compares false with everything, so a range test such as f < low || f > high lets it
    // through to the table search. The gains returned below are discarded, as no value can be
    // expected from an arbitrary file.
    const double freqs[] = {-1.0, 0.0, 9e3, 1e6, 1e9, 6.2e9, 1e12, std::nan("")};
    if (auto* vga = dynamic_cast<RFPathIFVGACalibConstant*>(&c)) {
        // In the seeds' formula i - 11 runs from -11 to 20 over the 32 gains, so these settings
        // include both ends, a fraction between two entries and values beyond either end.
        for (double s : {-20.0, -11.0, 0.0, 5.5, 20.0, 100.0}) (void)vga->Gain_dB(s);
        std::int32_t n = 0;
        float* g = nullptr;
        if (vga->GetCalibData(&n, &g) == 0) Last(g, n);
    } else if (auto* atten = dynamic_cast<RFPathRFAttenCalibConstant*>(&c)) {
        for (double f : freqs) {
            for (double a : {-1.0, 0.0, 4.0, 31.5, 100.0}) (void)atten->Gain_dB(a, f);
        }
        // The seeds fill rows 0 to 8, so -1 and 9 ask for one row before and one after them.
        for (std::int32_t row = -1; row <= 9; ++row) {
            std::int32_t n = 0;
            float* g = nullptr;
            double* f = nullptr;
            // The arrays are taken over only on status 0, and each one needs its own Last call to
            // be freed.
            if (atten->GetCalibData(row, &n, &g, &f) == 0) {
                Last(f, n);
                Last(g, n);
            }
        }
    } else if (auto* lf = dynamic_cast<LFPathGainCalibConstant*>(&c)) {
        // The seeds' 46 gains correspond to -11 to 34 in the same way, so 100 lies far beyond the
        // end.
        for (double s : {-11.0, 0.0, 10.5, 34.0, 100.0}) {
            (void)lf->VgaGain_dB(s);
            for (double f : freqs) (void)lf->PathGain_dB(s, f);
        }
        std::int32_t n = 0;
        std::int32_t* ids = nullptr;
        // The ids the constant reports are the keys for the second getter, so the per-frequency
        // tables are reached with ids taken from the file under test.
        if (lf->GetCalibDataByFreqVgaIdList(&n, &ids) == 0 && n > 0) {
            std::unique_ptr<std::int32_t[]> owned(ids);
            for (std::int32_t i = 0; i < n; ++i) {
                std::int32_t m = 0;
                float* g = nullptr;
                double* f = nullptr;
                if (lf->GetCalibDataByFreq(ids[i], &m, &g, &f) == 0) {
                    Last(g, m);
                    Last(f, m);
                }
            }
        } else {
            // Reached on a failed status or an empty list. Deleting a null pointer does nothing,
            // so both cases can share this line.
            delete[] ids;
        }
    } else if (auto* gain = dynamic_cast<RFPathGainCalibConstant*>(&c)) {
        for (double f : freqs) {
            for (int config = 0; config < 4; ++config) (void)gain->Gain_dB(ConfigType(config), f);
            double start = 0, stop = 0;
            (void)gain->GetBandStartEndFreq(f, start, stop);
        }
        // Runs one past each end of the four configurations the seeds fill, while Gain_dB above is
        // given just those four.
        for (int config = -1; config <= 4; ++config) {
            std::int32_t n = 0;
            float* g = nullptr;
            double* f = nullptr;
            if (gain->GetCalibData(ConfigType(config), &n, &g, &f) == 0) {
                Last(g, n);
                Last(f, n);
            }
        }
    } else if (auto* ir = dynamic_cast<IFChanRespCalibConstant*>(&c)) {
        // Rows() depends on what was read, and the bound is inclusive: with two rows this asks for
        // -1, 0, 1 and 2.
        for (std::int32_t row = -1; row <= ir->Rows(); ++row) {
            double rf = 0, start = 0, step = 0, offset = 0;
            std::int32_t points = 0;
            float* data = nullptr;
            bool high = false;
            if (ir->GetCalibData(row, &rf, &start, &step, &points, &data, &offset, &high) == 0) Last(data, points);
        }
        // This getter picks its row by the high flag instead of an index, so both values are
        // tried; side receives the flag it reports back.
        for (bool high : {false, true}) {
            double rf = 0, start = 0, step = 0, offset = 0;
            std::int32_t points = 0;
            float* data = nullptr;
            bool side = false;
            if (ir->GetCalibDataByIF1Freq(high, &rf, &start, &step, &points, &data, &offset, &side) == 0) {
                Last(data, points);
            }
        }
    } else if (auto* norm = dynamic_cast<RFPathGainNormCalibConstant*>(&c)) {
        // The seeds' matrix has rows 0 to 2, so -1, 3 and 4 lie outside it.
        for (std::int32_t row = -1; row <= 4; ++row) {
            std::int32_t n = 0;
            double* f = nullptr;
            float* d = nullptr;
            if (norm->GetCalibData(row, &n, &f, &d) == 0) {
                Last(f, n);
                Last(d, n);
            }
        }
        // Comes after the getters, so they have seen the constant as the file left it before a
        // temperature is applied.
        for (double t : {-40.0, 25.0, 31.0, 90.0, std::nan("")}) norm->SetAlignedTemperature(t);
    } else if (auto* irn = dynamic_cast<IFChanRespNormCalibConstant*>(&c)) {
        // The inclusive bound asks for one row past the last.
        for (std::int32_t row = -1; row <= IFChanRespNormCalibConstant::kRows; ++row) {
            std::int32_t n = 0;
            double* f = nullptr;
            float* d = nullptr;
            if (irn->GetCalibData(row, &n, &f, &d) == 0) {
                Last(f, n);
                Last(d, n);
            }
        }
    } else if (auto* osc = dynamic_cast<RefOscCalibConstant*>(&c)) {
        std::uint32_t dac = 0;
        (void)osc->GetDacSetting(&dac);
    }
}

// Callers reuse fixed names, so each input replaces the previous file. WriteFile truncates, so no
// tail of a longer earlier input is left behind.
std::string FilePath(const char* name) { return (oxv_fuzz::ScratchDir() / name).string(); }

}  // namespace

// Input: a selector byte (the constant), then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxv_fuzz::Input in(data, size);
    // A first byte of 13 gives 13 % 8 = 5, the IFChanRespCalibConstant. Empty input reads as 0 and
    // hands an empty file to the first constant.
    const int which = in.U8() % kConstants;
    std::string path = FilePath("in.bin");
    FUZZ_CHECK(oxv_fuzz::WriteFile(path, in.Rest()));
    auto c = Make(which);
    Initialize(*c);
    const ReturnStatus status = c->FileRead(path.data());
    // The complete set of answers a reader may give. One that returns a further status needs it
    // added here, or the target aborts.
    FUZZ_CHECK(status == 0 || status == 3307 || status == 3309 || status == 302);
    // Checked in both directions: an accepted file must leave the constant valid, and a rejected
    // one must leave it invalid even though Initialize has put defaults in place.
    FUZZ_CHECK(c->Valid() == (status == 0));
    if (status == 0) {
        // What a reader accepts, its writer writes, and a fresh constant reads again.
        std::string again = FilePath("again.bin");
        const ReturnStatus written = c->FileWrite(again.data());
        // A refused write is tolerated; only a file that was written successfully has to be
        // readable. The second constant shares the rig but none of the first one's tables, so the
        // file alone must satisfy the reader.
        if (written == 0) {
            auto d = Make(which);
            Initialize(*d);
            FUZZ_CHECK(d->FileRead(again.data()) == 0);
        }
    }
    // Also runs after a rejected file, because the lookups must cope with whatever a failed read
    // leaves in the object.
    Exercise(*c);
    return 0;
}

// Each round makes a constant, initializes it, fills it, writes it and puts its number in front of
// the file bytes. The setters' statuses are mostly checked, so a seed that no longer fits its
// constant stops the run at once.
std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    // Each constant filled through its own setters and written by its own writer.
    std::vector<std::vector<uint8_t>> seeds;
    for (int which = 0; which < kConstants; ++which) {
        auto c = Make(which);
        Initialize(*c);
        if (auto* osc = dynamic_cast<RefOscCalibConstant*>(c.get())) {
            (void)osc->SetDacSetting(512);
        } else if (auto* lf = dynamic_cast<LFPathGainCalibConstant*>(c.get())) {
            std::int32_t ids[] = {15, 35};
            double f[] = {1e6, 5e6, 10e6, 20e6};
            // Fixes the sizes first: 46 gains, two ids and four frequencies. The counts passed to
            // the setters below match them.
            FUZZ_CHECK(lf->InitData(46, 2, ids, 4, f) == 0);
            std::vector<float> g(46);
            // Gains rise by 0.98 per step through 2.0 at i = 11, from -8.78 at i = 0 to 35.32 at i
            // = 45.
            for (int i = 0; i < 46; ++i) g[std::size_t(i)] = 2.0f + 0.98f * float(i - 11);
            FUZZ_CHECK(lf->SetCalibData(46, g.data()) == 0);
            float low[] = {-9.0f, -9.5f, -10.0f, -11.0f};
            FUZZ_CHECK(lf->SetCalibDataByFreq(15, 4, low) == 0);
            FUZZ_CHECK(lf->SetCalibDataByFreq(35, 4, low) == 0);
        } else if (auto* vga = dynamic_cast<RFPathIFVGACalibConstant*>(c.get())) {
            std::vector<float> g(32);
            // From -8.22 at i = 0 through 3.0 at i = 11 to 23.4 at i = 31.
            for (int i = 0; i < 32; ++i) g[std::size_t(i)] = 3.0f + 1.02f * float(i - 11);
            FUZZ_CHECK(vga->SetCalibData(32, g.data()) == 0);
        } else if (auto* atten = dynamic_cast<RFPathRFAttenCalibConstant*>(c.get())) {
            double f[] = {1e9, 3e9, 5e9};
            FUZZ_CHECK(atten->InitCalibData(3, f) == 0);
            for (int r = 0; r < 9; ++r) {
                // One value for each of the three frequencies, falling by 1 per row: row 8 holds
                // -13, -14 and -15.5.
                float row[3] = {-5.0f - float(r), -6.0f - float(r), -7.5f - float(r)};
                FUZZ_CHECK(atten->SetCalibData(r, 3, row) == 0);
            }
        } else if (auto* gain = dynamic_cast<RFPathGainCalibConstant*>(c.get())) {
            std::vector<double> f;
            // Nine points from 0 to 6.4 GHz, 800 MHz apart.
            for (int i = 0; i <= 8; ++i) f.push_back(800e6 * i);
            FUZZ_CHECK(gain->InitFreqData(std::int32_t(f.size()), f.data()) == 0);
            for (int config = 0; config < 4; ++config) {
                // Flat over frequency but different per configuration, -10 to -7, so the four
                // tables can be told apart.
                std::vector<float> g(f.size(), -10.0f + float(config));
                FUZZ_CHECK(gain->SetCalibData(ConfigType(config), std::int32_t(g.size()), g.data()) == 0);
            }
        } else if (auto* ir = dynamic_cast<IFChanRespCalibConstant*>(c.get())) {
            // Two rows of five points; each SetCalibData below passes the same five.
            FUZZ_CHECK(ir->InitCalibData(2, 5) == 0);
            float row[] = {-1.0f, -0.5f, 0.0f, 0.25f, 0.5f};
            FUZZ_CHECK(ir->SetCalibData(0, 2.16e9, 8e6, 10e6, 5, row) == 0);
            FUZZ_CHECK(ir->SetCalibData(1, 1.28e9, 8e6, 10e6, 5, row) == 0);
        } else if (auto* norm = dynamic_cast<RFPathGainNormCalibConstant*>(c.get())) {
            // The column count comes from the constant's own settings, so the matrix keeps fitting
            // if they change.
            const std::int32_t n = norm->GetCalibSettings().numFreqs;
            DSPL::MatReal32 m(3, n);
            for (int r = 0; r < 3; ++r) {
                // For example, row 2 at k = 10 holds -20 + 2 + 1 = -17.
                for (int k = 0; k < n; ++k) m[r][k] = -20.0f + float(r) + 0.1f * float(k);
            }
            FUZZ_CHECK(norm->SetCalibData(m) == 0);
            FUZZ_CHECK(norm->SetNormData(m) == 0);
        } else if (auto* irn = dynamic_cast<IFChanRespNormCalibConstant*>(c.get())) {
            // The size is set before the rows are filled: row 0 then holds 0 to 4 and row 1 holds
            // 10 to 14, with a different frequency and flag for each.
            irn->SetCalibSize(2, 5);
            for (int r = 0; r < 2; ++r) {
                DSPL::VecReal32 v(5);
                for (int i = 0; i < 5; ++i) v[i] = float(10 * r + i);
                FUZZ_CHECK(irn->SetCalibData(r, v, r == 0 ? 2.16e9 : 1.28e9, -20e6, 10e6, 1.5, r == 1) == 0);
            }
        }
        std::string path = FilePath("seed.bin");
        // Unlike in the fuzz entry, a refused write is a failure here, since there would be no
        // seed to return.
        FUZZ_CHECK(c->FileWrite(path.data()) == 0);
        // Matches the entry point, which takes this byte off the front before it stores the rest
        // as the file.
        std::vector<uint8_t> seed{static_cast<uint8_t>(which)};
        const auto file = oxv_fuzz::ReadFile(path);
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.push_back(seed);
    }
    return seeds;
}
