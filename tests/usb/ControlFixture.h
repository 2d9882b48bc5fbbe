#pragma once

// A connected USB controller on one emulated instrument, for the command-channel tests.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "usb/USBController.h"
#include "emulator/Fixture.h"
#include "emulator/HostPackets.h"
#include "emulator/Protocol.h"

namespace control_test {

using OXV_API::cUSBController;
using OXV_API::RegAddrValuePair;
using Words = std::vector<std::uint16_t>;

class ControllerTest : public ::testing::Test {
protected:
    // Plugs the instrument, connects to it (index 0) and clears the instrument's logs.
    void Connect(oxv_emu::InstrumentDescription description) {
        unit = usb.Plug(std::move(description));
        controller = std::make_unique<cUSBController>();
        ASSERT_EQ(controller->Connect(0), 0);
        unit->ClearLogs();
    }
    std::vector<oxv_emu::CommandRecord> Commands() const { return unit->Commands(); }
    // The command ids of the exchanges so far, in order.
    std::vector<std::uint16_t> CommandIds() const {
        std::vector<std::uint16_t> ids;
        for (const auto& c : unit->Commands()) ids.push_back(c.command);
        return ids;
    }
    void TearDown() override {
        if (unit) {
            EXPECT_TRUE(unit->ProtocolErrors().empty()) << unit->ProtocolErrors().front();
        }
        EXPECT_TRUE(usb.Misuse().empty());
    }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    std::unique_ptr<cUSBController> controller;  // destroyed before the bus
};

}  // namespace control_test
