#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "interfaces/DiagnosticsBase.h"

namespace OXV_API {
class IQConsumer;
}

namespace OXV100_API {

// The compact series' self tests: supplies (1), temperature (2), the data ADC's serial port (4)
// and test pattern (5), first- and second-LO lock (8, 9) and the RF path's parts measured with
// the normalization source (13 preamp-less noise, 14 preamp, 15 RF attenuator, 17 mid-engine
// amplifier, 19 IF VGA, 20 LF VGA). Each test drives the hardware through RF control and the
// device object, decides pass or fail against fixed limits, keeps its status and text for
// EST_QueryStatus and appends one line to the self-test log "diagnostic_<serial>.txt" in the
// engineering directory (the serial only when it is a safe file name).
//
// A test leaves the caller's settings as it found them: a capture puts the caller's record
// length back, the RF path tests put back the caller's centre and every switch, attenuator and
// gain stage they set through RF control, and the LO tests, which tune the synthesizers
// directly, leave the caller's tuning owed to the next start.
//
// Threads: every operation runs on the caller's thread and uses the device object's run and
// stop; no lock of its own (the exported functions are not meant to run concurrently with
// each other or with acquisitions).
class cDiagnostics100 final : public OXV_API::DiagnosticsBase {
public:
    // Longest text EST_QueryStatus writes, terminator included; longer texts are cut.
    static constexpr std::size_t kTextCapacity = 256;

    cDiagnostics100(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf, OXV_API::IQConsumer& iq);

    ReturnStatus EST_RunTest(OXV_API::TestID id, OXV_API::TestStatus* status) override;
    // Test not run since connect: status 2 and an empty text. 302 for a null pointer.
    ReturnStatus EST_QueryStatus(OXV_API::TestID id, OXV_API::TestStatus* status, char* text) override;
    ReturnStatus EST_StartNewTestSet(const char*) override { return -1; }
    ReturnStatus EST_RunPOST(OXV_API::POSTMode) override { return -1; }
    bool EST_GetPOSTSuccess() override { return true; }
    // Power in dBm of `sampleCount` raw ADC samples of a fresh record; NaN without running
    // anything for a count below 1 or beyond an int. `ok` (may be null) is always set false.
    double EST_readADCPower(std::int64_t sampleCount, bool* ok) override;
    void EST_SetAllDefaultLimits() override {}
    void EST_SetTestLimit(OXV_API::TestID, std::int32_t, double) override {}
    void EST_GetTestLimit(OXV_API::TestID, std::int32_t, double*) override {}
    void EST_SaveTestLimits(const char*) override {}
    ReturnStatus EST_LoadTestLimits(const char*) override { return -1; }
    const char* EST_GetTestName(OXV_API::TestID id) override;

    // Test hooks: the pause after starting a record (200 ms), and the power reading the RF
    // path tests use (EST_readADCPower by default).
    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    using PowerReader = std::function<double(std::int64_t sampleCount)>;
    void SetSleeperForTesting(Sleeper sleeper) { _sleep = std::move(sleeper); }
    void SetPowerReaderForTesting(PowerReader reader) { _readPower = std::move(reader); }

private:
    OXV_API::TestStatus SupplyVoltage(std::ostringstream& text);
    OXV_API::TestStatus Temperature(std::ostringstream& text);
    OXV_API::TestStatus Spi(std::ostringstream& text);
    OXV_API::TestStatus AdcData(std::ostringstream& text);
    OXV_API::TestStatus LoTuning(std::ostringstream& text, bool firstLo);
    // Tests 13, 14, 15 and 17: the common set-up, one change, the difference against `limit`.
    OXV_API::TestStatus RfComponent(std::ostringstream& text, OXV_API::TestID id);
    // Tests 19 and 20: a gain stage at two settings.
    OXV_API::TestStatus GainStage(std::ostringstream& text, bool lfPath);

    void CommonRfSetup();
    void SourceOff();
    void Tune(double hz);
    double ReadPower() { return _readPower ? _readPower(kPowerSamples) : EST_readADCPower(kPowerSamples, nullptr); }
    void Log(const std::string& text);
    void LogStatus(OXV_API::TestStatus status);

    static constexpr std::int64_t kPowerSamples = 81780;

    OXV_API::IQConsumer& _iq;
    std::map<OXV_API::TestID, std::pair<OXV_API::TestStatus, std::string>> _status;
    Sleeper _sleep;
    PowerReader _readPower;
};

}  // namespace OXV100_API
