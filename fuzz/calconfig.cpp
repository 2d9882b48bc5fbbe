// Calibration-config blocks as stored by the USB controller's firmware: a header (CRC-16 and
// length) and 256-byte pages, read back through the block commands.

#include "EmulatedUnit.h"
#include "emulator/BlockStore.h"

using namespace OXV_API;

namespace {

constexpr int kBlock = 3;
// Longer stored lengths only cost time per input: the reader's size limit is tested by hand.
constexpr uint32_t kMaxFuzzLength = 1 << 16;

}  // namespace

// Input: CRC-16, length (32 bits, reduced below 64 KiB), then the data bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& rig = oxv_fuzz::Unit();
    rig.Reset();
    oxv_fuzz::Input in(data, size);
    const uint16_t crc = in.U16();
    const uint32_t length = in.U32() % kMaxFuzzLength;
    const std::vector<uint8_t> bytes = in.Rest();
    rig.unit->With([&](oxv_emu::DeviceModel& m) {
        oxv_emu::BlockStore& store = m.Blocks();
        store.Erase(kBlock);
        for (size_t at = 0; at < bytes.size(); at += 256) {
            oxv_emu::BlockStore::Page page;
            page.fill(0xFF);
            std::copy(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 256), page.begin());
            store.WritePage(kBlock, static_cast<uint32_t>(at / 256), page);
        }
        store.WriteHeader(kBlock, {crc, length});
    });
    int got = 0;
    unsigned char* read = nullptr;
    const ReturnStatus status = rig.controller->CalConfigRead(kBlock, &got, &read);
    if (status == 0) {
        FUZZ_CHECK(read != nullptr && got > 0 && static_cast<uint32_t>(got) == length);
        // The bytes are the stored ones (erased 0xFF where nothing was written).
        for (uint32_t i = 0; i < length; ++i) {
            FUZZ_CHECK(read[i] == (i < bytes.size() ? bytes[i] : 0xFF));
        }
    }
    delete[] read;

    // A block the library writes reads back whole.
    std::vector<unsigned char> probe(1 + size % 700);
    for (size_t i = 0; i < probe.size(); ++i) probe[i] = static_cast<unsigned char>(i * 13 + size);
    FUZZ_CHECK(rig.controller->CalConfigWrite(kBlock, int(probe.size()), probe.data()) == 0);
    read = nullptr;
    FUZZ_CHECK(rig.controller->CalConfigRead(kBlock, &got, &read) == 0);
    FUZZ_CHECK(got == int(probe.size()) && std::equal(probe.begin(), probe.end(), read));
    delete[] read;
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    auto& rig = oxv_fuzz::Unit();
    std::vector<std::vector<uint8_t>> seeds;
    for (int size : {1, 256, 1000}) {
        std::vector<unsigned char> block(static_cast<size_t>(size));
        for (int i = 0; i < size; ++i) block[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7);
        FUZZ_CHECK(rig.controller->CalConfigWrite(kBlock, size, block.data()) == 0);
        const auto header = rig.unit->With([&](oxv_emu::DeviceModel& m) { return m.Blocks().ReadHeader(kBlock); });
        FUZZ_CHECK(header.has_value());
        std::vector<uint8_t> seed;
        oxv_fuzz::PutU16(seed, header->crc);
        oxv_fuzz::PutU32(seed, header->length);
        seed.insert(seed.end(), block.begin(), block.end());
        seeds.push_back(seed);
    }
    return seeds;
}
