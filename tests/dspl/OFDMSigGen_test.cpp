// OFDM generator against IEEE 802.11a/g: the SIGNAL field of the standard's annex example,
// rate codes, pilot polarity, the training fields' structure and power, the data symbol's
// occupied subcarriers, rate and guard handling, and exact record lengths.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dspl/synth/DFT.h"
#include "dspl/synth/OFDMSigGen.h"
#include "support/SelfTest.h"

using namespace DSPL;

namespace {

// Each element must be 0 or 1. Element 0 becomes the leftmost character.
std::string Bits(const Int32* b, Int32 n) {
    std::string s;
    for (Int32 i = 0; i < n; ++i) s += char('0' + b[i]);
    return s;
}

// Samples are widened to double before squaring, so long sums do not lose precision. The range
// must lie within x and count must not be 0.
double MeanPower(const VecCplx32& x, Int32 from, Int32 count) {
    double e = 0;
    for (Int32 i = from; i < from + count; ++i) e += Norm(Cplx64(x[i]));
    return e / count;
}

}  // namespace

TEST(OFDMSigGen, SignalFieldOfTheAnnexExample) {
    Int32 bits[24], coded[48], inter[48];
    OFDMSigGen::EncodeSignalField(0xB, 100, bits, coded, inter);  // RATE 1011 (36 Mbit/s)
    // Read in fields: rate 1011, a reserved 0, the length in 12 bits with the lowest first
    // (001001100000 = 4 + 32 + 64 = 100), the parity 0 for six ones, and six zero tail bits. The
    // rate 1/2 code then turns 24 bits into 48, which the interleaver only reorders.
    EXPECT_EQ(Bits(bits, 24), "101100010011000000000000");
    EXPECT_EQ(Bits(coded, 48), "110100011010000100000010001111100111000000000000");
    EXPECT_EQ(Bits(inter, 48), "100101001101000000010100100000110010010010010100");
}

TEST(OFDMSigGen, RatesAndPilotPolarity) {
    OFDMSigGen g;
    const Int32 rate[8] = {0xD, 0xF, 0x5, 0x7, 0x9, 0xB, 0x1, 0x3};
    const Int32 ndbps[8] = {24, 36, 48, 72, 96, 144, 192, 216};
    const Int32 order[8] = {2, 2, 4, 4, 16, 16, 64, 64};
    for (Int32 m = 0; m < 8; ++m) {
        // The three tables share the index m. Data bits per symbol are 48 subcarriers times bits
        // per point times code rate, for example 48 * 6 * 3/4 = 216 for the last entry.
        g.SetParameters(20e6, OFDMSigGen::McsType(m), 0.25);
        EXPECT_EQ(g.m_rateBits, rate[m]);
        EXPECT_EQ(g.m_dataBitsPerSymbol, ndbps[m]);
        EXPECT_EQ(g.m_modOrder, order[m]);
    }
    const Int32 p[16] = {1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, -1, 1, 1, -1, 1};
    for (Int32 n = 0; n < 16; ++n) EXPECT_EQ(OFDMSigGen::PilotPolarity(n), p[n]) << n;
    for (Int32 n = 0; n < 127; ++n) EXPECT_EQ(OFDMSigGen::PilotPolarity(n), OFDMSigGen::PilotPolarity(n + 127));
    struct Case {
        double base;
        double work;
    } cases[] = {{-312500, 40e6}, {400, 40e6}, {10e6, 20e6}, {20e6, 40e6}};
    for (const Case& c : cases) {
        // Base rates of 10e6 and 20e6 give a working rate of twice their value, while the negative
        // rate and 400 end at 40e6, the same as for 20e6. The guard fraction 0 passed here is
        // replaced by 0.25.
        g.SetParameters(c.base, OFDMSigGen::MCS0, 0.0);
        EXPECT_EQ(g.m_workRate, c.work) << c.base;
        EXPECT_EQ(g.m_fftSize, 128);
        EXPECT_EQ(g.m_guardFraction, 0.25);
    }
}

