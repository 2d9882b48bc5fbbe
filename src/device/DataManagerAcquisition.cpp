// The device object's acquisition settings and the run and data operations. Runs and data
// need the acquisition pipeline (producer, consumers, frame descriptor); until it is attached
// those operations answer 9901 "Command is not supported by this instrument." and leave their
// outputs untouched.

#include "device/DataManager.h"

#include <cmath>

namespace OXV_API {

bool PlannableIQBandwidth(double bandwidth, double adcRate) {
    return std::isfinite(bandwidth) && std::isfinite(adcRate) && bandwidth > 0.0 && adcRate > 2.0 * bandwidth &&
           adcRate / bandwidth * 0.5 < std::ldexp(1.0, 30);
}

ReturnStatus cDataManager::SetIQBandwidth(double bandwidth) {
    if (!PlannableIQBandwidth(bandwidth, _deviceSettings.adcSamplingFreq)) return Status::kParameterError;
    const auto hardware = HoldHardware();  // the tuning read below is the sweeps' too
    // The pipeline forwards a changed bandwidth to the audio path and the IQ stream here; the
    // run applies it to the acquisition.
    const bool changed = Settings()->iqBandwidth != bandwidth;
    _settings.Edit([&](CallerSettings& s) { s.iqBandwidth = bandwidth; });
    if (changed) {
        // the audio path keeps the span and the tuning it would demodulate with
        _audioProcessing->setSpan(bandwidth);
        if (_hw) {
            double requested = 0.0;
            if (_hw->GetRequestedCenterFreq(&requested) != Status::kOk) {
                requested = Settings()->centerFreq;
            }
            double adcRate = 112e6;
            GetAdcSamplingFreq(adcRate);
            _audioConsumer->SetHwParameters(requested, _hw->GetDigitalIFFreq(), bandwidth, adcRate);
        }
    }
    // the stream bandwidth follows the device's IQ bandwidth
    if (changed && _iqStreamConsumer) IQStreamSetAcqBW(bandwidth);
    return Status::kOk;
}

ReturnStatus cDataManager::GetIQBandwidth(double* bandwidth) {
    if (bandwidth == nullptr) {
        return Status::kParameterError;
    }
    *bandwidth = Settings()->iqBandwidth;  // a getter: the published record, no lock
    return Status::kOk;
}

ReturnStatus cDataManager::SetIQRecordLength(std::int64_t length) {
    if (length < 0) {
        return Status::kParameterError;
    }
    _settings.Edit([&](CallerSettings& s) { s.iqRecordLength = length; });
    if (_simulation) {
        // A paced replay waits for the IQ block only while a record is asked for.
        _usb->IQDataRequired(length != 0);
    }
    return Status::kOk;
}

ReturnStatus cDataManager::GetIQRecordLength(std::int64_t* length) {
    if (length == nullptr) {
        return Status::kParameterError;
    }
    *length = Settings()->iqRecordLength;
    return Status::kOk;
}

}  // namespace OXV_API
