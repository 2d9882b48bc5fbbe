#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "base/StatusCodes.h"
#include "interfaces/ProductTypes.h"
#include "interfaces/RFControlTypes.h"

namespace OXV_API {

// The caller's settings: every value a setter stores and a settings getter reports, as one
// record. The device object holds it published whole (PublishedCallerSettings): control calls
// write it, getters read the copy in force and nothing else, and the run preparation applies it
// to the instrument. What the instrument holds at a given moment (a trace step, a self test, a
// capture, a generator sweep) is the hardware model's business and never shows here.
//
// The `applied` part holds what the hardware model made of the caller's settings as they were
// last applied (the attenuation the reference level chose, the generator's state, the digital
// IF of the caller's centre): it is refreshed only by sequences that apply the caller's
// settings, never by an operation that moves the instrument for its own purposes.
struct CallerSettings {
    // the product objects exist (the signal-path and generator getters answer 101 without them)
    bool product = false;
    // the larger series clamps a centre to its range: the record holds the clamped one
    bool clampsCentre = false;

    double centerFreq = 0.0;
    double referenceLevel = 0.0;
    double iqBandwidth = 0.0;
    std::int64_t iqRecordLength = 1024;
    // With a stepped IQ list in force: the IQ bandwidth of the step the next record answers for
    // (its rate is the records'); 0 without a list.
    double steppedIQBandwidth = 0.0;

    TriggerMode triggerMode = 0;
    TriggerSource triggerSource = 0;
    TriggerTransition triggerTransition = 1;
    double ifPowerTriggerLevel = 0.0;
    double triggerPositionPercent = 0.0;
    // the time trigger as last armed: start second and nanoseconds, repeat period in ns
    std::int64_t triggerTimeSec = 0;
    std::uint64_t triggerTimeNsec = 0;
    std::uint64_t triggerRepeatNsec = 0;

    // signal path as the caller set it
    bool preamp = false;
    double userAttenuation = 0.0;
    bool autoAttenuation = false;
    SPO_MODE spoMode = 0;
    bool narrowFilter = false;
    RFLFPathSelectionType rfLfPath = kRFLFPathAuto;
    bool correctionFilter = false;
    // The RF input switch and the internal reference output as last written (a unit without
    // an input switch keeps its input on).
    bool inputEnable = true;
    bool internalReferenceOut = false;

    struct Applied {
        double digitalIF = 0.0;
        double tunedCentre = 0.0;
        float attenuatorStep = 1.0f;
        double autoAttenuation = 0.0;
        bool lfPath = false;
        // the VNA mode of the generator's synthesizers (switching the generator off ends it)
        bool vnaMode = false;
        bool channelResponseCorrection = false;
        // the path gain (volts per full-scale unit) the caller's tuning was calibrated with
        double pathGain = 0.0;
        // the external reference frequency the clock generator measured; its status
        double externalRefFrequency = 0.0;
        ReturnStatus externalRefStatus = 0;
        // the generator: each getter's answer as the last caller sequence left it
        bool generatorEnabled = false;
        ReturnStatus generatorLevelStatus = 0;
        double generatorLevel = 0.0;
        ReturnStatus generatorFreqStatus = 0;
        double generatorFreq = 0.0;
        ReturnStatus bridgeEnableStatus = 0;
        bool bridgeEnable = false;
        ReturnStatus bridgeSelectStatus = 0;
        TgBridgePath bridgeSelect = 0;
        ReturnStatus fineAttenuatorStatus = 0;
        double fineAttenuator = 0.0;
    } applied;

    // The attenuation the getter reports: the automatic one while the mode is on.
    double ReportedAttenuation() const { return autoAttenuation ? applied.autoAttenuation : userAttenuation; }
};

// What a spectrum trace acquires at while the measurement owns the acquisition: its own
// centre, IQ bandwidth and record length, which never become the caller's.
struct TraceAcquisition {
    double centerFreq = 0.0;
    double iqBandwidth = 0.0;
    std::int64_t recordLength = 0;
};

// The published record. Any thread reads the copy in force (Get: a pointer copy under a leaf
// mutex held for nanoseconds, so a getter never waits for a tuning, a conversion or a call).
// Edits copy the record, change the copy and publish it whole; `_editMutex` serialises them
// (control calls under the caller lock, and the sequences that refresh the applied part under
// the hardware lock). Both mutexes are leaves: an edit's body takes no lock and calls nothing
// that does.
class PublishedCallerSettings {
public:
    PublishedCallerSettings() : _current(std::make_shared<const CallerSettings>()) {}

    std::shared_ptr<const CallerSettings> Get() const {
        std::lock_guard lock(_pointerMutex);
        return _current;
    }

    // Applies `edit` to a copy and publishes it; returns the record now in force.
    template <typename Change>
    CallerSettings Edit(Change&& edit) {
        std::lock_guard editing(_editMutex);
        auto next = std::make_shared<CallerSettings>(*Get());
        std::forward<Change>(edit)(*next);
        CallerSettings result = *next;
        std::shared_ptr<const CallerSettings> published = std::move(next);
        {
            std::lock_guard lock(_pointerMutex);
            _current.swap(published);
        }
        return result;  // the old copy is released outside the pointer lock
    }

private:
    mutable std::mutex _editMutex;
    mutable std::mutex _pointerMutex;
    std::shared_ptr<const CallerSettings> _current;
};

}  // namespace OXV_API
