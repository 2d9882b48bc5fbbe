#pragma once

// What the file-hazard tests share: a session that a case sets up inside its child process
// (private directories, a cache root of its own, an emulated unit when asked), the status of a
// call into the DSP library, a look at a directory and at a file's mode, and the fixtures more
// than one table uses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include "LargerFlashLayout.h"
#include "OXV_API.h"
#include "device/DataManager.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/IntVector.h"
#include "dspl/infra/Vector.h"
#include "emulator/Fixture.h"
#include "shared/FlashCacheManager.h"
#include "shared/FlashDevice.h"
#include "shared/FlashFileSystem.h"
#include "shared/Strongbox.h"
#include "support/ChildCase.h"
#include "support/FileHazards.h"
#include "support/TempDir.h"

namespace file_door_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A call on a hazard must come back (a blocked open of a FIFO never does); how promptly a
// refusal comes back is measured in bench/, not here. The child's limit catches the hang.
inline constexpr auto kPrompt = oxv_test::kHangGuard / 2;
// Each case in its own child, killed after this (far above what a case takes on a machine
// loaded to twice its cores: only a hang reaches it); the cases of one test run side by side.
inline constexpr std::chrono::milliseconds kCaseLimit = oxv_test::kHangGuard;
inline constexpr std::size_t kParallelCases = 4;

// What a case needs inside its child: private directories and, when asked, a connected unit.
struct Session {
    Session() {
        fs::create_directories(work);
        OXV_API::FlashCacheManager::SetCacheRootOverride(temp.path() / "cache");
    }
    ~Session() { DEVICE_Disconnect(); }

    bool Plug(oxv_emu::InstrumentDescription description) {
        usb = std::make_unique<oxv_emu::UsbEmulator>();
        unit = usb->Plug(std::move(description));
        return true;
    }
    bool Connect(oxv_emu::InstrumentDescription description) {
        Plug(std::move(description));
        const ReturnStatus status = DEVICE_Connect(0);
        EXPECT_EQ(status, 0) << "connect: " << DEVICE_GetErrorString(status);
        return status == 0;
    }
    bool ConnectCompact() { return Connect(oxv_emu::Compact("B700001")); }
    bool ConnectLarger() { return Connect(oxv_emu::Larger("C700001")); }

    // The compact series mounts no flash file system at connect: the larger series' layout is
    // installed on the connection, and one file of `flashFileBytes` bytes put in it.
    bool ConnectWithFlashFile() {
        auto description = oxv_emu::Compact("B700002");
        description.options.frontEnd = true;
        if (!Connect(description)) return false;
        capi_test::InstallLargerFlashLayout();
        EXPECT_EQ(MountFlash(SystemFlash, true), 0);
        const fs::path source = temp.path() / "source.cal";
        std::string bytes(3000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        oxv_test::WriteFileBytes(source, bytes);
        const ReturnStatus added = AddFlashFile(SystemFlash, source.wstring().c_str(), "kept.cal", true);
        EXPECT_EQ(added, 0) << "a flash file to retrieve";
        return added == 0;
    }

    oxv_test::TempDir temp;
    fs::path work = temp.path() / "work";
    std::unique_ptr<oxv_emu::UsbEmulator> usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    std::uint64_t vnaHandle = 0;
};

// The status of a call into the DSP library: 0, or the code of what it threw.
inline int Caught(const std::function<void()>& call) {
    try {
        call();
        return 0;
    } catch (const DSPL::DSPLException& e) {
        return static_cast<int>(e.GetErrorCode()) != 0 ? static_cast<int>(e.GetErrorCode()) : -1;
    } catch (...) {
        return -2;
    }
}

inline std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

inline unsigned Mode(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline constexpr const char* kOld = "the good file of yesterday: must survive byte for byte\n";
inline constexpr const char* kVictim = "a file a link points to: never written\n";


// A vector of 64 distinct elements.
template <typename V>
V Filled() {
    V v(64);
    for (DSPL::Int32 i = 0; i < v.GetSize(); ++i) {
        if constexpr (std::is_same_v<V, DSPL::VecCplx32>) v[i] = {0.5f * i, -0.25f * i};
        else if constexpr (std::is_same_v<V, DSPL::VecCplx64>) v[i] = {0.5 * i, -0.25 * i};
        else if constexpr (std::is_same_v<V, DSPL::VecReal32> || std::is_same_v<V, DSPL::VecReal64>) v[i] = 1.25 * i - 7;
        else v[i] = static_cast<typename std::remove_reference_t<decltype(v[0])>>(3 * i + 1);
    }
    return v;
}

// The inputs of the front end's CW table step: its configuration naming the front end's
// serial, and a gain table for every letter and band a front end can have.
inline void WriteFrontEndTables(const fs::path& dir) {
    oxv_test::WriteFileBytes(dir / "config.txt", "MFC serial number=FE42\n");
    for (const char letter : std::string("ABCDE")) {
        for (int band = 1; band <= 10; ++band) {
            std::string table = "frequency,gain\n";
            for (int k = 0; k < 40; ++k) table += std::to_string(1e9 + 1e8 * k) + "," + std::to_string(k * 0.37 + band) + "\n";
            oxv_test::WriteFileBytes(dir / ("Config_" + std::string(1, letter) + "_Band_" + std::to_string(band) + ".csv"), table);
        }
    }
}

inline bool ConnectFrontEndUnit(Session& s) {
    return s.Connect(oxv_emu::LargerUnit(oxv_emu::LargerRange::Max13_6GHz, false, 8, "C700005"));
}

}  // namespace file_door_test
