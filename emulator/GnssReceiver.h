#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace oxv_emu {

// The larger series' GNSS receiver module behind the FPGA's GNSS port (registers 0x60 control,
// 0x61 transmit, 0x62 receive; two characters a word, the first in the high byte). It records
// every command the host sends (the characters up to the 0 word that ends it) and answers
// with the NMEA output the test queues. Its time-stamp clock models the instrument's reference
// oscillator: the ticks between two 1PPS pulses follow the reference DAC by a set fraction
// per DAC step. Not thread-safe: the device model serialises access.
class GnssReceiver {
public:
    // Port registers and control-register bits.
    static constexpr std::uint16_t kControl = 0x60;
    static constexpr std::uint16_t kTransmit = 0x61;
    static constexpr std::uint16_t kReceive = 0x62;
    static constexpr std::uint16_t kRxEmptyBit = 1u << 8;
    static constexpr std::uint16_t kTxFullBit = 1u << 11;

    // "$" + body + "*" + the two-digit upper-case hex XOR of the body's characters + CR LF.
    static std::string Sentence(const std::string& body);

    // ---- the port ----
    void Transmit(std::uint16_t word);
    bool RxEmpty() const { return _rx.empty(); }
    std::uint16_t ReadWord();  // 0 when empty
    // Characters the receiver sends next, packed two a word (an odd tail padded with 0).
    void QueueOutput(const std::string& text);
    // Raw words, for split line ends.
    void QueueWords(const std::vector<std::uint16_t>& words);
    // Commands received, each as its characters; `words` as the port carried them.
    const std::vector<std::string>& Commands() const { return _commands; }
    const std::vector<std::uint16_t>& TransmitWords() const { return _txWords; }
    void SetTransmitFull(bool full) { _txFull = full; }
    bool TransmitFull() const { return _txFull; }

    // ---- time-stamp clock of the reference oscillator ----
    // Nominal ticks per second, the DAC code at which the oscillator is exact plus an offset,
    // and the fractional frequency change per DAC step.
    void SetOscillator(double ticksPerSecond, std::int64_t exactDac, double fractionPerStep, double extraOffset = 0.0);
    void SetDac(std::uint32_t dac) { _dac = dac; }
    std::uint32_t Dac() const { return _dac; }
    // The fractional frequency offset of the time-stamp clock at the current DAC.
    double FrequencyOffset() const;
    // Advances by one second of true time and returns the 1PPS pulse's time stamp.
    std::uint64_t NextPulse();

private:
    std::deque<std::uint16_t> _rx;
    std::string _pending;
    std::vector<std::string> _commands;
    std::vector<std::uint16_t> _txWords;
    bool _txFull = false;

    double _rate = 112e6;
    std::int64_t _exactDac = 0;
    double _perStep = 1e-7;
    double _extra = 0.0;
    std::uint32_t _dac = 0;
    double _stamp = 1e9;  // ticks, kept fractional so that slow rates accumulate
};

}  // namespace oxv_emu
