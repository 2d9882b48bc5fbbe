// The larger series' calibration-constant files (frame, header and every body reader) and the
// MFC CW gain tables. Whatever a file holds, a reader answers a status; only a file it accepts
// leaves the constant valid, and an accepted file is written back and read again unchanged in
// meaning (the lookups then answer finite or nominal values without reading outside).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "FuzzSupport.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "oxv200/calibration/IFChanRespCalibConstant.h"
#include "oxv200/calibration/LFPathGainCalibConstant.h"
#include "oxv200/calibration/Lo1OutputPowerCalibConstants.h"
#include "oxv200/calibration/Lo1VcoFreqOverrideCalibConstant.h"
#include "oxv200/calibration/MFCAmplCalibConstant.h"
#include "oxv200/calibration/PRBSNormCalibConstants.h"
#include "oxv200/calibration/RFChanRespCalibConstant.h"
#include "oxv200/calibration/RFPathGainCalibConstant.h"
#include "oxv200/calibration/RFPathGainNormCalibConstant.h"
#include "oxv200/calibration/RFPathIFCalibConstants.h"
#include "oxv200/calibration/RFPathRFAttenCalibConstants.h"
#include "oxv200/calibration/RefOscCalibConstant.h"
#include "oxv200/calibration/TGFlatnessCalibConstant.h"
#include "oxv200/calibration/VNAOnePortCalibConstant.h"
#include "oxv200/calibration/VcoCalibConstants.h"
#include "support/Calib200Doubles.h"

using namespace OXV200_API;
using OXV_API::ConfigType;
using OXV_API::LFSPCALID;

