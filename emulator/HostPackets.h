#pragma once

// Host-side helpers for tests: builds command packets the way the wire format describes
// them, independently of the library's own packet code, and runs them through a device model.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "emulator/DeviceModel.h"

namespace oxv_emu::host {

using Words = std::vector<std::uint16_t>;

// sequence, byte length, command id, payload, terminator
inline Words Request(std::uint16_t sequence, std::uint16_t command, const Words& payload = {}) {
    Words w = {sequence, 0, command};
    w.insert(w.end(), payload.begin(), payload.end());
    w.push_back(0xFFFF);
    w[1] = static_cast<std::uint16_t>(w.size() * 2);
    return w;
}

inline std::vector<std::uint8_t> Bytes(const Words& words, std::size_t transferBytes = 0) {
    std::vector<std::uint8_t> b(std::max(transferBytes, words.size() * 2), 0);
    for (std::size_t i = 0; i < words.size(); ++i) {
        b[2 * i] = static_cast<std::uint8_t>(words[i]);
        b[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return b;
}

// The transfer length the host uses: the byte length below 1024, else the full packet.
inline std::size_t HostTransferLength(const Words& request, std::size_t maxPacket) {
    const std::size_t bytes = request.size() * 2;
    return bytes < 1024 ? bytes : maxPacket;
}

inline Words Exchange(oxv_emu::DeviceModel& model, const Words& request) {
    const auto bytes = Bytes(request, HostTransferLength(request, model.MaxPacketBytes()));
    return model.Process(bytes.data(), bytes.size()).words;
}

inline std::uint16_t Status(const Words& reply) { return reply.size() > 3 ? reply[3] : 0xFFFF; }

inline Words PageWords(std::uint8_t seed) {
    Words w(128);
    for (std::size_t i = 0; i < 128; ++i) {
        const auto lo = static_cast<std::uint8_t>(seed + 2 * i);
        const auto hi = static_cast<std::uint8_t>(seed + 2 * i + 1);
        w[i] = static_cast<std::uint16_t>(lo | hi << 8);
    }
    return w;
}

inline std::vector<std::uint8_t> WordBytes(const Words& w) { return Bytes(w); }

inline Words FromBytes(const std::uint8_t* data, std::size_t bytes) {
    Words w(bytes / 2);
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
    return w;
}

}  // namespace oxv_emu::host
