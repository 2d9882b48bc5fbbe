// Self tests of the arbitrary-rate, sequential and phase resamplers and of the fixed-size DFT.
// Outputs are size-checked before indexing, so a short output is a failed case.

#include <cmath>

#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/synth/ArbRateResampler.h"
#include "dspl/synth/DFT.h"
#include "dspl/synth/PhaseResampler.h"
#include "dspl/synth/SequentialResampler.h"

namespace DSPL {

// The input is a complex tone of 16 samples per turn. One early real part and one late imaginary
// part are compared with reference numbers, so a time error that builds up along the output shows
// in the second. The verdict goes to the recorder; the return value is 1 either way.
int ArbRateResampler::UnitTest(UnitTestRecorder& recorder) {
    ArbRateResampler r(static_cast<Real64>(1.9f), 90.0f, 16, 0.9f, 6.1422f);
    VecCplx32 x(401), y;
    for (Int32 k = 0; k < 401; ++k) {
        const Real32 theta = static_cast<Real32>(k) * 6.2831855f * 0.0625f;
        x[k] = Cplx32(std::cos(theta), std::sin(theta));
    }
    r.Apply(y, x);
    bool pass = y.GetSize() > 28 && std::fabs(y[28].re - 0.285354f) <= 9e-6f;
    if (pass) pass = y.GetSize() > 452 && std::fabs(y[452].im + 0.999019f) <= 9e-6f;
    recorder.AddTestRecord("ArbRateResampler", "Cplx", pass);
    return 1;
}

// Bin 0 of {0, 1, 2} is 3 and bin 1 is w + 2w^2 = -1.5 + 0.866j with w = exp(-2 pi j / 3). The
// inverse takes the same input, not the forward result, so G is the conjugate of F divided by 3,
// which pins down both the sign and the 1/n scale.
int DFT::UnitTest(UnitTestRecorder& recorder) {
    VecCplx32 in(3), out(3), F(3), G(3);
    in[0] = Cplx32(0, 0);
    in[1] = Cplx32(1, 0);
    in[2] = Cplx32(2, 0);
    F[0] = Cplx32(3, 0);
    F[1] = Cplx32(-1.5f, 0.8660254f);
    F[2] = Cplx32(-1.5f, -0.8660254f);
    G[0] = Cplx32(1, 0);
    G[1] = Cplx32(-0.5f, -0.28867513f);
    G[2] = Cplx32(-0.5f, 0.28867513f);
    DFT dft(3);
    dft.Forward(out, in);
    recorder.AddTestRecord("DFT", "Forward-32b", out.IsEqual(F, 9e-6f));
    dft.Inverse(out, in);
    recorder.AddTestRecord("DFT", "Inverse-32b", out.IsEqual(G, 9e-6f));
    bool pass = true;
    // The lengths 2^i + 3 run from 7 and 19 up to 1048579, all odd and so never a power of two.
    for (Int32 i = 2; i <= 20 && pass; i += 2) {
        const Int32 n = (1 << i) + 3;
        VecCplx32 c, d(n), ones;
        c.Set(Cplx32(1, 1), n);
        ones.Set(Cplx32(1, 1), n);
        // A constant 1 + j gathers in bin 0 as n(1 + j); the other bins of d stay as constructed
        // and have to be zero.
        d[0] = Cplx32(static_cast<Real32>(n), static_cast<Real32>(n));
        DFT t(n);
        t.Forward(c, c);
        // The bound grows with n as the sum in bin 0 does: 6.3e-5 for n = 7.
        pass = c.IsEqual(d, static_cast<Real32>(n) * 9e-6f);
        if (!pass) break;
        t.Inverse(c, c);
        pass = c.IsEqual(ones, 9e-6f);
    }
    recorder.AddTestRecord("DFT", "FwdInv-32b-II", pass);
    return 1;
}

// Shifts a tone by +0.5 and then by -0.5, so the fractions cancel and z[0] must match x[14], a
// whole offset of 7 samples for each pass.
int PhaseResampler::UnitTest(UnitTestRecorder& recorder) {
    PhaseResampler p;
    VecCplx32 x(101), y, z;
    for (Int32 k = 0; k < 101; ++k) {
        const Real32 theta = static_cast<Real32>(k) * 3.1415927f * 0.125f;
        x[k] = Cplx32(std::sin(theta), std::cos(theta));
    }
    Int32 delay = 0;
    p.Apply(y, delay, x, 0.5f);
    bool pass = delay < y.GetSize();
    if (pass) {
        y.Truncate(delay);
        p.Apply(z, delay, y, -0.5f);
        pass = delay < z.GetSize();
    }
    if (pass) {
        z.Truncate(delay);
        const Int32 start = 2 * ((15 - 1) / 2);
        // Keeps x[start + i] in range: with 101 inputs, z may hold at most 87 samples.
        pass = start + z.GetSize() <= x.GetSize();
        if (pass) {
            VecCplx32 r(z.GetSize());
            for (Int32 i = 0; i < z.GetSize(); ++i) r[i] = x[start + i];
            pass = z.IsEqual(r, 9e-5f);
        }
    }
    recorder.AddTestRecord("PhaseResampler", "Cplx", pass);
    return 1;
}

// The source is one full sine period in 100 samples, so wrapping its ends gives a smooth history
// on both sides. Five chunks of 20 are joined in A and set against a single pass in B.
int SequentialResampler::UnitTest(UnitTestRecorder& recorder) {
    const Int32 N = 100, M = 200;
    VecReal32 s(N);
    for (Int32 k = 0; k < N; ++k) s[k] = std::sin(1.0471976f + static_cast<Real32>(k) * 0.062831856f);
    SequentialResampler r(2.0, N, 20);
    VecReal32 A, o, seg;
    for (Int32 c = 0; c < r.GetNumChunks(); ++c) {
        // Size, start and histories are read before Apply, which moves the position on to the next
        // chunk.
        const Int32 n = r.GetCurrentChunkSize();
        const Int32 start = _module(static_cast<Int32>(r.GetNextChunkStart()) - r.GetPreHistory(), N);
        _ExtractSegment(seg, r.GetPreHistory() + r.GetPostHistory() + n, start, s);
        r.Apply(o, seg);
        const Int32 at = A.GetSize();
        VecReal32 grown(at + o.GetSize());
        for (Int32 i = 0; i < at; ++i) grown[i] = A[i];
        for (Int32 i = 0; i < o.GetSize(); ++i) grown[at + i] = o[i];
        A = grown;
    }
    // Rewinds the same object to position 0, now with one chunk of N samples.
    r.ComputeSeqParams(N);
    const Int32 h = r.GetPreHistory();
    VecReal32 w(h + N + r.GetPostHistory()), B;
    for (Int32 i = 0; i < w.GetSize(); ++i) w[i] = s[_module(i - h, N)];
    r.Apply(B, w);
    bool pass = A.GetSize() >= M && B.GetSize() >= M;
    if (pass) {
        Real32 sum = 0.0f;
        for (Int32 k = 0; k < M; ++k) sum += A[k] - B[k];
        pass = std::fabs(sum) <= 9e-6f;
    }
    recorder.AddTestRecord("SequentialResampler", "Seq vs.NonSeq", pass);
    return 1;
}

}  // namespace DSPL

