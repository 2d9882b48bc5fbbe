#pragma once

#include <cstdio>
#include <list>

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

// One named verdict of a DSP self test.
struct DSPL_EXPORT UnitTestRecord {
    char mainString[201];  // group name, at most 199 characters
    char subString[201];   // case name, at most 199 characters
    bool bPass;
};

// Collects the verdicts of the DSP self tests: every case is echoed at once on standard output
// and in the log file (m_logFileName, relative to the working directory), kept in memory, and
// summarised on request. The log is opened and closed by every write, so it is complete on disk
// up to the last case. Single-threaded: one recorder must not be shared between threads.
class DSPL_EXPORT UnitTestRecorder {
public:
    UnitTestRecorder();
    virtual ~UnitTestRecorder();

    bool AddTestRecord(const char* pMainString, const char* pSubString, bool bPass);
    void DisplayRecord(Int32 index, UnitTestRecord record);
    void GetTimeStamp(char* timeText, char* dateText, Int32 size);
    void DisplayBriefSummary();
    void DisplaySummary();
    void DumpFailure();
    void Dump();
    Int32 GetNumberOfRecords();

    // Test-driver helpers (not used by the self tests, which never read the recorder back).
    Int32 GetNumberOfFailures() const { return m_numFailures; }
    const std::list<UnitTestRecord>& GetRecords() const { return m_records; }
    // False once the log could not be opened; the records are still kept in memory.
    bool IsLogWritable() const { return m_bLogWritable; }

private:
    // Opens the log (truncating when `truncate`); on failure reports it on the console once
    // and returns null, so the recorder goes on with the console and its in-memory list.
    __attribute__((visibility("hidden"))) std::FILE* OpenLog(bool truncate);

    std::list<UnitTestRecord> m_records;
    Int32 m_numRecords;
    Int32 m_numFailures;
    bool m_bAppend;
    char m_logFileName[256];
    bool m_bLogWritable;
};

}  // namespace DSPL
