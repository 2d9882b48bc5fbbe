// The larger series' self tests: results, limits, log and the power-on self test (the tests
// themselves are in Diagnostics200Tests.cpp).

#include "oxv200/Diagnostics200.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/StatusCodes.h"
#include "usb/DataManagerBase.h"
#include "interfaces/RFControlBase.h"
#include "usb/USBController.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"

namespace OXV200_API {

using OXV_API::TestID;
using OXV_API::TestStatus;
namespace Status = OXV_API::Status;
namespace diag = OXV_API::diagnostics;
namespace fs = std::filesystem;

namespace {

constexpr int kFirstBoardWithPost = 6;
// Size of each of the four text buffers that printLogHeader passes to GetFlashProductInfoData.
constexpr int kUnitSerialCapacity = 100;

// The POST list, in order.
constexpr TestID kPostTests[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 18, 19, 21, 22, 23, 24, 25, 26, 27};

}  // namespace

// The default limits depend on the board version, LO revision and MFC hardware that RF control
// reports, so rf must already be able to answer those queries here.
cDiagnostics200::cDiagnostics200(OXV_API::DataManagerBase& dataManager, OXV_API::RFControlBase& rf,
                                 OXV_API::IQConsumer& iq)
    : DiagnosticsBase(dataManager, rf), _iq(iq) {
    EST_SetAllDefaultLimits();
}

cDiagnostics200::~cDiagnostics200() = default;

// Names are padded to 16 characters so that the result lines of summary mode, where SaveResult
// puts the name first, line up. An id without a test, such as 13, returns the short NA.
const char* cDiagnostics200::EST_GetTestName(TestID id) {
    switch (id) {
        case 0: return "FPGA WR/RD      ";
        case 1: return "Supply Voltage  ";
        case 2: return "Temp. Sensor    ";
        case 3: return "GPIF Data       ";
        case 4: return "SPI             ";
        case 5: return "ADC Data        ";
        case 6: return "Freq. Ref Tuning";
        case 7: return "LO1 Clock Tuning";
        case 8: return "LO1 Tuning      ";
        case 9: return "LO2 Tuning      ";
        case 10: return "TGLO Tuning     ";
        case 11: return "LF CW Source    ";
        case 12: return "RF CW Source    ";
        case 14: return "Preamp          ";
        case 15: return "RF Attenuator   ";
        case 16: return "20dB Attenuator ";
        case 18: return "IF Attenuator   ";
        case 19: return "IF VGA          ";
        case 21: return "MFC Temp. Sensor";
        case 22: return "MFC Preamp      ";
        case 23: return "MFC Mid Eng Amp ";
        case 24: return "MFC IF Amp      ";
        case 25: return "MFC LO Pwr. Det.";
        case 26: return "MFC +3.3V Curr. ";
        case 27: return "MFC -3.3V Curr. ";
        default: return "NA";
    }
}

// ---- limits ----

void cDiagnostics200::EST_SetAllDefaultLimits() {
    // The LO revision changes tests 6 and 8: the DAC code that EST_RefTuning writes is 4095 (12
    // bits) or 262143 (18 bits), and the LO1 false-lock check at index 3 is on for revision 2
    // only.
    const bool loRev2 = _rf.QueryLOHWRevision() == 2;
    const bool mfc = _rf.QueryMfcHwPresent();
    const bool mfc18 = Mfc18G();
    const bool lateBoard = _rf.GetBoardVersion() > 9;
    // Writes only the indices listed for a test. A value stored at another index, such as 1 for
    // test 3, survives a return to the defaults.
    auto set = [this](TestID id, std::initializer_list<std::pair<int, double>> values) {
        for (const auto& [index, value] : values) Limit(id, index) = value;
    };
    set(1, {{0, 3.1}, {1, 3.4}});
    set(2, {{0, -10.0}, {1, 60.0}});
    set(3, {{0, 100.0}});
    set(6, {{0, loRev2 ? 262143.0 : 4095.0}, {1, loRev2 ? 0.5 : 0.1}, {2, 250.0}});
    set(8, {{0, 4.62e9}, {1, 8.76e9}, {2, 1e6}, {3, loRev2 ? 1.0 : 0.0}});
    set(10, {{0, 3.7e9}, {1, 7.5e9}, {2, 1e6}, {3, 0.0}});
    set(11, {{0, -15.0}, {1, -10.0}});
    set(12, {{0, lateBoard ? -29.0 : -22.0}, {1, lateBoard ? -15.0 : -8.0}});
    set(13, {{0, 10.0}});
    set(14, {{0, 22.0}, {1, 28.0}});
    set(15, {{0, -34.0}, {1, -29.0}});
    set(16, {{0, -22.0}, {1, -18.0}});
    set(17, {{0, 12.0}});
    set(18, {{0, -34.0}, {1, -29.0}});
    set(19, {{0, 30.0}, {1, 34.7}});
    set(22, {{0, mfc18 ? 49.0 : 100.0}, {1, mfc18 ? 75.0 : 152.0}});
    set(23, {{0, mfc18 ? 80.0 : 49.0}, {1, mfc18 ? 122.0 : 75.0}});
    set(24, {{0, mfc18 ? 26.0 : 28.0}, {1, mfc18 ? 40.0 : 42.0}});
    set(25, {{0, mfc18 ? 0.59 : 0.7}, {1, mfc18 ? 1.06 : 1.3}});
    set(26, {{0, mfc18 ? 150.0 : 103.0}, {1, mfc18 ? 226.0 : 155.0}});
    set(27, {{0, mfc18 ? -122.0 : -71.0}, {1, mfc18 ? -82.0 : -47.0}});
    // The MFC sweep reaches the doubled first LO's range with a finer step; it wins.
    if (mfc) set(8, {{1, 13.59e9}, {2, 0.5e6}});
}

// The value is stored as given, even if it is negative or not a number. EST_GPIFData and the LO
// sweeps check theirs for a usable range before they count with them.
void cDiagnostics200::EST_SetTestLimit(TestID id, std::int32_t index, double value) {
    if (!diag::ValidLimitIndex(index)) return;
    Limit(id, index) = value;
}

// An index out of range leaves the caller's variable as it was and gives no status, so the caller
// should initialize it.
void cDiagnostics200::EST_GetTestLimit(TestID id, std::int32_t index, double* value) {
    if (value == nullptr || !diag::ValidLimitIndex(index)) return;
    *value = Limit(id, index);
}

// A directory that VerifyDirectory refuses ends the call silently. The text is finished in memory
// before the file is replaced.
void cDiagnostics200::EST_SaveTestLimits(const char* directory) {
    fs::path dir;
    if (diag::VerifyDirectory(directory, dir) != Status::kOk) return;
    std::ostringstream text;
    diag::WriteLimits(_testLimits, text);
    const std::string bytes = text.str();
    // Replaced whole (a link named like the file is replaced, not followed); a failed save
    // keeps the file that was there. Saving reports nothing.
    (void)DSPL::ReplaceFileContents(dir / diag::kLimitsFileName, bytes.data(), bytes.size());
}

ReturnStatus cDiagnostics200::EST_LoadTestLimits(const char* directory) {
    fs::path dir;
    const ReturnStatus s = diag::VerifyDirectory(directory, dir);
    if (s != Status::kOk) return s;
    // A regular file only (a FIFO or a directory of that name is not a limits file), no larger
    // than a limits file can be; nothing changes unless it is read whole.
    std::vector<unsigned char> bytes;
    const fs::path file = dir / diag::kLimitsFileName;
    if (DSPL::ReadRegularFile(file.c_str(), diag::kMaxLimitsFileBytes, bytes) != DSPL::ReadFileResult::kOk) {
        return Status::kCannotOpenLimitFile;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    diag::ReadLimits(in, _testLimits);
    return Status::kOk;
}

// ---- results ----

ReturnStatus cDiagnostics200::EST_QueryStatus(TestID id, TestStatus* status, char* text) {
    if (status == nullptr || text == nullptr) return Status::kParameterError;
    // Looking up an id that has not run creates its entry, which starts as kTestPass with an empty
    // message.
    const TestData& data = _results[id];
    *status = data.status;
    // The caller's buffer holds kQueryTextCapacity characters: cut and terminate.
    const std::size_t n = strnlen(data.message, sizeof data.message);
    // A stored message can hold 399 characters but the caller's buffer only 299 plus the
    // terminator, so a line of 350 loses its last 51.
    const std::size_t copied = std::min(n, kQueryTextCapacity - 1);
    std::memcpy(text, data.message, copied);
    text[copied] = '\0';
    return Status::kOk;
}

void cDiagnostics200::EST_SaveStatus(TestID id, TestStatus status, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string message = diag::FormatLineV(format, args);
    va_end(args);
    SaveResult(id, status, message);
}

// In summary mode a pass of test 9 is stored as "LO2 Tuning       -- PASS. LO2 POST: Locked to all
// frequencies."; otherwise the line starts at PASS. A status that is neither pass nor fail gets no
// such word.
void cDiagnostics200::SaveResult(TestID id, TestStatus status, const std::string& message) {
    std::string line;
    if (_summaryMode) line = std::string(EST_GetTestName(id)) + " -- ";
    if (status == OXV_API::kTestPass) line += "PASS. ";
    if (status == OXV_API::kTestFail) line += "FAIL. ";
    line += message;
    TestData& data = _results[id];
    data.status = status;
    // Cut to 399 characters. The log line below is written from this cut copy, so the log and the
    // stored result agree.
    const std::size_t n = std::min(line.size(), sizeof data.message - 1);
    std::memcpy(data.message, line.data(), n);
    data.message[n] = '\0';
    // Result lines reach the log in summary mode too.
    if (status != OXV_API::kTestNotAvailable) _log.WriteLine(data.message);
}

// Header and trace lines pass through here and are dropped in summary mode. SaveResult writes to
// the log directly and so bypasses this check.
void cDiagnostics200::LogLine(const std::string& line) {
    if (!_summaryMode) _log.WriteLine(line);
}

void cDiagnostics200::logMessage(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string line = diag::FormatLineV(format, args);
    va_end(args);
    LogLine(line);
}

// Goes through LogLine like logMessage, so in summary mode the details of a failure are dropped
// and only the test's result line remains.
void cDiagnostics200::logErrorMessage(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string line = diag::FormatLineV(format, args);
    va_end(args);
    LogLine(line);
}

// A failed read gives an empty string; EST_MFC then grants no LO detector exemption.
std::string cDiagnostics200::SerialNumber() {
    std::string serial;
    if (_dataManager.GetDeviceSerialNumber(&serial) != Status::kOk) serial.clear();
    return serial;
}

void cDiagnostics200::printLogHeader(const char* testName) {
    // Returns before the device queries below, which would otherwise be made for text that goes
    // nowhere.
    if (_summaryMode || !_log.IsOpen()) return;
    const std::string equals(44, '=');
    LogLine(std::string(79, '-'));
    LogLine(equals);
    LogLine(std::string("| Test: ") + testName);
    LogLine("| Timestamp: " + diag::HeaderTimeStamp(Now()).value_or("unknown"));
    char model[kUnitSerialCapacity] = {};
    char product[kUnitSerialCapacity] = {};
    char board[kUnitSerialCapacity] = {};
    char options[kUnitSerialCapacity] = {};
    // A read that fails without delivering a model blanks the board as well. If a model did
    // arrive, both are printed as they stand.
    if (_dataManager.GetFlashProductInfoData(model, product, board, options, kUnitSerialCapacity) != Status::kOk &&
        model[0] == '\0') {
        board[0] = '\0';
    }
    // Forces an end inside the buffer in case a field fills all 100 characters.
    model[kUnitSerialCapacity - 1] = '\0';
    board[kUnitSerialCapacity - 1] = '\0';
    LogLine(std::string("| Nomenclature: ") + model);
    LogLine("| Unit: " + SerialNumber());
    LogLine(std::string("| Board: ") + board);
    char api[256] = {};
    (void)_dataManager.GetAPIVersion(api);
    api[sizeof api - 1] = '\0';
    LogLine(std::string("| API: ") + api);
    std::uint8_t major = 0, minor = 0;
    (void)_dataManager.GetFirmwareVersion(&major, &minor);
    logMessage("| FX3: %d.%d", major, minor);
    // Reset so that an FPGA version read that writes nothing prints 0.0 and not the FX3 numbers
    // from above.
    major = minor = 0;
    (void)_dataManager.GetFPGAVersion(&major, &minor);
    logMessage("| FPGA: %d.%d", major, minor);
    logMessage("| Temperature: %1.2f", _dataManager.ReadTemp());
    LogLine(equals);
}

// ---- test sets and POST ----

fs::path cDiagnostics200::PostDirectory() { return DSPL::EngineeringDir::PathFor("OXV_Diagnostics") / "POST"; }

ReturnStatus cDiagnostics200::EST_StartNewTestSet(const char* directory) {
    fs::path dir;
    ReturnStatus s = diag::VerifyDirectory(directory, dir);
    if (s == Status::kParameterError) return s;
    if (s == Status::kPathDoesNotExist) {
        std::error_code ec;
        fs::create_directory(dir, ec);
        // No directory, no log: an empty name would put it in the working directory.
        if (dir.empty() || !fs::is_directory(dir, ec)) {
            _log.Close();
            return Status::kCannotOpenLogFile;
        }
    }
    // Closed before the steps below can fail, so that later results do not run on into the
    // previous set's file.
    _log.Close();
    const auto stamp = diag::FileTimeStamp(Now());
    if (!stamp) return Status::kCannotOpenLogFile;
    const fs::path path = dir / (diag::SafeSerialForFileName(SerialNumber()) + "_" + *stamp + ".txt");
    if (!_log.Open(path)) return Status::kCannotOpenLogFile;
    // Still kPathDoesNotExist when the directory had to be created, although the log is open by
    // now.
    return s;
}

// Mode 0 runs no test and reports success. Modes 1 to 3 prepare the POST directory, open a new log
// there and run the same list, with LO sweep steps of 100 MHz, 10 MHz and the default fine step.
ReturnStatus cDiagnostics200::EST_RunPOST(OXV_API::POSTMode mode) {
    // Earlier boards run nothing and count as passed, so EST_GetPOSTSuccess returns true for them.
    if (_rf.GetBoardVersion() < kFirstBoardWithPost) {
        _postSuccess = true;
        return Status::kOk;
    }
    // Cleared before the directory work, so that an early return there leaves the POST recorded as
    // not passed.
    _postSuccess = false;
    if (mode != 0) {
        const fs::path dir = PostDirectory();
        std::error_code ec;
        // Never empty a directory reached through a link: it may be anybody's.
        for (const fs::path& p : {dir.parent_path(), dir}) {
            // symlink_status looks at the entry itself and does not follow it. A path that does
            // not exist yet is no link and is created below.
            if (fs::is_symlink(fs::symlink_status(p, ec))) return Status::kPathNotDirectory;
        }
        (void)diag::RemoveDirectoryContents(dir);
        // Both levels are made here: EST_StartNewTestSet creates only the last one, and its status
        // for a directory it had to create is not kOk, which would end the POST.
        fs::create_directories(dir, ec);
        const ReturnStatus s = EST_StartNewTestSet(dir.c_str());
        if (s != Status::kOk) return s;
    }
    bool failed = false;
    auto runList = [&] {
        // A failing test does not stop the list, and one that is not available does not fail the
        // POST. A lost connection does, because EST_RunTest reports it as kTestFail.
        for (TestID id : kPostTests) {
            TestStatus status = OXV_API::kTestNotAvailable;
            (void)EST_RunTest(id, &status);
            if (status == OXV_API::kTestFail) failed = true;
        }
    };
    switch (static_cast<std::int32_t>(mode)) {
        case 1:
            _summaryMode = true;
            // With a 100 MHz step the default LO1 range of 4.62 to 8.76 GHz takes 42 frequencies,
            // the last at 8.72 GHz, instead of 4141 at 1 MHz.
            Limit(8, 2) = 100e6;
            Limit(10, 2) = 100e6;
            Limit(6, 1) = 0.0;  // the reference test checks lock only
            runList();
            // The changed limits are undone by reapplying the defaults, so limits the caller set
            // or loaded earlier are replaced too.
            EST_SetAllDefaultLimits();
            _summaryMode = false;
            break;
        case 2:
            Limit(8, 2) = 10e6;
            Limit(10, 2) = 10e6;
            runList();
            EST_SetAllDefaultLimits();
            break;
        case 3:
            // Writes the default steps explicitly, so that a coarser step set by the caller does
            // not thin out this mode's sweeps. The caller's other limits stay in force, and no
            // reset follows.
            Limit(8, 2) = _rf.QueryMfcHwPresent() ? 0.5e6 : 1e6;
            Limit(10, 2) = 1e6;
            runList();
            break;
        default:
            break;
    }
    _postSuccess = !failed;
    _log.Close();
    return failed ? Status::kPostDiagnosticFailed : Status::kOk;
}

// ---- dispatch ----

ReturnStatus cDiagnostics200::EST_RunTest(TestID id, TestStatus* out) {
    // Uses the check from SetConnectionCheckForTesting if one is set. Otherwise a null USB
    // controller counts as not connected.
    const bool connected = _connected ? _connected() : [this] {
        OXV_API::cUSBController* usb = _dataManager.getUSBController();
        return usb != nullptr && usb->CheckConnection();
    }();
    // The failure is stored as this test's result, so that EST_QueryStatus does not go on
    // reporting an older one.
    if (!connected) {
        EST_SaveStatus(id, OXV_API::kTestFail, "No Connection");
        if (out != nullptr) *out = OXV_API::kTestFail;
        return Status::kNotConnected;
    }
    TestStatus result = OXV_API::kTestNotAvailable;
    switch (id) {
        case 0: result = EST_FPGARegTest(); break;
        case 1: result = EST_PowerTest(); break;
        case 2: result = EST_TempSensor(); break;
        case 3: result = EST_GPIFData(); break;
        case 4: result = EST_ADCControlTest(); break;
        case 5: result = EST_ADCDataTest(); break;
        case 6: result = EST_RefTuning(); break;
        case 7: result = EST_LO1Clock(); break;
        case 8: result = EST_LO1Tuning(); break;
        case 9: result = EST_LO2Tuning(); break;
        case 10: result = EST_TGLOTuning(); break;
        case 11:
        case 12: result = CwSourceTest(id); break;
        case 14:
        case 15:
        case 16:
        case 18:
        case 19: result = GainStepTest(id); break;
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27: result = EST_MFC(id); break;
        default:
            // An id without a test is recorded as not available; SaveResult stores that status but
            // keeps the line out of the log.
            EST_SaveStatus(id, OXV_API::kTestNotAvailable, " ");
            result = OXV_API::kTestNotAvailable;
            break;
    }
    if (out != nullptr) *out = result;
    // Only a failure gives an error status. A test that is not available returns kOk, and the
    // caller tells it apart by the test status.
    return result == OXV_API::kTestFail ? Status::kFailed : Status::kOk;
}

}  // namespace OXV200_API
