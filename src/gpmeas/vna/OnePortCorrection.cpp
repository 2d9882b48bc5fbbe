/*
 * Turns raw open, short and load readings into three complex error terms per calibration
 * frequency, carries them to the measurement frequencies, and uses them to correct raw
 * reflections. Each Init form stores its input, settles whether ideal or modelled standards apply,
 * then computes the terms. Setting a measurement list afterwards fills a second, working set with
 * one flag per entry. Flags and working vectors share length and indexing, which the scalar
 * correction relies on. A failed computation in either stage empties that stage's results before
 * the exception goes on, so no partial set remains.
 */
#include "gpmeas/vna/OnePortCorrection.h"

#include <memory>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/VectorUtils.h"
#include "dspl/interp/CubicHermiteInterpolation.h"
#include "dspl/interp/Spline.h"

namespace DSPL {

namespace {

constexpr Int32 NumStds = 3;  // open, short, load

// Rows of a band table or a 3 x N standards matrix are read by row pointer; an empty matrix
// has no storage, which its assignment does not accept.
void CopyMatrix(MatReal64& dst, const MatReal64& src) {
    if (src.GetSize() > 0) {
        dst = src;
    } else {
        dst.Dealloc();
    }
}

void RowToComplex(VecCplx64& dst, const MatReal64& re, const MatReal64& im, Int32 row, Int32 n) {
    dst.Import(re[row], im[row], n);
}

}  // namespace

bool VnaOnePortCorrection::VNA_USE_PCHIP = false;

// A count of zero is the uncalibrated state that IsCalValid tests.
VnaOnePortCorrection::VnaOnePortCorrection() : m_NumCalPoints(0), m_idealStandards(true) {}

// Delegation gives the count and the standards flag defined values before Init runs. An exception
// from Init leaves the constructor, so the caller gets no object.
VnaOnePortCorrection::VnaOnePortCorrection(const VecReal64& calFreq, const VecCplx64& rawOpenRC,
                                           const VecCplx64& rawShortRC, const VecCplx64& rawLoadRC,
                                           const MatReal64& bandRange)
    : VnaOnePortCorrection() {
    Init(calFreq, rawOpenRC, rawShortRC, rawLoadRC, bandRange);
}

VnaOnePortCorrection::VnaOnePortCorrection(const VecReal64& calFreq, const MatReal64& oslReal,
                                           const MatReal64& oslImag, const MatReal64& bandRange)
    : VnaOnePortCorrection() {
    Init(calFreq, oslReal, oslImag, bandRange);
}

// The members are listed by hand here and in operator=. A new member has to be added to both, or
// copies would silently lose its value.
VnaOnePortCorrection::VnaOnePortCorrection(const VnaOnePortCorrection& other)
    : m_NumCalPoints(other.m_NumCalPoints),
      m_calFreq(other.m_calFreq),
      m_rawOpenRC(other.m_rawOpenRC),
      m_rawShortRC(other.m_rawShortRC),
      m_rawLoadRC(other.m_rawLoadRC),
      m_measFreq(other.m_measFreq),
      m_vnaFreqBandRange(other.m_vnaFreqBandRange),
      m_Ed(other.m_Ed),
      m_Es(other.m_Es),
      m_Er(other.m_Er),
      m_wkgEd(other.m_wkgEd),
      m_wkgEs(other.m_wkgEs),
      m_wkgEr(other.m_wkgEr),
      m_idealStandards(other.m_idealStandards),
      m_openModelRC(other.m_openModelRC),
      m_shortModelRC(other.m_shortModelRC),
      m_wkgFromCal(other.m_wkgFromCal) {}

VnaOnePortCorrection& VnaOnePortCorrection::operator=(const VnaOnePortCorrection& rhs) {
    if (this == &rhs) return *this;
    m_NumCalPoints = rhs.m_NumCalPoints;
    m_calFreq = rhs.m_calFreq;
    m_rawOpenRC = rhs.m_rawOpenRC;
    m_rawShortRC = rhs.m_rawShortRC;
    m_rawLoadRC = rhs.m_rawLoadRC;
    m_measFreq = rhs.m_measFreq;
    CopyMatrix(m_vnaFreqBandRange, rhs.m_vnaFreqBandRange);
    m_Ed = rhs.m_Ed;
    m_Es = rhs.m_Es;
    m_Er = rhs.m_Er;
    m_wkgEd = rhs.m_wkgEd;
    m_wkgEs = rhs.m_wkgEs;
    m_wkgEr = rhs.m_wkgEr;
    m_idealStandards = rhs.m_idealStandards;
    m_openModelRC = rhs.m_openModelRC;
    m_shortModelRC = rhs.m_shortModelRC;
    m_wkgFromCal = rhs.m_wkgFromCal;
    return *this;
}

// ---- calibration ----------------------------------------------------------------------------

void VnaOnePortCorrection::StoreCalibration(const VecReal64& calFreq, const MatReal64& bandRange) {
    // Every band row is read as [start, stop].
    DSPL_ASSERT(bandRange.GetRows()==0 || bandRange.GetCols()>=2);
    m_calFreq = calFreq;
    CopyMatrix(m_vnaFreqBandRange, bandRange);
}

void VnaOnePortCorrection::Init(const VecReal64& calFreq, const VecCplx64& rawOpenRC, const VecCplx64& rawShortRC,
                                const VecCplx64& rawLoadRC, const MatReal64& bandRange) {
    m_NumCalPoints = calFreq.GetSize();
    DSPL_ASSERT(calFreq.GetSize() > 0);
    DSPL_ASSERT(rawOpenRC.GetSize() == m_NumCalPoints);
    DSPL_ASSERT(rawShortRC.GetSize() == m_NumCalPoints);
    DSPL_ASSERT(rawLoadRC.GetSize() == m_NumCalPoints);
    StoreCalibration(calFreq, bandRange);
    m_rawOpenRC = rawOpenRC;
    m_rawShortRC = rawShortRC;
    m_rawLoadRC = rawLoadRC;
    // A kit model from an earlier Init must go before the terms are computed, because
    // ComputeErrorTerms picks its formulas by m_idealStandards.
    ClearCalKitParameters();
    ComputeTermsOrInvalidate();
}

void VnaOnePortCorrection::StoreRawMatrices(const VecReal64& calFreq, const MatReal64& oslReal,
                                            const MatReal64& oslImag, const MatReal64& bandRange) {
    m_NumCalPoints = calFreq.GetSize();
    DSPL_ASSERT(calFreq.GetSize() > 0);
    // The count ties the columns to the frequency list: 201 frequencies need 603 values, which
    // with the row test below means 3 rows of 201.
    DSPL_ASSERT(oslReal.GetSize() == NumStds*m_NumCalPoints);
    DSPL_ASSERT(oslImag.GetSize() == NumStds*m_NumCalPoints);
    // Rows are standards, columns frequencies; a transposed N x 3 matrix has the same count.
    DSPL_ASSERT(oslReal.GetRows()==NumStds && oslImag.GetRows()==NumStds);
    StoreCalibration(calFreq, bandRange);
    RowToComplex(m_rawOpenRC, oslReal, oslImag, 0, m_NumCalPoints);
    RowToComplex(m_rawShortRC, oslReal, oslImag, 1, m_NumCalPoints);
    RowToComplex(m_rawLoadRC, oslReal, oslImag, 2, m_NumCalPoints);
}

void VnaOnePortCorrection::Init(const VecReal64& calFreq, const MatReal64& oslReal, const MatReal64& oslImag,
                                const MatReal64& bandRange) {
    StoreRawMatrices(calFreq, oslReal, oslImag, bandRange);
    ClearCalKitParameters();
    ComputeTermsOrInvalidate();
}

void VnaOnePortCorrection::Init(const VecReal64& calFreq, const MatReal64& oslReal, const MatReal64& oslImag,
                                const MatReal64& bandRange, const VecCplx64& openModelRC,
                                const VecCplx64& shortModelRC) {
    StoreRawMatrices(calFreq, oslReal, oslImag, bandRange);
    // The models must be in place first, since they enter the divisor of both Es and Er. They are
    // paired with the calibration frequencies by index, not by frequency value.
    InitCalKitParameters(openModelRC, shortModelRC);
    ComputeTermsOrInvalidate();
}

void VnaOnePortCorrection::ComputeTermsOrInvalidate() {
    try {
        ComputeErrorTerms();
    } catch (...) {
        // Half-computed terms must not serve a later interpolation or correction.
        m_NumCalPoints = 0;
        // With the terms emptied as well, a vector correction that asks for calibration terms
        // fails its size check on non-empty data. The raw readings and frequencies stay stored.
        m_Ed.Resize(0);
        m_Es.Resize(0);
        m_Er.Resize(0);
        throw;
    }
}

// Stores the models only. When this is called on its own, Es and Er keep their earlier values
// until ComputeErrorTerms runs.
void VnaOnePortCorrection::InitCalKitParameters(const VecCplx64& openRC, const VecCplx64& shortRC) {
    m_openModelRC = openRC;
    m_shortModelRC = shortRC;
    m_idealStandards = false;
}

void VnaOnePortCorrection::ClearCalKitParameters() {
    m_openModelRC.Resize(0);
    m_shortModelRC.Resize(0);
    m_idealStandards = true;
}

void VnaOnePortCorrection::ComputeErrorTerms() {
    // O, S, L: raw open, short, load; a = O - Ed, b = S - Ed, d = S - O.
    m_Ed = m_rawLoadRC;
    // The arithmetic works in place, so it is done on copies; the raw readings stay intact and the
    // terms can be computed again with other standards.
    VecCplx64 a(m_rawOpenRC);
    a.Sub(m_Ed);
    VecCplx64 b(m_rawShortRC);
    b.Sub(m_Ed);
    VecCplx64 d(m_rawShortRC);
    d.Sub(m_rawOpenRC);

    if (m_idealStandards) {
        // Es = -(a + b) / d, Er = 2 a b / d.
        m_Es = a;
        // With readings O = 1.3, S = -0.7, L = 0.1: a = 1.2, b = -0.8, d = -2, so Es = -0.4 / -2 =
        // 0.2 and Er = 2 (1.2)(-0.8) / -2 = 0.96.
        m_Es.Add(b);
        m_Es.Mul(-1.0);
        m_Es.Div(d);
        m_Er = b;
        m_Er.Mul(a);
        m_Er.Mul(2.0);
        m_Er.Div(d);
        return;
    }

    // Es = (b Go - a Gs) / (d Go Gs), Er = a b (Gs - Go) / (d Go Gs).
    VecCplx64 den(d);
    // One divisor serves both terms. For Go = 1 and Gs = -1 it equals -d, and both formulas reduce
    // to the ideal ones above.
    den.Mul(m_openModelRC);
    den.Mul(m_shortModelRC);

    m_Es = b;
    m_Es.Mul(m_openModelRC);
    VecCplx64 aGs(a);
    aGs.Mul(m_shortModelRC);
    m_Es.Sub(aGs);
    m_Es.Div(den);

    VecCplx64 gDiff(m_shortModelRC);
    gDiff.Sub(m_openModelRC);
    m_Er = b;
    m_Er.Mul(a);
    m_Er.Mul(gDiff);
    m_Er.Div(den);
}

void VnaOnePortCorrection::Reset() {
    m_NumCalPoints = 0;
    m_calFreq.Resize(0);
    m_rawOpenRC.Resize(0);
    m_rawShortRC.Resize(0);
    m_rawLoadRC.Resize(0);
    // The list must be cleared too: SetMeasurementFrequencies ignores a list equal to the stored
    // one, so the same list would otherwise not be interpolated with the next calibration.
    m_measFreq.Resize(0);
    m_vnaFreqBandRange.Dealloc();
    m_Ed.Resize(0);
    m_Es.Resize(0);
    m_Er.Resize(0);
    m_wkgEd.Resize(0);
    m_wkgEs.Resize(0);
    m_wkgEr.Resize(0);
    m_wkgFromCal.clear();
    ClearCalKitParameters();
}

// ---- measurement frequencies ----------------------------------------------------------------

void VnaOnePortCorrection::SetMeasurementFrequencies(const VecReal64& measFreq) {
    if (!(measFreq != m_measFreq)) return;
    m_measFreq = measFreq;
    // Without a calibration only the list is kept. Setting the same list again after Init returns
    // at the test above, which is why the calibration has to come first.
    if (!IsCalValid()) return;
    try {
        PiecewiseInterpolateCalCoefficients();
    } catch (...) {
        // No half-made terms, and the same list is taken up again once the cause is mended.
        m_measFreq.Resize(0);
        m_wkgEd.Resize(0);
        m_wkgEs.Resize(0);
        m_wkgEr.Resize(0);
        m_wkgFromCal.clear();
        throw;
    }
}

// Relies on v ascending: once one value exceeds lo, the following ones up to hi do too, so the
// slice is a single run. For lo = 2, hi = 5, v = 1, 2, 3, 5, 6 and pos = 0 the slice is 3, 5 and
// pos becomes 2.
void VnaOnePortCorrection::SliceVectorByValue(Real64 lo, Real64 hi, const VecReal64& v, Int32& pos,
                                              VecReal64& slice) {
    slice.Resize(0);
    const Int32 n = v.GetSize();
    // Leaves early when the list is used up or its next value already lies above the band; pos
    // then still points at that value for a later band.
    if (pos < 0 || pos >= n || v[pos] > hi) return;
    Int32 first = -1;
    Int32 i = pos;
    for (; i < n; ++i) {
        if (v[i] > hi) break;
        if (v[i] > lo && first < 0) first = i;
    }
    if (first < 0) return;
    VecUtils::Copy(slice, v, first, i - first);
    // The caller uses pos as the index of the slice's first value in the full list, and steps past
    // the slice itself by adding its length.
    pos = first;
}

void VnaOnePortCorrection::InterpolateCalCoefficients(VecCplx64& out, const VecReal64& measFreq,
                                                      const VecCplx64& term, const VecReal64& calFreq) {
    VecReal64 re, im, reOut, imOut;
    term.GetReal(re);
    // The interpolators work on real data, so real and imaginary parts are interpolated separately
    // over the same abscissas and joined at the end.
    term.GetImag(im);
    std::unique_ptr<Interpolation> interp;
    if (VNA_USE_PCHIP) {
        interp = std::make_unique<CubicHermiteInterpolation>();
    } else {
        interp = std::make_unique<Spline>();  // natural ends
    }
    // The calibration frequencies come from stored calibrations: a table the interpolators
    // cannot use is reported, not asserted.
    if (interp->InterpolateChecked(reOut, calFreq, re, measFreq) != DSPLErrorCode::NoError ||
        interp->InterpolateChecked(imOut, calFreq, im, measFreq) != DSPLErrorCode::NoError) {
        DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    }
    out.Import(reOut, imOut);
}

// Overwrites part of the identity terms, so the working vectors and flags must already have their
// full length. The flags are set last, after all three terms are in place.
void VnaOnePortCorrection::PutWorkingTerms(Int32 first, const VecCplx64& ed, const VecCplx64& es,
                                           const VecCplx64& er) {
    const Int32 n = ed.GetSize();
    VecUtils::Insert(m_wkgEd, first, ed, 0, n);
    VecUtils::Insert(m_wkgEs, first, es, 0, n);
    VecUtils::Insert(m_wkgEr, first, er, 0, n);
    for (Int32 i = 0; i < n; ++i) m_wkgFromCal[static_cast<std::size_t>(first + i)] = 1;
}

void VnaOnePortCorrection::PutSinglePointTerms(Int32 first, Int32 n, Int32 calIndex) {
    // A single calibration frequency serves only measurements at that very frequency.
    for (Int32 i = first; i < first + n; ++i) {
        // The comparison is exact, with no tolerance: a frequency that differs in the last bit
        // keeps its identity terms and a zero flag.
        if (m_measFreq[i] != m_calFreq[calIndex]) continue;
        m_wkgEd[i] = m_Ed[calIndex];
        m_wkgEs[i] = m_Es[calIndex];
        m_wkgEr[i] = m_Er[calIndex];
        m_wkgFromCal[static_cast<std::size_t>(i)] = 1;
    }
}

void VnaOnePortCorrection::PiecewiseInterpolateCalCoefficients() {
    const Int32 numMeas = m_measFreq.GetSize();
    // Identity terms (Ed 0, Es 0, Er 1) until a band supplies real ones: correction is then
    // the identity in both forms.
    m_wkgFromCal.assign(static_cast<std::size_t>(numMeas), 0);
    if (numMeas == 0) {
        m_wkgEd.Resize(0);
        m_wkgEs.Resize(0);
        m_wkgEr.Resize(0);
        return;
    }
    m_wkgEd.Set(Cplx64(0, 0), numMeas);
    m_wkgEs.Set(Cplx64(0, 0), numMeas);
    m_wkgEr.Set(Cplx64(1, 0), numMeas);

    VecCplx64 ed, es, er;
    if (m_vnaFreqBandRange.GetRows() == 0) {
        // Interpolation needs at least two points, so a lone calibration frequency is matched by
        // equality instead.
        if (m_NumCalPoints == 1) {
            PutSinglePointTerms(0, numMeas, 0);
            return;
        }
        InterpolateCalCoefficients(ed, m_measFreq, m_Ed, m_calFreq);
        InterpolateCalCoefficients(es, m_measFreq, m_Es, m_calFreq);
        InterpolateCalCoefficients(er, m_measFreq, m_Er, m_calFreq);
        PutWorkingTerms(0, ed, es, er);
        return;
    }

    // Both positions only move forward through ascending lists, so each band resumes where the
    // previous one stopped. Measurement frequencies at or below the first band's start are skipped
    // and keep their identity terms.
    Int32 measPos = 0;
    Int32 calPos = 0;
    VecReal64 measFreqSlice, calFreqSlice;
    VecCplx64 edSlice, esSlice, erSlice;
    for (Int32 freqIdx = 0; freqIdx < m_vnaFreqBandRange.GetRows(); ++freqIdx) {
        if (freqIdx > 0) {
            // Bands must touch exactly and be in order. With bands [1, 2] and [2, 3] a frequency
            // of 2 belongs to the first alone, since a slice excludes its lower edge.
            DSPL_ASSERT(m_vnaFreqBandRange[freqIdx - 1][1] == m_vnaFreqBandRange[freqIdx][0]);
        }
        const Real64 start = m_vnaFreqBandRange[freqIdx][0];
        const Real64 stop = m_vnaFreqBandRange[freqIdx][1];
        SliceVectorByValue(start, stop, m_measFreq, measPos, measFreqSlice);
        const Int32 numMeasSlice = measFreqSlice.GetSize();
        // calPos may stay behind here: the calibration values of this band are not above the next
        // band's start, so the next slice scans past them.
        if (numMeasSlice == 0) continue;
        SliceVectorByValue(start, stop, m_calFreq, calPos, calFreqSlice);
        const Int32 numCalSlice = calFreqSlice.GetSize();
        if (numCalSlice > 0) {
            // Prevents extrapolation inside a band. Calibration values 1.5 and 2.0 cannot serve a
            // measurement at 1.2, even if the band starts at 1. With a single calibration value,
            // the test passes only if the band's measurements all equal it.
            if (!(calFreqSlice[0] <= measFreqSlice[0] &&
                  calFreqSlice[calFreqSlice.GetSize() - 1] >= measFreqSlice[measFreqSlice.GetSize() - 1])) {
                DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
            }
            if (numCalSlice > 1) {
                // Slicing has moved calPos to the band's first calibration value, and the terms
                // share the index of m_calFreq, so the same range selects the matching terms.
                VecUtils::Copy(edSlice, m_Ed, calPos, numCalSlice);
                VecUtils::Copy(esSlice, m_Es, calPos, numCalSlice);
                VecUtils::Copy(erSlice, m_Er, calPos, numCalSlice);
                InterpolateCalCoefficients(ed, measFreqSlice, edSlice, calFreqSlice);
                InterpolateCalCoefficients(es, measFreqSlice, esSlice, calFreqSlice);
                InterpolateCalCoefficients(er, measFreqSlice, erSlice, calFreqSlice);
                PutWorkingTerms(measPos, ed, es, er);
            } else {
                PutSinglePointTerms(measPos, numMeasSlice, calPos);
            }
            calPos += numCalSlice;
        }
        // Advances even when the band had no calibration values; its measurements then stay
        // flagged as unserved.
        measPos += numMeasSlice;
    }
}

// ---- correction -----------------------------------------------------------------------------

void VnaOnePortCorrection::ApplyCorrection(VecCplx64& corrected, const VecCplx64& raw, bool useWorkingTerms) const {
    const VecCplx64& ed = useWorkingTerms ? m_wkgEd : m_Ed;
    const VecCplx64& es = useWorkingTerms ? m_wkgEs : m_Es;
    const VecCplx64& er = useWorkingTerms ? m_wkgEr : m_Er;
    const VecCplx64& numF = raw;
    // One text for both choices of terms.
    if (!(numF.GetSize() == ed.GetSize())) {
        __assert_fail("numF.GetSize() == m_wkgEd.GetSize()", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    }
    if (numF.GetSize() == 0) {
        corrected.Resize(0);
        return;
    }
    // corrected = n / (n Es + Er), n = raw - Ed.
    VecCplx64 n(numF);
    // No flags are consulted in this form. Entries without calibration data come through unchanged
    // because their terms give n = raw and a denominator of 1.
    n.Sub(ed);
    VecCplx64 den(n);
    den.Mul(es);
    den.Add(er);
    // The output is first written here, after the last read of raw, so corrected and raw may be
    // the same vector.
    corrected = n;
    corrected.Div(den);
}

void VnaOnePortCorrection::ApplyCorrection(Cplx64& corrected, Int32 index, const Cplx64& raw) const {
    DSPL_ASSERT(index>=0);
    // The size test must come first, as it keeps the flag lookup within bounds. It also covers an
    // object with no working terms, where every value passes through.
    if (index >= m_wkgEd.GetSize() || !m_wkgFromCal[static_cast<std::size_t>(index)]) {
        corrected = raw;
        return;
    }
    const Cplx64 n = raw - m_wkgEd[index];
    // With Ed = 0.1, Es = 0.2, Er = 0.96 and raw = 1.3: n = 1.2 and d = 0.24 + 0.96 = 1.2, so the
    // result is 1, the reflection of an ideal open.
    const Cplx64 d = n * m_wkgEs[index] + m_wkgEr[index];
    corrected = n * Conj(d) / Norm(d);
}

bool VnaOnePortCorrection::HasWorkingTerms(Int32 index) const {
    // Unlike the scalar correction, which asserts on a negative index, this query answers false
    // for one.
    return index >= 0 && index < m_wkgEd.GetSize() && m_wkgFromCal[static_cast<std::size_t>(index)] != 0;
}

}  // namespace DSPL
