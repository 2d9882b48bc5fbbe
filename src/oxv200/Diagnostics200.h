#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "acquisition/DataFrame.h"
#include "interfaces/DiagnosticsBase.h"
#include "shared/DiagnosticsLog.h"

namespace OXV_API {
class IQConsumer;
}

namespace OXV200_API {

// The larger series' self tests (ids 0-27; 13, 17, 20 have none), their limits (five per
// test, defaults by hardware variant, a CSV file), the results EST_QueryStatus reports, the
// test-set log with a header block per test, summary mode and the power-on self test.
//
// A test drives the hardware through RF control and the device object, compares what it
// measures with its limits, writes a trace to the log and records one result line. Tests that
// change the signal path put it back before they return: the level tests restore the input
// state they saved, the data-path test the caller's centre, every capture the caller's record
// length, the generator test the caller's generator; the synthesizer tests, which tune the LOs
// directly, leave the caller's tuning owed to the next start.
//
// The POST writes its log into "OXV_Diagnostics/POST" inside the engineering directory; it
// empties that directory first (never through a link).
//
// Threads: every operation runs on the caller's thread and uses the device object's run,
// stop and tuning like any other caller; no lock of its own. The exported functions are not
// meant to run concurrently with each other or with acquisitions.
class cDiagnostics200 final : public OXV_API::DiagnosticsBase {
public:
    using TestID = OXV_API::TestID;
    using TestStatus = OXV_API::TestStatus;
    // A result: status and the line EST_QueryStatus returns (at most 399 characters).
    struct TestData {
        OXV_API::TestStatus status = OXV_API::kTestPass;
        char message[400] = {};
    };
    // EST_QueryStatus writes at most this many characters, terminator included.
    static constexpr std::size_t kQueryTextCapacity = 300;
    static constexpr double kMinTestSignalPower = -30.0;  // dBm
    static constexpr std::int64_t kPowerSamples = 261696;  // 32 frames
    static constexpr int kFrameSamples = static_cast<int>(OXV_API::kSamplesPerFrame);
    static constexpr int kDataWaitMs = 5000;

    cDiagnostics200(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf, OXV_API::IQConsumer& iq);
    ~cDiagnostics200() override;

    ReturnStatus EST_RunTest(OXV_API::TestID id, OXV_API::TestStatus* status) override;
    ReturnStatus EST_QueryStatus(OXV_API::TestID id, OXV_API::TestStatus* status, char* text) override;
    ReturnStatus EST_StartNewTestSet(const char* directory) override;
    ReturnStatus EST_RunPOST(OXV_API::POSTMode mode) override;
    bool EST_GetPOSTSuccess() override { return _postSuccess; }
    // CW power in dBm of `sampleCount` IQ samples of a fresh record, channel-response
    // correction off; -1000 when no data arrive. `overrange` (may be null): ADC overrange.
    double EST_readADCPower(std::int64_t sampleCount, bool* overrange) override;
    void EST_SetAllDefaultLimits() override;
    // Indices outside 0-4 change and read nothing.
    void EST_SetTestLimit(OXV_API::TestID id, std::int32_t index, double value) override;
    void EST_GetTestLimit(OXV_API::TestID id, std::int32_t index, double* value) override;
    void EST_SaveTestLimits(const char* directory) override;
    ReturnStatus EST_LoadTestLimits(const char* directory) override;
    const char* EST_GetTestName(OXV_API::TestID id) override;

    // Records a result as the tests do (EST_SaveStatus with a ready message): the line, with
    // the name in summary mode and "PASS. " or "FAIL. ", replaces the test's result and, unless
    // the status is 2, goes to the log.
    void SaveResult(TestID id, TestStatus status, const std::string& message);
    void SetSummaryMode(bool on) { _summaryMode = on; }
    bool GetSummaryMode() const { return _summaryMode; }
    void SetPOSTSuccess(bool on) { _postSuccess = on; }
    const std::filesystem::path& LogFilePath() const { return _log.Path(); }
    // Units whose MFC LO detector reads low by design: test 25 skips its lower limit for
    // them. Empty by default.
    void SetLoDetectorExemptSerials(std::vector<std::string> serials) { _loDetectorExempt = std::move(serials); }
    // The POST's directory: "OXV_Diagnostics/POST" in the engineering directory.
    static std::filesystem::path PostDirectory();

