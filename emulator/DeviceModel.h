#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/BlockStore.h"
#include "emulator/CompactRf.h"
#include "emulator/Description.h"
#include "emulator/FrameGenerator.h"
#include "emulator/GnssReceiver.h"
#include "emulator/LargerRf.h"
#include "emulator/LargerTg.h"
#include "emulator/LargerVco.h"
#include "emulator/NorFlash.h"
#include "emulator/RegisterFile.h"

namespace oxv_emu {

// One command exchange as the device saw it.
struct CommandRecord {
    std::uint16_t sequence = 0;
    std::uint16_t command = 0;
    std::uint16_t status = 0;
    std::vector<std::uint16_t> request;  // the request's words up to its terminator
    std::vector<std::uint16_t> reply;    // the reply's words
};

// One register access by the host (read or write), as sent: alias bits included.
struct RegisterAccess {
    enum Kind : std::uint8_t { Write, Read };
    Kind kind = Write;
    std::uint16_t address = 0;
    std::uint16_t value = 0;  // written, or returned
};

// One word that reached a chip on the serial bus: through the SPI bridge (select = the
// chip-select bits of the command register) or in a bulk-write block (select = 1 << chip id).
struct SpiWord {
    std::uint32_t select = 0;
    std::uint32_t word = 0;
    bool readback = false;  // the bridge command asked for a read-back
    bool bulk = false;      // arrived in a bulk-write block
};

struct ControlRecord {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::vector<std::uint8_t> data;  // host-to-device data
};

// The transport-free instrument: the USB controller's command processor and the FPGA behind
// it. Every method runs on whatever thread calls it; the owner (Instrument) serialises them.
class DeviceModel {
public:
    explicit DeviceModel(InstrumentDescription description);

    const InstrumentDescription& Description() const { return _desc; }
    std::size_t MaxPacketBytes() const;

    // ---- command channel ----
    struct Reply {
        bool accepted = true;  // false: the transfer itself was refused (too long)
        std::vector<std::uint16_t> words;
    };
    // A request as received on the interrupt-OUT endpoint (`length` = transfer length).
    Reply Process(const std::uint8_t* data, std::size_t length);

    // ---- FPGA registers, with the hardware's side effects; logged like host accesses ----
    void WriteRegister(std::uint16_t wireAddress, std::uint16_t value);
    std::uint16_t ReadRegister(std::uint16_t wireAddress);
    RegisterFile& Registers() { return _regs; }  // raw access, no side effects, not logged
    const RegisterFile& Registers() const { return _regs; }
    // The descriptor id the frames are stamped with now. While frames flow, the hardware
    // runs the pauses of a packet (scratch-pad 195 in microseconds, or the compact series'
    // 50 us dummy writes to register 0) in device time, and a later packet waits for them: a
    // descriptor id written behind pauses is stamped only once they have run, i.e. once the
    // retune in front of it is applied. Stopped, everything is applied at once.
    std::uint16_t FrameDescriptor() const {
        return _pendingDescriptors.empty() ? _regs.Get(kFrameDescriptorRegister) : _stampedDescriptor;
    }
    // Units that wait for frames also stop the write stream at a write of scratch pad 233 until
    // that many frames (counted from the first frame that starts after the writes before it)
    // have been made, so a batch of steps queued in one packet is stepped through frame by
    // frame; a write of 0 does not wait.
    // Device time before which a packet sent now cannot run (running only): the end of the
    // pauses and frame waits sent so far. A packet with a hardware commit (scratch pad 188) is
    // answered only once its writes have run, so the host's next packet reaches the unit one
    // reply-and-request turnaround later (kCommitTurnaroundUs), not back to back with it.
    std::uint64_t BusyUntil() const { return _running ? _busyUntil : 0; }
    // The scenes a packet's writes set up before each of its pauses and frame waits, with the
    // device time at which each hands over to the next (running only; in the order written):
    // a batch of steps in one packet is measured step by step, each with its own settings.
    // Taking them empties the list.
    std::vector<std::pair<std::uint64_t, Scene>> TakeScenesInPacket() { return std::exchange(_scenesInPacket, {}); }
    // The shortest time from a committed packet's end to the next packet's start: its reply
    // and the host's next request each take at least one 125 us bus interval; one is counted.
    static constexpr std::uint64_t kCommitTurnaroundUs = 125;
    // The id for a frame that starts at device time `timestamp`: applies the pending ids
    // that are due by then.
    std::uint16_t DescriptorForFrame(std::uint64_t timestamp);
    void SetLockStatus(std::uint16_t bits);
    // Larger series: the tracking generator's synthesizer and its lock-detect bits in the lock
    // status register (register 22: bit 3 locked, bit 7 sticky lock loss).
    //   Locked         bit 3 set, bit 7 clear;
    //   Unlocked       bit 3 clear, bit 7 set; the next chip word to the generator's
    //                  synthesizer (device select bit 10) relocks it (bit 3 set; the sticky
    //                  bit stays until a lock wait clears it);
    //   StuckUnlocked  unlocked whatever the host writes: every lock wait finds the loss.
    enum class TgLock { Locked, Unlocked, StuckUnlocked };
    void SetTgLock(TgLock state);
    TgLock GetTgLock() const { return _tgLock; }
    void SetIfPowerLevel(std::uint32_t level) { _ifPowerLevel = level; }
    // Larger series: the count the external reference gives; every reference count started from
    // now on finishes with it in register 0x19 (without a call the register keeps its value).
    void SetReferenceCount(std::uint16_t count) { _referenceCount = count; }

