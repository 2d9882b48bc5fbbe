/*
 * Hands out uninitialised, 64-byte aligned blocks for the library's element types and writes a
 * report about a failed allocation. The typed functions share AlignedBlock, which bounds the
 * count, rounds the size and counts the request, and Delete releases any of their blocks. Failure
 * comes back as null; the report is written only when MallocErrorDump is called.
 */
#include "dspl/infra/DSPLMalloc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dspl/files/WholeFile.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/utils/Utilities.h"

namespace DSPL {

namespace {

constexpr std::size_t kAlignment = 64;
// Relaxed order is enough, as the counter guards no other data. It counts requests passed to the
// system, including failing ones, but not counts rejected beforehand.
std::atomic<Int64> g_systemAllocations{0};

// Largest element count for an element of `size` bytes.
constexpr std::uint32_t LimitFor(std::uint32_t size) { return 0x80000000u / size - 1001u; }

template <typename T>
T* AlignedBlock(Int32 n) {
    // One unsigned comparison: a negative count, taken as unsigned, exceeds every limit.
    if (static_cast<std::uint32_t>(n) > LimitFor(sizeof(T)) || n == 0) return nullptr;
    std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
    // aligned_alloc expects a multiple of the alignment: 100 bytes become 163 / 64 * 64 = 128.
    bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    g_systemAllocations.fetch_add(1, std::memory_order_relaxed);
    return static_cast<T*>(std::aligned_alloc(kAlignment, bytes));
}

}  // namespace

namespace detail {
Int64 SystemAllocationCount() { return g_systemAllocations.load(std::memory_order_relaxed); }
}  // namespace detail

Bit* DSPLMalloc::MallocBit(Int32 n) { return AlignedBlock<Bit>(n); }
UInt8* DSPLMalloc::MallocUInt8(Int32 n) { return AlignedBlock<UInt8>(n); }
signed char* DSPLMalloc::MallocByte(Int32 n) { return AlignedBlock<signed char>(n); }
Int16* DSPLMalloc::MallocInt16(Int32 n) { return AlignedBlock<Int16>(n); }
Int32* DSPLMalloc::MallocInt32(Int32 n) { return AlignedBlock<Int32>(n); }
Real32* DSPLMalloc::MallocReal32(Int32 n) { return AlignedBlock<Real32>(n); }
Real64* DSPLMalloc::MallocReal64(Int32 n) { return AlignedBlock<Real64>(n); }
Cplx32* DSPLMalloc::MallocCplx32(Int32 n) { return AlignedBlock<Cplx32>(n); }
Cplx64* DSPLMalloc::MallocCplx64(Int32 n) { return AlignedBlock<Cplx64>(n); }

// Memory from aligned_alloc goes back through free, which ignores null.
void DSPLMalloc::Delete(void* p) { std::free(p); }

// Can itself throw a file error, which then reaches the caller in place of any allocation error it
// meant to raise.
void DSPLMalloc::MallocErrorDump(Int32 n, Int32 elementSize, const char* message) {
    // The report's historical second location (c:/temp) maps to the same engineering directory.
    const std::string path = EngineeringDir::PathFor("DSPLMemoryAllocError.txt").string();
    // A diagnostic dump: saved whole (never through a link at its name), without syncs.
    FileSave save(path, ReplaceFileOptions{.durability = SaveDurability::kScratch});
    if (!save) DSPL_THROW(DSPLErrorCode::ErrorOpeningFile);
    std::FILE* f = save.Stream();

    char stamp[Utilities::TimeStampSize];
    std::fprintf(f, "Timestamp: %s\n", Utilities::TimeStamp(stamp));  // the stamp ends its own line
    // The total is formed in double because an Int32 product could overflow, as with 1000000000
    // items of 8 bytes.
    std::fprintf(f, "System failed to allocate %i items (%.3lf K-items) x %i bytes each = %.0lf total bytes\n", n,
                 static_cast<double>(n) / 1024.0, elementSize, static_cast<double>(n) * static_cast<double>(elementSize));
    if (message) std::fprintf(f, "%s \n", message);
    if (save.Commit() != ReplaceFileResult::kOk) DSPL_THROW(DSPLErrorCode::ErrorWritingFile);
}

bool DSPLMalloc::UnitTest(UnitTestRecorder& recorder) {
    const char* group = "DSPLMalloc";
    // Each block is freed as soon as it is recorded, so a failed check leaks nothing.
    auto check = [&](const char* name, void* p) {
        recorder.AddTestRecord(group, name, p != nullptr);
        Delete(p);
    };
    check("Bit", MallocBit(100));
    check("UInt8", MallocUInt8(100));
    check("Byte", MallocByte(100));
    check("Int16", MallocInt16(100));
    check("Int32", MallocInt32(100));
    check("Real32", MallocReal32(100));
    check("Real64", MallocReal64(100));
    check("Cplx32", MallocCplx32(100));
    check("Cplx64", MallocCplx64(100));
    return true;
}

}  // namespace DSPL
