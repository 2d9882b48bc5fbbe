#pragma once

#include <memory>

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "dspl/transforms/ChirpZ.h"
#include "dspl/transforms/Window.h"
#include "dspl/transforms/WindowFactory.h"
#include "gpmeas/source/DigitalSource.h"

namespace DSPL {

class UnitTestRecorder;

// Zoom power spectrum of a narrow band inside a block of IQ samples: the requested centre is
// shifted to 0 Hz, the rate halved by the digital source's half-band stages as often as the span
// allows (27 taps, and one last 51-tap stage when the span is narrow against the rate), the block
// windowed and evaluated on the requested frequency grid by a chirp-z transform.
//
// Use: a source (constructor or SetSource), SetParameters per request (returns the samples one
// Apply needs, -1 when the band is not inside the source band: the old design stays), then Apply
// on blocks of exactly that size. Bin m lies at centre - span / 2 + m binSpacing. A request
// that changes only the centre needs no new design. Refused arguments (source or request outside
// the documented ranges, lengths beyond Int32, Apply without a design or with another block size)
// throw DSPLException 10002 and change nothing. One thread at a time.
class DSPL_EXPORT DigitalZoom {
public:
    static constexpr Int32 halfBandFilterTaps = DigitalSource::halfBandFilterTaps;
    static constexpr Int32 halfBandLastFilterTaps = DigitalSource::halfBandLastFilterTaps;
    // The digital source's tables (one set of taps for both).
    static const Real32 (&halfBandFilterCoefs)[20];
    static const Real32 (&halfBandLastFilterCoefs)[20];

    DigitalZoom();
    DigitalZoom(Real64 origCenterFreq, Real64 origSpan, Real64 origSampFreq);
    virtual ~DigitalZoom();
    DigitalZoom(const DigitalZoom&) = delete;
    DigitalZoom& operator=(const DigitalZoom&) = delete;

    // origSpan > 0, origSampFreq > origSpan, origCenterFreq - origSpan / 2 >= 0. A new source
    // drops the design.
    void SetSource(Real64 origCenterFreq, Real64 origSpan, Real64 origSampFreq);
    // reqSpan > 0, 0 < reqRBW <= reqSpan, reqCenterFreq >= 0.
    Int32 SetParameters(Real64 reqCenterFreq, Real64 reqSpan, Real64 reqRBW, WindowType window, Real64 windowParam);
    // Spectrum in dB, lowest frequency first, and the bin spacing.
    void Apply(VecReal32& spectrum, Real64& binSpacing, const VecCplx32& dataBuf);

    // nStage 27-tap stages on m_buf1, then the 51-tap stage if the design uses it.
    void Decimate(Int32 nStage);
    // One 2:1 half-band stage: output k is centred on src[(taps - 1) / 2 + 2k]; taps 27 or 51
    // with a table in the compact form above; src must give at least one output.
    void Decimator2(VecCplx32& dst, const VecCplx32& src, Int32 taps, const Real32* coefs);

    Int32 GetNumStages() const { return m_numStages; }
    bool GetUseLastStage() const { return m_useLastStage; }
    Int32 GetCztInLen() const { return m_cztInLen; }
    Int32 GetCztOutLen() const { return m_cztOutLen; }
    Real64 GetDecimatedSampleRate() const { return m_decimatedSampleRate; }
    // The designs made so far (a changed centre alone makes none).
    Int32 GetDesignCount() const { return m_designs; }

    static bool UnitTest(UnitTestRecorder& recorder);

private:
    void DropDesign();

    Real64 m_origSpan;
    Real64 m_origSampFreq;
    Real64 m_origCenterFreq;
    Real64 m_reqCenterFreq;
    Real64 m_reqSpan;
    Real64 m_reqRBW;
    WindowType m_windowType;
    Real64 m_windowParam;
    Int32 m_reqSize;
    std::unique_ptr<ChirpZ> m_czt;
    std::unique_ptr<Window> m_win;
    Int32 m_numStages;
    Real64 m_decimatedSampleRate;
    Int32 m_cztOutLen;
    Int32 m_cztInLen;
    VecCplx32 m_buf1;
    VecCplx32 m_buf2;
    VecReal32 m_power;
    bool m_useLastStage;
    Int32 m_designs;
    VecCplx32 m_split;  // polyphase halves of a stage's input
};

}  // namespace DSPL