    // Hooks for behaviour that later layers of the emulator add (RF scenes that follow the
    // tuning, chip models): called after every host register write (alias bits included, with
    // the register's resulting value) and every chip word, on the thread that carried the
    // command, with the instrument's lock held; they may change the model.
    using RegisterObserver = std::function<void(DeviceModel&, std::uint16_t wireAddress, std::uint16_t newValue)>;
    using SpiObserver = std::function<void(DeviceModel&, const SpiWord&)>;
    void SetRegisterObserver(RegisterObserver observer) { _registerObserver = std::move(observer); }
    void SetSpiObserver(SpiObserver observer) { _spiObserver = std::move(observer); }

    // ---- serial-bus bridge ----
    // The answer of a chip for every transfer, or only for one data word: it lands in the
    // read-back registers on every transfer that selects the chip (a plain write included, as
    // on a full-duplex bus); a read-back request of a chip without an answer reads 0.
    void SetSpiReadback(std::uint32_t select, std::uint32_t value);
    void SetSpiReadback(std::uint32_t select, std::uint32_t dataWord, std::uint32_t value);
    // The temperature the unit's sensors measure from now on: the compact series' DS1722
    // answers its read words from it (an answer programmed for a word above still wins), the
    // larger series' LM95214 sensors (main board and front end) their reading registers. Tests
    // change it at any time to make the unit drift (the compact's RF path gain follows it);
    // without a call a compact unit is at the board temperature it was calibrated at, and the
    // larger series' sensors answer like any chip or register.
    void SetTemperature(double celsius) {
        _temperature = celsius;
        if (_rf) _rf->SetBoardTemperature(celsius);
    }
    // ---- compact series: what the self tests look at ----
    // The supply rails the AD7888 voltage monitor measures through the board's dividers
    // (USB 5 V and 5 V on channels 0 and 1 through 100/250, 3.3 V on channel 2 through 100/115).
    struct SupplyRails {
        double usb5V = 5.02;
        double main5V = 4.97;
        double rail3_3V = 3.31;
    };
    void SetSupplyRails(const SupplyRails& rails) { _supplies = rails; }
    // Fault: the data ADC (LT2261) ignores its test-pattern mode; frames keep the signal.
    void SetAdcTestPatternBroken(bool broken);
    // Fault: LO `lo` (1 or 2; on the larger series 3 is the LO1 reference clock and 4 the
    // tracking generator's synthesizer, which then loses lock at every tuning there) reports
    // unlocked while it is tuned within `withinHz` (default 1 MHz) of `hz` (the lock bit follows
    // the tuning: it comes back once the LO moves away); a NaN `hz` holds it unlocked at every
    // frequency. Larger series: a dropping lock-detect bit latches its sticky loss bit
    // (register 22).
    void SetLoUnlockedAt(int lo, double hz, double withinHz = 1e6);
    // Fault (larger series): LO `lo` (1 or 2) reports lock whatever its state, switched off or
    // forced out of lock included: the false lock the self tests look for.
    void SetLoFalseLock(int lo, bool on);
    void ClearLoFaults();
    // Fault: the normalization source puts out nothing.
    void SetNormSourceDead(bool dead);
    // The data ADC's register as the host last wrote it (0-4).
    std::uint8_t DataAdcRegister(int reg) const;
    const std::vector<SpiWord>& SpiLog() const { return _spiLog; }
    std::vector<std::uint32_t> SpiWords(std::uint32_t select) const;

