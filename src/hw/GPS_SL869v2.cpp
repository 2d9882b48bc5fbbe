/*
 * Runs a GNSS receiver through the bits of one control register and two data registers that carry
 * two characters a word. The $PMTK methods refuse to work while Enabled says no; otherwise they
 * build a sentence, let AppendChecksum finish it and hand it to Send, and a kept selection changes
 * only after the sentence went out. Receive collects one line per call and may hold a character
 * back for the next call. Send and Receive each set the start time against which WaitFor measures
 * its timeout, so the two must not run at the same time.
 */
#include "hw/GPS_SL869v2.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "base/LockDiscipline.h"
#include "interfaces/RFControlBase.h"
#include "hw/ChipAccess.h"
#include "usb/ExchangeWatch.h"

namespace OXV_API {

namespace {

using chip_access::Register;
using Clock = std::chrono::steady_clock;

std::uint32_t ControlReg(RFControlBase& rf) { return Register(rf, &cControlRegisters::GNSS_CONTROL_REG); }

// The constellation switches GPS, GLONASS, Galileo, Galileo full, BeiDou of one selection.
void SatFlags(GNSS_SATSYS system, int flags[5]) {
    // Indexed by the selection value: 2 gives GPS and BeiDou, which SetSatSystem sends as
    // $PMTK353,1,0,0,0,1*.
    static const int kTable[6][5] = {
        {0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 1},
    };
    // Values outside 1 to 5 use row 0, all switches off, which keeps the index inside the table.
    const int row = (system >= 1 && system <= 5) ? system : 0;
    std::memcpy(flags, kTable[row], sizeof(kTable[row]));
}

}  // namespace

bool GPS_SL869v2::Enabled() {
    // The cache holds -1 until the state is known, then 0 or 1, so the register is read only until
    // one read succeeds or Enable sets the value.
    if (_enabledCache < 0) {
        const ExchangeFailureWatch read;
        const bool on = _rf->readRegisterBits(ControlReg(*_rf), _rf->GetRegisters().GNSS_ENABLE) != 0;
        if (read.Failed()) return false;  // no answer, none kept: the next call reads again
        _enabledCache = on ? 1 : 0;
    }
    return _enabledCache == 1;
}

void GPS_SL869v2::Enable(bool on) {
    _rf->writeRegisterBits(ControlReg(*_rf), _rf->GetRegisters().GNSS_ENABLE, on ? 1u : 0u);
    if (on) {
        _enabledCache = 1;
        _rf->Set1PPsEnable(true);
        _rf->SetSelGps1PpsMode(true);
    } else {
        // Switching off clears only the enable bit and the cache; the two 1PPS settings made when
        // switching on are not undone here.
        _enabledCache = 0;
    }
}

bool GPS_SL869v2::AntGetPowered() {
    return _rf->readRegisterBits(ControlReg(*_rf), _rf->GetRegisters().GNSS_ANT_POWER) != 0;
}

void GPS_SL869v2::AntSetPowered(bool on) {
    _rf->writeRegisterBits(ControlReg(*_rf), _rf->GetRegisters().GNSS_ANT_POWER, on ? 1u : 0u);
}

void GPS_SL869v2::ResetIO(bool reset) {
    _rf->writeRegisterBits(ControlReg(*_rf), _rf->GetRegisters().GNSS_RESET_IO, reset ? 1u : 0u);
}

bool GPS_SL869v2::SetEnableAllNavMessagesInDataStream(bool on) {
    _rf->writeRegisterBits(ControlReg(*_rf), _rf->GetRegisters().GNSS_ALL_NAV_MESSAGES, on ? 1u : 0u);
    return true;
}

bool GPS_SL869v2::GetEnableAllNavMessagesInDataStream(bool* on) {
    const bool value = _rf->readRegisterBits(ControlReg(*_rf), _rf->GetRegisters().GNSS_ALL_NAV_MESSAGES) != 0;
    if (on != nullptr) *on = value;
    return true;
}

bool GPS_SL869v2::GetSatSystem(GNSS_SATSYS* system) {
    const bool enabled = Enabled();
    // The kept selection is hidden, not cleared, while the receiver is off, so it shows again once
    // the receiver is enabled.
    if (system != nullptr) *system = enabled ? _satSystem : 0;
    return enabled;
}

bool GPS_SL869v2::GetEnableOutputNavMessages(int* mask) {
    const bool enabled = Enabled();
    // 0x8000 is also the start value of _outputMask, so "not enabled" and "nothing set yet" report
    // the same mask.
    if (mask != nullptr) *mask = enabled ? _outputMask : 0x8000;
    return enabled;
}

bool GPS_SL869v2::SetSatSystem(GNSS_SATSYS system) {
    if (!Enabled()) return false;
    int f[5];
    SatFlags(system, f);
    char text[64];
    std::snprintf(text, sizeof text, "$PMTK353,%i,%i,%i,%i,%i*", f[0], f[1], f[2], f[3], f[4]);
    if (!AppendChecksumAndSend(text)) return false;
    _satSystem = system;
    return true;
}

bool GPS_SL869v2::SetEnableOutputNavMessages(int mask) {
    if (!Enabled()) return false;
    char text[96];
    // Masks 0 and 0x4000 send the -1 form. Other masks need at least one of the low seven bits, so
    // 0x8000, as the getter may report it, is refused.
    if ((mask & ~0x4000) == 0) {
        std::snprintf(text, sizeof text, "$PMTK314,-1*");
    } else if ((mask & 0x7F) != 0) {
        auto bit = [mask](int n) { return (mask >> n) & 1; };
        // Bits 0 to 5 fill the first six of nineteen fields and bit 6 the eighteenth: mask 0x41
        // sets fields 1 and 18 and leaves the rest 0.
        std::snprintf(text, sizeof text, "$PMTK314,%i,%i,%i,%i,%i,%i,0,0,0,0,0,0,0,0,0,0,0,%i,0*", bit(0), bit(1),
                      bit(2), bit(3), bit(4), bit(5), bit(6));
    } else {
        return false;
    }
    if (!AppendChecksumAndSend(text)) return false;
    _outputMask = mask;
    return true;
}

bool GPS_SL869v2::QueryRxFirmwareVersion() {
    if (!Enabled()) return false;
    return AppendChecksumAndSend("$PMTK605*");
}

bool GPS_SL869v2::SetSyncPPSNMEA(bool on) {
    if (!Enabled()) return false;
    char text[32];
    std::snprintf(text, sizeof text, "$PMTK255,%d*", on ? 1 : 0);
    return AppendChecksumAndSend(text);
}

std::uint8_t GPS_SL869v2::CalcChecksum(const std::string& text) {
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < text.size() && text[i] != '*'; ++i) sum ^= static_cast<std::uint8_t>(text[i]);
    return sum;
}

