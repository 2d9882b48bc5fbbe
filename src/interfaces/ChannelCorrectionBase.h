#pragma once

#include <cstdint>
#include <memory>

#include "base/StatusCodes.h"

namespace DSPL {
class VecReal32;
class VecReal64;
class VecCplx32;
}  // namespace DSPL

namespace OXV_API {

class ExternalCorrectionBase;
class ChannelCorrectionFilterBase;

// The type under which a channel correction holds the IF normalization of a first-IF path;
// each series' normalization derives from it.
class IFNormCorrectionBase {
public:
    IFNormCorrectionBase() = default;
    virtual ~IFNormCorrectionBase() = default;
    IFNormCorrectionBase(const IFNormCorrectionBase&) = delete;
    IFNormCorrectionBase& operator=(const IFNormCorrectionBase&) = delete;
};

// The type under which a channel correction holds the HDR normalization (larger series).
class HDRNormCorrectionBase {
public:
    HDRNormCorrectionBase() = default;
    virtual ~HDRNormCorrectionBase() = default;
    HDRNormCorrectionBase(const HDRNormCorrectionBase&) = delete;
    HDRNormCorrectionBase& operator=(const HDRNormCorrectionBase&) = delete;
};

// The product channel correction: the instrument's response across the acquisition bandwidth
// at the current tuning, turned into an FIR correction for IQ records (Apply,
// GetChannelFilter), a per-bin power correction for GLQ traces (GetTraceCorrectionFactor) and
// the inverse response that recorded files carry (GetRawInverseChannelResp).
//
// Setters store and never compute; the four result operations re-estimate what the settings
// made stale and return 0, 3008 when an estimate fails, or 9901 from these defaults (outputs
// untouched). Frequencies in Hz, magnitudes in dB, phases in degrees at
// GetRawInverseChannelResp.
//
// Threads: no lock of its own. The device object's hardware lock guards every engine: setters
// and result operations (which update a cached estimate) run under it, the run preparation and
// the retunes of any thread as well as the copy of a record's correction (GetRecordCorrection)
// that the IQ-block read then applies outside the lock.
class ChannelCorrectionBase {
public:
    ChannelCorrectionBase() = default;
    virtual ~ChannelCorrectionBase() = default;
    ChannelCorrectionBase(const ChannelCorrectionBase&) = delete;
    ChannelCorrectionBase& operator=(const ChannelCorrectionBase&) = delete;

    virtual ReturnStatus GetRawInverseChannelResp(DSPL::VecReal32& /*frequencies*/, DSPL::VecReal32& /*magnitudes*/,
                                                  DSPL::VecReal32& /*phases*/) {
        return Status::kNotSupported;
    }
    virtual void SetIQDataParams(double /*sampleRate*/, double /*bandwidth*/) {}
    virtual std::int32_t GetNumberExtraIQSamples() const { return 0; }
    virtual std::int32_t GetNumberPreChargeSamples() const { return 0; }
    virtual void SetCtrFreqOffset(double) {}
    virtual void SetLO1HighSideInjection(bool) {}
    virtual void SetChannelCorrectionFlip(bool) {}
    virtual void SetCtrFreqHz(double) {}
    virtual void SetRFConfigIdx(std::int32_t) {}
    virtual void SetIFNormCorrection(IFNormCorrectionBase*) {}
    virtual bool IsChannelResponseNormalizationEnabled() { return false; }
    virtual void EnableChannelResponseNormalization(bool) {}
    virtual void SetGLQParams(double /*firstBinHz*/, double /*binSpacingHz*/, std::int64_t /*binCount*/,
                              bool /*lo1HighSide*/, std::int32_t /*signalPathConfig*/) {}
    virtual bool IsChannelResponseCorrectionEnabled() { return false; }
    virtual void EnableChannelResponseCorrection(bool) {}
    virtual bool IsChannelResponseRFCorrectionEnabled() { return false; }
    virtual void EnableRFPathCorrection(bool) {}
    virtual bool IsChannelResponseNormalizationAvailable() { return false; }
    virtual void SetChannelResponseNormAvailable(bool) {}
    virtual bool IsHDRModeEnabled() { return false; }
    virtual void SetHDRMode(bool) {}
    virtual bool IsHDRNormalizationAvailable() { return false; }
    virtual void EnableHDRChannelResponseCorrection(bool) {}
    virtual void SetHDRNormCorrection(HDRNormCorrectionBase*) {}
    // Every product takes the shared external correction and the external gain.
    virtual void SetExternalCorrection(std::shared_ptr<ExternalCorrectionBase> correction) = 0;
    virtual void UpdateExternalCorrection() = 0;
    virtual void SetExternalGain(double dB) = 0;
    virtual void SetBandStartEndFreqs(double, double) {}
    virtual double GetCalFreq() { return 0.0; }
    virtual void SetCalBandStartEndFreqs(double, double) {}
    virtual void SetPreselectorFreqIndexes(std::int32_t /*first*/, std::int32_t /*last*/) {}
    virtual ReturnStatus GetTraceCorrectionFactor(DSPL::VecReal64& /*factor*/) { return Status::kNotSupported; }
    virtual ReturnStatus Apply(DSPL::VecCplx32& /*out*/, const DSPL::VecCplx32& /*in*/) {
        return Status::kNotSupported;
    }
    virtual ReturnStatus GetChannelFilter(std::unique_ptr<ChannelCorrectionFilterBase>& filter) = 0;
    // What Apply would do to an IQ record now, as a self-contained filter (taps, pre-charge and
    // scale copied), so that a record is corrected later without this engine and without the
    // lock that guards it: Apply(out, in) and the filter's Apply with a fresh engine give the
    // same samples. Answers Apply's failure (the filter untouched) when the design fails.
    virtual ReturnStatus GetRecordCorrection(std::unique_ptr<ChannelCorrectionFilterBase>& /*filter*/) {
        return Status::kNotSupported;
    }
    virtual void UpdateNormData() {}
};

}  // namespace OXV_API
