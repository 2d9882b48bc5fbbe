#pragma once

// RF control against one emulated instrument: the emulated bus, the USB controller connected
// to the instrument, and RF control with the product set from the instrument's series. The
// logs start empty after set-up.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "rf/RFControl.h"
#include "usb/USBController.h"
#include "emulator/Fixture.h"

namespace rfbench {

using oxv_emu::RegisterAccess;

// One register access as the instrument saw it: 'W' or 'R', address (alias bits included),
// value written or returned.
struct Access {
    char kind;
    std::uint32_t address;
    std::uint32_t value;
    friend bool operator==(const Access& a, const Access& b) {
        return a.kind == b.kind && a.address == b.address && a.value == b.value;
    }
    friend std::ostream& operator<<(std::ostream& os, const Access& a) {
        return os << a.kind << "(0x" << std::hex << a.address << ", 0x" << a.value << std::dec << ")";
    }
};
inline Access W(std::uint32_t address, std::uint32_t value) { return {'W', address, value}; }
inline Access R(std::uint32_t address, std::uint32_t value) { return {'R', address, value}; }

class Bench {
public:
    explicit Bench(oxv_emu::InstrumentDescription description, bool setProduct = true) {
        const bool larger = description.series == oxv_emu::Series::Larger;
        unit = usb.Plug(std::move(description));
        connected = controller.Connect(0) == 0;
        rf = std::make_unique<OXV_API::RFControl>(nullptr, controller);
        if (setProduct) rf->SetProduct(larger ? OXV_API::ProductOXV200 : OXV_API::ProductOXV100);
        unit->ClearLogs();
    }
    ~Bench() {
        rf.reset();
        controller.Disconnect();
    }

    // Every register access since the last Clear, in order.
    std::vector<Access> Log() const {
        std::vector<Access> out;
        for (const RegisterAccess& a : unit->RegisterLog()) {
            out.push_back({a.kind == RegisterAccess::Write ? 'W' : 'R', a.address, a.value});
        }
        return out;
    }
    std::vector<Access> Writes() const {
        std::vector<Access> out;
        for (const Access& a : Log()) {
            if (a.kind == 'W') out.push_back(a);
        }
        return out;
    }
    // The pair counts of the register-write packets (commands 5 and 30), in order.
    std::vector<int> WritePackets() const {
        std::vector<int> counts;
        for (const auto& c : unit->Commands()) {
            if ((c.command == 5 || c.command == 30) && c.request.size() > 3) counts.push_back(c.request[3]);
        }
        return counts;
    }
    // The register-read packets' address lists, in order.
    std::vector<std::vector<std::uint16_t>> ReadPackets() const {
        std::vector<std::vector<std::uint16_t>> reads;
        for (const auto& c : unit->Commands()) {
            if (c.command == 4 && c.request.size() > 3) {
                reads.emplace_back(c.request.begin() + 4, c.request.begin() + 4 + c.request[3]);
            }
        }
        return reads;
    }
    // Command ids of every exchange since the last Clear.
    std::vector<std::uint16_t> CommandIds() const {
        std::vector<std::uint16_t> ids;
        for (const auto& c : unit->Commands()) ids.push_back(c.command);
        return ids;
    }
    void Clear() { unit->ClearLogs(); }
    void Set(std::uint16_t address, std::uint16_t value) { unit->SetRegister(address, value); }
    std::uint16_t Get(std::uint16_t address) const { return unit->Register(address); }

    oxv_emu::UsbEmulator usb;
    std::shared_ptr<oxv_emu::Instrument> unit;
    OXV_API::cUSBController controller;
    std::unique_ptr<OXV_API::RFControl> rf;
    bool connected = false;
};

// Descriptions used throughout.
inline oxv_emu::InstrumentDescription CompactUnit() { return oxv_emu::Compact(); }
inline oxv_emu::InstrumentDescription LargerUnit(std::uint8_t board = 6) {
    auto d = oxv_emu::Larger();
    d.boardVersion = board;
    return d;
}
// A larger-series instrument with the microwave front end (the 18 GHz module or the other).
inline oxv_emu::InstrumentDescription FrontEndUnit(bool module18 = false, std::uint8_t frontEndRevision = 1) {
    auto d = LargerUnit(8);
    d.options.frontEnd = true;
    d.options.frontEnd18GHz = module18;
    d.frontEndIdentity = 0xA526;
    d.frontEndBoardRevision = frontEndRevision;
    return d;
}

}  // namespace rfbench
