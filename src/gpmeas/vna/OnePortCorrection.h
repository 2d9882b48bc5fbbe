#pragma once

#include <vector>

#include "dspl/infra/Export.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Three-term one-port error correction of the reflection bridge. A device with reflection
// coefficient G is read as M = Ed + Er G / (1 - Es G); the correction inverts that:
// G = (M - Ed) / (Es (M - Ed) + Er). Ed (directivity), Es (source match) and Er (reflection
// tracking) come from raw readings of an open, a short and a load at the calibration
// frequencies; the load is taken as perfect, the open and short as ideal (+1, -1) or as given
// by a calibration-kit model (VNACoaxCalKitCorrection).
//
// Use: Reset, Init with the calibration, SetMeasurementFrequencies, then ApplyCorrection per
// frequency. The terms are interpolated to the measurement frequencies band by band: a band
// row [start, stop] holds the frequencies above start up to and including stop, and each band
// is interpolated only from its own calibration frequencies (so nothing is smoothed across a
// hardware band edge). Without band rows one interpolation spans everything.
//
// Working terms are kept one per measurement frequency, index for index. A measurement
// frequency that no calibration data serve (outside every band, in a band without calibration
// frequencies, or, for a single calibration frequency, any other frequency) gets identity
// terms (Ed 0, Es 0, Er 1) and is marked: both correction forms pass its raw value through
// unchanged, and HasWorkingTerms tells the caller. A band whose calibration frequencies do not
// reach every one of its measurement frequencies throws DSPLException 10002, since neither list
// is under the library's control; the object then holds no measurement list and no working
// terms, so the same list can be set again once the calibration is mended.
//
// An equal measurement list is ignored by SetMeasurementFrequencies and Init leaves the stored
// list alone: a new calibration reaches the measurement only through Reset, Init and
// SetMeasurementFrequencies. One thread at a time per object. VNA_USE_PCHIP is a process-wide
// switch without a lock, read by every interpolation.
class VnaOnePortCorrection {
public:
    // false: natural cubic splines; true: monotone cubic Hermite. Nothing in the library writes it.
    DSPL_EXPORT static bool VNA_USE_PCHIP;

    VnaOnePortCorrection();
    VnaOnePortCorrection(const VecReal64& calFreq, const VecCplx64& rawOpenRC, const VecCplx64& rawShortRC,
                         const VecCplx64& rawLoadRC, const MatReal64& bandRange);
    VnaOnePortCorrection(const VecReal64& calFreq, const MatReal64& oslReal, const MatReal64& oslImag,
                         const MatReal64& bandRange);
    VnaOnePortCorrection(const VnaOnePortCorrection& other);
    // Also copies an empty band table (which the matrix assignment itself does not accept).
    VnaOnePortCorrection& operator=(const VnaOnePortCorrection& rhs);

    // Every form throws 12001 when a divisor element of the error terms is zero and leaves the
    // object uncalibrated (IsCalValid false) then.
    // Ideal open and short. Requires N > 0 calibration frequencies (ascending) and N raw values
    // per standard; bandRange has no rows or one [start, stop] row per band, bands touching.
    void Init(const VecReal64& calFreq, const VecCplx64& rawOpenRC, const VecCplx64& rawShortRC,
              const VecCplx64& rawLoadRC, const MatReal64& bandRange);
    // Raw values as 3 x N real and imaginary parts: row 0 open, 1 short, 2 load.
    void Init(const VecReal64& calFreq, const MatReal64& oslReal, const MatReal64& oslImag,
              const MatReal64& bandRange);
    // The same with the kit's open and short reflections, one per calibration frequency.
    void Init(const VecReal64& calFreq, const MatReal64& oslReal, const MatReal64& oslImag,
              const MatReal64& bandRange, const VecCplx64& openModelRC, const VecCplx64& shortModelRC);

    void InitCalKitParameters(const VecCplx64& openRC, const VecCplx64& shortRC);
    void ClearCalKitParameters();
    // Ed, Es, Er at the calibration frequencies. Throws 12001 when a divisor element is zero
    // (for example open and short read alike at one frequency).
    void ComputeErrorTerms();

