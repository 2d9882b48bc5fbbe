// The digital source's kernels: the dispatched (AVX2) versions against the plain ones on
// unaligned views and every remainder length, vector lanes against remainders (what makes
// streaming exact), and the fused mixer against the signal utilities' FreqShift and an
// extended-precision tone.

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <numbers>
#include <vector>

#include "dspl/infra/Vector.h"
#include "dspl/utils/DSPUtils.h"
#include "gpmeas/source/DigitalSource.h"
#include "gpmeas/source/HalfBandKernels.h"
#include "support/RandomSignals.h"

using namespace DSPL;
namespace hb = DSPL::halfband;

namespace {

using oxv_test::RandomCplxValues;
using oxv_test::RandomRealValues;

constexpr double kTwoPi = 2 * std::numbers::pi;

double MaxDiff(const Cplx32* a, const Cplx32* b, std::size_t n) {
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        worst = std::max({worst, std::fabs(double(a[i].re) - b[i].re), std::fabs(double(a[i].im) - b[i].im)});
    }
    return worst;
}

struct Taps {
    const float* coefs;
    Int32 K;
};
const Taps kTaps[] = {{DigitalSource::halfBandFilterCoefs, 7}, {DigitalSource::halfBandLastFilterCoefs, 13}};

TEST(HalfBandKernels, FilterMatchesPlainAndIsIndependentOfTheSplit) {
    SCOPED_TRACE(hb::KernelName());
    const auto E = RandomCplxValues(2200, 1), O = RandomCplxValues(2200, 2);
    for (const Taps& t : kTaps) {
        for (Int32 q = 0; q < 2100; q += (q < 40 ? 1 : 509)) {
            // Views that start anywhere: one element into each array.
            const Cplx32* e = E.data() + 1;
            const Cplx32* o = O.data() + 3;
            std::vector<Cplx32> y(q + 1), ref(q + 1), p((q + 3) / 2 + 1), r((q + 3) / 2 + 1);
            hb::Filter(e, o, q, t.coefs, t.K, 2.0f, y.data() + 1);
            hb::plain::Filter(e, o, q, t.coefs, t.K, 2.0f, ref.data() + 1);
            // Fused and separate multiply-adds differ by a few roundings of sums below 2.
            ASSERT_LT(MaxDiff(y.data() + 1, ref.data() + 1, q), 2e-6) << "K " << t.K << " q " << q;

            // The split form is the same samples, dealt to even and odd positions.
            hb::FilterSplit(e, o, q, t.coefs, t.K, p.data() + 1, r.data());
            for (Int32 k = 0; k < q; ++k) {
                const Cplx32 v = k % 2 == 0 ? p[k / 2 + 1] : r[k / 2];
                ASSERT_EQ(Cplx32(v.re * 2, v.im * 2), y[k + 1]) << k;
            }
            // The dispatched filters (a wider blocking where AVX-512 is present) give the
            // samples of the sixteen-register AVX2 blocking, bit for bit.
            std::vector<Cplx32> narrow(q + 1), np(p.size()), nr(r.size());
            hb::avx2::Filter(e, o, q, t.coefs, t.K, 2.0f, narrow.data() + 1);
            hb::avx2::FilterSplit(e, o, q, t.coefs, t.K, np.data() + 1, nr.data());
            for (Int32 k = 0; k < q; ++k) {
                ASSERT_EQ(narrow[k + 1], y[k + 1]) << "K " << t.K << " q " << q << " k " << k;
                ASSERT_EQ(k % 2 == 0 ? np[k / 2 + 1] : nr[k / 2], k % 2 == 0 ? p[k / 2 + 1] : r[k / 2]) << k;
            }
            // Starting later moves outputs between vector lanes and remainders without
            // changing any of them.
            if (q > 5) {
                std::vector<Cplx32> later(q);
                hb::Filter(e + 5, o + 5, q - 5, t.coefs, t.K, 2.0f, later.data());
                for (Int32 k = 0; k < q - 5; ++k) ASSERT_EQ(later[k], y[k + 6]) << k;
            }
        }
    }
}

TEST(HalfBandKernels, MixersMatchPlain) {
    SCOPED_TRACE(hb::KernelName());
    const auto xr = RandomRealValues<Real32>(5000, 3);
    const auto xc = RandomCplxValues(5000, 4);
    for (double f : {0.0, -0.25, 0.1234567, -0.4999, 0.73}) {
        const hb::MixerSetup s(0.3, f);
        for (Int32 n : {0, 1, 7, 8, 9, 63, 2047, 2048, 2049, 4999}) {
            SCOPED_TRACE(testing::Message() << "f " << f << " n " << n);
            const std::size_t h = static_cast<std::size_t>(n) / 2 + 2;
            std::vector<Cplx32> p(h), q(h), pr(h), qr(h);
            hb::MixRealSplit(s, 123, xr.data() + 1, n, p.data(), q.data());
            hb::plain::MixRealSplit(s, 123, xr.data() + 1, n, pr.data(), qr.data());
            EXPECT_LT(MaxDiff(p.data(), pr.data(), h), 2e-7);
            EXPECT_LT(MaxDiff(q.data(), qr.data(), h), 2e-7);
            hb::MixCplxSplit(s, 123, xc.data() + 1, n, p.data(), q.data());
            hb::plain::MixCplxSplit(s, 123, xc.data() + 1, n, pr.data(), qr.data());
            EXPECT_LT(MaxDiff(p.data(), pr.data(), h), 3e-7);
            EXPECT_LT(MaxDiff(q.data(), qr.data(), h), 3e-7);
        }
    }
}

