/*
 * Keeps a moving mean of the last N vectors of equal length, with the vectors in a scratch file
 * and only their sum in memory. The file is a ring of N + 1 slots, created by the first Add, when
 * the length is known. Add writes the new vector, reads the one that leaves the window and
 * corrects the sum by the difference; Get divides the sum by the count. Slots not yet used must
 * hold zeros, since Add subtracts whatever it reads. After a failed file operation the ring is
 * dropped, and the next Add starts an empty window.
 */
#include "dspl/math/VectorAverage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <cmath>
#include <vector>

#include "dspl/infra/Assert.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/selftest/UnitTestRecorder.h"

namespace DSPL {

VectorAverage::VectorAverage()
    : m_numberOfAverages(0), m_file(nullptr), m_vectorLength(0), m_fileSize(0), m_writeOffset(0), m_count(0) {}

VectorAverage::VectorAverage(Int32 numberOfAverages, const char* fileName) : VectorAverage() {
    Init(numberOfAverages, fileName);
}

VectorAverage::~VectorAverage() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        unlink(m_openPath.c_str());
    }
}

// May be called again to reuse the object. The name is checked before DropRing, so a rejected one
// leaves the current window as it was. No file is opened here.
void VectorAverage::Init(Int32 numberOfAverages, const char* fileName) {
    DSPL_ASSERT(numberOfAverages > 0);
    if (fileName == nullptr || fileName[0] == '\0') DSPL_THROW(DSPLErrorCode::InvalidInputParameter);
    DropRing();
    m_numberOfAverages = numberOfAverages;
    m_fileName = fileName;
    m_vectorLength = 0;
    m_fileSize = 0;
    m_writeOffset = 0;
    m_count = 0;
}

// Leaves m_file null and the count 0, the state in which Add builds a new ring. m_vectorLength
// stays, so Get still returns zeros of the last length. The path removed is the one noted at
// opening, not m_fileName, which Init may change later.
void VectorAverage::DropRing() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
        unlink(m_openPath.c_str());
    }
    ResetWindow();
}

void VectorAverage::ResetWindow() {
    m_count = 0;
    m_writeOffset = 0;
    if (m_sumVector.GetSize() > 0) m_sumVector.SetZero();
}

// Besides positioning, the seek is what C requires between a write and a read on the same stream,
// so Add and ReCalc cannot leave it out.
void VectorAverage::SeekTo(Int64 offset) {
    if (fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) != 0) DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
}

void VectorAverage::CheckRingIntact() const {
    // Cut from outside, the ring would be re-extended by the next write and the hole read back
    // as zeros: a wrong mean with no error.
    struct stat st;
    if (fstat(fileno(m_file), &st) != 0 || static_cast<Int64>(st.st_size) < m_fileSize)
        DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
}

void VectorAverage::WriteZeroRing() {
    const std::vector<Real32> zeros(static_cast<std::size_t>(m_vectorLength), 0.0f);
    SeekTo(0);
    // The inclusive bound writes N + 1 slots, matching m_fileSize.
    for (Int32 k = 0; k <= m_numberOfAverages; ++k) {
        if (std::fwrite(zeros.data(), sizeof(Real32), zeros.size(), m_file) != zeros.size())
            DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
    }
    // Push the zeros out now, so a full disk shows here and not in a later read.
    if (std::fflush(m_file) != 0) DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
}

