#pragma once

// The states in which the exported functions are exercised: no device object, a simulated
// device object (SetSimMode), connected to an emulated compact instrument, connected to an
// emulated larger instrument (7.5 GHz, tracking generator), and replaying a
// small recording (PLAYBACK_OpenDiskFile). Tests use the
// public header only; the emulator is plugged through its fixture.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "OXV_API.h"
#include "emulator/Fixture.h"
#include "support/Recording.h"
#include "support/TempDir.h"

namespace capi_test {

enum class LibraryState { Unconnected, Simulated, Connected, ConnectedLarger, Playback };

inline std::string StateName(const ::testing::TestParamInfo<LibraryState>& info) {
    switch (info.param) {
        case LibraryState::Unconnected: return "Unconnected";
        case LibraryState::Simulated: return "Simulated";
        case LibraryState::Connected: return "ConnectedCompact";
        case LibraryState::ConnectedLarger: return "ConnectedLarger";
        case LibraryState::Playback: return "Playback";
    }
    return "Unknown";
}

// Brings the library into a state and leaves it without a device object afterwards.
class LibraryStateFixture {
public:
    LibraryStateFixture() { DEVICE_Disconnect(); }
    ~LibraryStateFixture() { DEVICE_Disconnect(); }
    LibraryStateFixture(const LibraryStateFixture&) = delete;
    LibraryStateFixture& operator=(const LibraryStateFixture&) = delete;

    // The status of reaching the state (0 when reached).
    ReturnStatus Enter(LibraryState state) {
        switch (state) {
            case LibraryState::Unconnected: return 0;
            case LibraryState::Simulated: return SetSimMode();
            case LibraryState::Connected:
                unit = usb.Plug(oxv_emu::Compact("B024680"));
                return DEVICE_Connect(0);
            case LibraryState::ConnectedLarger:
                unit = usb.Plug(oxv_emu::LargerUnit(oxv_emu::LargerRange::Max7_5GHz, true, 8, "C024680"));
                return DEVICE_Connect(0);
            case LibraryState::Playback: {
                const std::filesystem::path file = recordingDir.path() / "state.zqf";
                if (!oxv_test::WriteRecording(file, 64)) return -1;
                return PLAYBACK_OpenDiskFile(file.wstring().c_str(), 0, 100, 0.0, true, false);
            }
        }
        return 0;
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    oxv_test::TempDir recordingDir;
};

}  // namespace capi_test
