/*
 * Builds one OFDM frame at m_workRate, resamples it to m_Fs and tiles it over the requested
 * length. SetParameters only stores the choices and sets m_reinit; the next Generate_Custom then
 * runs SetUp, which derives the symbol sizes, subcarrier lists, constellations, preamble and
 * resampler. Generate_Custom lays out gap, preamble, SIGNAL symbol, data symbols and a zero tail.
 * The training-field and symbol generators use the transform made by SetUp, and GenerateSymbol
 * also its tables, so they need a set-up first.
 */
#include "dspl/synth/OFDMSigGen.h"

#include <algorithm>
#include <cmath>

#include "dspl/synth/ArbRateResampler.h"
#include "dspl/transforms/FFT.h"

namespace DSPL {

namespace {

// IEEE 802.11a short training field: signs of S(k) (times 1 + j) at k = -24, -20, ..., -4, 4, ..., 24.
constexpr Int32 kStfSigns[12] = {1, -1, 1, -1, -1, 1, -1, -1, 1, 1, 1, 1};
// Long training field L(k), k = -26 .. -1, 1 .. 26.
constexpr Int32 kLtf[52] = {1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1,  1, -1, -1, 1,  1,  -1, 1,  -1, 1,  1,  1, 1,
                            1, -1, -1, 1, 1, -1, 1, -1, 1, -1, -1, -1, -1, -1, 1, 1, -1, -1, 1, -1, 1, -1, 1, 1, 1, 1};

// Pilot polarity bits (0 for +1, 1 for -1): the data scrambler x^7 + x^4 + 1 from all ones.
struct PolarityTable {
    // The seven-bit register repeats after 127 steps, so one period serves every symbol index.
    // From all ones the first bits are 0, 0, 0, 0, 1, which gives polarities +1, +1, +1, +1, -1.
    Int32 bits[127];
    PolarityTable() {
        Int32 s = 0x7F;
        for (Int32 n = 0; n < 127; ++n) {
            const Int32 b = ((s >> 6) ^ (s >> 3)) & 1;  // x^7 and x^4 taps
            bits[n] = b;
            s = ((s << 1) | b) & 0x7F;
        }
    }
};
const PolarityTable kPolarity;

}  // namespace

Int32 OFDMSigGen::PilotPolarity(Int32 n) {
    // The second modulo brings negative indices into 0 .. 126: n = -1 reads entry 126.
    const Int32 i = ((n % 127) + 127) % 127;
    return kPolarity.bits[i] ? -1 : 1;
}

void OFDMSigGen::EncodeSignalField(Int32 rateBits, Int32 length, Int32 bits[24], Int32 coded[48],
                                   Int32 interleaved[48]) {
    // Bits 0-3 hold the rate, high bit first, bit 4 stays 0, bits 5-16 hold the length, low bit
    // first, and bit 17 makes the parity even. Rate 13 with length 100 sets bits 0, 1, 3, 7, 10
    // and 11: six ones, so parity is 0. Bits 18-23 stay zero and flush the six-bit coder register
    // back to zero.
    for (Int32 i = 0; i < 24; ++i) bits[i] = 0;
    for (Int32 i = 0; i < 4; ++i) bits[i] = (rateBits >> (3 - i)) & 1;
    for (Int32 i = 0; i < 12; ++i) bits[5 + i] = (length >> i) & 1;
    Int32 parity = 0;
    for (Int32 i = 0; i < 17; ++i) parity += bits[i];
    bits[17] = parity % 2;
    // Rate-1/2, constraint length 7, generators 133 and 171 (octal); register starts at zero.
    Int32 reg = 0;  // bit d-1 holds the input d samples ago
    for (Int32 i = 0; i < 24; ++i) {
        const Int32 b = bits[i];
        auto d = [reg](Int32 k) { return (reg >> (k - 1)) & 1; };
        // The first output taps delays 0, 2, 3, 5 and 6 (133 octal), the second 0, 1, 2, 3 and 6
        // (171 octal). The register is shifted only after both are formed, since d must see past
        // inputs only.
        coded[2 * i] = b ^ d(2) ^ d(3) ^ d(5) ^ d(6);
        coded[2 * i + 1] = b ^ d(1) ^ d(2) ^ d(3) ^ d(6);
        reg = ((reg << 1) | b) & 0x3F;
    }
    // Neighbouring coded bits land three positions apart: j = 0, 1, 2 go to 0, 3, 6, and j = 16
    // goes to 1. The mapping fills each of the 48 positions once.
    for (Int32 j = 0; j < 48; ++j) interleaved[3 * (j % 16) + j / 16] = coded[j];
}

OFDMSigGen::OFDMSigGen()
    : m_workRate(40e6), m_fftSize(128), m_guardFraction(0.25), m_mcs(MCS0), m_rateBits(13), m_modOrder(2),
      m_dataBitsPerSymbol(24), m_numDataSymbols(0), m_symbolDuration(0.0), m_symbolFftSize(128), m_cpLength(32),
      m_symbolLength(160), m_outputScale(1.0 / std::sqrt(52.0)) {
    m_signalType = Custom;
    // This is not a usable rate: the caller has to set the output rate before generating.
    m_Fs = -1.0;
    m_powerDbm = -10.0;
    m_noiseLevelDb = -60.0;
    m_freqOffsetHz = 0.0;
    m_randomPhase = true;
    SetParameters(20e6, MCS0, 0.25);
}

OFDMSigGen::~OFDMSigGen() = default;

void OFDMSigGen::SetParameters(Real64 baseRate, McsType mcs, Real64 guardFraction) {
    Real64 r = baseRate;
    // A negative argument is a subcarrier spacing: -312500 becomes 20 MHz and hence a 40 MHz work
    // rate. Rates below 1000 and non-finite ones fall back to 40 MHz.
    if (r < 0) r = -r * 64;
    m_workRate = (r < 1000 || !std::isfinite(r)) ? 40e6 : 2 * r;
    m_fftSize = 128;
    m_mcs = mcs;
    static const Int32 rate[8] = {13, 15, 5, 7, 9, 11, 1, 3};
    static const Int32 order[8] = {2, 2, 4, 4, 16, 16, 64, 64};
    static const Int32 ndbps[8] = {24, 36, 48, 72, 96, 144, 192, 216};
    // An mcs outside 0 .. 7 uses the first row of the three tables.
    const Int32 m = (mcs >= 0 && mcs <= 7) ? mcs : 0;
    m_rateBits = rate[m];
    m_modOrder = order[m];
    m_dataBitsPerSymbol = ndbps[m];
    m_reinit = true;
    m_guardFraction = guardFraction > 0 ? guardFraction : 0.25;
}

void OFDMSigGen::InverseOf(VecCplx32& x, const VecCplx32& X) { m_pFFT->Inverse(x, X); }

void OFDMSigGen::GenerateSTF(VecCplx32& out) {
    const Int32 N = m_fftSize;
    VecCplx32 X(N), x;
    for (Int32 i = 0; i < 12; ++i) {
        const Int32 k = i < 6 ? -24 + 4 * i : 4 + 4 * (i - 6);
        X[Bin(k)] = Cplx32(static_cast<Real32>(kStfSigns[i]), static_cast<Real32>(kStfSigns[i]));
    }
    InverseOf(x, X);
    // Twelve tones of power 2 sum to 24; the factor 13/6 on power raises this to 52, the level of
    // the 52 unit tones in the other symbols.
    x.Mul(std::sqrt(13.0f / 6.0f));
    out.Resize(5 * N / 2);
    // Half a transform length goes first as a guard, then x twice: 64 + 256 = 320 samples for N =
    // 128. Only every fourth subcarrier is used, so x itself repeats every 32 samples and the
    // field holds ten equal pieces.
    for (Int32 i = 0; i < N / 2; ++i) out[i] = x[N / 2 + i];
    for (Int32 i = 0; i < N; ++i) out[N / 2 + i] = out[N / 2 + N + i] = x[i];
}

void OFDMSigGen::GenerateLTF(VecCplx32& out) {
    const Int32 N = m_fftSize;
    VecCplx32 X(N), x;
    for (Int32 i = 0; i < 52; ++i) {
        // The index skips subcarrier 0: i = 25 gives k = -1 and i = 26 gives k = 1.
        const Int32 k = i < 26 ? -26 + i : i - 25;
        X[Bin(k)] = Cplx32(static_cast<Real32>(kLtf[i]), 0.0f);
    }
    InverseOf(x, X);
    out.Resize(5 * N / 2);
    for (Int32 i = 0; i < N / 2; ++i) out[i] = x[N / 2 + i];
    for (Int32 i = 0; i < N; ++i) out[N / 2 + i] = out[N / 2 + N + i] = x[i];
}

void OFDMSigGen::GeneratePreamble(VecCplx32& out) {
    VecCplx32 stf, ltf;
    GenerateSTF(stf);
    GenerateLTF(ltf);
    out.Resize(stf.GetSize() + ltf.GetSize());
    for (Int32 i = 0; i < stf.GetSize(); ++i) out[i] = stf[i];
    for (Int32 i = 0; i < ltf.GetSize(); ++i) out[stf.GetSize() + i] = ltf[i];
}

void OFDMSigGen::GenerateSIGNALData(VecInt32& out) {
    Int32 bits[24], coded[48], inter[48];
    // LENGTH is in bytes, rounded down: 3 symbols of 36 bits give 13. The clamp is needed because
    // m_numDataSymbols may be -1.
    const Int32 length = std::max(m_numDataSymbols, 0) * m_dataBitsPerSymbol / 8;
    EncodeSignalField(m_rateBits, length, bits, coded, inter);
    out.Resize(48);
    for (Int32 i = 0; i < 48; ++i) out[i] = inter[i];
}

void OFDMSigGen::GenerateSymbol(VecCplx32& out, Int32 symIndex) {
    VecInt32 d;
    const VecCplx32* points;
    // Symbol 0 carries the SIGNAL bits as indices into the two-point constellation; later symbols
    // draw random indices into the data constellation.
    if (symIndex == 0) {
        GenerateSIGNALData(d);
        points = &m_signalConstellation;
    } else {
        GenerateRandomData(d, m_dataConstellation.GetSize(), m_dataBins.GetSize());
        points = &m_dataConstellation;
    }
    const Int32 N = m_fftSize;
    VecCplx32 X(N), x;
    for (Int32 i = 0; i < m_dataBins.GetSize(); ++i) X[m_dataBins[i]] = (*points)[d[i]];
    const Real32 pol = static_cast<Real32>(PilotPolarity(symIndex));
    for (Int32 i = 0; i < m_pilotBins.GetSize(); ++i) X[m_pilotBins[i]] = m_pilotValues[i] * pol;
    InverseOf(x, X);
    out.Resize(m_symbolLength);
    // The symbol's tail is repeated in front of it: with N = 128 and a guard of 32, samples 96 ..
    // 127 come first.
    for (Int32 i = 0; i < m_cpLength; ++i) out[i] = x[N - m_cpLength + i];
    for (Int32 i = 0; i < N; ++i) out[m_cpLength + i] = x[i];
}

void OFDMSigGen::SetUp() {
    ResetCache();
    m_pFFT.reset();
    const Int32 N = m_fftSize;
    m_symbolFftSize = N;
    m_cpLength = static_cast<Int32>(std::lround(N * m_guardFraction));
    if (m_cpLength < 0 || m_cpLength > 64 * N) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    m_symbolLength = N + m_cpLength;
    Int32 order = 0;
    while ((1 << order) < N) ++order;
    m_pFFT = std::make_unique<FFT>(order, FftNoDivByAny, AlgHintAccurate, false);
    m_symbolDuration = m_symbolLength / m_workRate;
    // The preamble needs m_pFFT, so it can only be built after the transform exists.
    GeneratePreamble(m_preamble);
    m_signalConstellation.Resize(2);
    const Real32 pi = 3.14159265f;
    // Bit 0 maps to -1 and bit 1 to +1.
    m_signalConstellation[0] = Cplx32(std::cos(pi), std::sin(pi));
    m_signalConstellation[1] = Cplx32(1.0f, 0.0f);
    const SignalType t = m_modOrder == 2 ? BPSK : m_modOrder == 4 ? QPSK : m_modOrder == 16 ? QAM16 : QAM64;
    Construct_PSK_QAM_Constellation(m_dataConstellation, t, true);
    m_pilotBins.Resize(4);
    m_pilotValues.Resize(4);
    const Int32 pk[4] = {-21, -7, 7, 21};
    const Real32 pv[4] = {1, 1, 1, -1};
    for (Int32 i = 0; i < 4; ++i) {
        m_pilotBins[i] = Bin(pk[i]);
        m_pilotValues[i] = Cplx32(pv[i], 0.0f);
    }
    m_dataBins.Resize(48);
    Int32 n = 0;
    // The 53 positions less zero and the four pilots leave exactly the 48 entries, in rising
    // frequency order, so the first interleaved bit goes to subcarrier -26.
    for (Int32 k = -26; k <= 26; ++k) {
        if (k == 0 || k == -21 || k == -7 || k == 7 || k == 21) continue;
        m_dataBins[n++] = Bin(k);
    }
    // The inverse transform is undivided, so 52 unit subcarriers give a mean power of 52, which
    // this factor brings back to 1.
    m_outputScale = 1.0 / std::sqrt(52.0);
    m_lengthFactor = 1.0;
    const Real64 f = m_Fs / m_workRate;
    // The fourth argument follows the rate ratio: 20 MHz out of 40 MHz gives f = 0.5 and 0.625,
    // and it is capped at 0.98.
    m_pResampler = std::make_unique<ArbRateResampler>(f, 16.0f, 50, std::min(1.25f * static_cast<Real32>(f), 0.98f),
                                                      6.1422f);
    m_pResampler->UseAlternateResampler(true);
}

void OFDMSigGen::Generate_Custom(VecCplx32& out, Int32 len) {
    if (m_reinit || !m_pResampler) SetUp();
    // With m_Fs = 20 MHz, 4 us symbols and len = 8100, the record lasts 101.25 symbols, so 100
    // data symbols are sent.
    Real64 syms = std::floor(len / m_Fs / m_symbolDuration * m_lengthFactor) - 1.0;
    // The cap keeps LENGTH within its 12 bits: 32760 bits are 4095 bytes.
    syms = std::min(syms, static_cast<Real64>(32760 / m_dataBitsPerSymbol));
    // A count of 0 sends the SIGNAL symbol alone; -1 makes the symbol loop below run zero times,
    // leaving only the preamble between zeros.
    m_numDataSymbols = static_cast<Int32>(std::max(syms, -1.0));
    const Int64 gap = std::min<Int64>(len / 10, 100LL * m_symbolLength);
    // The two extra symbols are SIGNAL and the zero tail. The sum is formed in 64 bits so that the
    // range check sees the true length.
    const Int64 frameLen = gap + m_preamble.GetSize() + static_cast<Int64>(m_numDataSymbols + 2) * m_symbolLength;
    if (frameLen > 2147483647) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    VecCplx32 frame(static_cast<Int32>(frameLen)), sym;
    Int64 at = gap;
    for (Int32 i = 0; i < m_preamble.GetSize(); ++i) frame[static_cast<Int32>(at + i)] = m_preamble[i];
    at += m_preamble.GetSize();
    for (Int32 s = 0; s <= m_numDataSymbols; ++s) {
        GenerateSymbol(sym, s);
        for (Int32 i = 0; i < sym.GetSize(); ++i) frame[static_cast<Int32>(at + i)] = sym[i];
        at += sym.GetSize();
    }
    // A frame too short for the resampler's history on both sides gets trailing zeros.
    const Int32 minLen = 2 * m_pResampler->GetHistory() + 3;
    if (frame.GetSize() < minLen) {
        VecCplx32 longer(minLen);
        for (Int32 i = 0; i < frame.GetSize(); ++i) longer[i] = frame[i];
        frame = longer;
    }
    VecCplx32 r;
    m_pResampler->Apply(r, frame);
    // Nothing to repeat: a set-up whose resampler yields no output is refused.
    if (r.GetSize() == 0) DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    out.Resize(len);
    // A resampled frame longer than the record is cut, and a shorter one starts again from its
    // gap.
    for (Int32 i = 0; i < len; ++i) out[i] = r[i % r.GetSize()];
    out.Mul(static_cast<Real32>(m_outputScale));
}

}  // namespace DSPL
