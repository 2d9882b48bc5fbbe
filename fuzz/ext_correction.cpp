// The host's external-correction tables: up to three tables of (frequency, gain) points as a
// caller may pass them. A Set either refuses the tables (302) and keeps those in force, or
// accepts them, and then every value read on a finite grid is finite.

#include <cmath>
#include <cstring>

#include "FuzzSupport.h"
#include "dspl/infra/Vector.h"
#include "device/ExternalCorrection.h"

using namespace OXV_API;

namespace {

double Double(oxv_fuzz::Input& in) {
    const std::uint64_t bits = static_cast<std::uint64_t>(in.U32()) | static_cast<std::uint64_t>(in.U32()) << 32;
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool AllFinite(ExternalCorrection& ec, std::initializer_list<double> hz) {
    DSPL::VecReal64 grid(static_cast<DSPL::Int32>(hz.size()));
    DSPL::Int32 i = 0;
    for (double f : hz) grid[i++] = f;
    DSPL::VecReal64 out;
    if (ec.Get(out, grid) != 0) return false;
    for (DSPL::Int32 k = 0; k < out.GetSize(); ++k) {
        if (!std::isfinite(out[k])) return false;
    }
    return true;
}

}  // namespace

// Input: per table an enable byte and a point count byte (at most 16), then the points'
// frequencies and gains as raw doubles.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxv_fuzz::Input in(data, size);
    static ExternalCorrection ec(nullptr);
    ec.SetMinMaxFreqHz(-1e6, 7.5e9);
    std::vector<double> freqs[3], gains[3];
    ExternalCorrectionTableType tables[3];
    for (int t = 0; t < 3; ++t) {
        const bool enable = (in.U8() & 1) != 0;
        const int count = in.U8() % 17;
        for (int i = 0; i < count; ++i) freqs[t].push_back(Double(in));
        for (int i = 0; i < count; ++i) gains[t].push_back(Double(in));
        tables[t] = {enable, count, freqs[t].data(), gains[t].data()};
    }
    const ReturnStatus status = ec.Set(&tables[0], &tables[1], &tables[2]);
    FUZZ_CHECK(status == 0 || status == 302);
    FUZZ_CHECK(AllFinite(ec, {-7.5e9, -1e9, 0.0, 1e9, 7.5e9}));
    FUZZ_CHECK(AllFinite(ec, {0.0, 1.0, 2.0}));
    FUZZ_CHECK(AllFinite(ec, {1e3}));
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    auto put = [](std::vector<uint8_t>& out, double v) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        oxv_fuzz::PutU32(out, static_cast<uint32_t>(bits));
        oxv_fuzz::PutU32(out, static_cast<uint32_t>(bits >> 32));
    };
    std::vector<uint8_t> seed;
    const double f[3] = {1e6, 1e9, 6e9}, g[3] = {-1.0, 2.5, 0.0};
    for (int t = 0; t < 3; ++t) {
        seed.push_back(1);
        seed.push_back(3);
        for (double v : f) put(seed, v);
        for (double v : g) put(seed, v);
    }
    std::vector<uint8_t> one{1, 1};
    put(one, 0.0);
    put(one, 3.0);
    one.insert(one.end(), {0, 0, 0, 0});
    // Found by fuzzing: finite slopes over points a denormal apart, whose cubics are not finite.
    std::vector<uint8_t> close{1, 3};
    for (double v : {9.7141e-319, 5.09285174237e-312, 2.4037968417698e-310, 1.3190616323011824e-84, 3.2e-322,
                     6.374276419e-314}) {
        put(close, v);
    }
    close.insert(close.end(), {0, 0, 0, 0});
    return {seed, one, close};
}