    // ---- data stream ----
    bool Running() const { return _running; }
    std::uint64_t RunEpoch() const { return _runEpoch; }  // +1 at every start of a run
    FrameGenerator& Frames() { return _frames; }
    // With an RF scene set, `scene` gives only the events and the tones follow the tuning.
    void SetScene(Scene scene);
    void SetRfScene(std::optional<RfScene> scene);
    const std::optional<RfScene>& GetRfScene() const { return _rfScene; }
    // The compact signal path as decoded from what the host wrote (compact series only).
    const CompactRf* Rf() const { return _rf.get(); }
    // The larger series' signal path as decoded from what the host wrote (larger series only).
    const LargerRf* LargerSignalPath() const { return _largerRf.get(); }
    // The larger unit's levels (made from its serial number) replaced, and its IF tilt changed.
    void SetLargerUnitLevels(const larger::UnitLevels& unit);
    void SetLargerIfTilt(double db);
    // Larger series: the tracking generator and reflection bridge (null on other units); the
    // device under test is set through it.
    LargerTg* TrackingGenerator() { return _largerTg.get(); }
    // The larger series' LO1 VCO read-back model (larger series only).
    const LargerVco* LargerLo1Vco() const { return _largerVco.get(); }

    // ---- auxiliary data (debug-data command with an event mask) ----
    // Each request takes the oldest item of every asked kind; a sticky item is not taken
    // when it is the last of its kind, so it answers every later request too.
    void QueueAux(std::uint16_t kind, std::vector<std::uint16_t> payload, bool sticky = false);
    void SetControllerLog(std::string text) { _desc.controllerLog = std::move(text); }

    // ---- GNSS receiver (larger series: its port at registers 0x60-0x62) ----
    GnssReceiver& Gnss() { return _gnss; }

    // ---- storage ----
    NorFlash& MainFlash() { return _mainFlash; }
    NorFlash* FrontEndFlash() { return _frontEndFlash.get(); }
    BlockStore& Blocks() { return _blocks; }
    bool FlashMode() const { return _flashMode; }

    // ---- control requests (endpoint 0) ----
    // Returns the number of bytes transferred, or -1 for a request the device stalls.
    int Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                std::uint8_t* data, std::uint16_t length);
    const std::vector<ControlRecord>& ControlLog() const { return _controlLog; }
    // Boot device: bytes loaded into controller RAM by address, and the entry request.
    const std::map<std::uint32_t, std::vector<std::uint8_t>>& LoadedRam() const { return _ram; }
    std::optional<std::uint32_t> EntryAddress() const { return _entry; }
    bool RebootRequested() const { return _rebootRequested; }
    void ClearRebootRequest() { _rebootRequested = false; }

    // ---- what happened ----
    const std::vector<CommandRecord>& Commands() const { return _commands; }
    const std::vector<RegisterAccess>& RegisterLog() const { return _registerLog; }
    const std::vector<std::string>& ProtocolErrors() const { return _protocolErrors; }
    const std::map<int, bool>& PowerSwitches() const { return _powerSwitches; }
    int FpgaConfigurations() const { return _fpgaConfigurations; }
    void ClearLogs();

    // The state after power-on or a reboot: registers, modes and streaming reset; flash,
    // blocks, logs, counters and the frame clock kept.
    void PowerOn();

private:
    using Words = std::vector<std::uint16_t>;
    struct Exchange;  // the request being processed