void VectorAverage::CreateRing(Int32 len) {
    DropRing();
    // The caller names the file: never write through a planted symbolic link, and keep the
    // scratch data private.
    const int fd = open(m_fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    // Only a regular file is a scratch file: the ring is deleted when the object is done with
    // it, which must never hit a device or a pipe that the name happened to lead to.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    }
    // The mode given to open counts only for a file it creates; one that already existed keeps its
    // old mode until this call.
    fchmod(fd, 0600);
    // From here on the stream owns the descriptor and fclose closes it. The mode string does not
    // truncate; O_TRUNC has already done that.
    m_file = fdopen(fd, "w+b");
    if (m_file == nullptr) {
        close(fd);
        unlink(m_fileName.c_str());
        DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    }
    std::error_code ec;
    // An absolute path keeps the later unlink on the right file even if the working directory
    // changes meanwhile.
    m_openPath = std::filesystem::absolute(m_fileName, ec).string();
    if (ec) m_openPath = m_fileName;
    // Whole vectors go in and out, so a stream buffer saves nothing; without it every write
    // error shows at its write and every read sees the file as it is.
    setvbuf(m_file, nullptr, _IONBF, 0);
    m_vectorLength = len;
    // Widened before the addition, so the slot count and the byte size are computed in 64 bits.
    m_fileSize = SlotBytes() * (static_cast<Int64>(m_numberOfAverages) + 1);
    try {
        WriteZeroRing();
        SeekTo(0);
        m_sumVector.Resize(len);
        m_sumVector.SetZero();
    } catch (...) {
        DropRing();
        throw;
    }
    m_writeOffset = 0;
}

// Returns false, with the window unchanged, for an empty vector or for a length that differs from
// the vectors already held. After Clear a new length is accepted, and the same length reuses the
// ring.
bool VectorAverage::Add(const VecReal32& v) {
    const Int32 len = v.GetSize();
    if (len <= 0) return false;
    if (m_count == 0) {
        // A new length, or no ring (first use, or dropped after a failure): build it.
        if (m_file == nullptr || len != m_vectorLength) CreateRing(len);
    } else if (len != m_vectorLength) {
        return false;
    }

    // Allocated before the try block, so running out of memory here does not cost the window.
    std::vector<Real32> leaving(static_cast<std::size_t>(len));
    try {
        CheckRingIntact();
        SeekTo(m_writeOffset);
        if (std::fwrite(v.GetPtr(0), sizeof(Real32), static_cast<std::size_t>(len), m_file) != static_cast<std::size_t>(len))
            DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
        // With N + 1 slots, the one after the newest holds the vector added N calls earlier. For N
        // = 2 and inputs 1, 2, 3, the third goes to slot 2 and the read wraps to slot 0 and finds
        // 1: the sum is 3 + 3 - 1 = 5, the mean 2.5.
        Int64 next = m_writeOffset + SlotBytes();
        if (next == m_fileSize) next = 0;
        SeekTo(next);
        if (std::fread(leaving.data(), sizeof(Real32), leaving.size(), m_file) != leaving.size())
            DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
        m_writeOffset = next;
    } catch (...) {
        // The slot may already be overwritten while the sum is not yet corrected, so the two can
        // no longer be matched.
        DropRing();
        throw;
    }
    for (Int32 i = 0; i < len; ++i) {
        // The difference is rounded to Real32 before it enters the Real64 sum, so small errors can
        // build up over many calls. ReCalc removes them.
        const Real32 diff = v[i] - leaving[static_cast<std::size_t>(i)];
        m_sumVector[i] += static_cast<Real64>(diff);
    }
    m_count = std::min(m_count + 1, m_numberOfAverages);
    return true;
}

// The divisor is the number of vectors held, so a partly filled window gives a true mean, with
// false as the result. True means that N vectors are in it.
bool VectorAverage::Get(VecReal32& mean) {
    if (m_count > 0) {
        DSPL_ASSERT(m_vectorLength > 0);
        DSPL_ASSERT(m_sumVector.GetSize() == m_vectorLength);
        mean.Resize(m_vectorLength);
        const Real64 scale = 1.0 / m_count;
        for (Int32 i = 0; i < m_vectorLength; ++i) mean[i] = static_cast<Real32>(m_sumVector[i] * scale);
        return IsCountReached();
    }
    mean.Resize(m_vectorLength > 0 ? m_vectorLength : 1);
    mean.SetZero();
    return false;
}

bool VectorAverage::IsCountReached() { return m_count == m_numberOfAverages; }

// Zeroing the file is essential. With N = 2 and old slots 1, 2, 3, adding 1, 2, 3 again would
// subtract 2, 3 and 1 and give a mean of 0 instead of 2.5.
void VectorAverage::Clear() {
    if (m_file == nullptr) return;
    ResetWindow();
    try {
        WriteZeroRing();
    } catch (...) {
        DropRing();
        throw;
    }
}

// Rebuilds the sum from the file. The total is gathered in a local vector and stored only after
// all reads succeed.
void VectorAverage::ReCalc() {
    if (m_count == 0 || m_file == nullptr) return;
    std::vector<Real32> slot(static_cast<std::size_t>(m_vectorLength));
    VecReal64 sum(m_vectorLength);
    try {
        CheckRingIntact();
        // The slot at m_writeOffset has already left the window, so reading starts one further on
        // and covers the other N. Slots not yet filled add zero.
        Int64 offset = m_writeOffset + SlotBytes();
        for (Int32 k = 0; k < m_numberOfAverages; ++k) {
            if (offset == m_fileSize) offset = 0;
            SeekTo(offset);
            if (std::fread(slot.data(), sizeof(Real32), slot.size(), m_file) != slot.size())
                DSPL_THROW(DSPLErrorCode::ErrorReadingFile);
            for (Int32 i = 0; i < m_vectorLength; ++i) sum[i] += static_cast<Real64>(slot[static_cast<std::size_t>(i)]);
            offset += SlotBytes();
        }
    } catch (...) {
        DropRing();
        throw;
    }
    m_sumVector = sum;
}

// ---- self tests -----------------------------------------------------------------------------

namespace {

const char* const kGroup = "VectorAverge";
const char* const kScratch = "VectorAverageTestFile.bin";

VecReal32 Constant(Int32 len, Real32 value) {
    VecReal32 v;
    v.Set(value, len);
    return v;
}

// A result that is too short fails the test instead of being read out of range.
bool Near(const VecReal32& v, Int32 index, Real32 expected, Real32 tol) {
    return index < v.GetSize() && std::fabs(v[index] - expected) <= tol;
}

}  // namespace

// The tests share one scratch name, so each deletes its object, and with it the file, before the
// next one starts.
bool VectorAverage::SimpleAverageTest(UnitTestRecorder& recorder) {
    auto* avg = new VectorAverage(2, kScratch);
    VecReal32 first, second;
    avg->Add(Constant(5, 1.0f));
    avg->Add(Constant(5, 2.0f));
    avg->Get(first);
    avg->Add(Constant(5, 3.0f));
    avg->Get(second);
    delete avg;
    const Real32 tol = 1e-4f;
    const bool pass = Near(first, 0, 1.5f, tol) && Near(first, 4, 1.5f, tol) && Near(second, 0, 2.5f, tol) &&
                      Near(second, 4, 2.5f, tol);
    recorder.AddTestRecord(kGroup, "Simple average test", pass);
    return true;
}

bool VectorAverage::ClearAndSameSizeTest(UnitTestRecorder& recorder) {
    auto* avg = new VectorAverage(2, kScratch);
    VecReal32 mean;
    avg->Add(Constant(5, 1.0f));
    avg->Add(Constant(5, 2.0f));
    avg->Get(mean);
    avg->Add(Constant(5, 3.0f));
    avg->Clear();
    avg->Add(Constant(5, 1.0f));
    avg->Add(Constant(5, 2.0f));
    avg->Add(Constant(5, 3.0f));
    avg->Get(mean);
    delete avg;
    const Real32 tol = 1e-4f;
    recorder.AddTestRecord(kGroup, "Clear and Add same size vector", Near(mean, 0, 2.5f, tol) && Near(mean, 4, 2.5f, tol));
    return true;
}

// Index 5 exists only in the new length, so this also shows that the ring and the sum were rebuilt
// for six elements.
bool VectorAverage::ClearAndDifferentSizeTest(UnitTestRecorder& recorder) {
    auto* avg = new VectorAverage(2, kScratch);
    VecReal32 mean;
    avg->Add(Constant(5, 1.0f));
    avg->Add(Constant(5, 2.0f));
    avg->Get(mean);
    avg->Add(Constant(5, 3.0f));
    avg->Clear();
    avg->Add(Constant(6, 1.0f));
    avg->Add(Constant(6, 2.0f));
    avg->Add(Constant(6, 3.0f));
    avg->Get(mean);
    delete avg;
    const Real32 tol = 1e-4f;
    recorder.AddTestRecord(kGroup, "Clear and Add different size vector",
                           Near(mean, 0, 2.5f, tol) && Near(mean, 5, 2.5f, tol));
    return true;
}

bool VectorAverage::SimpleReCalcTest(UnitTestRecorder& recorder) {
    auto* avg = new VectorAverage(2, kScratch);
    VecReal32 before, after;
    avg->Add(Constant(5, 1.0f));
    avg->Add(Constant(5, 2.0f));
    avg->Add(Constant(5, 3.0f));
    avg->Get(before);
    avg->ReCalc();
    avg->Get(after);
    delete avg;
    recorder.AddTestRecord(kGroup, "Simple ReCalc test", after.IsEqual(before, SingleTolerance));
    return true;
}

// Two of three places are filled: ReCalc reads slots 3, 0 and 1, giving 0 + 1 + 2 = 3, and over a
// count of 2 the mean stays 1.5.
bool VectorAverage::PartialReCalcTest(UnitTestRecorder& recorder) {
    auto* avg = new VectorAverage(3, kScratch);
    VecReal32 before, after;
    avg->Add(Constant(5, 1.0f));
    avg->Add(Constant(5, 2.0f));
    avg->Get(before);
    avg->ReCalc();
    avg->Get(after);
    delete avg;
    recorder.AddTestRecord(kGroup, "Partial ReCalc test", after.IsEqual(before, SingleTolerance));
    return true;
}

// N = 1 is the smallest ring, two slots used in turn. This test also takes the route of default
// constructor plus Init.
bool VectorAverage::OneAverage801Test(UnitTestRecorder& recorder) {
    auto* avg = new VectorAverage();
    avg->Init(1, kScratch);
    const VecReal32 ones = Constant(801, 1.0f);
    VecReal32 mean;
    avg->Add(ones);
    avg->Get(mean);
    delete avg;
    recorder.AddTestRecord(kGroup, "OneAverage801Test", mean.IsEqual(ones, SingleTolerance));
    return true;
}

bool VectorAverage::UnitTest(UnitTestRecorder& recorder) {
    SimpleAverageTest(recorder);
    ClearAndSameSizeTest(recorder);
    ClearAndDifferentSizeTest(recorder);
    SimpleReCalcTest(recorder);
    PartialReCalcTest(recorder);
    OneAverage801Test(recorder);
    return true;
}

}  // namespace DSPL
