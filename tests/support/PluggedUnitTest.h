#pragma once

// A fixture that talks to emulated units on the bus directly, without libusb: an empty bus
// before and after each test, and the incarnation of the unit last plugged (the handle its
// transport calls take).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "emulator/Instrument.h"
#include "emulator/UsbBus.h"

namespace oxv_test {

class PluggedUnitTest : public ::testing::Test {
protected:
    void SetUp() override { oxv_emu::UsbBus::Instance().UnplugAll(); }
    void TearDown() override { oxv_emu::UsbBus::Instance().UnplugAll(); }

    std::shared_ptr<oxv_emu::Instrument> Plug(oxv_emu::InstrumentDescription d) {
        auto unit = oxv_emu::UsbBus::Instance().Plug(std::move(d));
        incarnation = unit->Incarnation();
        return unit;
    }

    std::uint64_t incarnation = 0;
};

}  // namespace oxv_test