// ---- Signal generators -------------------------------------------------------------------------

#include "dspl/synth/BasebandSigGen.h"

namespace DSPL {

// Only the output length is checked: 25000 samples at 1e7 per second last 2.5 ms, or 31.25 periods
// of the 12500 Hz modulation.
int BasebandSigGen::UnitTest(UnitTestRecorder& recorder) {
    BasebandSigGen g;
    g.m_signalType = FM;
    g.SetSampleRate(1e7);
    g.m_powerDbm = -25;
    g.m_noiseLevelDb = -80;
    g.m_freqOffsetHz = 1230;
    g.m_modRateHz = 12500;
    g.m_modDeviation = 50000;
    VecCplx32 out;
    g.GenerateSignal(out, 25000, true);
    recorder.AddTestRecord("BasebandSigGen", "FM", out.GetSize() == 25000);
    return 1;
}

}  // namespace DSPL

#include "dspl/synth/OFDMSigGen.h"

namespace DSPL {

// Only the output length is checked: 10000 samples at 5e7 per second last 0.2 ms.
int OFDMSigGen::UnitTest(UnitTestRecorder& recorder) {
    OFDMSigGen g;
    g.SetSampleRate(5e7);
    g.m_freqOffsetHz = 0;
    g.m_randomPhase = false;
    g.m_powerDbm = -10;
    g.m_noiseLevelDb = -100;
    g.SetParameters(2e7, MCS7, 0.25);
    VecCplx32 out;
    g.GenerateSignal(out, 10000, true);
    recorder.AddTestRecord("OFDMSigGen", "WLAN-AG", out.GetSize() == 10000);
    return 1;
}

}  // namespace DSPL
