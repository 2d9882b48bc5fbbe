#pragma once

#include <memory>

#include "dspl/synth/BasebandSigGen.h"

namespace DSPL {

class FFT;

// IEEE 802.11a/g OFDM burst generator (the base class's Custom signal): short and long training
// fields, the SIGNAL symbol (coded, interleaved, BPSK) and random data symbols of the selected
// rate with the standard's pilots and pilot polarity, built at twice the channel rate with a
// 128-point transform, resampled to m_Fs and repeated to fill the record. Departures from the
// standard: the data subcarriers carry random constellation points (no SERVICE, scrambling,
// coding or interleaving of data), LENGTH counts the data bits only, there is no windowing, and
// a gap of zeros and a trailing zero symbol frame each burst. Unit mean power before the level.
class DSPL_EXPORT OFDMSigGen : public BasebandSigGen {
public:
    enum McsType : Int32 { MCS0 = 0, MCS1 = 1, MCS2 = 2, MCS3 = 3, MCS4 = 4, MCS5 = 5, MCS6 = 6, MCS7 = 7 };

    OFDMSigGen();
    ~OFDMSigGen() override;

    // baseRate in Hz (negative: minus the subcarrier spacing); a guard fraction <= 0 is 0.25.
    void SetParameters(Real64 baseRate, McsType mcs, Real64 guardFraction);
    void Generate_Custom(VecCplx32& out, Int32 len) override;

    void GenerateSTF(VecCplx32& out);
    void GenerateLTF(VecCplx32& out);
    void GeneratePreamble(VecCplx32& out);
    void GenerateSIGNALData(VecInt32& out);
    void GenerateSymbol(VecCplx32& out, Int32 symIndex);

    // The SIGNAL field for a 4-bit RATE code (R1 in bit 3) and LENGTH: its 24 bits, the 48 bits
    // of the rate-1/2 convolutional code and the 48 interleaved bits (each 0 or 1).
    static void EncodeSignalField(Int32 rateBits, Int32 length, Int32 bits[24], Int32 coded[48], Int32 interleaved[48]);
    // Pilot polarity p(n) of the standard: +1 or -1, period 127.
    static Int32 PilotPolarity(Int32 n);

    static int UnitTest(UnitTestRecorder& recorder);

    Real64 m_workRate;
    Int32 m_fftSize;
    Real64 m_guardFraction;
    McsType m_mcs;
    Int32 m_rateBits;
    Int32 m_modOrder;
    Int32 m_dataBitsPerSymbol;
    Int32 m_numDataSymbols;
    Real64 m_symbolDuration;
    Int32 m_symbolFftSize;
    Int32 m_cpLength;
    Int32 m_symbolLength;
    VecCplx32 m_preamble;
    VecCplx32 m_signalConstellation;
    VecInt32 m_pilotBins;
    VecCplx32 m_pilotValues;
    VecInt32 m_dataBins;
    VecCplx32 m_dataConstellation;
    Real64 m_outputScale;
    std::unique_ptr<FFT> m_pFFT;

private:
    Int32 Bin(Int32 k) const { return k >= 0 ? k : m_fftSize + k; }
    void InverseOf(VecCplx32& x, const VecCplx32& X);
    void SetUp();
};

}  // namespace DSPL
