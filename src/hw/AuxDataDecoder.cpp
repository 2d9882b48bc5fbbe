/*
 * Extracts typed blocks from one auxiliary status message and holds them in bounded queues until a
 * reader takes them. Each Decode finds its block with findBlockData, checks its length with
 * validateBlock, copies the words into a payload struct and hands the owned item to
 * EnqueueAuxData; a missing or short block queues nothing. GetAuxData and Purge work on the same
 * queue under the same mutex, so they may run while a message is being decoded.
 */
#include "hw/AuxDataDecoder.h"

#include <algorithm>
#include <cstring>
#include <ios>

namespace OXV_API {

namespace {

constexpr std::size_t kMaxGnssWords = 512;

// The message is long enough and announces a block of `kind`.
bool Announces(AUX_DATA_Event kind, std::span<const std::uint16_t> message) {
    // The size test has to come first: at least seven words are needed before the mask in word 6
    // may be read. Limiting the kind to 0-15 keeps the shift inside the 16-bit mask; kind 3, for
    // example, tests bit 0x0008.
    return message.size() >= kAuxFirstBlockWord && kind >= 0 && kind < 16 &&
           (message[kAuxPresentMaskWord] & (1u << kind)) != 0;
}

void PrintHexWords(std::ostream& out, const std::uint16_t* words, std::size_t n) {
    // std::hex stays set on a stream, so the caller's flags are saved here and put back after the
    // loop.
    const auto flags = out.flags();
    out << std::hex;
    for (std::size_t i = 0; i < n; ++i) out << words[i] << ",";
    out.flags(flags);
}

}  // namespace

std::optional<std::span<const std::uint16_t>> findBlockData(AUX_DATA_Event kind,
                                                            std::span<const std::uint16_t> message) {
    if (!Announces(kind, message)) return std::nullopt;
    std::size_t at = kAuxFirstBlockWord;
    // A block needs both its kind and its length word, so a single leftover word ends the search.
    while (at + 2 <= message.size()) {
        const std::size_t length = message[at + 1];
        const std::size_t payload = at + 2;
        // The loop condition guarantees payload <= message.size(), so this subtraction cannot
        // wrap. In a 12-word message a block at word 7 has its payload at word 9, and a length of
        // up to 3 is accepted.
        if (length > message.size() - payload) return std::nullopt;  // runs past the reply
        if (message[at] == static_cast<std::uint16_t>(kind)) return message.subspan(payload, length);
        // Even a block of length 0 moves on by its two header words, so the walk always ends.
        at = payload + length;
    }
    return std::nullopt;
}

bool validateBlock(const std::optional<std::span<const std::uint16_t>>& block, std::size_t minimumLength) {
    return block.has_value() && block->size() >= minimumLength;
}

std::ostream& operator<<(std::ostream& out, const AuxDataMessage& item) {
    item.Print(out);
    return out;
}

void GNSSMessageAuxData::Print(std::ostream& out) const { out << "GNSS status: " << payload.message << "\n"; }

void BatteryAuxData::Print(std::ostream& out) const {
    const auto flags = out.flags();
    out << "Battery status: " << std::hex << payload.statusFlags << std::dec << " Charge level: "
        << payload.chargeLevel << " Smart status: " << std::hex << payload.batteryStatus << "\n";
    out.flags(flags);
}

void TemperatureAuxData::Print(std::ostream& out) const {
    out << "Temperature data: ";
    out << " ";
    PrintHexWords(out, payload.raw, 4);
    out << "\n";
}

void ADCAuxData::Print(std::ostream& out) const {
    out << "ADC data: ";
    out << " ";
    // The clamp keeps an item whose count exceeds the array from reading past readings.
    PrintHexWords(out, payload.readings, std::min<std::size_t>(payload.count, AUX_DATA_ADC_COUNT));
    out << "\n";
}

void GNSSTimeStampAuxData::Print(std::ostream& out) const { out << payload.timestamp << "\n"; }

// With capacity 1 a new item replaces an unread one, so the reader gets the latest value. The
// empty test in the loop keeps pop_front off an empty queue even for capacity 0.
void AuxDataDecoder::EnqueueAuxData(std::unique_ptr<AuxDataMessage> item) {
    if (!item) return;
    {
        std::lock_guard lock(_mutex);
        while (!_queue.empty() && _queue.size() >= _capacity) _queue.pop_front();
        _queue.push_back(std::move(item));
        _dataAvailable = true;
    }
    _available.notify_one();
}

std::unique_ptr<AuxDataMessage> AuxDataDecoder::GetAuxData() {
    std::lock_guard lock(_mutex);
    if (_queue.empty()) return nullptr;
    auto item = std::move(_queue.front());
    _queue.pop_front();
    // The flag follows the queue: it is set on every append and cleared when the last item leaves,
    // under the same lock.
    if (_queue.empty()) _dataAvailable = false;
    return item;
}

void AuxDataDecoder::Purge() {
    std::lock_guard lock(_mutex);
    _queue.clear();
    _dataAvailable = false;
}

bool AuxDataDecoder::DataAvailable() const {
    std::lock_guard lock(_mutex);
    return _dataAvailable;
}

void GNSSDataDecoder::Decode(std::span<const std::uint16_t> message) {
    const auto block = findBlockData(AUX_DATA_GNSS_MESSAGE, message);
    if (!validateBlock(block, 1)) return;
    const std::size_t words = std::min(block->size(), kMaxGnssWords);
    AUX_DATA_GNSSMessage text{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < words; ++i) {
        for (const unsigned shift : {8u, 0u}) {
            // Each word carries two characters, high byte first: 0x2447 gives '$' then 'G'.
            // Characters that don't fit are dropped, with one place kept for the terminator.
            if (n < AUX_DATA_GNSS_TEXT_LEN - 1) text.message[n++] = static_cast<char>(((*block)[i] >> shift) & 0xFF);
        }
    }
    text.message[n] = '\0';
    EnqueueAuxData(std::make_unique<GNSSMessageAuxData>(text));
}

void BatteryDecoder::Decode(std::span<const std::uint16_t> message) {
    const auto block = findBlockData(AUX_DATA_BATTERY, message);
    // Indexes 0 to 6 are read below without further checks, so seven words are the minimum.
    if (!validateBlock(block, 7)) return;
    const auto& p = *block;
    const AUX_DATA_BatteryStatus status{p[0], p[1], p[2], {p[3], p[4], p[5], p[6]}};
    EnqueueAuxData(std::make_unique<BatteryAuxData>(status));
}

void TemperatureDecoder::Decode(std::span<const std::uint16_t> message) {
    const auto block = findBlockData(AUX_DATA_TEMPERATURE, message);
    if (!validateBlock(block, 4)) return;
    AUX_DATA_Temperature t{};
    std::copy_n(block->begin(), 4, t.raw);
    EnqueueAuxData(std::make_unique<TemperatureAuxData>(t));
}

void ADCDiagnosticsDecoder::Decode(std::span<const std::uint16_t> message) {
    const auto block = findBlockData(AUX_DATA_ADC_DIAGNOSTICS, message);
    if (!validateBlock(block, AUX_DATA_ADC_COUNT)) return;
    AUX_DATA_ADCDataBlock adc{};
    adc.count = static_cast<std::uint16_t>(std::min<std::size_t>(block->size(), AUX_DATA_ADC_COUNT));
    std::copy_n(block->begin(), adc.count, adc.readings);
    EnqueueAuxData(std::make_unique<ADCAuxData>(adc));
}

void GNSSTimeStampDecoder::Decode(std::span<const std::uint16_t> message) {
    const auto block = findBlockData(AUX_DATA_GNSS_TIMESTAMP, message);
    if (!validateBlock(block, 5)) return;
    const auto& p = *block;
    // The stamp is built from words 1-4, lowest first: 0x0001, 0x0002, 0, 0 gives 0x20001. Each
    // word is widened to 64 bits before shifting, since a shift by 32 or 48 would be undefined on
    // a 32-bit int.
    const std::uint64_t stamp = std::uint64_t{p[1]} | std::uint64_t{p[2]} << 16 | std::uint64_t{p[3]} << 32 |
                                std::uint64_t{p[4]} << 48;
    {
        // EnqueueAuxData takes this same non-recursive mutex, so the lock must be released before
        // the call below or the thread would deadlock.
        std::lock_guard lock(_mutex);
        if (stamp == _lastTimestamp) return;
        // Purge leaves this value alone, so a stamp already queued is not queued again after a
        // purge.
        _lastTimestamp = stamp;
    }
    EnqueueAuxData(std::make_unique<GNSSTimeStampAuxData>(AUX_DATA_GNSSTimeStamp{true, stamp}));
}

}  // namespace OXV_API
