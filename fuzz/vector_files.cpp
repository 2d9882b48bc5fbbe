// The vector files: the binary files of the floating-point vectors (typed header and raw
// elements; whole, ranged and header-only loads) and the text imports of the vectors and of
// the bit vector. Whatever a file holds, a load either throws a DSPL exception and leaves the
// vector empty, or delivers exactly what the header promises; what loads is stored and loads
// again the same.

#include <cstring>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "dspl/infra/BitVector.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Vector.h"

namespace {

// Offset of the first element in a binary vector file; the element count lies inside the header,
// at byte 76.
constexpr size_t kHeaderBytes = 108;

// Turns a DSPLException into false, the accepted way to refuse a file. Other exception types pass
// through, so they end the run instead of being taken for a refusal.
template <typename Fn>
bool Guard(Fn&& fn) {
    try {
        fn();
        return true;
    } catch (const DSPL::DSPLException&) {
        return false;
    }
}

std::string Path(const char* name) { return (oxv_fuzz::ScratchDir() / name).string(); }

// Reads the promised element count straight from the file, independently of the loader under test,
// in the host's byte order. A file shorter than the header gives 0, and the value can be negative
// when the file holds such bytes.
int32_t HeaderLength(const std::vector<uint8_t>& file) {
    int32_t length = 0;
    if (file.size() >= kHeaderBytes) std::memcpy(&length, file.data() + 76, sizeof length);
    return length;
}

template <typename V>
bool SameElements(const V& a, const V& b) {
    if (a.GetSize() != b.GetSize()) return false;
    // Bytes are compared, not values, so a NaN element equals its own copy. The size test comes
    // first so that GetPtr(0) is not asked of an empty vector.
    return a.GetSize() == 0 || std::memcmp(a.GetPtr(0), b.GetPtr(0), sizeof(*a.GetPtr(0)) * size_t(a.GetSize())) == 0;
}

// Whole load of one vector type.
template <typename V>
void Binary(const std::string& path, const std::vector<uint8_t>& file) {
    V v;
    if (!Guard([&] { v.Load(path.c_str()); })) {
        // A refused load must not leave a partly filled vector behind.
        FUZZ_CHECK(v.GetSize() == 0);
        return;
    }
    FUZZ_CHECK(v.GetSize() == HeaderLength(file));
    // The file may be longer than promised but not shorter: five 4-byte elements need at least 108
    // + 20 = 128 bytes. This check must stay ahead of the memcmp below, which reads that far into
    // the file.
    FUZZ_CHECK(kHeaderBytes + sizeof(*v.GetPtr(0)) * size_t(v.GetSize()) <= file.size());
    if (v.GetSize() > 0) FUZZ_CHECK(std::memcmp(v.GetPtr(0), file.data() + kHeaderBytes, sizeof(*v.GetPtr(0)) * size_t(v.GetSize())) == 0);
    const std::string again = Path("again.vec");
    FUZZ_CHECK(Guard([&] { v.Store(again.c_str()); }));
    V w;
    FUZZ_CHECK(Guard([&] { w.Load(again.c_str()); }));
    FUZZ_CHECK(SameElements(v, w));
}

// Loads count elements from index start. The literal 8 is the size of one VecCplx32 element, two
// 4-byte floats: start 2 and count 3 compare 24 bytes from offset 108 + 16 = 124.
void Ranged(const std::string& path, const std::vector<uint8_t>& file, DSPL::Int32 start, DSPL::Int32 count) {
    DSPL::VecCplx32 v;
    if (!Guard([&] { v.Load(path.c_str(), start, count); })) {
        FUZZ_CHECK(v.GetSize() == 0);
        return;
    }
    FUZZ_CHECK(v.GetSize() == count && start + count <= HeaderLength(file));
    if (count > 0) FUZZ_CHECK(std::memcmp(v.GetPtr(0), file.data() + kHeaderBytes + 8 * size_t(start), 8 * size_t(count)) == 0);
}

void HeaderOnly(const std::string& path, const std::vector<uint8_t>& file) {
    DSPL::VecCplx32 v;
    // Starts at -1 so that a load which succeeds without setting the length fails the check below.
    DSPL::Int32 length = -1;
    DSPL::Real32 u[3] = {};
    if (Guard([&] { v.Load(path.c_str(), length, u[0], u[1], u[2]); })) {
        FUZZ_CHECK(length == HeaderLength(file) && length >= 0);
        FUZZ_CHECK(kHeaderBytes + 8 * size_t(length) <= file.size());
    }
}

// Text import; what imports, dumped and imported again, has as many records (the dumps of
// the 32-bit integer vectors carry no index column).
template <typename V, bool kIndexedDump = true>
void Text(const std::string& path, bool skipFirst) {
    V v;
    // Unlike in Binary, a refused import ends the test with no demand on the vector's size.
    if (!Guard([&] { v.Import(path.c_str(), skipFirst); })) return;
    FUZZ_CHECK(v.GetSize() >= 0);
    const std::string again = Path("again.txt");
    FUZZ_CHECK(Guard([&] { v.Dump(again.c_str(), false); }));
    V w;
    // The second argument skips the first column, so it has to be true exactly for the types whose
    // dump begins with an index. Only the record counts are compared afterwards, not the values.
    FUZZ_CHECK(Guard([&] { w.Import(again.c_str(), kIndexedDump); }));
    FUZZ_CHECK(w.GetSize() == v.GetSize());
}

// Reads one column out of total; the caller keeps column between 0 and total - 1.
template <typename V>
void Columns(const std::string& path, DSPL::Int32 total, DSPL::Int32 column) {
    V v;
    if (Guard([&] { v.Import(path.c_str(), total, column); })) FUZZ_CHECK(v.GetSize() >= 0);
}

void Bits(const std::string& path, DSPL::Int32 cols, bool index) {
    DSPL::BitVector b(0, 0);
    if (!Guard([&] { b.Import(path.c_str(), cols, index); })) return;
    FUZZ_CHECK(b.GetCols() == cols && b.GetRows() >= 1 && b.Validate());
    const std::string again = Path("again.bits");
    // The dump only has to succeed; it is not read back.
    FUZZ_CHECK(Guard([&] { b.Dump(again.c_str(), index, false); }));
}

// Must equal the number of branches in the switch below: cases 0 to 13, and default for 14. A new
// case needs a higher count to be reachable, and the seeds carry these selector numbers.
constexpr int kReaders = 15;

}  // namespace

