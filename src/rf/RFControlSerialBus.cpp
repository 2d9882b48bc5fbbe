// RF control: the serial-bus (SPI) bridge, bulk chip writes and the scratch-pad registers.

#include <algorithm>
#include <bit>
#include <limits>

#include "rf/RFControl.h"
#include "usb/ExchangeWatch.h"

namespace OXV_API {

namespace {
// The bridge's registers where no product map names them (the same in both series).
constexpr std::uint32_t kSpiCommand = 0x20;
constexpr std::uint32_t kSpiDataLow = 0x22;
constexpr std::uint32_t kSpiDataHigh = 0x23;
constexpr std::uint32_t kSpiReadbackLow = 0x24;
constexpr std::uint32_t kSpiReadbackHigh = 0x25;
constexpr std::uint32_t kSpiReadbackFlag = 0x8000;
// A bulk block's header carries its word count in 8 bits.
constexpr std::size_t kMaxBulkWords = 255;

std::uint32_t ScratchPadAddress(OXVScratchPad::SWReg id) { return OXVScratchPad::kBase | id; }
}  // namespace

bool RFControl::getReadbackSPIShadowRegistersEnabled() const {
    Guard lock(_mutex);
    return _readbackSpiShadowEnabled;
}

bool RFControl::SupportsBulkWrites() const {
    Guard lock(_mutex);
    return _bulkWriteSupported;
}

bool RFControl::spiWriteRegister(std::uint32_t command, std::uint32_t data) {
    Guard lock(_mutex);
    // The command goes last: writing it starts the transfer of the data already in place.
    writeRegister(Map() ? Reg(&cControlRegisters::SPI_DATA_LOW_REG) : kSpiDataLow, data & 0xFFFFu);
    writeRegister(Map() ? Reg(&cControlRegisters::SPI_DATA_HIGH_REG) : kSpiDataHigh, data >> 16);
    writeRegister(Map() ? Reg(&cControlRegisters::SPI_COMMAND_REG) : kSpiCommand, command);
    return true;
}

std::uint32_t RFControl::readbackSPIShadowRegister(std::uint32_t command, std::uint32_t data) {
    Guard lock(_mutex);
    // The request's three writes go out with the read; a transaction opened for them ends here.
    const bool wasOpen = OwnsOpenTransaction();
    openTransaction();
    struct Restore {
        RFControl& rf;
        bool wasOpen;
        ~Restore() {
            if (!wasOpen) rf.closeTransaction();
        }
    } restore{*this, wasOpen};
    writeRegister(Map() ? Reg(&cControlRegisters::SPI_DATA_LOW_REG) : kSpiDataLow, data & 0xFFFFu);
    writeRegister(Map() ? Reg(&cControlRegisters::SPI_DATA_HIGH_REG) : kSpiDataHigh, data >> 16);
    writeRegister(Map() ? Reg(&cControlRegisters::SPI_COMMAND_REG) : kSpiCommand, command | kSpiReadbackFlag);
    const std::uint32_t low = Map() ? Reg(&cControlRegisters::SPI_READBACK_LOW_REG) : kSpiReadbackLow;
    const std::uint32_t high = Map() ? Reg(&cControlRegisters::SPI_READBACK_HIGH_REG) : kSpiReadbackHigh;
    // A map without a high read-back register (the compact series) has a 16-bit read-back;
    // reading register 0 in its place would put the project code into the high half.
    RegAddrValuePair pairs[2] = {{low, 0}, {high, 0}};
    const int count = (Map() && high == 0) ? 1 : 2;
    if (!readRegisters(pairs, count, false)) return 0;
    const std::uint32_t highWord = count == 2 ? (pairs[1].value & 0xFFFFu) : 0u;
    return (highWord << 16) | (pairs[0].value & 0xFFFFu);
}

void RFControl::commitBulkWritePendingRegisters(std::uint8_t chipId, std::uint16_t command,
                                                const std::vector<std::uint32_t>& words) {
    Guard lock(_mutex);
    if (!OwnsOpenTransaction() || !_bulkWriteSupported) {
        for (std::uint32_t word : words) spiWriteRegister(command, word);
        return;
    }
    // One block per header: at most 255 words and one packet (header included). Longer lists
    // go out as several blocks rather than as a header whose count the firmware would cut.
    const std::size_t limit = PairLimit();
    const std::size_t perBlock = std::min(kMaxBulkWords, limit > 1 ? limit - 1 : std::size_t{1});
    for (std::size_t first = 0; first < words.size(); first += perBlock) {
        const std::size_t count = std::min(perBlock, words.size() - first);
        if (_transactionQueue.size() + count + 1 >= limit) {
            // What is queued goes out first, and the block starts a new packet.
            closeTransaction();
            openTransaction();
        }
        WriteScratchPadU16(OXVScratchPad::BulkWriteHeader,
                           static_cast<std::uint16_t>(((std::uint32_t{chipId} << 8) | count) & 0xFFFFu));
        // The data pairs are chip words, not registers: they bypass writeRegister.
        for (std::size_t i = first; i < first + count; ++i) {
            _transactionQueue.push_back({words[i] >> 16, words[i] & 0xFFFFu});
        }
    }
}

// ---- scratch pad ----

void RFControl::WriteScratchPadU16(OXVScratchPad::SWReg id, std::uint16_t value) {
    writeRegister(ScratchPadAddress(id), value);
}

std::uint16_t RFControl::ReadScratchPadU16(OXVScratchPad::SWReg id) {
    return static_cast<std::uint16_t>(readRegister(ScratchPadAddress(id)));
}

void RFControl::WriteScratchPadDoubleTo(OXVScratchPad::SWReg id, double value, bool queued) {
    Guard lock(_mutex);
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    for (std::uint32_t word = 0; word < 4; ++word) {
        if (word == 0 && OXVScratchPad::SkipsLowWord(id)) continue;
        const std::uint32_t addr = ScratchPadAddress(id) + word;
        const std::uint32_t part = static_cast<std::uint32_t>((bits >> (16 * word)) & 0xFFFFu);
        if (queued) {
            writeRegisterQueue(addr, part);
        } else {
            writeRegister(addr, part);
        }
    }
}

void RFControl::WriteScratchPadDouble(OXVScratchPad::SWReg id, double value) { WriteScratchPadDoubleTo(id, value, false); }

double RFControl::ReadScratchPadDouble(OXVScratchPad::SWReg id) {
    Guard lock(_mutex);
    const ExchangeFailureWatch watch;
    std::uint64_t bits = 0;
    for (std::uint32_t word = 0; word < 4; ++word) {
        bits |= static_cast<std::uint64_t>(readRegister(ScratchPadAddress(id) + word) & 0xFFFFu) << (16 * word);
    }
    if (watch.Failed()) {
        return std::numeric_limits<double>::quiet_NaN();  // no value the instrument gave
    }
    return std::bit_cast<double>(bits);
}

void RFControl::WriteScratchPadU16Queue(OXVScratchPad::SWReg id, std::uint16_t value) {
    writeRegisterQueue(ScratchPadAddress(id), value);
}

void RFControl::WriteScratchPadDoubleQueue(OXVScratchPad::SWReg id, double value) {
    WriteScratchPadDoubleTo(id, value, true);
}

void RFControl::ClearScratchPadQueue() {
    Guard lock(_mutex);
    _pendingQueue.clear();
}

void RFControl::CommitScratchPadQueue() {
    Guard lock(_mutex);
    const std::vector<RegAddrValuePair> pending = _pendingQueue;
    for (const RegAddrValuePair& pair : pending) writeRegister(pair.addr, pair.value);
    ClearScratchPadQueue();
}

}  // namespace OXV_API
