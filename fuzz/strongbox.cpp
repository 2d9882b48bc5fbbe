// Strongbox banks as found on flash: two time-stamp pages and two blob banks (header page and
// data pages), each possibly damaged, torn or left with extreme counters.

#include "FuzzSupport.h"
#include "shared/Strongbox.h"

using namespace OXV_API;

namespace {

constexpr unsigned kMiB = 1;

FlashDevice& Device() {
    oxv_fuzz::ScratchDir();
    static FlashDevice device(SystemFlash, nullptr, kMiB, true);
    return device;
}

Strongbox& Box() {
    static Strongbox box(Device(), kMiB, FlashTransport::kProductLarger);
    return box;
}

// Erases the sub-sectors from `subSector` and programs `bytes` from their first page.
void Place(unsigned subSector, unsigned count, const std::vector<uint8_t>& bytes) {
    FUZZ_CHECK(Device().EraseSubSectorRange(subSector, count) == 0);
    if (!bytes.empty()) {
        FUZZ_CHECK(Device().WriteFlashPages(subSector * 16, reinterpret_cast<const char*>(bytes.data()),
                                            unsigned(bytes.size())) == 0);
    }
}

std::vector<uint8_t> Read(unsigned subSector, unsigned bytes) {
    std::vector<uint8_t> out(bytes);
    FUZZ_CHECK(Device().ReadFlashPages(subSector * 16, reinterpret_cast<char*>(out.data()), bytes) == 0);
    return out;
}

}  // namespace

// Input: time-stamp bank 1 and 2 pages (256 bytes each), then blob bank 1 and blob bank 2
// (header page and data, split at a 16-bit length).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Strongbox& box = Box();
    oxv_fuzz::Input in(data, size);
    Place(box.TimestampSubSector(1), 1, in.Bytes(256));
    Place(box.TimestampSubSector(2), 1, in.Bytes(256));
    const size_t first = in.U16();
    Place(box.BlobSubSector(1), 16, in.Bytes(first));
    Place(box.BlobSubSector(2), 16, in.Bytes(16 * 4096));

    // Kept across inputs: a fresh 64 KiB buffer each time (zeroed, and new pages under the
    // sanitizers' allocator) cost more than the reads themselves.
    static std::vector<char> blob(Strongbox::kMaxBlobLength);
    unsigned length = unsigned(blob.size());
    if (box.ReadBlob(blob.data(), &length) == 0) FUZZ_CHECK(length <= Strongbox::kMaxBlobLength);
    uint64_t stamp = 0;
    (void)box.ReadTimestamp(&stamp);

    // An update that reports success is what the next read returns.
    std::vector<char> probe(1 + size % 3000);
    for (size_t i = 0; i < probe.size(); ++i) probe[i] = static_cast<char>(i ^ size);
    if (box.UpdateBlob(probe.data(), unsigned(probe.size())) == 0) {
        length = unsigned(blob.size());
        FUZZ_CHECK(box.ReadBlob(blob.data(), &length) == 0);
        FUZZ_CHECK(length == probe.size() && std::equal(probe.begin(), probe.end(), blob.begin()));
    }
    const uint64_t value = 0x0123456789ABCDEFull ^ size;
    if (box.UpdateTimestamp(value) == 0) {
        FUZZ_CHECK(box.ReadTimestamp(&stamp) == 0);
        FUZZ_CHECK(stamp == value);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    Strongbox& box = Box();
    std::vector<std::vector<uint8_t>> seeds;
    for (int updates : {0, 1, 2, 17}) {
        FUZZ_CHECK(box.Clear() == 0);
        for (int u = 0; u < updates; ++u) {
            std::vector<char> blob(100 + 300 * u);
            for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * u);
            FUZZ_CHECK(box.UpdateBlob(blob.data(), unsigned(blob.size())) == 0);
            FUZZ_CHECK(box.UpdateTimestamp(1000u + unsigned(u)) == 0);
        }
        std::vector<uint8_t> seed = Read(box.TimestampSubSector(1), 256);
        const auto ts2 = Read(box.TimestampSubSector(2), 256);
        seed.insert(seed.end(), ts2.begin(), ts2.end());
        const unsigned blobBytes = 256 + 256 * ((100 + 300 * updates + 255) / 256);
        const auto b1 = Read(box.BlobSubSector(1), blobBytes);
        const auto b2 = Read(box.BlobSubSector(2), blobBytes);
        oxv_fuzz::PutU16(seed, static_cast<uint16_t>(b1.size()));
        seed.insert(seed.end(), b1.begin(), b1.end());
        seed.insert(seed.end(), b2.begin(), b2.end());
        seeds.push_back(seed);
    }
    return seeds;
}