    // Test hooks: the CW power reading the level tests use (EST_readADCPower by default) and
    // the wall clock the log names and headers show.
    using PowerReader = std::function<double(std::int64_t sampleCount, bool* overrange)>;
    using Clock = std::function<OXV_API::diagnostics::WallTime()>;
    void SetPowerReaderForTesting(PowerReader reader) { _readPower = std::move(reader); }
    void SetClockForTesting(Clock clock) { _clock = std::move(clock); }
    // Whether the instrument is connected (the USB controller's CheckConnection by default).
    void SetConnectionCheckForTesting(std::function<bool()> check) { _connected = std::move(check); }

private:

    // ---- results and log ----
    void EST_SaveStatus(TestID id, TestStatus status, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void printLogHeader(const char* testName);
    void logMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void logErrorMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogLine(const std::string& line);
    double& Limit(TestID id, int index) { return _testLimits[id][static_cast<std::size_t>(index)]; }
    static int verifyValueBetweenLimits(double value, double upper, double lower) {
        return (value > upper || value < lower) ? 1 : 0;
    }
    bool verifyMinimumPower(double power) const { return !(power > kMinTestSignalPower); }
    std::string SerialNumber();
    OXV_API::diagnostics::WallTime Now() const {
        return _clock ? _clock() : OXV_API::diagnostics::ToWallTime(std::chrono::system_clock::now());
    }

    // ---- common steps ----
    void SetTestState(double frequency, bool lowSource);
    void SetInputState();
    double ReadPower(bool* overrange);
    // Runs a record of `samples` IF samples and reads them as 16-bit values; false on time-out.
    bool CaptureAdc(std::int64_t samples, std::vector<std::int16_t>& out);
    void flushFrames(int frames);
    void SetLO1FreqHelper(double f);
    void SetTgFreqHelper(std::uint16_t timeout, double f);
    bool Mfc18G() const;

    // ---- the tests ----
    TestStatus EST_FPGARegTest();
    TestStatus EST_PowerTest();
    TestStatus EST_TempSensor();
    TestStatus EST_GPIFData();
    TestStatus EST_ADCControlTest();
    TestStatus EST_ADCDataTest();
    TestStatus EST_RefTuning();
    TestStatus EST_LO1Clock();
    TestStatus EST_LO1Tuning();
    TestStatus EST_LO2Tuning();
    TestStatus EST_TGLOTuning();
    TestStatus CwSourceTest(TestID id);
    TestStatus GainStepTest(TestID id);
    TestStatus EST_MFC(TestID id);

    OXV_API::IQConsumer& _iq;
    std::map<TestID, TestData> _results;
    bool _summaryMode = false;
    bool _postSuccess = true;
    OXV_API::diagnostics::TestSetLog _log;
    std::vector<std::string> _loDetectorExempt;
    PowerReader _readPower;
    Clock _clock;
    std::function<bool()> _connected;

    // The input state SetTestState saved for SetInputState.
    struct SavedState {
        double cf = 0.0;
        double rl = 0.0;
        // the hardware model's signal-path settings (the caller's as last applied)
        bool preamp = false;
        bool autoAtten = false;
        double atten = 0.0;
        bool hwPreampEn = false;
        bool hwPreampSel = false;
        double hwIFAtten = 0.0;
        double hwRFAtten = 0.0;
        double hwIFVGA = 0.0;
        bool hw20dBSel = false;
        bool bypassRefLevel = false;
    } _saved;
};

}  // namespace OXV200_API