// Input: a reader selector, two parameter bytes (start and count, columns, skip and index
// flags), then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    oxv_fuzz::Input in(data, size);
    const int which = in.U8() % kReaders;
    const uint8_t a = in.U8();
    const uint8_t b = in.U8();
    const std::vector<uint8_t> file = in.Rest();
    const std::string path = Path("in.vec");
    FUZZ_CHECK(oxv_fuzz::WriteFile(path, file));
    switch (which) {
        case 0: Binary<DSPL::VecReal32>(path, file); break;
        case 1: Binary<DSPL::VecReal64>(path, file); break;
        case 2: Binary<DSPL::VecCplx32>(path, file); break;
        case 3: Binary<DSPL::VecCplx64>(path, file); break;
        // The casts to int8_t let negative ranges through to the loader: byte 0xFF becomes -1.
        case 4: Ranged(path, file, DSPL::Int32(int8_t(a)), DSPL::Int32(int8_t(b))); break;
        case 5: HeaderOnly(path, file); break;
        case 6: Text<DSPL::VecReal32>(path, (a & 1) != 0); break;
        case 7: Text<DSPL::VecReal64>(path, (a & 1) != 0); break;
        case 8: Text<DSPL::VecCplx32>(path, (a & 1) != 0); break;
        case 9: Text<DSPL::VecCplx64>(path, (a & 1) != 0); break;
        case 10: Text<DSPL::VecInt16>(path, (a & 1) != 0); break;
        case 11: Text<DSPL::VecInt32, false>(path, (a & 1) != 0); break;
        case 12: Text<DSPL::VecUInt32, false>(path, (a & 1) != 0); break;
        case 13: {
            // One to three columns. The low bit of b picks the element type and its other bits the
            // column: a = 2 and b = 3 give total 3, VecReal64 and column 3 / 2 % 3 = 1.
            const DSPL::Int32 total = 1 + a % 3;
            if (b & 1) Columns<DSPL::VecReal64>(path, total, b / 2 % total);
            else Columns<DSPL::VecReal32>(path, total, b / 2 % total);
            break;
        }
        default: Bits(path, 1 + a % 8, (b & 1) != 0); break;
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    // Each seed: the selector and parameters, then a file the library's own writer made.
    std::vector<std::vector<uint8_t>> seeds;
    const std::string path = Path("seed.vec");
    // Runs the writer, then reads back what it left at path and puts the three parameter bytes in
    // front. Every writer must therefore write to path, which the next call reuses.
    auto add = [&](uint8_t which, uint8_t a, uint8_t b, auto&& write) {
        FUZZ_CHECK(Guard(write));
        std::vector<uint8_t> seed{which, a, b};
        const auto file = oxv_fuzz::ReadFile(path);
        seed.insert(seed.end(), file.begin(), file.end());
        seeds.push_back(seed);
    };
    DSPL::VecReal32 r32(5);
    DSPL::VecReal64 r64(4);
    DSPL::VecCplx32 c32(6);
    DSPL::VecCplx64 c64(3);
    // The vectors have different lengths, so the conditions keep each index within its own vector;
    // c32, with six elements, is the longest.
    for (int i = 0; i < 6; ++i) {
        if (i < 5) r32[i] = 0.5f * float(i) - 1.0f;
        if (i < 4) r64[i] = 1e9 + 0.25 * i;
        c32[i] = DSPL::Cplx32(float(i), -float(i) / 3);
        if (i < 3) c64[i] = DSPL::Cplx64(1e-3 * i, 7.0);
    }
    add(0, 0, 0, [&] { r32.Store(path.c_str()); });
    add(1, 0, 0, [&] { r64.Store(path.c_str()); });
    add(2, 0, 0, [&] { c32.Store(path.c_str(), 1.5f, -2.0f, 1e6f); });
    add(3, 0, 0, [&] { c64.Store(path.c_str()); });
    // Start 2 and count 3 lie within the six elements of c32, so this seed takes the successful
    // path of Ranged.
    add(4, 2, 3, [&] { c32.Store(path.c_str()); });
    add(5, 0, 0, [&] { c32.Store(path.c_str(), 0.0f, 1.0f, 2.0f); });
    // The 1 sets the skip flag, because these dumps begin with an index column; the 32-bit integer
    // seeds further down pass 0.
    add(6, 1, 0, [&] { r32.Dump(path.c_str(), false); });
    add(7, 1, 0, [&] { r64.Dump(path.c_str(), false); });
    add(8, 1, 0, [&] { c32.Dump(path.c_str(), false); });
    add(9, 1, 0, [&] { c64.Dump(path.c_str(), false); });
    DSPL::VecInt16 i16(4);
    DSPL::VecInt32 i32(4);
    DSPL::VecUInt32 u32(4);
    for (int i = 0; i < 4; ++i) {
        i16[i] = DSPL::Int16(-300 * i);
        i32[i] = 70000 * i - 5;
        // Values above the signed 32-bit maximum, which an import by way of a signed integer could
        // not hold.
        u32[i] = 4000000000u - DSPL::UInt32(i);
    }
    add(10, 1, 0, [&] { i16.Dump(path.c_str(), false); });
    add(11, 0, 0, [&] { i32.Dump(path.c_str(), false); });
    add(12, 0, 0, [&] { u32.Dump(path.c_str(), false); });
    add(13, 2, 3, [&] { c64.Dump(path.c_str(), false); });
    DSPL::VecInt16 symbols(4);
    // Gives 0, 5, 2 and 7, all of which fit in the three bits per symbol used below. The seed's a
    // = 2 selects 1 + 2 = 3 columns to match, and b = 1 the index column.
    for (int i = 0; i < 4; ++i) symbols[i] = DSPL::Int16(i * 5 % 8);
    DSPL::BitVector bits(symbols, 3);
    add(14, 2, 1, [&] { bits.Dump(path.c_str(), true, false); });
    return seeds;
}
