#pragma once

#include <cstdio>
#include <string>

#include "dspl/infra/Export.h"
#include "dspl/infra/NonCopyable.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"

namespace DSPL {

class UnitTestRecorder;

// Moving mean of the last N real vectors of one length. The vectors of the window live in a
// scratch file, a ring of N + 1 slots of L floats (no header, machine byte order); only the
// running sum is kept in memory, in double precision. An Add writes the new vector into the
// ring and reads back and subtracts the one that leaves the window, whatever N is.
//
// The scratch file is created at the first Add (a regular file of mode 0600, never opened
// through a symbolic link) and deleted by Init, by a failed update and by the destructor. Every write, read and seek on it
// is checked, and Add and ReCalc first check that the file still holds the whole ring: a
// failure throws 13003 (write) or 13002 (read, seek or a ring cut short) and empties the
// window and drops the ring, so a wrong mean is never returned; the next Add re-creates the ring.
// Two objects must not share one scratch file name.
//
// Not synchronised: one thread at a time.
class DSPL_EXPORT VectorAverage : private noncopyable {
public:
    VectorAverage();
    // numberOfAverages > 0; fileName names the scratch file (not created yet).
    VectorAverage(Int32 numberOfAverages, const char* fileName);
    virtual ~VectorAverage();

    // Forgets the window; an open scratch file is closed and deleted first.
    void Init(Int32 numberOfAverages, const char* fileName);

    // Puts v into the window. False when v is empty or its length differs while the window is
    // not empty; nothing changes then.
    bool Add(const VecReal32& v);
    // Mean of the window (resized); IsCountReached() when the window is not empty, else false
    // with zeros (one zero before any length is known).
    bool Get(VecReal32& mean);
    bool IsCountReached();
    // Empties the window and zeroes the ring; nothing without a ring.
    void Clear();
    // Rebuilds the running sum from the ring.
    void ReCalc();

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool SimpleAverageTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool ClearAndSameSizeTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool ClearAndDifferentSizeTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool SimpleReCalcTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool PartialReCalcTest(UnitTestRecorder& recorder);
    DSPL_EXPORT static bool OneAverage801Test(UnitTestRecorder& recorder);

private:
    // Internal helpers stay out of the exported interface.
    __attribute__((visibility("hidden"))) void CreateRing(Int32 len);
    // Closes and deletes the scratch file and empties the window.
    __attribute__((visibility("hidden"))) void DropRing();
    __attribute__((visibility("hidden"))) void ResetWindow();
    __attribute__((visibility("hidden"))) void WriteZeroRing();
    __attribute__((visibility("hidden"))) void SeekTo(Int64 offset);
    // 13002 when the ring file no longer holds all its slots (cut from outside).
    __attribute__((visibility("hidden"))) void CheckRingIntact() const;
    Int64 SlotBytes() const { return 4 * static_cast<Int64>(m_vectorLength); }

    Int32 m_numberOfAverages;
    std::string m_fileName;
    std::string m_openPath;  // absolute path of the open ring, so a later chdir deletes the right file
    std::FILE* m_file;
    Int32 m_vectorLength;
    Int64 m_fileSize;
    Int64 m_writeOffset;
    VecReal64 m_sumVector;
    Int32 m_count;
};

}  // namespace DSPL