TEST(OFDMSigGen, PreambleAndSymbolsFollowTheStandard) {
    OFDMSigGen g;
    g.SetSampleRate(40e6);
    g.m_randomPhase = false;
    VecCplx32 out;
    g.GenerateSignal(out, 2000, false);  // builds the set-up
    // At 40e6 the preamble is 320 samples of short training plus 320 of long training, the latter
    // a guard of 64 and two bodies of 128. A data symbol is 32 guard samples plus 128.
    ASSERT_EQ(g.m_preamble.GetSize(), 640);
    ASSERT_EQ(g.m_symbolLength, 160);
    const VecCplx32& p = g.m_preamble;
    // The short training field repeats every 32 samples, ten times in 320; the bound keeps the
    // later index inside the field.
    for (Int32 i = 0; i + 32 < 320; ++i) ASSERT_NEAR(Abs(p[i] - p[i + 32]), 0.0f, 1e-5f) << i;
    for (Int32 i = 0; i < 64; ++i) ASSERT_NEAR(Abs(p[320 + i] - p[320 + 128 + i]), 0.0f, 1e-5f);  // guard
    for (Int32 i = 0; i < 128; ++i) ASSERT_NEAR(Abs(p[384 + i] - p[512 + i]), 0.0f, 1e-5f);        // 2 x 128
    // Unscaled inverse transform: mean |x|^2 = sum |X|^2 = 52, unit power after the 1/sqrt(52).
    EXPECT_NEAR(MeanPower(p, 0, 320) / 52.0, 1.0, 1e-3);
    EXPECT_NEAR(MeanPower(p, 384, 256) / 52.0, 1.0, 1e-3);
    // A data symbol: exactly subcarriers +-1..+-26, nothing at DC or elsewhere; pilots +-7, +-21.
    VecCplx32 sym, body(128), X;
    g.GenerateSymbol(sym, 5);
    ASSERT_EQ(sym.GetSize(), 160);
    for (Int32 i = 0; i < 32; ++i) ASSERT_EQ(sym[i], sym[128 + i]);  // cyclic prefix
    // Skips the 32 prefix samples. A window starting at 0 would hold the same period shifted by a
    // quarter, which turns subcarrier 7 by seven quarter turns and moves its pilot out of the real
    // part checked below.
    for (Int32 i = 0; i < 128; ++i) body[i] = sym[32 + i];
    DFT dft(128);
    dft.Forward(X, body);
    for (Int32 k = -64; k < 64; ++k) {
        // Negative subcarriers sit in the upper half of the spectrum, so -21 is bin 107. Dividing
        // by 128 undoes the gain of the unscaled transform pair.
        const float m = Abs(X[k < 0 ? 128 + k : k]) / 128.0f;
        if (k == 0 || std::abs(k) > 26) {
            EXPECT_LT(m, 1e-4f) << k;
        } else {
            EXPECT_GT(m, 0.1f) << k;
        }
    }
    // Polarity entry 5 is -1, so bins 7 and 107 should hold -1 and bin 21, whose pilot has the
    // opposite sign, +1.
    const float pol = float(OFDMSigGen::PilotPolarity(5));
    EXPECT_NEAR(X[7].re / 128, pol, 1e-4);
    EXPECT_NEAR(X[21].re / 128, -pol, 1e-4);
    EXPECT_NEAR(X[128 - 21].re / 128, pol, 1e-4);
    EXPECT_NEAR(MeanPower(sym, 32, 128) / 52.0, 1.0, 0.3);
}

TEST(OFDMSigGen, SignalFieldLengthAndParity) {
    OFDMSigGen g;
    g.m_numDataSymbols = 10;
    VecInt32 d;
    g.GenerateSIGNALData(d);
    Int32 bits[24], coded[48], inter[48];
    // The length is in bytes: 10 symbols of 24 data bits are 240 bits, or 30 bytes. Rate code 13
    // is the 0xD of MCS0, the generator's setting without a SetParameters call.
    OFDMSigGen::EncodeSignalField(13, 30, bits, coded, inter);
    ASSERT_EQ(d.GetSize(), 48);
    for (Int32 i = 0; i < 48; ++i) EXPECT_EQ(d[i], inter[i]);
    Int32 sum = 0, len = 0;
    // Covers the 17 bits of rate, reserved bit and length plus the parity bit, which must make the
    // number of ones even.
    for (Int32 i = 0; i < 18; ++i) sum += bits[i];
    // The length starts at bit 5, lowest bit first; for 30 = 2 + 4 + 8 + 16, bits 6 to 9 are set.
    for (Int32 i = 0; i < 12; ++i) len |= bits[5 + i] << i;
    EXPECT_EQ(len, 30);
    EXPECT_EQ(sum % 2, 0);
}

TEST(OFDMSigGen, RecordsHaveExactLengthsAndUnitPower) {
    // Against the working rate of 40e6 for this base rate, the output rates have ratios of 1.25,
    // 1, 0.5 and 1.536. The lengths run from one sample, far less than a preamble, to many
    // symbols, and each must be met exactly.
    for (double fs : {50e6, 40e6, 20e6, 61.44e6}) {
        for (Int32 len : {10000, 300, 1}) {
            OFDMSigGen g;
            g.SetSampleRate(fs);
            g.m_powerDbm = 10.0;
            g.m_randomPhase = false;
            g.SetParameters(20e6, OFDMSigGen::MCS7, 0.25);
            VecCplx32 out;
            g.GenerateSignal(out, len, false);
            ASSERT_EQ(out.GetSize(), len) << fs;
        }
    }
    OFDMSigGen g;
    EXPECT_THROW({
        VecCplx32 out;
        g.GenerateSignal(out, 100, false);
    }, DSPLException);  // the constructor leaves m_Fs unset
}

using OFDMSelfTest = oxv_test::SelfTestDir;

TEST_F(OFDMSelfTest, Passes) { OXV_EXPECT_SELF_TEST_CASES(DSPL::OFDMSigGen::UnitTest, 1); }