// Where 8 f is a whole number of cycles (a mix by a quarter of the sample rate, the device
// case) the rotor does not move between groups and the vector mixer multiplies by fixed
// lanes; the samples stay those of the plain loop bit for bit, also at odd start phases and
// lengths that end inside a group or a re-anchoring span.
TEST(HalfBandKernels, StationaryRotorMixesBitForBit) {
    SCOPED_TRACE(hb::KernelName());
    const auto xr = RandomRealValues<Real32>(5000, 7);
    for (double f : {0.0, -0.25, 0.25, 0.125, -0.375, 0.5}) {
        for (double nu0 : {0.0, -0.0, 0.3, -0.5}) {
            const hb::MixerSetup s(nu0, f);
            for (Int32 n : {15, 16, 17, 2047, 2053, 4999}) {
                SCOPED_TRACE(testing::Message() << "f " << f << " nu0 " << nu0 << " n " << n);
                const std::size_t h = static_cast<std::size_t>(n) / 2 + 2;
                std::vector<Cplx32> p(h), q(h), pr(h), qr(h);
                hb::MixRealSplit(s, 2048 * 3 + 8, xr.data() + 1, n, p.data(), q.data());
                hb::plain::MixRealSplit(s, 2048 * 3 + 8, xr.data() + 1, n, pr.data(), qr.data());
                for (std::size_t k = 0; k < h; ++k) {
                    ASSERT_EQ(std::memcmp(&p[k], &pr[k], sizeof(Cplx32)), 0) << "P " << k;
                    ASSERT_EQ(std::memcmp(&q[k], &qr[k], sizeof(Cplx32)), 0) << "Q " << k;
                }
            }
        }
    }
}

// The mixer the digital source uses in place of FreqShift gives FreqShift's samples (within
// single-precision rounding) and the same phase to continue from.
TEST(HalfBandKernels, MixerAgreesWithFreqShift) {
    const Int32 n = 100001;
    const auto xr = RandomRealValues<Real32>(static_cast<std::size_t>(n), 5);
    const auto xc = RandomCplxValues(static_cast<std::size_t>(n), 6);
    VecReal32 vr(n);
    VecCplx32 vc(n);
    vr.Import(xr.data(), n);
    vc.Import(xc.data(), n);
    for (double f : {-0.25, 0.0123, -0.4375, 0.3333333, 1.2}) {
        for (double phi : {0.0, 2.5, -40.0}) {
            SCOPED_TRACE(testing::Message() << "f " << f << " phi " << phi);
            const double fr = std::fmod(f, 1.0);
            const hb::MixerSetup s(std::fmod(phi, kTwoPi) / kTwoPi, fr);
            std::vector<Cplx32> p(n / 2 + 1), q(n / 2 + 1), mine(static_cast<std::size_t>(n));
            for (int form = 0; form < 2; ++form) {
                VecCplx32 ref;
                double phase = phi;
                if (form == 0) {
                    hb::MixRealSplit(s, 0, xr.data(), n, p.data(), q.data());
                    DSPUtils::FreqShift(ref, vr, f, &phase);
                } else {
                    hb::MixCplxSplit(s, 0, xc.data(), n, p.data(), q.data());
                    DSPUtils::FreqShift(ref, vc, f, &phase);
                }
                for (Int32 i = 0; i < n; ++i) mine[i] = i % 2 == 0 ? p[i / 2] : q[i / 2];
                EXPECT_LT(MaxDiff(mine.data(), ref.GetPtr(0), static_cast<std::size_t>(n)), 3e-7) << "form " << form;
                EXPECT_NEAR(std::remainder(kTwoPi * s.CyclesAt(n) - phase, kTwoPi), 0.0, 1e-12);
            }
        }
    }
}

// Far into a long record the phasor still follows the exact tone.
TEST(HalfBandKernels, MixerPhaseStaysExactFarIntoARecord) {
    const double f = 0.1234567891234, nu0 = -0.3;
    const hb::MixerSetup s(nu0, f);
    const std::vector<Real32> ones(4096, 1.0f);
    for (Int64 first : {Int64{0}, Int64{1} << 20, (Int64{1} << 31) - 4096}) {
        std::vector<Cplx32> p(2048), q(2048);
        hb::MixRealSplit(s, first, ones.data(), 4096, p.data(), q.data());
        double worst = 0;
        for (Int32 i = 0; i < 4096; ++i) {
            const long double cyc = std::fmod(static_cast<long double>(f) * (first + i) + nu0, 1.0L);
            const long double a = 2 * std::numbers::pi_v<long double> * cyc;
            const Cplx32 v = i % 2 == 0 ? p[i / 2] : q[i / 2];
            worst = std::max({worst, std::fabs(v.re - double(std::cos(a))), std::fabs(v.im - double(std::sin(a)))});
        }
        EXPECT_LT(worst, 1.2e-7) << first;
        const double c = s.CyclesAt(first);
        EXPECT_GE(c, -0.5);
        EXPECT_LT(c, 0.5);
    }
}

}  // namespace