namespace {

// The entry point reduces its selector modulo kConstants + 1, so 0 to 19 go to Make and 20 goes to
// the CW table. Raising this number also moves the CW table's selector, and inputs stored under
// the old numbering then reach other constants.
constexpr int kConstants = 20;  // selector 20 is the CW table

// The two doubles each constant is built on. The constants get references to this one rig, so a
// setting changed here is shared by all that are alive.
struct Rig {
    cal200test::DeviceSlots device;
    cal200test::HWDouble hw;
};

// Built on first use and kept for the whole run, so hw.rf.mfc still holds the previous input's
// value until it is set again. Both callers of Make that start a new constant set it first.
Rig& TheRig() {
    static Rig rig;
    return rig;
}

// Maps a selector to a new constant owned by the caller. There is no case 14: it falls to the
// default, as would a number above 19, so a constant added without its own case would silently be
// tested as IFChanRespCalibConstant.
std::unique_ptr<CalibConstantBase> Make(int which) {
    Rig& r = TheRig();
    switch (which) {
        case 0: return std::make_unique<RefOscCalibConstant>(r.device, r.hw);
        case 1: return std::make_unique<LFPathGainCalibConstant>(r.device, r.hw);
        case 2: return std::make_unique<RFPathGainNormCalibConstant>(r.device, r.hw);
        case 3: return std::make_unique<RFPathRF1dBAttenCalibConstant>(r.device, r.hw);
        case 4: return std::make_unique<RFPathRF10dBAttenCalibConstant>(r.device, r.hw);
        case 5: return std::make_unique<RFPathRF20dBAttenCalibConstant>(r.device, r.hw);
        case 6: return std::make_unique<RFPathIFAttenCalibConstant>(r.device, r.hw);
        case 7: return std::make_unique<RFPathIFVGACalibConstant>(r.device, r.hw);
        case 8: return std::make_unique<RFPathGainCalibConstant>(r.device, r.hw);
        case 9: return std::make_unique<Lo1VcoCalibConstant>(r.device, r.hw);
        case 10: return std::make_unique<TgVcoCalibConstant>(r.device, r.hw);
        case 11: return std::make_unique<Lo1VcoFreqOverrideCalibConstant>(r.device, r.hw);
        case 12: return std::make_unique<TGFlatnessCalibConstant>(r.device, r.hw);
        case 13: return std::make_unique<RFChanRespCalibConstant>(r.device, r.hw);
        case 15: return std::make_unique<PRBSNormCalibConstant>(r.device, r.hw);
        case 16: return std::make_unique<HighPhaseCalibConstant>(r.device, r.hw);
        case 17: return std::make_unique<Lo1OutputPowerCalibConstant>(r.device, r.hw);
        case 18: return std::make_unique<Lo1MFCOutputPowerCalibConstant>(r.device, r.hw);
        case 19: return std::make_unique<VNAOnePortCalibConstant>(r.device, r.hw);
        default: return std::make_unique<IFChanRespCalibConstant>(r.device, r.hw);
    }
}

// Every lookup of the constant, at frequencies and settings inside and outside its tables.
void Exercise(CalibConstantBase& c) {
    // Values below, inside and above plausible tables, and a NaN. Every ordered comparison with
    // NaN is false, so a lookup that only tests for "below the first" or "above the last" would
    // let it through to the index arithmetic.
    const double freqs[] = {-1.0, 0.0, 1e6, 1e9, 7.6e9, 1e12, std::nan("")};
    for (double f : freqs) {
        // For most branches p is passed on as the path flag; for RFPathGainCalibConstant it picks
        // configuration 0 or 1. A constant that matches none of these casts passes through both
        // loops untouched and is handled further down.
        for (bool p : {false, true}) {
            if (auto* lf = dynamic_cast<LFPathGainCalibConstant*>(&c)) {
                // Whole steps, a half step and values far outside. -1e30f fits no 32-bit integer,
                // and converting such a value is undefined in C++, so a lookup has to limit the
                // attenuation before it turns it into an index.
                for (float a : {0.0f, 5.0f, 7.5f, 31.0f, 40.0f, -1e30f}) (void)lf->RFAttn1_dB(p, a, f);
                (void)lf->RFAttn10_dB(p, true, f);
                (void)lf->RFAttn20_dB(p, true, f);
            } else if (auto* a1 = dynamic_cast<RFPathRF1dBAttenCalibConstant*>(&c)) {
                for (double a : {0.0, 5.0, 7.5, 31.0, 40.0, 1e300}) (void)a1->Gain_dB(p, a, f);
            } else if (auto* a10 = dynamic_cast<RFPathRF10dBAttenCalibConstant*>(&c)) {
                (void)a10->Gain_dB(p, true, f);
                // This runs after each of the 14 lookups (7 frequencies by 2 values of p), so
                // whatever it changes in the constant adds up and is seen by the lookups that
                // follow.
                a10->AdjustForCalibrationTemperatureDifference(30.0, 0.09f);
            } else if (auto* a20 = dynamic_cast<RFPathRF20dBAttenCalibConstant*>(&c)) {
                (void)a20->Gain_dB(p, true, f);
            } else if (auto* g = dynamic_cast<RFPathGainCalibConstant*>(&c)) {
                (void)g->Gain_dB(ConfigType(p ? 1 : 0), f);
            }
        }
    }
    // Shared by the two record-based constants. Rows -1 to 1 are tried whatever the file holds, so
    // an index before the first record and, with one record, an index after the last are both
    // asked for and must be refused by status.
    auto records = [](auto& k) {
        for (std::int32_t row = -1; row <= 1; ++row) {
            std::int32_t points = 0;
            double* f = nullptr;
            float* m = nullptr;
            float* p = nullptr;
            if (k.GetCalibData(row, &points, &f, &m, &p) == 0) {
                // On status 0 the arrays belong to the caller and are released with delete[], so
                // GetCalibData has to allocate them with new[]. On any other status nothing is
                // freed here, so a failing call must not leave arrays behind.
                std::unique_ptr<double[]> of(f);
                std::unique_ptr<float[]> om(m), op(p);
                // An accepted record has at least one point. With points at 0, points - 1 would be
                // -1 and would turn into a huge std::size_t.
                FUZZ_CHECK(points >= 1);
                (void)of[std::size_t(points - 1)];
                (void)op[std::size_t(points - 1)];
            }
        }
    };
    // Serves both LO1 output power constants, which offer the same calls without this code needing
    // a common base for them.
    auto lo1 = [&](auto& k) {
        std::int32_t power = 0, aux = 0;
        for (double f : freqs) (void)k.GetOutputLevel(f, power, aux);
        std::int32_t n = 0;
        double* fo = nullptr;
        std::int32_t* po = nullptr;
        std::int32_t* ao = nullptr;
        if (k.GetCalibData(&n, &fo, &po, &ao) == 0) {
            std::unique_ptr<double[]> of(fo);
            std::unique_ptr<std::int32_t[]> op(po), oa(ao);
            // The auxiliary array is optional: it must be present exactly when the constant says
            // it has such codes. Where it is null, the unique_ptr that holds it has nothing to
            // release.
            FUZZ_CHECK(n >= 1 && (ao != nullptr) == k.HasAuxiliaryCodes());
        }
    };
    // A second, separate chain of casts begins here, and a third at the TGFlatnessCalibConstant
    // test. Within a chain only the first matching branch runs, so a type that derives from
    // another one listed has to stand before it.
    if (auto* prbs = dynamic_cast<PRBSNormCalibConstant*>(&c)) {
        records(*prbs);
    } else if (auto* hp = dynamic_cast<HighPhaseCalibConstant*>(&c)) {
        records(*hp);
    } else if (auto* lo = dynamic_cast<Lo1OutputPowerCalibConstant*>(&c)) {
        lo1(*lo);
    } else if (auto* lm = dynamic_cast<Lo1MFCOutputPowerCalibConstant*>(&c)) {
        lo1(*lm);
    } else if (auto* vna = dynamic_cast<VNAOnePortCalibConstant*>(&c)) {
        // The seeds fill levels 0 and 1; -1 and 2 are cast to the enum to see that a level outside
        // the table is answered with a status.
        for (int level = -1; level <= 2; ++level) {
            DSPL::VecReal64 f;
            DSPL::MatReal64 re, im, t;
            if (vna->GetCalibData(OXV_API::VNASrcPowerLevel(level), f, re, im, t) == 0) {
                // The matrices carry one column per frequency, so a file with three frequencies
                // has to give three columns.
                FUZZ_CHECK(re.GetCols() == f.GetSize() && f.GetSize() >= 1);
            }
            // The seeds fill standards 0 to 2, so -1 and 3 lie just outside on either side.
            for (int s = -1; s <= 3; ++s) {
                std::int32_t n = 0;
                double *fo = nullptr, *ro = nullptr, *io = nullptr, *to = nullptr;
                using Std = DSPL::iVNAOnePortCalibConstant::VNA1P_STDID;
                if (vna->GetStandardCalData(OXV_API::VNASrcPowerLevel(level), Std(s), &n, &fo, &ro, &io, &to) == 0) {
                    // All four arrays are taken over before the check, under the same rule as for
                    // the records: the caller frees them only after status 0.
                    std::unique_ptr<double[]> of(fo), oro(ro), oio(io), oto(to);
                    FUZZ_CHECK(n >= 1);
                    (void)fo[n - 1], (void)ro[n - 1], (void)io[n - 1], (void)to[n - 1];
                }
            }
        }
    }
    if (auto* tg = dynamic_cast<TGFlatnessCalibConstant*>(&c)) {
        std::int32_t power = 0, atten = 0, dac = 0;
        for (double f : freqs) {
            // Levels on and between round values, then 1e300, which no integer code can hold. The
            // three results are overwritten by each call and are not compared with anything.
            for (double level : {-60.0, -25.0, -7.5, -5.0, 0.0, 10.0, 1e300}) tg->Gain_dB(f, level, power, atten, dac);
        }
    } else if (auto* o = dynamic_cast<Lo1VcoFreqOverrideCalibConstant*>(&c)) {
        double core = 0, ref = 0, range = 0;
        std::int32_t offset = 0;
        // Runs from one before the first entry to one past the last. With an empty table it still
        // asks for -1 and 0.
        for (std::int32_t i = -1; i <= o->GetNumFreqs(); ++i) (void)o->GetTableEntry(i, core, ref, range, offset);
    } else if (auto* v = dynamic_cast<VcoCalibTables*>(&c)) {
        const std::int32_t n = v->GetNumFrequencies();
        // Exercise also runs on a constant whose file was refused, so this demands at least one
        // frequency even then. A reader that fails halfway must not leave the table empty.
        FUZZ_CHECK(n >= 1);
        // GetCalibData is given no capacity, so these buffers have to be sized from the constant's
        // own counts: frequencies times settings for the flat settings array, and frequencies
        // alone for the other.
        std::vector<float> settings(std::size_t(n) * std::size_t(v->GetNumSettings()));
        std::vector<double> frequencies(static_cast<std::size_t>(n));
        std::int32_t count = 0;
        FUZZ_CHECK(v->GetCalibData(&count, settings.data(), frequencies.data()) == 0 && count == n);
        (void)v->GetFreqIndex(1e9);
    } else if (auto* n = dynamic_cast<RFPathGainNormCalibConstant*>(&c)) {
        (void)n->Gain_dB(true, 1);
        (void)n->GetInternalAlignmentAbsoluteLevel_dBm(true, true);
    } else if (auto* cr = dynamic_cast<RFChanRespCalibConstant*>(&c)) {
        DSPL::VecReal64 offsets, frequencies;
        DSPL::MatReal32 first, second;
        // This too must succeed after a refused file, when there may be no data at all.
        FUZZ_CHECK(cr->GetCalibData(offsets, frequencies, first, second) == 0);
        // The shapes follow the table: 2 offsets and 3 frequencies give 2 columns in first and 3
        // rows in second. Without frequencies, first must have 1 column and second 1 row, so
        // neither matrix has a zero dimension there.
        FUZZ_CHECK(first.GetCols() == (frequencies.GetSize() > 0 ? offsets.GetSize() : 1));
        FUZZ_CHECK(second.GetRows() == std::max<DSPL::Int32>(frequencies.GetSize(), 1));
    } else if (auto* ir = dynamic_cast<IFChanRespCalibConstant*>(&c)) {
        // Covers every record and one index beyond either end; with no records the indexes are -1
        // and 0.
        for (std::int32_t k = -1; k <= ir->RecordCount(); ++k) {
            double centre = 0, start = 0, step = 0, offset = 0, diff = 0;
            std::int32_t points = 0;
            float* data = nullptr;
            bool high = false;
            if (ir->GetCalibData(k, &centre, &start, &step, &points, &data, &offset, &high) == 0) {
                std::unique_ptr<float[]> owned(data);
                FUZZ_CHECK(points >= 1);
                (void)owned[std::size_t(points - 1)];
            }
            (void)ir->GetIFChRespCalDiffMaxToCenter(k, &diff);
        }
    } else if (auto* ia = dynamic_cast<RFPathIFAttenCalibConstant*>(&c)) {
        // Settings below zero, between whole steps and well above the usual range. The comma makes
        // both lookups run for each setting.
        for (double s : {-5.0, 0.0, 17.5, 31.0, 100.0}) (void)ia->Gain_dB(s), (void)ia->CalcDeltaMaxToDefault(s);
    } else if (auto* iv = dynamic_cast<RFPathIFVGACalibConstant*>(&c)) {
        for (double s : {-20.0, 0.0, 12.5, 20.0, 100.0}) (void)iv->Gain_dB(s);
    }
}

// Runs the reader on a private copy that is freed on return, so a constant must copy what it needs
// and keep no pointer into the image.
ReturnStatus ReadImage(CalibConstantBase& c, const std::vector<uint8_t>& image) {
    // Exactly the image's size, so that a read past its end is caught by the sanitizers.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[image.size() + (image.empty() ? 1 : 0)]);
    // An empty vector may answer a null data(), which memcpy does not allow even for zero bytes.
    // The single byte allocated in that case only gives the reader a non-null pointer; the length
    // passed on is still 0.
    if (!image.empty()) std::memcpy(copy.get(), image.data(), image.size());
    return c.ReadFileImage(copy.get(), image.size());
}

// The CW table is read from a path, so the text goes through a scratch file that each input
// overwrites. The flag that means MFC hardware for the constants is the subtract argument here.
void FuzzCWTable(const std::vector<uint8_t>& text, bool subtract) {
    const auto path = oxv_fuzz::ScratchDir() / "cwtable.csv";
    FUZZ_CHECK(oxv_fuzz::WriteFile(path, text));
    CWCalTable t;
    const bool usable = t.Initialize(path.string(), subtract);
    FUZZ_CHECK(usable == t.OkToUse());
    // A table needs more than 10 entries to be usable, so 10 rows are too few and 11 are enough.
    FUZZ_CHECK(!usable || t.Count() > 10);
    for (double f : {-1.0, 0.0, 1e9, 5e9, 1e12, std::nan("")}) {
        for (int e : {-1, 0, 1, 5, 40, 1000}) {
            const double g = t.Gain_dB(f, e);
            // A refused table has to be neutral: it answers 0 dB for every frequency and index, so
            // a caller may add the result without asking OkToUse first.
            if (!usable) FUZZ_CHECK(g == 0.0);
        }
    }
}

}  // namespace