    std::uint16_t Dispatch(Exchange& ex);
    std::uint16_t CmdReadRegisters(Exchange& ex);
    std::uint16_t CmdWriteRegisters(Exchange& ex);
    std::uint16_t CmdWriteFlashPage(Exchange& ex, NorFlash* flash);
    std::uint16_t CmdReadFlashPage(Exchange& ex, NorFlash* flash);
    std::uint16_t CmdReadFlashPages(Exchange& ex);
    std::uint16_t CmdEraseSubSectors(Exchange& ex, NorFlash* flash);
    std::uint16_t CmdBlock(Exchange& ex);
    std::uint16_t CmdDebugData(Exchange& ex);
    std::uint16_t CmdAux(Exchange& ex, std::uint16_t mask);
    std::uint16_t CmdLog(Exchange& ex, bool first);
    std::uint16_t CmdCapture(Exchange& ex, bool rewind);
    std::uint16_t LockWait(Exchange& ex, std::uint16_t mask);
    void WriteDescriptor(std::uint16_t id, std::uint16_t before);
    // Device time at which a wait for `frames` frames that begins at `from` ends.
    std::uint64_t FrameWaitEnd(std::uint64_t from, std::uint16_t frames) const;
    static constexpr std::uint16_t kFrameDescriptorRegister = 0x43;
    void ApplyTgLock();
    void RelatchLostLocks(std::uint16_t cleared);
    void ProtocolError(const std::string& text);
    void AfterWrite(const RegisterFile::WriteResult& w);
    void SpiTransaction(std::uint16_t command);
    void LogSpi(const SpiWord& word);
    // A chip's answer modelled from the unit's physical state: the data ADC's serial port (both
    // series: its registers read back as written, mode 5 in register 4 bits 3-5 turning the
    // samples into the checkerboard), the compact's voltage and temperature monitors.
    std::optional<std::uint32_t> SensorAnswer(std::uint32_t select, std::uint32_t word);
    // Whether `select` is the data ADC of this unit's series.
    bool IsDataAdc(std::uint32_t select) const;
    // A larger-series sensor register read modelled from the unit's physical state.
    std::optional<std::uint16_t> LargerSensorRegister(std::uint16_t address) const;
    bool TestPatternActive() const;
    // The lock-status register less the bit of a faulty LO at its frequency (given back when
    // the LO moves away).
    void RefreshLockStatus();
    bool LoFaultAt(int lo, double tunedHz) const;
    void Capture();
    void UpdateRfScene();

    InstrumentDescription _desc;
    RegisterFile _regs;
    NorFlash _mainFlash;
    std::unique_ptr<NorFlash> _frontEndFlash;
    BlockStore _blocks;
    FrameGenerator _frames;
    std::unique_ptr<CompactRf> _rf;       // compact series
    std::unique_ptr<LargerRf> _largerRf;  // larger series
    std::unique_ptr<LargerTg> _largerTg;  // larger series
    std::unique_ptr<LargerVco> _largerVco;  // larger series
    std::optional<RfScene> _rfScene;
    Scene _timingScene;                   // the last scene given; its events go with an RF scene

    // Frame descriptor: the ids waiting for the pauses before them (in device time, the order
    // written) and, while there are any, the id stamped now; without any the register's. `_packetClock` is the device time at which the write in
    // hand runs; `_busyUntil` where the last packet's pauses end (plus the turnaround after a commit).
    std::uint16_t _stampedDescriptor = 0;
    std::deque<std::pair<std::uint64_t, std::uint16_t>> _pendingDescriptors;
    std::uint64_t _packetClock = 0;
    std::uint64_t _busyUntil = 0;
    bool _commitInPacket = false;  // the packet in hand holds a hardware commit
    std::vector<std::pair<std::uint64_t, Scene>> _scenesInPacket;
    TgLock _tgLock = TgLock::Locked;

    bool _flashMode = false;
    bool _running = false;
    std::uint64_t _runEpoch = 0;
    int _fpgaConfigurations = 0;
    std::map<int, bool> _powerSwitches;
    std::uint32_t _ifPowerLevel = 0;
    std::optional<std::uint16_t> _referenceCount;

    std::map<std::uint32_t, std::uint32_t> _spiDefault;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> _spiByWord;
    std::vector<SpiWord> _spiLog;
    std::optional<double> _temperature;
    SupplyRails _supplies;
    unsigned _voltMonitorChannel = 0;        // the channel the AD7888 converts next
    std::array<std::uint8_t, 5> _dataAdcRegs{};
    bool _adcTestPatternBroken = false;
    bool _patternShown = false;              // the frames carry the ADC's test pattern
    std::uint16_t _faultClearedLockBits = 0;  // lock bits an LO fault holds clear
    struct LoFault {
        int lo;
        double hz;
        double withinHz;
    };
    std::vector<LoFault> _loFaults;
    std::array<bool, 3> _loFalseLock{};  // by LO number
    RegisterObserver _registerObserver;
    SpiObserver _spiObserver;

    std::array<std::deque<std::pair<Words, bool>>, 16> _aux;
    GnssReceiver _gnss;
    std::size_t _logPosition = 0;  // in characters
    std::vector<std::int16_t> _capture;
    std::size_t _capturePosition = 0;
    std::size_t _captureLength = 1024;

    std::vector<ControlRecord> _controlLog;
    std::map<std::uint32_t, std::vector<std::uint8_t>> _ram;
    std::optional<std::uint32_t> _entry;
    bool _rebootRequested = false;

    std::vector<CommandRecord> _commands;
    std::vector<RegisterAccess> _registerLog;
    std::vector<std::string> _protocolErrors;
};

}  // namespace oxv_emu
