// The larger series' normalization cache file (norm.bin), read back into the live calibration
// objects. Whatever the file holds, reading answers a status; a file whose every block was
// applied is persisted again from the objects it filled and reads again.

#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "oxv200/calibration/CalibrationConstants200.h"
#include "oxv200/calibration/NormalizationCache.h"
#include "oxv200/correction/NormCorrections200.h"
#include "support/Calib200Doubles.h"

using namespace OXV200_API;

namespace {

// The unit the cache belongs to: warmed up, no alignment due.
class Device : public cal200test::DeviceSlots {
public:
    OXV_API::ReturnStatus GetDeviceSerialNumber(std::string* text) override {
        *text = "B000123";
        return 0;
    }
    OXV_API::ReturnStatus GetDeviceNomenclature(std::string* text) override {
        *text = "OXV230A";
        return 0;
    }
    OXV_API::ReturnStatus IsWarmedUp(bool* warm) override {
        *warm = true;
        return 0;
    }
    OXV_API::ReturnStatus IsTemperatureAlignmentNeeded(bool* due) override {
        *due = false;
        return 0;
    }
    OXV_API::ReturnStatus IsDueForOtherAlignment(bool* due) override {
        *due = false;
        return 0;
    }
};

DSPL::VecReal64 Ramp(int n, double start, double step) {
    DSPL::VecReal64 v(n);
    for (int i = 0; i < n; ++i) v[i] = start + step * i;
    return v;
}

// The live calibration objects, made once per process and refilled for every input.
struct Unit {
    Unit() : dir(oxv_fuzz::ScratchDir() / "norm") {}

    void Fill(float base) {
        std::vector<float> r(32);
        for (int i = 0; i < 32; ++i) r[std::size_t(i)] = base + 0.5f * float(i);
        FUZZ_CHECK(constants.IFVGA().SetCalibData(32, r.data()) == 0);
        for (auto& x : r) x += 100.0f;
        FUZZ_CHECK(constants.IFAtten().SetCalibData(32, r.data()) == 0);
        float without[2] = {base + 1.0f, base + 2.0f}, with[2] = {base + 3.0f, base + 4.0f};
        auto& g = constants.RFPathGainNorm();
        g.SetPreamp(false);
        FUZZ_CHECK(g.SetNormData(2, without) == 0);
        g.SetPreamp(true);
        FUZZ_CHECK(g.SetNormData(2, with) == 0);
        g.SetPreamp(false);
        DSPL::VecReal32 v;
        v.Set(0.5f, 915);
        FUZZ_CHECK(constants.PRBSNorm().SetCalibData(0, v, v, 43e6, 20e6, 40e6 / 914, 0.0, false) == 0);
        auto f = Ramp(915, -20e6, 40e6 / 914), m = Ramp(915, base, 0.01), p = Ramp(915, 0.1, 0.001),
             d = Ramp(915, base, -0.02);
        FUZZ_CHECK(ifNorm.SetNormData(f, m, p, d));
        auto hf = Ramp(587, 1e6, 1e5), hm = Ramp(587, base, 0.1), hp = Ramp(587, -1.0, 0.002);
        FUZZ_CHECK(hdrNorm.SetNormData(hf, hm, hp) == 0);
    }

    std::filesystem::path dir;
    Device device;
    cal200test::HWDouble hw;
    CalibrationConstants200 constants{device, hw};
    IFNormCorrection ifNorm;
    HDRNormCorrection hdrNorm;
    NormalizationTargets targets{&constants, {&ifNorm}, {&hdrNorm}};
};

Unit& TheUnit() {
    static Unit unit;
    return unit;
}

}  // namespace

// Input: the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Unit& u = TheUnit();
    u.Fill(1.0f);
    NormalizationCache cache(u.dir);
    FUZZ_CHECK(oxv_fuzz::WriteFile(cache.FilePath(), std::vector<uint8_t>(data, data + size)));
    const ReturnStatus status = cache.UnPersistNormalization(u.targets, u.device);
    if (status != 0 && status != 3905) return 0;

    FUZZ_CHECK(cache.PersistNormalization(u.targets, u.device, 30.0) == 0);
    // Written in the current layout by a warmed-up unit with nothing due: a fresh alignment.
    NormalizationCache again(u.dir);
    FUZZ_CHECK(again.UnPersistNormalization(u.targets, u.device) == 0);
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    Unit& u = TheUnit();
    u.Fill(2.0f);
    NormalizationCache cache(u.dir);
    FUZZ_CHECK(cache.PersistNormalization(u.targets, u.device, 41.5) == 0);
    const std::vector<uint8_t> full = oxv_fuzz::ReadFile(cache.FilePath());
    // The same alignment in the four-block layout (no HDR block), and not warmed up.
    std::vector<uint8_t> four = full;
    const std::int32_t version = 0x01000000;
    std::memcpy(four.data() + 4, &version, sizeof version);
    std::vector<uint8_t> cold = full;
    cold[NormalizationCache::HW_INFO_BYTE_OFFSET + 86] = 0;
    return {full, four, cold};
}
