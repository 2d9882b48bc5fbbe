// Memory soak, run by hand (not part of the CTest run): connects to and disconnects from an
// emulated unit many times and prints the process's resident memory and its heap in use after
// each cycle past the warm-up, then the growth per cycle over the measured cycles. Under the
// asan preset LeakSanitizer reports, at exit, anything the cycles left unreachable.
//
//   oxv_soak_connect_cycles [cycles=1000] [warm-up=50] [compact|larger] [every=50]
//   oxv_soak_connect_cycles archive [times=1] [flash MiB=16]
//
// The second form measures CAL_ArchiveFiles instead: the resident memory of a connected larger
// unit before the archives, after them and after the disconnect.
// Exit status 0 when every call answered 0.

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <vector>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "device/DataManager.h"
#include "shared/FlashCacheManager.h"
#include "support/TempDir.h"

namespace {

// Resident memory in bytes (second field of /proc/self/statm, in pages).
long ResidentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return -1;
    long size = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// Bytes the allocator has handed out and not had back (0 under a sanitizer's allocator).
long HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

// A least-squares slope of y over the cycle index, bytes per cycle.
double Slope(const std::vector<long>& y) {
    const double n = static_cast<double>(y.size());
    if (n < 2) return 0.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double x = static_cast<double>(i);
        sx += x;
        sy += static_cast<double>(y[i]);
        sxx += x * x;
        sxy += x * static_cast<double>(y[i]);
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// CAL_ArchiveFiles `times` times on a connected larger unit (its file system formatted blank
// when it has none), with the resident memory around it.
int ArchiveRun(const std::filesystem::path& dir, int times, int flashMiB) {
    oxv_emu::UsbEmulator usb;
    oxv_emu::InstrumentDescription d = oxv_emu::Larger("CSOAK02");
    d.mainFlashBytes = static_cast<std::uint32_t>(flashMiB) << 20;
    auto unit = usb.Plug(d);
    if (DEVICE_Connect(0) != 0) return 1;
    const std::filesystem::path out = dir / "archives";
    std::filesystem::create_directories(out);
    std::string name = out.string();
    char path[1024] = {};
    std::printf("connected: resident %ld kB, heap %ld kB\n", ResidentBytes() / 1024, HeapInUse() / 1024);
    int failures = 0;
    for (int i = 0; i < times; ++i) {
        ReturnStatus status = CAL_ArchiveFiles(name.data(), path, sizeof path);
        if (status == 3402 && OXV_API::cDataManager::use()->MountFlash(OXV_API::SystemFlash, true) == 0) {
            status = CAL_ArchiveFiles(name.data(), path, sizeof path);
        }
        if (status != 0) ++failures;
        std::printf("archive %d (status %d): resident %ld kB, heap %ld kB\n", i, status, ResidentBytes() / 1024,
                    HeapInUse() / 1024);
        unit->ClearLogs();  // the emulated unit logs every exchange: its memory is not the library's
        std::printf("  its log cleared: resident %ld kB, heap %ld kB\n", ResidentBytes() / 1024, HeapInUse() / 1024);
    }
    // What of it the allocator only held as free memory.
    malloc_trim(0);
    std::printf("after malloc_trim: resident %ld kB, heap %ld kB\n", ResidentBytes() / 1024, HeapInUse() / 1024);
    if (DEVICE_Disconnect() != 0) ++failures;
    std::printf("disconnected: resident %ld kB, heap %ld kB\n", ResidentBytes() / 1024, HeapInUse() / 1024);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool archive = argc > 1 && std::strcmp(argv[1], "archive") == 0;
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int warmUp = argc > 2 ? std::atoi(argv[2]) : 50;
    const bool larger = argc > 3 && std::strcmp(argv[3], "larger") == 0;
    const int every = argc > 4 ? std::max(1, std::atoi(argv[4])) : 50;

    // Everything the library keeps per user or machine goes into a directory of this run.
    oxv_test::TempDir dir;
    ::setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    ::setenv("OXV_ENGINEERING_DIR", (dir.path() / "engineering").c_str(), 1);
    std::filesystem::create_directories(dir.path() / "engineering");
    OXV_API::FlashCacheManager::SetCacheRootOverride(dir.path() / "cache" / "CalibrationCache");

    if (archive) {
        const int result = ArchiveRun(dir.path(), argc > 2 ? std::max(1, std::atoi(argv[2])) : 1,
                                      argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 256) : 16);
        OXV_API::FlashCacheManager::SetCacheRootOverride({});
        return result;
    }
    int failures = 0;
    {
        oxv_emu::UsbEmulator usb;
        auto unit = usb.Plug(larger ? oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, "CSOAK01")
                                    : oxv_emu::Compact("BSOAK01"));
        std::vector<long> resident, heap;
        std::printf("cycle resident_kB heap_kB\n");
        for (int cycle = 0; cycle < warmUp + cycles; ++cycle) {
            if (DEVICE_Connect(0) != 0) ++failures;
            if (DEVICE_Disconnect() != 0) ++failures;
            unit->ClearLogs();  // the emulated unit logs every exchange: its memory is not the library's
            if (cycle < warmUp) continue;
            resident.push_back(ResidentBytes());
            heap.push_back(HeapInUse());
            if ((cycle - warmUp) % every == 0 || cycle + 1 == warmUp + cycles) {
                std::printf("%d %ld %ld\n", cycle - warmUp, resident.back() / 1024, heap.back() / 1024);
                std::fflush(stdout);
            }
        }
        if (!resident.empty()) {
            std::printf("after warm-up (%d cycles): resident %+ld kB, heap %+ld kB over %zu cycles; "
                        "slope %.1f B/cycle resident, %.1f B/cycle heap\n",
                        warmUp, (resident.back() - resident.front()) / 1024, (heap.back() - heap.front()) / 1024,
                        resident.size(), Slope(resident), Slope(heap));
        }
        std::printf("connect/disconnect failures: %d\n", failures);
    }
    OXV_API::FlashCacheManager::SetCacheRootOverride({});
    return failures == 0 ? 0 : 1;
}