// Input: a selector byte (constant, MFC hardware), then the file image (or the CW table text).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxv_fuzz::Input in(data, size);
    const uint8_t selector = in.U8();
    // The low seven bits choose the constant and bit 7 the hardware. For 0x94 the low bits are 20,
    // which selects the CW table with the flag set; for 0x15 they are 21, which wraps to constant
    // 0.
    const int which = (selector & 0x7F) % (kConstants + 1);
    const bool mfc = (selector & 0x80) != 0;
    const std::vector<uint8_t> image = in.Rest();
    if (which == kConstants) {
        FuzzCWTable(image, mfc);
        return 0;
    }
    // Set before Make and the read, because the rig outlives the input. Without it the result
    // would depend on the input before, and a failure could not be repeated from its file alone.
    TheRig().hw.rf.mfc = mfc;
    // A static call, so it concerns state shared by all constants and not by one object. It keeps
    // one input from influencing the next.
    CalibConstantBase::ResetADCOverloadTable();
    auto c = Make(which);
    const ReturnStatus status = ReadImage(*c, image);
    // The complete list of statuses a reader may answer. A reader that gains a new one has to have
    // it added here, or each file that provokes it counts as a failure.
    FUZZ_CHECK(status == 0 || status == 302 || status == 3005 || status == 3307 || status == 3309);
    FUZZ_CHECK(c->Valid() == (status == 0));
    if (status != 0) {
        // A refused constant still has to answer its lookups, as a caller may hold one whose file
        // could not be read.
        Exercise(*c);
        return 0;
    }

    // What a reader accepts, its writer writes, and the same reader accepts again.
    unsigned char* raw = nullptr;
    std::int32_t length = 0;
    const ReturnStatus written = c->FormatWriteBuffer(&raw, &length);
    // Taken over before the status is looked at, so the buffer is freed on either outcome; if the
    // writer left raw null there is nothing to free.
    std::unique_ptr<unsigned char[]> body(raw);
    if (written == 0) {
        // FormatWriteBuffer yields only the body; BuildFileImage makes it the complete image that
        // ReadFileImage expects.
        const std::vector<unsigned char> again = c->BuildFileImage(body.get(), length);
        // A fresh constant does the second read, so nothing left in c can help it succeed.
        // hw.rf.mfc must not change in between, since both constants use the same rig.
        auto d = Make(which);
        FUZZ_CHECK(ReadImage(*d, again) == 0);
    }
    // Left until after the write-back, because Exercise does more than look up: it also applies a
    // temperature adjustment, which could otherwise reach the written image.
    Exercise(*c);
    return 0;
}

