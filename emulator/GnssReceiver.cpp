/*
 * Emulates a word-wide character port and a pulse clock that drifts with a DAC code. Words from
 * the host are unpacked into commands, while queued text waits as words to be read back. The clock
 * shares no state with the port.
 */
#include "emulator/GnssReceiver.h"

#include <cmath>
#include <cstdio>

namespace oxv_emu {

std::string GnssReceiver::Sentence(const std::string& body) {
    unsigned sum = 0;
    for (const char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum & 0xFF);
    return "$" + body + tail;
}

void GnssReceiver::Transmit(std::uint16_t word) {
    _txWords.push_back(word);
    if (word == 0) {
        _commands.push_back(_pending);
        _pending.clear();
        return;
    }
    const char hi = static_cast<char>(word >> 8);
    const char lo = static_cast<char>(word & 0xFF);
    // Zero bytes are padding: 0x4100 appends just "A", and only a whole word of 0 ends the
    // command.
    if (hi != 0) _pending.push_back(hi);
    if (lo != 0) _pending.push_back(lo);
}

std::uint16_t GnssReceiver::ReadWord() {
    if (_rx.empty()) return 0;
    const std::uint16_t w = _rx.front();
    _rx.pop_front();
    return w;
}

void GnssReceiver::QueueOutput(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto hi = static_cast<std::uint8_t>(text[i]);
        // "ABC" is queued as 0x4142, 0x4300.
        const auto lo = i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0;
        _rx.push_back(static_cast<std::uint16_t>(hi << 8 | lo));
    }
}

void GnssReceiver::QueueWords(const std::vector<std::uint16_t>& words) { _rx.insert(_rx.end(), words.begin(), words.end()); }

void GnssReceiver::SetOscillator(double ticksPerSecond, std::int64_t exactDac, double fractionPerStep,
                                 double extraOffset) {
    _rate = ticksPerSecond;
    _exactDac = exactDac;
    _perStep = fractionPerStep;
    _extra = extraOffset;
}

double GnssReceiver::FrequencyOffset() const {
    return (static_cast<double>(_dac) - static_cast<double>(_exactDac)) * _perStep + _extra;
}

std::uint64_t GnssReceiver::NextPulse() {
    // With the defaults, a DAC 10 steps above exact gives an offset of 1e-6, so a second lasts
    // 112000112 ticks. Only the returned value is rounded, so rounding errors do not add up.
    _stamp += _rate * (1.0 + FrequencyOffset());
    return static_cast<std::uint64_t>(std::llround(_stamp));
}

}  // namespace oxv_emu
