/*
 * Test verdicts enter through AddTestRecord, which stores each one in a list, echoes it and counts
 * it; the summary and dump methods later replay that list. Console and log file receive largely
 * the same text. Each method opens the log for its own output and closes it before calling another
 * method that writes, so two streams are never open on it at once. When the log cannot be opened,
 * the console output and the list carry on alone.
 */
#include "dspl/selftest/UnitTestRecorder.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/Assert.h"

namespace DSPL {

namespace {
constexpr const char* kPassText = "  SUCCESS  ";
constexpr const char* kFailText = "**FAILURE**";
}  // namespace

UnitTestRecorder::UnitTestRecorder()
    : m_numRecords(0), m_numFailures(0), m_bAppend(false), m_logFileName{}, m_bLogWritable(true) {
    std::strcpy(m_logFileName, "DSPLUnitTestDebug.log");
}

UnitTestRecorder::~UnitTestRecorder() = default;

std::FILE* UnitTestRecorder::OpenLog(bool truncate) {
    // A log that grows through the run: never through a link, never a FIFO or a device.
    const ProgressiveStart start = truncate ? ProgressiveStart::kTruncate : ProgressiveStart::kAppend;
    std::FILE* f = OpenProgressiveStream(m_logFileName, start);
    if (!f) {
        // A library never ends its host process: report and keep the records in memory.
        std::printf("\n Open Log file %s Error!", m_logFileName);
        std::fflush(stdout);
        // Nothing sets this back to true, although later calls still try to open the log.
        m_bLogWritable = false;
    }
    return f;
}

bool UnitTestRecorder::AddTestRecord(const char* pMainString, const char* pSubString, bool bPass) {
    // Precondition of the two copies below: 199 characters and the terminator take 200 of the 201
    // bytes in each field.
    DSPL_ASSERT(strlen(pMainString) < 200);
    DSPL_ASSERT(strlen(pSubString) < 200);
    UnitTestRecord record{};
    std::strcpy(record.mainString, pMainString);
    std::strcpy(record.subString, pSubString);
    record.bPass = bPass;
    m_records.push_back(record);
    // The display must come before the count goes up: the number shown is then the zero-based
    // position in the list, and the first record still finds m_numRecords at zero.
    DisplayRecord(m_numRecords, record);
    if (!bPass) ++m_numFailures;
    ++m_numRecords;
    return true;
}

void UnitTestRecorder::DisplayRecord(Int32 index, UnitTestRecord record) {
    // Just the first record truncates the log and prints the start banner. Replays from Dump or
    // DumpFailure run with m_numRecords above zero, so they append.
    std::FILE* log = OpenLog(m_numRecords == 0 && !m_bAppend);
    if (m_numRecords == 0) {
        char timeText[80];
        char dateText[80];
        GetTimeStamp(timeText, dateText, 80);
        std::printf("DSPL UnitTest started at %s,  %s", timeText, dateText);
        if (log) std::fprintf(log, "DSPL UnitTest started at %s,  %s", timeText, dateText);
    }
    const char* verdict = record.bPass ? kPassText : kFailText;
    std::printf("\n#%3d. %s:%s :%s", index, verdict, record.mainString, record.subString);
    std::fflush(stdout);
    if (log) {
        std::fprintf(log, "\n#%3d. %s:%s :%s", index, verdict, record.mainString, record.subString);
        std::fclose(log);
    }
}

void UnitTestRecorder::GetTimeStamp(char* timeText, char* dateText, Int32 size) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the local struct instead of shared static storage. If the conversion
    // fails, both texts become empty strings, so the callers can print them without a check.
    if (localtime_r(&now, &local)) {
        std::strftime(timeText, static_cast<std::size_t>(size), "%H:%M:%S %p", &local);
        std::strftime(dateText, static_cast<std::size_t>(size), "%B %d %Y %z", &local);
    } else if (size > 0) {
        timeText[0] = '\0';
        dateText[0] = '\0';
    }
}

void UnitTestRecorder::DisplayBriefSummary() {
    std::FILE* log = OpenLog(false);
    if (m_numFailures != 0) {
        std::printf("\n===============================");
        std::printf("\n %d out of Tests %d FAILED\n", m_numFailures, m_numRecords);
        if (log) {
            std::fprintf(log, "\n===============================");
            std::fprintf(log, "\n %d out of Tests %d FAILED\n", m_numFailures, m_numRecords);
        }
    } else {
        std::printf("\n================================");
        std::printf("\n Total Tests %d, ALL PASSED\n", m_numRecords);
        if (log) {
            std::fprintf(log, "\n================================");
            std::fprintf(log, "\n Total Tests %d, ALL PASSED\n", m_numRecords);
        }
    }
    std::fflush(stdout);
    if (log) std::fclose(log);
}

void UnitTestRecorder::DisplaySummary() {
    DisplayBriefSummary();
    if (m_numFailures != 0) DumpFailure();
    std::FILE* log = OpenLog(false);
    char timeText[80];
    char dateText[80];
    GetTimeStamp(timeText, dateText, 80);
    std::printf(" \n Finished at %s,  %s\n\n", timeText, dateText);
    std::fflush(stdout);
    if (log) {
        std::fprintf(log, "\n Finished at %s,  %s\n\n", timeText, dateText);
        std::fclose(log);
    }
}

void UnitTestRecorder::DumpFailure() {
    if (std::FILE* log = OpenLog(false)) {
        std::fprintf(log, "\nFailure Test cases----------------------");
        std::fclose(log);
    }
    std::printf("\nFailure Test cases----------------------");
    // Counts passed records too, so that a failure keeps the number it had when it was added: for
    // pass, fail, pass, fail the replay shows 1 and 3.
    Int32 position = 0;
    for (const UnitTestRecord& record : m_records) {
        if (!record.bPass) DisplayRecord(position, record);
        ++position;
    }
    std::printf("\n\n");
    std::fflush(stdout);
    if (std::FILE* log = OpenLog(false)) {
        std::fprintf(log, "\n\n");
        std::fclose(log);
    }
}

void UnitTestRecorder::Dump() {
    std::printf("\n\n---------Unit Test Result Dump----------------------");
    Int32 position = 0;
    for (const UnitTestRecord& record : m_records) DisplayRecord(position++, record);
    // The summary replays the failures once more after the full list, so a failed case appears
    // twice in a dump.
    DisplaySummary();
}

Int32 UnitTestRecorder::GetNumberOfRecords() { return m_numRecords; }

}  // namespace DSPL
