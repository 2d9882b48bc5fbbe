// The device object's swept-IQ and VNA operations. The acquisitions need the swept
// controllers and the swept consumer; until they are attached those operations answer 9901
// "Command is not supported by this instrument.".

#include "control/DataManager.h"

namespace OXV_API {

// Neither argument is looked at, so no configuration is kept for a later start.
ReturnStatus cDataManager::SweptIQSetConfig(bool, sAutoSteppingInfo*) { return Status::kNotSupported; }

// The reference arguments are left exactly as the caller passed them, so their contents mean
// nothing after this status.
ReturnStatus cDataManager::PrepareHwForSweptIQAcquisition(std::unique_ptr<IQMeasurementConfig>&, std::int64_t&,
                                                          std::int64_t&, bool&, double, double, std::int64_t,
                                                          std::uint16_t) {
    return Status::kNotSupported;
}

ReturnStatus cDataManager::SweptIQStartAcquisitions(IQControllerAcquisitionConfig&, int) {
    return Status::kNotSupported;
}

// The count is not written; check the status before using it.
ReturnStatus cDataManager::SweptIQGetNumResultsInQueue(std::uint32_t&) { return Status::kNotSupported; }
ReturnStatus cDataManager::SweptIQCancelAcquisitions() { return Status::kNotSupported; }
ReturnStatus cDataManager::SweptIQGetResult(int) { return Status::kNotSupported; }

// Only remembers the mode for SweptIQGetSweepMode. Nothing reaches the hardware model, so it also
// works without one.
ReturnStatus cDataManager::SweptIQSetSweepMode(SweptIQMode mode) {
    _sweptIQMode = mode;
    return Status::kOk;
}

ReturnStatus cDataManager::SweptIQGetSweepMode(SweptIQMode& mode) {
    mode = _sweptIQMode;
    return Status::kOk;
}

// The mode is held by the hardware model and not cached here, so both this call and its getter
// need a model.
ReturnStatus cDataManager::SetEnableVnaMode(bool on) {
    return WithProduct(_hw, [&](cHW& hw) {
        hw.SetEnableVnaMode(on);
        return Status::kOk;
    });
}

ReturnStatus cDataManager::GetEnableVnaMode(bool* on) {
    if (on == nullptr) {
        return Status::kParameterError;
    }
    return WithProduct(_hw, [&](cHW& hw) {
        *on = hw.GetEnableVnaMode();
        return Status::kOk;
    });
}

ReturnStatus cDataManager::SetVnaFrequency(double, TgBridgePath) { return Status::kNotSupported; }

ReturnStatus cDataManager::AcquireVNAData(std::vector<std::unique_ptr<SweptAcquisitionConfig>>&, std::uint16_t,
                                          std::uint16_t, int) {
    return Status::kNotSupported;
}

ReturnStatus cDataManager::VNAStartAcquisitions(DSPL::VecReal64&, int, std::uint16_t, VNA_WindowType) {
    return Status::kNotSupported;
}

ReturnStatus cDataManager::VNACancelAcquisitions() { return Status::kNotSupported; }

// None of the four outputs is written, so a caller must not read a result from them.
ReturnStatus cDataManager::VNAComputeVnaResult(std::uint16_t&, double&, double&, DSPL::Cplx64&) {
    return Status::kNotSupported;
}

ReturnStatus cDataManager::VNAGetNumResultsInQueue(std::uint32_t&) { return Status::kNotSupported; }

ReturnStatus cDataManager::VNAGetMinMaxFreq(double* minFreq, double* maxFreq) {
    // Both pointers are checked before either is written, so a parameter error never leaves one
    // limit filled in and the other not.
    if (minFreq == nullptr || maxFreq == nullptr) {
        return Status::kParameterError;
    }
    *minFreq = _deviceSettings.vnaMinFreq;
    *maxFreq = _deviceSettings.vnaMaxFreq;
    return Status::kOk;
}

ReturnStatus cDataManager::VNAGetFreqResolution(double* resolution) {
    if (resolution == nullptr) {
        return Status::kParameterError;
    }
    // The resolution is the tuning step of the generator's local oscillator as the model reports
    // it, so unlike the frequency limits it needs a model.
    return WithProduct(_hw, [&](cHW& hw) {
        *resolution = hw.GetTgLoTuningResolution();
        return Status::kOk;
    });
}

}  // namespace OXV_API
