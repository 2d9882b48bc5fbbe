// A flash file system mounted from a raw region image: header page, table of contents and
// data pages as they would sit on an instrument's flash.

#include <system_error>

#include "FuzzSupport.h"
#include "shared/FlashFileSystem.h"

using namespace OXV_API;

namespace {

constexpr unsigned kStartKiB = 512;
constexpr unsigned kSizeKiB = 64;
// Sub-sectors are 4 KiB and pages 256 bytes: 512 KiB gives sub-sector 128 and page 2048, and 2048
// times 256 is again 512 KiB. The three values must keep describing the same place.
constexpr unsigned kFirstSubSector = kStartKiB / 4;
constexpr unsigned kFirstPage = kFirstSubSector * 16;
constexpr unsigned kRegionBytes = kSizeKiB * 1024;

// One device serves the whole run, so its contents survive from input to input and LoadRegion has
// to replace them. ScratchDir is called for its effect alone, before the device is constructed.
FlashDevice& Device() {
    oxv_fuzz::ScratchDir();
    static FlashDevice device(SystemFlash, nullptr, 1, true);
    return device;
}

// Without this, a file cached by an earlier mount could be returned in place of what the flash
// holds. The error_code overload keeps a failed removal from throwing.
void ForgetCache() {
    std::error_code ec;
    std::filesystem::remove_all(oxv_fuzz::ScratchDir() / "cache", ec);
}

void LoadRegion(const uint8_t* data, size_t size) {
    FlashDevice& device = Device();
    device.SetOverrideProtectedRegion(true);
    // Erases all 16 sub-sectors even for a short image, so the rest of the region is blank and
    // holds nothing of the previous input.
    FUZZ_CHECK(device.EraseSubSectorRange(kFirstSubSector, kSizeKiB / 4) == 0);
    const size_t n = size < kRegionBytes ? size : kRegionBytes;
    // An image beyond 65536 bytes is cut off. With none there is nothing to write, and data may be
    // null, as when the seeds ask for a blank region.
    if (n > 0) FUZZ_CHECK(device.WriteFlashPages(kFirstPage, reinterpret_cast<const char*>(data), unsigned(n)) == 0);
    device.SetOverrideProtectedRegion(false);
}

// Gives 300 to 1299 bytes, more than one page, with contents that depend only on size and so can
// be repeated.
std::vector<char> Probe(size_t size) {
    std::vector<char> probe(300 + size % 1000);
    for (size_t i = 0; i < probe.size(); ++i) probe[i] = static_cast<char>(i * 31 + size);
    return probe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LoadRegion(data, size);
    ForgetCache();
    FlashFileSystem fsys(&Device(), kStartKiB, kSizeKiB);
    if (fsys.Mount("OXVFUZZ", "S000001", false) != 0) {
        FUZZ_CHECK(!fsys.IsMounted());
        return 0;
    }
    unsigned count = 0;
    FUZZ_CHECK(fsys.GetNumFiles(&count) == 0);
    FUZZ_CHECK(count == fsys.TableOfContents().Count());
    unsigned available = 0;
    FUZZ_CHECK(fsys.AvailableSpaceInBytes(&available) == 0);
    FUZZ_CHECK(available <= fsys.DataPages() * 256u);
    // As large as the whole data area, so a stored file cannot fail merely for want of room.
    std::vector<char> buffer(fsys.DataPages() * 256u);
    std::vector<std::string> names;
    // The names are copied because RemoveFile and AddFileFromMemoryBuffer below change the table
    // they come from.
    for (const tocEntry& e : fsys.TableOfContents().Entries()) names.emplace_back(e.name);
    for (const std::string& name : names) {
        unsigned got = 0;
        if (fsys.RetrieveFileToMemoryBuffer(buffer.data(), unsigned(buffer.size()), &got, name.c_str()) == 0) {
            FUZZ_CHECK(got <= buffer.size());
        }
    }
    char list[4096];
    (void)fsys.GetFileList(list, sizeof list);

    // Change it and write it back: what the library wrote must mount again and hold the file.
    if (!names.empty()) (void)fsys.RemoveFile(names.front().c_str(), true);
    const std::vector<char> probe = Probe(size);
    if (fsys.AddFileFromMemoryBuffer(probe.data(), unsigned(probe.size()), "fuzz_probe.bin", true) != 0) return 0;
    // Forces the second mount to find the probe on the flash itself.
    ForgetCache();
    FlashFileSystem again(&Device(), kStartKiB, kSizeKiB);
    FUZZ_CHECK(again.Mount("OXVFUZZ", "S000002", false) == 0);
    unsigned got = 0;
    FUZZ_CHECK(again.RetrieveFileToMemoryBuffer(buffer.data(), unsigned(buffer.size()), &got, "fuzz_probe.bin") == 0);
    FUZZ_CHECK(got == probe.size() && std::equal(probe.begin(), probe.end(), buffer.begin()));
    unsigned againCount = 0;
    FUZZ_CHECK(again.GetNumFiles(&againCount) == 0 && againCount == again.TableOfContents().Count());
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (unsigned files : {0u, 1u, 3u}) {
        LoadRegion(nullptr, 0);
        ForgetCache();
        FlashFileSystem fsys(&Device(), kStartKiB, kSizeKiB);
        FUZZ_CHECK(fsys.Format("OXVFUZZ", "S000003") == 0);
        unsigned usedPages = 0;
        for (unsigned f = 0; f < files; ++f) {
            const std::vector<char> bytes = Probe(f * 411 + 5);
            const std::string name = "cal" + std::to_string(f) + ".bin";
            FUZZ_CHECK(fsys.AddFileFromMemoryBuffer(bytes.data(), unsigned(bytes.size()), name.c_str(), true) == 0);
            // Rounds up to whole pages. The files have 305, 716 and 1127 bytes and take 2, 3 and 5
            // pages.
            usedPages += (unsigned(bytes.size()) + 255) / 256;
        }
        // Removes the middle file, so one seed has a deleted entry. usedPages still counts its
        // pages.
        if (files == 3) FUZZ_CHECK(fsys.RemoveFile("cal1.bin", true) == 0);
        // Three files give 8192 + 10 * 256 = 10752 bytes instead of the full 65536. The remainder
        // can be left out because LoadRegion erases it.
        std::vector<uint8_t> image(8192 + usedPages * 256u);
        FUZZ_CHECK(Device().ReadFlashPages(kFirstPage, reinterpret_cast<char*>(image.data()), unsigned(image.size())) == 0);
        seeds.push_back(image);
    }
    return seeds;
}
