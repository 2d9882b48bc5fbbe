// MRU.bin, the list of instruments that used the calibration cache.

#include <system_error>

#include "FuzzSupport.h"
#include "shared/FlashCacheManager.h"

using namespace OXV_API;
namespace fs = std::filesystem;

namespace {

// The managers are given no path, so this must be the directory they choose for the cache
// themselves.
fs::path Root() { return oxv_fuzz::ScratchDir() / "cache"; }

// Clears what an earlier input or seed left behind, so that each list starts alone. Errors are
// dropped here; in the target, a missing directory shows up when MRU.bin is written.
void FreshRoot() {
    std::error_code ec;
    fs::remove_all(Root(), ec);
    fs::create_directories(Root(), ec);
}

bool Lists(const FlashCacheManager& manager, const char* nomenclature, const char* serial) {
    for (const instrument& i : manager.Instruments()) {
        if (std::strcmp(i.nomenclature, nomenclature) == 0 && std::strcmp(i.serial, serial) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FreshRoot();
    FUZZ_CHECK(oxv_fuzz::WriteFile(Root() / "MRU.bin", std::vector<uint8_t>(data, data + size)));
    FlashCacheManager manager;
    fs::path dir;
    if (manager.GetCachingDirectory(SystemFlash, "OXVFUZZ", "S000001", dir) != 0) return 0;
    FUZZ_CHECK(manager.Instruments().size() <= FlashCacheManager::kMaxRecords);
    for (const instrument& i : manager.Instruments()) {
        FUZZ_CHECK(std::memchr(i.nomenclature, 0, sizeof i.nomenclature) != nullptr);
        FUZZ_CHECK(std::memchr(i.serial, 0, sizeof i.serial) != nullptr);
    }
    // The comparison works on the path text alone. A sibling such as "cache2/x" would come out as
    // "../cache2/x" and fail, and an empty result means no relative path exists.
    const auto relative = dir.lexically_relative(Root());
    FUZZ_CHECK(!relative.empty() && *relative.begin() != "..");
    // The list it wrote back reads again and names the instrument just added.
    FlashCacheManager again;
    // UnPersist is called directly because GetCachingDirectory would add the instrument again and
    // hide a lost write.
    FUZZ_CHECK(again.UnPersist() == 0);
    FUZZ_CHECK(Lists(again, "OXVFUZZ", "S000001"));
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (int instruments : {1, 3, 12}) {
        FreshRoot();
        for (int i = 0; i < instruments; ++i) {
            // Each round uses a new manager, so the earlier instruments reach it through MRU.bin
            // and the file grows step by step.
            FlashCacheManager manager;
            fs::path dir;
            const std::string serial = "C" + std::to_string(100000 + i);
            FUZZ_CHECK(manager.GetCachingDirectory(i % 2 ? MFCFlash : SystemFlash, "OXV211A", serial.c_str(), dir) == 0);
        }
        seeds.push_back(oxv_fuzz::ReadFile(Root() / "MRU.bin"));
    }
    return seeds;
}
