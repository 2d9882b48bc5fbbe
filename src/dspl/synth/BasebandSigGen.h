#pragma once

#include <memory>

#include "dspl/filters/FIRBaseFilter.h"
#include "dspl/infra/Export.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class ArbRateResampler;
class UnitTestRecorder;

// Complex baseband test signals at the output rate m_Fs: CW, AM/FM/PM (sine or triangle
// modulation), PSK/QAM shaped by a root-raised-cosine filter, FSK, plain and chirped pulse
// trains, and a kind a subclass supplies (Generate_Custom). Every signal is scaled so that a
// unit-magnitude sample stands for m_powerDbm (10^((P - 10) / 20)), shifted by m_freqOffsetHz,
// rotated by a (seeded) random phase and optionally given uniform noise. Data, phases and noise
// come from three seeds that advance with every draw, so an object repeats its sequence of
// signals from construction.
//
// The settings are public members that the caller writes (all start at defined values); the
// sample rate goes through SetSampleRate. Set m_reinit after changing the type, the symbol rate
// or the roll-off so that the cached filter, resampler and constellation are rebuilt.
//
// Errors (10002): m_Fs not positive, a type without a generator (Custom on this class), len
// below 1, and set-ups whose resampler yields no output. One thread at a time.
class DSPL_EXPORT BasebandSigGen : private noncopyable {
public:
    enum SignalType : Int32 {
        CW = 0, AM = 1, FM = 2, PM = 3, BPSK = 4, QPSK = 5, PSK8 = 6, PSK16 = 7, QAM16 = 8, QAM64 = 9,
        QAM256 = 10, FSK2 = 11, FSK4 = 12, FSK8 = 13, FSK16 = 14, Pulse = 15, ChirpPulse = 16, Custom = 17,
    };

    BasebandSigGen();
    virtual ~BasebandSigGen();

    virtual void GenerateSignal(VecCplx32& out, Int32 len, bool addNoise);
    virtual void Generate_Custom(VecCplx32& out, Int32 len);

    void SetSampleRate(Real64 fs);

    void Generate_CW(VecCplx32& out, Int32 len);
    void Generate_AM_FM_PM(VecCplx32& out, Int32 len);
    void Generate_PSK_QAM(VecCplx32& out, Int32 len);
    void Generate_FSK(VecCplx32& out, Int32 len);
    void Generate_Pulse(VecCplx32& out, Int32 len);
    void Construct_PSK_QAM_Constellation(VecCplx32& points, SignalType type, bool normalize);
    void GenerateRandomData(VecInt32& out, Int32 M, Int32 count);
    void GenerateNoise(VecCplx32& out, Int32 len);
    void AddNoise(VecCplx32& sig);
    void ScaleAndFreqAndPhaseOffset(VecCplx32& sig);
    Real64 GetPhase();

    static int UnitTest(UnitTestRecorder& recorder);

    SignalType m_signalType;
    bool m_reinit;
    Real64 m_Fs;
    Real64 m_powerDbm;
    Real64 m_noiseLevelDb;
    Real64 m_freqOffsetHz;
    bool m_randomPhase;
    Real64 m_cwFreqHz;
    Real64 m_modRateHz;
    Real64 m_modDeviation;
    Real64 m_symbolRate;
    Real64 m_rolloff;
    Real64 m_fskDeviationHz;
    bool m_fskContinuousPhase;
    FIRFilterType m_shapingFilterType;
    std::unique_ptr<FIRBaseFilter> m_pShapingFilter;
    std::unique_ptr<ArbRateResampler> m_pResampler;
    Real64 m_samplesPerSymbol;
    Int32 m_oversampling;
    Int32 m_extraSymbols;
    Real64 m_lengthFactor;
    Int32 m_constellationSize;
    VecCplx32 m_constellation;
    Real64 m_pulseWidth;
    Real64 m_pulsePeriod;
    Real64 m_chirpBandwidth;
    UInt32 m_dataSeed;
    UInt32 m_phaseSeed;
    UInt32 m_noiseSeed;
    VecReal32 m_noiseRe;
    VecReal32 m_noiseIm;
    VecCplx32 m_noise;

protected:
    // Drops the cached filter, resampler, constellation and noise vectors.
    void ResetCache();
    // Symbol rate, working rate and resampler for the PSK/QAM and FSK set-ups.
    void SetUpRates();
    // Repeats `make` with a growing symbol count until the resampled burst holds len samples,
    // then keeps its last len.
    template <typename Make>
    void GrowUntilLong(VecCplx32& out, Int32 len, Make make);
};

}  // namespace DSPL