std::string GPS_SL869v2::AppendChecksum(std::string text) {
    // The sum stops at the first '*', so the text must carry no checksum yet: "$PMTK605*" becomes
    // "$PMTK605*31" with CR and LF.
    if (text.empty() || text.back() != '*') text.push_back('*');
    char tail[8];
    std::snprintf(tail, sizeof tail, "%02X\r\n", CalcChecksum(text));
    return text + tail;
}

bool GPS_SL869v2::AppendChecksumAndSend(const std::string& text) {
    return Send(AppendChecksum(text).c_str(), 1000000);
}

bool GPS_SL869v2::TimeLeft(std::uint32_t timeoutUs) const {
    // The timeout spans the whole operation, not one wait: a sentence sent with 1000000 has one
    // second for all its words together.
    return Clock::now() - _operationStart < std::chrono::microseconds(timeoutUs);
}

bool GPS_SL869v2::WaitFor(bool rxEmptyField, bool wantSet, std::uint32_t timeoutUs) {
    const tRegValue field = rxEmptyField ? _rf->GetRegisters().GNSS_RX_EMPTY : _rf->GetRegisters().GNSS_TX_FULL;
    for (;;) {
        // The status is read before the time is checked, so even an expired timeout gets one look
        // at the port.
        if ((_rf->readRegisterBits(ControlReg(*_rf), field) != 0) == wantSet) return true;
        if (!TimeLeft(timeoutUs)) return false;
        wait::Sleep(std::chrono::milliseconds(1));
    }
}

bool GPS_SL869v2::Send(const char* text, std::uint32_t timeoutUs) {
    _operationStart = Clock::now();
    if (text == nullptr) return false;
    const std::uint32_t txReg = Register(*_rf, &cControlRegisters::GNSS_TX_REG);
    const std::size_t length = std::strlen(text) & 0xFFFF;
    for (std::size_t i = 0; i < length; i += 2) {
        // A timeout of 0 skips the transmit-full poll and writes the words without waiting.
        if (timeoutUs != 0 && !WaitFor(false, false, timeoutUs)) {
            _rf->writeRegister(txReg, 0);
            return false;
        }
        const auto first = static_cast<std::uint8_t>(text[i]);
        const auto second = i + 1 < length ? static_cast<std::uint8_t>(text[i + 1]) : std::uint8_t{0};
        // "AB" goes out as 0x4142; an odd last character leaves the low byte 0.
        _rf->writeRegister(txReg, (std::uint32_t{first} << 8) | second);
    }
    _rf->writeRegister(txReg, 0);
    return true;
}

void GPS_SL869v2::Receive(char* buffer, int size, std::uint32_t timeoutUs) {
    _operationStart = Clock::now();
    if (buffer == nullptr || size < 1) return;
    buffer[0] = '\0';
    if (size < 2) return;
    int n = 0;
    // This character came in the same word as the previous line's LF and is the first one of this
    // line.
    if (_carried != 0) {
        buffer[n++] = _carried;
        _carried = 0;
    }
    const std::uint32_t rxReg = Register(*_rf, &cControlRegisters::GNSS_RX_REG);
    char previous = n > 0 ? buffer[n - 1] : 0;
    // A full buffer does not end the loop: the rest of the line is read and dropped, so the next
    // call starts at a new line. A timeout returns what has arrived so far.
    while (WaitFor(true, false, timeoutUs)) {
        const std::uint32_t word = _rf->readRegister(rxReg);
        const char first = static_cast<char>((word >> 8) & 0xFF);
        const char second = static_cast<char>(word & 0xFF);
        // CR and LF came in different words: after "5\r" the word "\n$" ends the line and leaves
        // '$' for the next call.
        if (first == '\n' && previous == '\r') {
            _carried = second;
            // The CR is missing from the buffer if it no longer fitted, hence the check before it
            // is taken off.
            if (n > 0 && buffer[n - 1] == '\r') --n;
            break;
        }
        if (first == '\r' && second == '\n') break;
        // A 0 byte ends the pair; characters that do not fit with the terminator are dropped.
        for (const char c : {first, second}) {
            if (c == 0) break;
            if (n + 1 < size) buffer[n++] = c;
        }
        // Taken from the word and not from the buffer, so a split CR LF is still found when the CR
        // was dropped.
        previous = second;
    }
    buffer[n] = '\0';
}

}  // namespace OXV_API