    bool IsCalValid() const { return m_NumCalPoints > 0; }
    void Reset();

    // Stores a list that differs from the stored one and, on a valid calibration, recomputes
    // the working terms. Throws 10002 for a band whose calibration frequencies do not cover its
    // measurement frequencies, and for a calibration table the interpolators cannot use
    // (abscissas not ascending); the stored list is then cleared.
    void SetMeasurementFrequencies(const VecReal64& measFreq);
    void PiecewiseInterpolateCalCoefficients();

    // Interpolates one complex term from calFreq (at least two ascending values) to measFreq.
    static void InterpolateCalCoefficients(VecCplx64& out, const VecReal64& measFreq, const VecCplx64& term,
                                           const VecReal64& calFreq);
    // The run of values lo < v[i] <= hi of an ascending list, scanning from pos; pos moves to
    // the first value taken (unchanged, slice empty, when there is none).
    static void SliceVectorByValue(Real64 lo, Real64 hi, const VecReal64& v, Int32& pos, VecReal64& slice);

    // Vector form: working terms (true) or calibration-frequency terms (false); raw holds one
    // value per chosen term. Throws 12001 on a zero denominator element.
    void ApplyCorrection(VecCplx64& corrected, const VecCplx64& raw, bool useWorkingTerms) const;
    // One value with the working terms of measurement index `index` (>= 0); the raw value
    // passes through beyond the working terms and at marked frequencies. A zero denominator
    // follows floating-point rules.
    void ApplyCorrection(Cplx64& corrected, Int32 index, const Cplx64& raw) const;

    // False for a measurement index without working terms of its own (see above).
    bool HasWorkingTerms(Int32 index) const;

    const VecReal64& GetCalFrequencies() const { return m_calFreq; }
    const VecReal64& GetMeasurementFrequencies() const { return m_measFreq; }
    const VecCplx64& GetEd() const { return m_Ed; }
    const VecCplx64& GetEs() const { return m_Es; }
    const VecCplx64& GetEr() const { return m_Er; }
    const VecCplx64& GetWorkingEd() const { return m_wkgEd; }
    const VecCplx64& GetWorkingEs() const { return m_wkgEs; }
    const VecCplx64& GetWorkingEr() const { return m_wkgEr; }
    bool UsesIdealStandards() const { return m_idealStandards; }

    // Records nothing (the correction is covered by the library's unit tests); returns true.
    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);

private:
    void StoreCalibration(const VecReal64& calFreq, const MatReal64& bandRange);
    // Init's last step: on a failure (12001) the object is left uncalibrated.
    void ComputeTermsOrInvalidate();
    // The matrix forms of Init: sizes checked, raw standards taken from the rows.
    void StoreRawMatrices(const VecReal64& calFreq, const MatReal64& oslReal, const MatReal64& oslImag,
                          const MatReal64& bandRange);
    // Working terms of measurement indices [first, first + n) from one band (or everything).
    void PutWorkingTerms(Int32 first, const VecCplx64& ed, const VecCplx64& es, const VecCplx64& er);
    void PutSinglePointTerms(Int32 first, Int32 n, Int32 calIndex);

    Int32 m_NumCalPoints;
    VecReal64 m_calFreq;
    VecCplx64 m_rawOpenRC;
    VecCplx64 m_rawShortRC;
    VecCplx64 m_rawLoadRC;
    VecReal64 m_measFreq;
    MatReal64 m_vnaFreqBandRange;
    VecCplx64 m_Ed;
    VecCplx64 m_Es;
    VecCplx64 m_Er;
    VecCplx64 m_wkgEd;
    VecCplx64 m_wkgEs;
    VecCplx64 m_wkgEr;
    bool m_idealStandards;
    VecCplx64 m_openModelRC;
    VecCplx64 m_shortModelRC;
    // One flag per measurement frequency: 1 when its working terms come from the calibration.
    std::vector<UInt8> m_wkgFromCal;
};

}  // namespace DSPL