// Gives one image for each of the 20 constants on either hardware and one CW table, 41 seeds in
// all. A constant that no branch fills is written as its constructor left it.
std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<double> f = {1e6, 2e6, 9e9};
    for (int which = 0; which < kConstants; ++which) {
        for (bool mfc : {false, true}) {
            TheRig().hw.rf.mfc = mfc;
            auto c = Make(which);
            if (auto* lf = dynamic_cast<LFPathGainCalibConstant*>(c.get())) {
                for (bool p : {false, true}) {
                    lf->InitData(LFSPCALID(0), p, 4, 3, f.data());
                    lf->InitData(LFSPCALID(1), p, 2, 3, f.data());
                    lf->InitData(LFSPCALID(2), p, 2, 3, f.data());
                }
            } else if (auto* a1 = dynamic_cast<RFPathRF1dBAttenCalibConstant*>(c.get())) {
                a1->InitCalibData(false, 3, f.data());
            } else if (auto* a10 = dynamic_cast<RFPathRF10dBAttenCalibConstant*>(c.get())) {
                a10->InitCalibData(false, 3, f.data());
                float g[3] = {1.0f, 2.0f, 3.0f};
                // A table with a count of 0 and a null frequency pointer, so the empty case is
                // among the seeds too.
                a10->InitCalibData(true, 0, nullptr);
                a10->SetCalibData(0, 3, g, f.data());
            } else if (auto* a20 = dynamic_cast<RFPathRF20dBAttenCalibConstant*>(c.get())) {
                a20->InitCalibData(false, 3, f.data());
            } else if (auto* g = dynamic_cast<RFPathGainCalibConstant*>(c.get())) {
                g->InitFreqData(3, f.data());
            } else if (auto* ir = dynamic_cast<IFChanRespCalibConstant*>(c.get())) {
                float row[3] = {1.0f, 2.0f, 0.5f};
                ir->InitCalibData(2, 3);
                ir->SetCalibData(0, 1e9, 1e8, 1e6, 3, row);
                ir->SetCalibData(1, 1e9, 1e8, 1e6, 3, row);
            } else if (auto* cr = dynamic_cast<RFChanRespCalibConstant*>(c.get())) {
                double offsets[2] = {-10e6, 10e6};
                float row[2] = {0.5f, -0.5f};
                cr->InitCalibData(true, 2, offsets, 3, f.data());
                // Fills only index 2, the last of the three frequencies, with one value per
                // offset. The other rows stay as InitCalibData left them.
                cr->SetCalibData(2, 2, row);
            } else if (auto* tg = dynamic_cast<TGFlatnessCalibConstant*>(c.get())) {
                std::int32_t codes[3] = {100, 200, 300};
                tg->InitCalibData(3, f.data());
                tg->SetCalibData(3, f.data(), codes, codes, codes, -1.0f);
                for (int id = 0; id < 3; ++id) tg->SetAttenData(OXV_API::TGCALID(id), 3, codes);
            } else if (auto* v = dynamic_cast<VcoCalibTables*>(c.get())) {
                // Three settings for each of the three frequencies. The first two are equal, so a
                // table with repeated neighbours is covered.
                float settings[9] = {1, 1, 2, 5, 6, 7, 30, 31, 32};
                v->InitCalibData(3, f.data());
                v->SetCalibData(3, settings);
            } else if (auto* prbs = dynamic_cast<PRBSNormCalibConstant*>(c.get())) {
                DSPL::VecReal32 v(915);
                v.Set(0.5f, 915);
                prbs->SetCalibData(0, v, v, 43e6, 20e6, 1e5, 0.0, true);
            } else if (auto* hp = dynamic_cast<HighPhaseCalibConstant*>(c.get())) {
                DSPL::VecReal32 v(4);
                v.Set(0.25f, 4);
                // The size has to agree with what follows: one record, index 0, of four points,
                // the length of v.
                hp->SetCalibSize(1, 4);
                hp->SetCalibData(0, v, v, 5e9, 4.9e9, 1e6, 0.0, false);
            } else if (auto* lo = dynamic_cast<Lo1OutputPowerCalibConstant*>(c.get())) {
                std::int32_t codes[3] = {-4, 2, 5};
                // Auxiliary codes are given with MFC here and without MFC in the next branch, so
                // each of the two constants is seeded both with and without them.
                lo->SetCalibData(3, f.data(), codes, mfc ? codes : nullptr);
            } else if (auto* lm = dynamic_cast<Lo1MFCOutputPowerCalibConstant*>(c.get())) {
                std::int32_t codes[3] = {-4, 2, 5};
                lm->SetCalibData(3, f.data(), codes, mfc ? nullptr : codes);
            } else if (auto* vna = dynamic_cast<VNAOnePortCalibConstant*>(c.get())) {
                OXV_API::VNA_OnePortCal_CalKitInfo kit;
                kit.shortOffsetDelay = 42.063;
                vna->InitCalibData(3, 3, f.data(), kit);
                double re[3] = {0.5, 0.25, 0.125}, t[3] = {30, 31, 32};
                using Std = DSPL::iVNAOnePortCalibConstant::VNA1P_STDID;
                // For this constant the flag also picks the power level, so its two seeds fill
                // different levels, each with standards 0 to 2.
                for (int s = 0; s < 3; ++s) vna->SetCalibData(OXV_API::VNASrcPowerLevel(mfc ? 1 : 0), Std(s), 3, re, re, t);
            }
            c->SetGlobalHeader();
            unsigned char* raw = nullptr;
            std::int32_t length = 0;
            // Stricter than the entry point, where a writer may decline: each constant must be
            // writable with the data given above.
            FUZZ_CHECK(c->FormatWriteBuffer(&raw, &length) == 0);
            std::unique_ptr<unsigned char[]> body(raw);
            const auto image = c->BuildFileImage(body.get(), length);
            std::vector<uint8_t> seed(image.size() + 1);
            // The inverse of the entry point's decoding. which stays below 20 and so leaves bit 7
            // free: constant 3 with MFC becomes 0x83.
            seed[0] = static_cast<uint8_t>(which | (mfc ? 0x80 : 0));
            std::copy(image.begin(), image.end(), seed.begin() + 1);
            seeds.push_back(seed);
        }
    }
    std::string table = "# comment\nFREQ,a,b\n";
    // Twelve rows, above the more than 10 entries a usable table needs.
    for (int i = 0; i < 12; ++i) table += std::to_string(1 + i) + ",1.5,2.5,3.5\n";
    std::vector<uint8_t> text(table.size() + 1);
    text[0] = static_cast<uint8_t>(kConstants | 0x80);
    std::copy(table.begin(), table.end(), text.begin() + 1);
    seeds.push_back(text);
    return seeds;
}
