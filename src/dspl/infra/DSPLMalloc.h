#pragma once

#include "dspl/infra/Export.h"
#include "dspl/infra/Types.h"

namespace DSPL {

class UnitTestRecorder;

// The one place where the DSP library obtains and releases element storage. Blocks are
// 64-byte aligned, uninitialised, and must be released with Delete. A request succeeds only
// for 1 <= n <= 2^31 / elementSize - 1001; outside that range the allocators return null
// without asking the system allocator. They never throw.
class DSPL_EXPORT DSPLMalloc {
public:
    static Bit* MallocBit(Int32 n);
    static UInt8* MallocUInt8(Int32 n);
    static signed char* MallocByte(Int32 n);
    static Int16* MallocInt16(Int32 n);
    static Int32* MallocInt32(Int32 n);
    static Real32* MallocReal32(Int32 n);
    static Real64* MallocReal64(Int32 n);
    static Cplx32* MallocCplx32(Int32 n);
    static Cplx64* MallocCplx64(Int32 n);

    // Accepts null. Exported: the containers' inline storage release runs in the host too.
    DSPL_EXPORT static void Delete(void* p);

    // Writes the allocation-failure report "DSPLMemoryAllocError.txt" into the engineering
    // directory, replacing any earlier one. Throws 13001 when the file cannot be opened.
    static void MallocErrorDump(Int32 n, Int32 elementSize, const char* message);

    DSPL_EXPORT static bool UnitTest(UnitTestRecorder& recorder);
};

namespace detail {
// Number of times the system allocator was asked for memory (for tests of the limit check).
Int64 SystemAllocationCount();
}  // namespace detail

}  // namespace DSPL
