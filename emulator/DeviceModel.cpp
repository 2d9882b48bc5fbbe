/*
 * Emulates the device side of one instrument, turning register accesses, serial-bus words and
 * vendor control requests into state, samples and lock bits. WriteRegister stores a value, lets
 * AfterWrite run its side effects (an SPI command goes on to SpiTransaction and LogSpi) and then
 * tells the RF models. These paths meet in UpdateRfScene, which gives the frame source a new
 * scene, and in RefreshLockStatus, which rewrites the lock register. _packetClock adds up the
 * pauses inside a packet and decides from which frame a new descriptor or scene counts.
 */
#include "emulator/DeviceModel.h"

#include <algorithm>
#include <cmath>

#include "emulator/Protocol.h"

namespace oxv_emu {

// The later initialisers read the resolved _desc, not the argument, which has been moved from;
// _desc therefore has to be declared before those members.
DeviceModel::DeviceModel(InstrumentDescription description)
    : _desc(Resolve(std::move(description))),
      _mainFlash(_desc.mainFlashBytes),
      _frames(_desc.scene, _desc.initialTimestamp, _desc.initialFrameCounter),
      _rfScene(_desc.rfScene),
      _timingScene(_desc.scene) {
    // At most one of _rf and _largerRf exists, and neither does for a boot or foreign device. The
    // rest of the class uses these pointers both as the series test and as the guard before a
    // call.
    if (_desc.series == Series::Compact && !_desc.bootDevice && !_desc.foreign) {
        _rf = std::make_unique<CompactRf>(_desc.boardVersion);
        _temperature = compact::kFactoryCelsius;
    }
    if (_desc.series == Series::Larger && !_desc.bootDevice && !_desc.foreign) {
        LargerHardware hw;
        hw.boardVersion = _desc.boardVersion;
        hw.mfc.fitted = _desc.options.frontEnd;
        hw.mfc.module18GHz = _desc.options.frontEnd18GHz;
        hw.mfc.boardCode = _desc.frontEndBoardRevision;
        // Each unit departs from the nominal levels in its own way, reproducibly by serial.
        _largerRf = std::make_unique<LargerRf>(hw, larger::UnitFor(_desc.serialNumber));
        _largerTg = std::make_unique<LargerTg>();
        _largerVco = std::make_unique<LargerVco>();
    }
    if (_desc.options.frontEnd) {
        _frontEndFlash = std::make_unique<NorFlash>(_desc.frontEndFlashBytes);
    }
    for (const auto& [id, data] : _desc.calibrationBlocks) {
        _blocks.Store(id, data);
    }
    for (const FlashImage& image : _desc.flashImages) {
        // An image meant for the front-end flash is dropped when no front end is fitted, because
        // the pointer is then null.
        NorFlash* flash = image.frontEnd ? _frontEndFlash.get() : &_mainFlash;
        if (flash) flash->Load(image.offset, image.bytes);
    }
    // Has to come after the models are built, since it resets them and derives the first scene and
    // lock bits from them.
    PowerOn();
}

std::size_t DeviceModel::MaxPacketBytes() const {
    return _desc.largePackets.value_or(false) ? kLargePacketBytes : kSmallPacketBytes;
}

// Puts registers, chip state, the packet clock and read positions back to their start values.
// Flash contents, calibration blocks, logs and injected LO faults are not touched, so a fault set
// earlier shows again as soon as the final UpdateRfScene runs.
void DeviceModel::PowerOn() {
    _regs.Clear();
    const auto& o = _desc.options;
    const bool frontEndSupported = o.frontEnd;
    // Board version 3 with HF hardware and a tracking generator gives 0x0303; a fitted front end
    // makes it 0x8703.
    std::uint16_t board = static_cast<std::uint16_t>(_desc.boardVersion & 0x0F);
    if (o.hfHardware) board |= 0x0100;
    if (o.trackingGenerator) board |= 0x0200;
    if (frontEndSupported) board |= 0x8400;
    _regs.Set(kRegProjectCode, _desc.projectCode);
    _regs.Set(kRegBoardIdentity, board);
    _regs.Set(kRegFirmwareRevision, static_cast<std::uint16_t>(_desc.fpgaMajor << 8 | _desc.fpgaMinor));
    // Low word first: serial 0x0123456789AB is stored as 0x89AB, 0x4567, 0x0123 and 0. The top
    // word keeps 9 bits, so 57 bits of a serial can be represented.
    for (int i = 0; i < 4; ++i) {
        std::uint16_t word = static_cast<std::uint16_t>(_desc.fpgaSerial >> (16 * i));
        if (i == 3) word &= 0x01FF;
        _regs.Set(static_cast<std::uint16_t>(kRegFpgaSerial0 + i), word);
    }
    _faultClearedLockBits = 0;
    _regs.Set(kRegLockStatus, _desc.lockStatus);
    _regs.Set(kRegGnssControl, 0x0100);  // receive FIFO empty
    _regs.Set(kRegFrameDescriptor, 0);
    _stampedDescriptor = 0;
    _pendingDescriptors.clear();
    _packetClock = 0;
    _busyUntil = 0;
    _tgLock = TgLock::Locked;
    _regs.Set(ScratchPad(kSpLargePackets), _desc.largePackets.value_or(false) ? 1 : 0);
    _regs.Set(ScratchPad(kSpOverlappedWrite), _desc.overlappedWrite.value_or(false) ? 1 : 0);
    _regs.Set(ScratchPad(kSpWaitForFrames), _desc.waitForFrames.value_or(false) ? 1 : 0);
    _regs.Set(ScratchPad(kSpBulkWriteSupport), _desc.bulkWrite.value_or(false) ? 1 : 0);
    if (o.frontEnd) {
        _regs.Set(kRegMfcIdentity, _desc.frontEndIdentity);
        _regs.Set(kRegMfcBoard, static_cast<std::uint16_t>((_desc.frontEndBoardRevision & 0x0F) | (o.frontEnd18GHz ? 0x0100 : 0)));
        _regs.Set(kRegMfcFpgaVersion, _desc.frontEndFpgaVersion);
    }
    // Host writes to these registers are refused from here on, while the model goes on placing
    // lock bits, latched counters and SPI answers in them through Set. A register that the model
    // alone should fill belongs in this list.
    for (std::uint16_t r : {kRegProjectCode, kRegBoardIdentity, kRegFirmwareRevision, std::uint16_t(kRegFpgaSerial0),
                            std::uint16_t(kRegFpgaSerial0 + 1), std::uint16_t(kRegFpgaSerial0 + 2),
                            std::uint16_t(kRegFpgaSerial0 + 3), kRegLockStatus, kRegSpiReadLow, kRegSpiReadHigh,
                            std::uint16_t(kRegFrameId0), std::uint16_t(kRegFrameId0 + 1), std::uint16_t(kRegTimeStamp0),
                            std::uint16_t(kRegTimeStamp0 + 1), std::uint16_t(kRegTimeStamp0 + 2),
                            std::uint16_t(kRegTimeStamp0 + 3), std::uint16_t(kRegIfPowerLevel0),
                            std::uint16_t(kRegIfPowerLevel0 + 1), kRegMfcIdentity, kRegMfcBoard, kRegMfcFpgaVersion,
                            ScratchPad(kSpLargePackets), ScratchPad(kSpOverlappedWrite), ScratchPad(kSpWaitForFrames),
                            ScratchPad(kSpBulkWriteSupport)}) {
        _regs.SetReadOnly(r);
    }
    _flashMode = false;
    _running = false;
    _powerSwitches.clear();
    _logPosition = 0;
    _capture.clear();
    _capturePosition = 0;
    if (_rf) _rf->Reset();
    if (_largerRf) _largerRf->Reset();
    if (_largerTg) _largerTg->Reset();
    if (_largerVco) _largerVco->Reset();
    _dataAdcRegs.fill(0);
    _voltMonitorChannel = 0;
    // Must stay last: it reads the reset RF models and the cleared data ADC registers, and would
    // otherwise build the scene from the state before the reset.
    UpdateRfScene();
}

// The new scene goes straight to the frame source only when nothing overrides it. With an RF scene
// and a signal path, or while the test pattern shows, it serves as the timing part of the scene
// that UpdateRfScene composes.
void DeviceModel::SetScene(Scene scene) {
    _timingScene = std::move(scene);
    if ((_rfScene && (_rf || _largerRf)) || _patternShown) {
        UpdateRfScene();
    } else {
        _frames.SetScene(_timingScene);
    }
}

// Passing no scene ends the RF simulation, and the frames then come from the plain timing scene
// again unless the test pattern is showing.
void DeviceModel::SetRfScene(std::optional<RfScene> scene) {
    _rfScene = std::move(scene);
    if ((_rfScene && (_rf || _largerRf)) || _patternShown) {
        UpdateRfScene();
    } else {
        _frames.SetScene(_timingScene);
    }
}

void DeviceModel::SetLargerUnitLevels(const larger::UnitLevels& unit) {
    if (!_largerRf) return;
    _largerRf->SetUnit(unit);
    UpdateRfScene();
}

void DeviceModel::SetLargerIfTilt(double db) {
    if (!_largerRf) return;
    _largerRf->SetIfTilt(db);
    UpdateRfScene();
}

// Picks what the ADC delivers, in order of precedence: the converter's test pattern, then the RF
// scene seen through the current signal path. With neither, the frame source keeps the scene it
// has, except just after a pattern ends. Lock bits are refreshed first, so they also follow when
// the pattern causes the early return.
void DeviceModel::UpdateRfScene() {
    RefreshLockStatus();
    if (TestPatternActive()) {
        // The LT2261's checkerboard (both series use that data ADC): 0xAAA8 and 0x5554 on
        // alternate samples (device time).
        Scene pattern = _timingScene;
        // Parity comes from the absolute sample index, so consecutive blocks join without a break:
        // a block starting at an odd index opens with 21844.
        pattern.custom = [](std::uint64_t first, std::int16_t* out, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = ((first + i) & 1u) == 0 ? std::int16_t{-21848} : std::int16_t{21844};
            }
        };
        _frames.SetScene(pattern);
        _patternShown = true;
        return;
    }
    if (_patternShown) {
        // The frame source still holds the pattern here, so a scene has to be put back; where an
        // RF scene applies, the lines below supply it.
        _patternShown = false;
        if (!(_rfScene && _rf)) _frames.SetScene(_timingScene);
    }
    if (_rfScene && _rf) _frames.SetScene(_rf->AdcScene(*_rfScene, _timingScene));
    if (_rfScene && _largerRf) {
        const Scene scene = _largerRf->AdcScene(*_rfScene, _timingScene);
        _frames.SetScene(_largerTg ? _largerTg->AdcScene(scene, *_largerRf) : scene);
    }
}

// The pattern is selected by bits 3-5 of data ADC register 4 holding 5, for example register value
// 0x28.
bool DeviceModel::TestPatternActive() const {
    return (_rf || _largerRf) && !_adcTestPatternBroken && ((_dataAdcRegs[4] >> 3) & 7u) == 5u;
}

void DeviceModel::SetAdcTestPatternBroken(bool broken) {
    _adcTestPatternBroken = broken;
    UpdateRfScene();
}

// LO numbers are 1 and 2 for the mixers' LOs, 3 for the LO1 reference clock and 4 for the tracking
// generator's synthesizer, as the callers of LoFaultAt use them. Faults add up until
// ClearLoFaults.
void DeviceModel::SetLoUnlockedAt(int lo, double hz, double withinHz) {
    _loFaults.push_back({lo, hz, withinHz});
    RefreshLockStatus();
}

bool DeviceModel::LoFaultAt(int lo, double tunedHz) const {
    for (const LoFault& f : _loFaults) {
        // A NaN frequency makes the fault hold at every tuning. Otherwise the limit is inclusive:
        // a fault at 1 GHz within 5 MHz still holds at 1.005 GHz.
        if (f.lo == lo && (std::isnan(f.hz) || std::fabs(tunedHz - f.hz) <= f.withinHz)) return true;
    }
    return false;
}

void DeviceModel::SetLoFalseLock(int lo, bool on) {
    // Other LO numbers are ignored. RefreshLockStatus consults these flags on its larger-series
    // branch.
    if (lo >= 1 && lo <= 2) _loFalseLock[static_cast<std::size_t>(lo)] = on;
    RefreshLockStatus();
}

void DeviceModel::ClearLoFaults() {
    _loFaults.clear();
    _loFalseLock.fill(false);
    RefreshLockStatus();
}

void DeviceModel::SetNormSourceDead(bool dead) {
    if (_rf) _rf->SetNormSourceDead(dead);
    if (_largerRf) _largerRf->SetNormSourceDead(dead);
    UpdateRfScene();
}

std::uint8_t DeviceModel::DataAdcRegister(int reg) const {
    return reg >= 0 && reg < static_cast<int>(_dataAdcRegs.size()) ? _dataAdcRegs[static_cast<std::size_t>(reg)] : 0;
}

// Recomputes the lock bits from the faults and the chips' state. Bits taken away here are
// remembered in _faultClearedLockBits, and only those are given back once the cause is gone. With
// 0x041F and a fault on a compact unit's LO1, the register becomes 0x041D and 0x0002 is
// remembered; when the fault ends it returns to 0x041F. A detect bit that was already 0 is neither
// remembered nor switched on.
void DeviceModel::RefreshLockStatus() {
    if (!_rf && !_largerRf) return;
    // Only the bits a fault (or a synthesizer out of lock) took away are touched, so a lock
    // register set by a test stays.
    const std::uint16_t before = _regs.Get(kRegLockStatus);
    std::uint16_t cleared = 0;
    std::uint16_t falseLocked = 0;  // detect bits a false lock holds set
    std::uint16_t switchedOff = 0;  // detect bits clear because the host switched the LO off
    auto faulty = [&](int lo, double tunedHz) { return LoFaultAt(lo, tunedHz); };
    if (_rf) {
        const CompactRfState state = _rf->State();
        if (faulty(1, state.lo1Hz)) cleared |= 0x0002u;
        if (faulty(2, state.lo2Hz)) cleared |= 0x0004u;
    } else {
        // Larger series: LO1 (detect bit 1, and bit 4 for the LMX2594's VCO), LO2 (bit 2), the
        // LO1 reference clock (bit 10) each read unlocked while the chip is programmed to no
        // lockable setting or a fault holds it; a chip never programmed keeps its power-on bit.
        const LargerRf::Locks locks = _largerRf->LockState();
        const bool revision2 = _largerRf->State().loRevision == 2;
        auto apply = [&](const LargerRf::Lock& lock, int lo, std::uint16_t bits) {
            // A false lock wins over both a fault and a chip out of lock. The test for lo <= 2
            // keeps the reference clock, number 3, away from the flags, which are set for 1 and 2
            // only.
            if (lo <= 2 && _loFalseLock[static_cast<std::size_t>(lo)]) {
                falseLocked = static_cast<std::uint16_t>(falseLocked | bits);
            } else if ((lock.programmed && !lock.locked) || faulty(lo, lock.hz)) {
                cleared = static_cast<std::uint16_t>(cleared | bits);
                if (lock.switchedOff) switchedOff = static_cast<std::uint16_t>(switchedOff | bits);
            }
        };
        apply(locks.lo1, 1, revision2 ? 0x0012 : 0x0002);
        apply(locks.lo2, 2, 0x0004);
        apply(locks.lo1Clock, 3, 0x0400);
    }
    const std::uint16_t restored = static_cast<std::uint16_t>(_faultClearedLockBits & ~cleared);
    std::uint16_t bits = static_cast<std::uint16_t>(((before | restored) & ~cleared) | falseLocked);
    // A bit counts as taken if it was set just now or was already remembered. Without the second
    // term a repeated refresh under the same fault would forget it, because the bit then reads 0
    // in before.
    _faultClearedLockBits = static_cast<std::uint16_t>(cleared & (before | _faultClearedLockBits));
    if (_largerRf) {
        // a lock-detect bit that drops latches its sticky loss bit until the firmware clears it
        static constexpr std::uint16_t kPairs[][2] = {{0x0002, 0x0020}, {0x0004, 0x0040}, {0x0400, 0x0800}};
        for (const auto& pair : kPairs) {
            // Only a change from 1 to 0 latches the loss, and an LO switched off by the host does
            // not count as lost. Losing LO1 from 0x041F thus gives 0x043D: bit 1 clear, bit 5 set.
            if ((before & pair[0]) != 0 && (bits & pair[0]) == 0 && (switchedOff & pair[0]) == 0) bits |= pair[1];
        }
    }
    _regs.Set(kRegLockStatus, bits);
}

void DeviceModel::ClearLogs() {
    _commands.clear();
    _registerLog.clear();
    _protocolErrors.clear();
    _spiLog.clear();
    _controlLog.clear();
}

// Takes every queued id that is due by this timestamp off the queue. Entries are gone once passed,
// so frames have to be asked about in ascending order of time.
std::uint16_t DeviceModel::DescriptorForFrame(std::uint64_t timestamp) {
    while (!_pendingDescriptors.empty() && _pendingDescriptors.front().first <= timestamp) {
        _stampedDescriptor = _pendingDescriptors.front().second;
        _pendingDescriptors.pop_front();
    }
    return FrameDescriptor();
}

// Decides whether a new descriptor id applies at once or only from a later frame. The register
// already holds the new id when this runs, which is why the caller passes the earlier one as
// before.
void DeviceModel::WriteDescriptor(std::uint16_t id, std::uint16_t before) {
    if (!_running) {
        _pendingDescriptors.clear();  // the register holds it
        return;
    }
    // once the pauses before this write have run, and never before an id written earlier
    std::uint64_t due = _packetClock;
    // Keeps the queue in ascending order of time, which DescriptorForFrame needs because it looks
    // only at the front.
    if (!_pendingDescriptors.empty()) due = std::max(due, _pendingDescriptors.back().first);
    if (due <= _frames.NextTimestamp()) {
        _pendingDescriptors.clear();  // at once: the register holds it
        return;
    }
    // Frames made before the first queued id is due still have to carry the old one.
    if (_pendingDescriptors.empty()) _stampedDescriptor = before;
    _pendingDescriptors.emplace_back(due, id);
}

// Returns the device time at which the given number of whole frames has passed. A start inside a
// frame is rounded up to the next boundary: with N samples per frame, the next frame at 0, a start
// at 1 and a wait for 2 frames, counting begins at N and ends at 3N.
std::uint64_t DeviceModel::FrameWaitEnd(std::uint64_t from, std::uint16_t frames) const {
    if (frames == 0) return from;
    // counting starts with the first frame that begins at or after `from`: the first one made
    // with the settings written before the wait
    const std::uint64_t next = _frames.NextTimestamp();
    std::uint64_t first = next;
    if (from > next) first = next + (from - next + kSamplesPerFrame - 1) / kSamplesPerFrame * kSamplesPerFrame;
    return first + std::uint64_t{frames} * kSamplesPerFrame;
}

void DeviceModel::SetLockStatus(std::uint16_t bits) {
    // The remembered bits belong to the old value and would be merged into the new one.
    // RefreshLockStatus then applies the active faults to the new value.
    _faultClearedLockBits = 0;
    _regs.Set(kRegLockStatus, bits);
    RefreshLockStatus();
}

// Sets the detect and sticky bits together, so setting Locked here also clears a recorded loss.
void DeviceModel::SetTgLock(TgLock state) {
    _tgLock = state;
    std::uint16_t lock = _regs.Get(kRegLockStatus);
    if (state == TgLock::Locked) {
        lock = static_cast<std::uint16_t>((lock | kLockTgLocked) & ~kLockTgLost);
    } else {
        lock = static_cast<std::uint16_t>((lock & ~kLockTgLocked) | kLockTgLost);
    }
    _regs.Set(kRegLockStatus, lock);
}

void DeviceModel::ApplyTgLock() {
    // a generator that is not locked shows it again in the sticky bit
    if (_tgLock != TgLock::Locked) {
        _regs.Set(kRegLockStatus, static_cast<std::uint16_t>((_regs.Get(kRegLockStatus) & ~kLockTgLocked) | kLockTgLost));
    }
}

// The argument holds the sticky bits just cleared. With the register at 0x041D, clearing 0x0020
// brings it straight back to 0x043D, since the LO1 detect bit is 0.
void DeviceModel::RelatchLostLocks(std::uint16_t cleared) {
    // An LO whose lock-detect bit still reads 0 loses lock again at once after the firmware
    // clears its sticky bit: LO1 (detect bit 1, loss bit 5), LO2 (2, 6), LO1 clock (10, 11).
    // (The tracking generator has its own state: ApplyTgLock.)
    static constexpr std::uint16_t kPairs[][2] = {{0x0002, 0x0020}, {0x0004, 0x0040}, {0x0400, 0x0800}};
    if (_desc.series != Series::Larger) return;
    std::uint16_t lock = _regs.Get(kRegLockStatus);
    for (const auto& pair : kPairs) {
        if ((cleared & pair[1]) != 0 && (lock & pair[0]) == 0) lock |= pair[1];
    }
    _regs.Set(kRegLockStatus, lock);
}

// Order matters here: the descriptor is read before the store, the clock moves before the scene is
// saved, and the scene is saved before any model sees the new value. The observer comes last, when
// all effects of the write are in place.
void DeviceModel::WriteRegister(std::uint16_t wireAddress, std::uint16_t value) {
    _registerLog.push_back({RegisterAccess::Write, wireAddress, value});
    const std::uint16_t descriptorBefore = FrameDescriptor();
    const bool larger = _desc.series == Series::Larger;
    if (larger && RegisterFile::BaseAddress(wireAddress) == GnssReceiver::kTransmit) _gnss.Transmit(value);
    const RegisterFile::WriteResult result = _regs.Write(wireAddress, value);
    if (result.applied && result.address == kRegFrameDescriptor) WriteDescriptor(result.value, descriptorBefore);
    // hardware pauses inside a packet, in device time (register 0 is read-only: a write there
    // is a compact-series pause and nothing else)
    const std::uint16_t base = RegisterFile::BaseAddress(wireAddress);
    // Device time counts samples; at 112 MS/s a pause of 100 us moves the packet clock by 11200.
    constexpr auto kTicksPerUs = static_cast<std::uint64_t>(kSampleRate / 1e6);
    const std::uint64_t clockBefore = _packetClock;
    if (base == kRegProjectCode) {
        _packetClock += kPauseWriteUs * kTicksPerUs;
    } else if (base == ScratchPad(kSpPause) && result.applied) {
        _packetClock += std::uint64_t{result.value} * kTicksPerUs;
    } else if (base == ScratchPad(kSpFrameWait) && result.applied && _desc.waitForFrames.value_or(false)) {
        // An assignment, not an addition: FrameWaitEnd returns an absolute time that already
        // includes the earlier pauses.
        _packetClock = FrameWaitEnd(_packetClock, result.value);
    } else if (base == ScratchPad(kSpHardwareCommit) && result.applied) {
        _commitInPacket = true;
    }
    // the settings written so far are in force while the pause or the wait runs
    if (_running && _packetClock > clockBefore && _packetClock > _frames.NextTimestamp()) {
        // Saves the old scene with the time until which it holds. This has to happen before
        // AfterWrite and the model updates below, which may replace the scene.
        _scenesInPacket.emplace_back(_packetClock, _frames.GetScene());
    }
    AfterWrite(result);
    if (_rf && result.applied) {
        // The value is read back from the register file because AfterWrite may have changed it,
        // for instance by clearing strobe bits.
        _rf->OnRegister(result.address, _regs.Get(result.address));
        UpdateRfScene();
    }
    if (_largerRf && result.applied) {
        _largerRf->OnRegister(result.address, _regs.Get(result.address));
        if (_rfScene) {
            UpdateRfScene();
        } else {
            // Without an RF scene a retune leaves the samples alone, but it can still change the
            // lock bits.
            RefreshLockStatus();
        }
    }
    if (_largerTg && result.applied) {
        // a time-stamp mark: the sample index at which it ran, four words from its register
        if (const auto mark = _largerTg->OnRegister(result.address, _regs.Get(result.address), _packetClock)) {
            // Each mark owns four registers, low word first, so mark 2 starts 8 above the first
            // stamp register.
            const auto at = static_cast<std::uint16_t>(LargerTg::kFirstStampRegister + 4 * mark->first);
            for (int w = 0; w < 4; ++w) {
                _regs.Set(static_cast<std::uint16_t>(at + w), static_cast<std::uint16_t>(mark->second >> (16 * w)));
            }
        }
        if (_rfScene) UpdateRfScene();
    }
    if (_largerVco && result.applied && result.address == LargerVco::kControlReg &&
        ((_regs.Get(result.address) >> LargerVco::kLo1ReadbackStartBit) & 1u) != 0) {
        // the FPGA latches the chip's read-back word on the start pulse
        const std::uint32_t word = _largerVco->Lo1Readback();
        _regs.Set(LargerVco::kLo1ReadbackLowReg, static_cast<std::uint16_t>(word & 0xFFFFu));
        _regs.Set(static_cast<std::uint16_t>(LargerVco::kLo1ReadbackLowReg + 1), static_cast<std::uint16_t>(word >> 16));
    }
    if (_largerVco && _largerTg && result.applied && result.address == LargerVco::kControlReg &&
        ((_regs.Get(result.address) >> LargerVco::kTgReadbackStartBit) & 1u) != 0) {
        // The answer depends on the generator's current frequency, so this follows the OnRegister
        // call above, which may have changed it.
        const std::uint32_t word = _largerVco->TgReadback(_largerTg->SynthesizerHz());
        _regs.Set(LargerVco::kTgReadbackLowReg, static_cast<std::uint16_t>(word & 0xFFFFu));
        _regs.Set(static_cast<std::uint16_t>(LargerVco::kTgReadbackLowReg + 1), static_cast<std::uint16_t>(word >> 16));
    }
    if (_registerObserver) _registerObserver(*this, wireAddress, _regs.Get(result.address));
}

// Some registers are computed at the moment of reading, and their value replaces what the register
// file holds. The log records the final value, as the host sees it.
std::uint16_t DeviceModel::ReadRegister(std::uint16_t wireAddress) {
    const std::uint16_t address = RegisterFile::BaseAddress(wireAddress);
    std::uint16_t value = _regs.Read(address);
    if (address == kRegMfcProbe) {
        // presence sense answers while the probe is enabled
        value &= static_cast<std::uint16_t>(~0x2000);
        // With the enable bit alone stored, the host reads 0xA000 if a front end is fitted and
        // 0x8000 if not.
        if ((value & 0x8000) && _desc.options.frontEnd) value |= 0x2000;
    }
    if (_desc.series == Series::Larger) {
        if (const std::optional<std::uint16_t> sensed = LargerSensorRegister(address)) value = *sensed;
        if (address == GnssReceiver::kReceive) value = _gnss.ReadWord();
        if (address == GnssReceiver::kControl) {
            // Both FIFO flags come from the receiver's present state, whatever was last written to
            // them.
            value &= static_cast<std::uint16_t>(~(GnssReceiver::kRxEmptyBit | GnssReceiver::kTxFullBit));
            if (_gnss.RxEmpty()) value |= GnssReceiver::kRxEmptyBit;
            if (_gnss.TransmitFull()) value |= GnssReceiver::kTxFullBit;
        }
    }
    _registerLog.push_back({RegisterAccess::Read, wireAddress, value});
    return value;
}

// Runs the action attached to a register. A refused write has no side effects.
void DeviceModel::AfterWrite(const RegisterFile::WriteResult& w) {
    if (!w.applied) {
        return;
    }
    switch (w.address) {
        case kRegSpiCommand:
            SpiTransaction(w.value);
            break;
        case kRegLatchControl: {
            if (w.value & kLatchTimeStamp) {
                // All four words are taken from one timestamp, so the host can read them one after
                // another without seeing a mix of two moments.
                const std::uint64_t ts = _frames.NextTimestamp();
                for (int i = 0; i < 4; ++i) {
                    _regs.Set(static_cast<std::uint16_t>(kRegTimeStamp0 + i), static_cast<std::uint16_t>(ts >> (16 * i)));
                }
            }
            if (w.value & kLatchFrameId) {
                const std::uint32_t id = _frames.NextCounter();
                _regs.Set(kRegFrameId0, static_cast<std::uint16_t>(id));
                _regs.Set(kRegFrameId0 + 1, static_cast<std::uint16_t>(id >> 16));
            }
            if (w.value & kLatchIfPower) {
                _regs.Set(kRegIfPowerLevel0, static_cast<std::uint16_t>(_ifPowerLevel));
                _regs.Set(kRegIfPowerLevel0 + 1, static_cast<std::uint16_t>(_ifPowerLevel >> 16));
            }
            // the latch bits are strobes
            _regs.Set(kRegLatchControl, static_cast<std::uint16_t>(w.value & ~(kLatchTimeStamp | kLatchFrameId | kLatchIfPower)));
            break;
        }
        case kRegReset:
            // Bit 0 drops back to 0 at once; the other bits stay as written.
            _regs.Set(kRegReset, static_cast<std::uint16_t>(w.value & ~1u));
            break;
        case kRegReferenceCount:
            // a started reference count finishes at once, without overflow
            if (w.value & 0x0020) {
                // Bit 6 is set and bit 7 cleared: writing 0x0020 reads back as 0x0060. The count
                // register changes only if a count has been given.
                _regs.Set(kRegReferenceCount, static_cast<std::uint16_t>((w.value | 0x0040) & ~0x0080));
                if (_referenceCount) _regs.Set(kRegReferenceCountValue, *_referenceCount);
            }
            break;
        case kRegCaptureControl: {
            const std::uint16_t v = w.value;
            // A low nibble of 4 or 5 sets the length for a later capture from bits 4-7: 0x0034
            // gives 2^13 = 8192 samples, and the smallest length is 1024. The capture itself
            // starts only on the exact value 6.
            if ((v & 0x0F) == 4 || (v & 0x0F) == 5) {
                _captureLength = std::size_t{1} << (((v >> 4) & 0x0F) + 10);
            } else if (v == 6) {
                Capture();
            }
            break;
        }
        default:
            break;
    }
}

// The host must load both data registers before the command, because the command write performs
// the whole transfer at once. LogSpi passes the word to the chip models before the answer is
// looked up.
void DeviceModel::SpiTransaction(std::uint16_t command) {
    const std::uint32_t select = command & 0x7FFFu;
    const bool readback = (command & kSpiReadbackFlag) != 0;
    const std::uint32_t data = static_cast<std::uint32_t>(_regs.Get(kRegSpiDataHigh)) << 16 | _regs.Get(kRegSpiDataLow);
    LogSpi({select, data, readback, false});
    // A chip with a programmed answer shifts it out during every transfer (full duplex), so a
    // plain write is answered too; a read-back request of a chip without one reads 0.
    std::optional<std::uint32_t> answer;
    // An answer programmed for this exact word wins and also keeps SensorAnswer from running, so
    // the sensor or ADC state does not change on such a word. The per-chip default is the last
    // resort.
    if (auto it = _spiByWord.find({select, data}); it != _spiByWord.end()) {
        answer = it->second;
    } else if (std::optional<std::uint32_t> sensed = SensorAnswer(select, data)) {
        answer = sensed;
    } else if (auto d = _spiDefault.find(select); d != _spiDefault.end()) {
        answer = d->second;
    }
    // With neither an answer nor a read-back request, the read registers keep the result of the
    // previous transfer.
    if (answer || readback) {
        const std::uint32_t value = answer.value_or(0);
        _regs.Set(kRegSpiReadLow, static_cast<std::uint16_t>(value));
        _regs.Set(kRegSpiReadHigh, static_cast<std::uint16_t>(value >> 16));
    }
    // Needed although LogSpi may already have updated the scene: SensorAnswer stores the ADC
    // register only after that.
    if (IsDataAdc(select)) UpdateRfScene();  // a test-pattern mode change
}

bool DeviceModel::IsDataAdc(std::uint32_t select) const {
    return (_rf && select == compact::kSelectDataAdc) || (_largerRf && select == larger::kSelectDataAdc);
}

std::optional<std::uint16_t> DeviceModel::LargerSensorRegister(std::uint16_t address) const {
    // LM95214 temperature sensors behind the register windows 0x2300 (main board) and 0x2C00
    // (front end): channel c's reading in registers 0x10 + c (high byte, whole degrees) and
    // 0x20 + c (low byte, 1/256 degree steps of which the chip resolves 1/32).
    if (!_temperature) return std::nullopt;
    const std::uint16_t window = address & 0xFF00u;
    const std::uint16_t reg = address & 0x00FFu;
    if (window != 0x2300 && !(window == 0x2C00 && _desc.options.frontEnd)) return std::nullopt;
    if ((reg < 0x10 || reg > 0x14) && (reg < 0x20 || reg > 0x24)) return std::nullopt;
    // For 34.3 degC, 8780.8 rounds to 8781 (0x224D), and clearing the low three bits gives 0x2248:
    // the high register reads 0x22, the low one 0x48, together 34.28125. The clamp keeps the
    // product inside 16 bits.
    const auto raw = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(*_temperature, -127.0, 127.0) * 256.0)) & ~0x7);
    return reg < 0x20 ? static_cast<std::uint16_t>(raw >> 8) : static_cast<std::uint16_t>(raw & 0xFF);
}

// More than a lookup: a transfer can store a data ADC register or change the monitor's channel, so
// call it once per transfer. The data ADC is handled for both series, the two monitors for the
// compact one only.
std::optional<std::uint32_t> DeviceModel::SensorAnswer(std::uint32_t select, std::uint32_t word) {
    if (IsDataAdc(select)) {
        // LT2261 serial port: bit 15 read, bits 8-14 the register, bits 0-7 the data.
        const std::uint32_t reg = (word >> 8) & 0x7Fu;
        if (reg >= _dataAdcRegs.size()) return std::nullopt;
        if ((word & 0x8000u) != 0) return _dataAdcRegs[reg];
        // Word 0x0428 puts 0x28 into register 4, which turns the test pattern on. No answer is
        // returned, so the caller can still fall back to the chip's default.
        _dataAdcRegs[reg] = static_cast<std::uint8_t>(word & 0xFFu);
        return std::nullopt;
    }
    if (!_rf) return std::nullopt;
    if (select == compact::kSelectVoltMonitor) {
        // AD7888: a transfer shifts out the conversion of the channel the previous control
        // word chose (bits 11-13) and sets the next one; 12 bits over a 3 V reference.
        const unsigned converted = _voltMonitorChannel;
        _voltMonitorChannel = (word >> 11) & 7u;
        double volts = 0.0;
        switch (converted) {
            case 0: volts = _supplies.usb5V * 100.0 / 250.0; break;
            case 1: volts = _supplies.main5V * 100.0 / 250.0; break;
            case 2: volts = _supplies.rail3_3V * 100.0 / 115.0; break;
            default: break;
        }
        // An input at or above the 3 V reference stops at 4095 instead of overflowing 12 bits.
        return static_cast<std::uint32_t>(std::clamp(std::lround(volts / 3.0 * 4096.0), 0L, 4095L));
    }
    if (!_temperature || select != compact::kSelectTempMonitor) return std::nullopt;
    return compact::Ds1722Answer(word, *_temperature);
}

// Besides logging, this feeds each word to the chip models that exist and brings scene and lock
// bits up to date.
void DeviceModel::LogSpi(const SpiWord& word) {
    _spiLog.push_back(word);
    // a retune of the tracking generator's synthesizer brings it back to lock
    if (_desc.series == Series::Larger && (word.select & kSelectTgLo) != 0 && _tgLock == TgLock::Unlocked) {
        _tgLock = TgLock::Locked;
        // Only the detect bit returns; a recorded loss stays in the sticky bit, unlike in
        // SetTgLock.
        _regs.Set(kRegLockStatus, static_cast<std::uint16_t>(_regs.Get(kRegLockStatus) | kLockTgLocked));
    }
    if (_rf) {
        _rf->OnSpi(word.select, word.word);
        UpdateRfScene();
    }
    if (_largerVco) _largerVco->OnSpi(word.select, word.word);
    if (_largerRf) {
        _largerRf->OnSpi(word.select, word.word);
        if (_rfScene) {
            UpdateRfScene();
        } else {
            RefreshLockStatus();
        }
    }
    // The generator's synthesizer loses lock when its last programming (register 0 starts the
    // VCO selection) leaves the VCO out of range; the lock model above relocks it on a later word.
    if (_largerTg && _largerTg->OnSpi(word.select, word.word)) {
        // The relock above has already run, so a register 0 word that still leaves the synthesizer
        // out of range, or on a faulty frequency, unlocks it again within the same call.
        if ((word.word & 0xFu) == 0 && _largerTg->Enabled() &&
            (!_largerTg->SynthesizerLocks() || LoFaultAt(4, _largerTg->SynthesizerHz())) && _tgLock == TgLock::Locked) {
            SetTgLock(TgLock::Unlocked);
        }
        if (_rfScene) UpdateRfScene();
        else RefreshLockStatus();
    }
    if (_spiObserver) _spiObserver(*this, word);
}

void DeviceModel::SetSpiReadback(std::uint32_t select, std::uint32_t value) { _spiDefault[select] = value; }

// Takes precedence over the chip-wide answer set by the other overload.
void DeviceModel::SetSpiReadback(std::uint32_t select, std::uint32_t dataWord, std::uint32_t value) {
    _spiByWord[{select, dataWord}] = value;
}

std::vector<std::uint32_t> DeviceModel::SpiWords(std::uint32_t select) const {
    std::vector<std::uint32_t> words;
    for (const SpiWord& w : _spiLog) {
        if (w.select == select) words.push_back(w.word);
    }
    return words;
}

// The length comes from an earlier capture-control write. Samples start at the next frame's
// timestamp, and reading starts again from the beginning.
void DeviceModel::Capture() {
    _capture.assign(_captureLength, 0);
    _frames.Synthesize(_frames.NextTimestamp(), _capture.data(), _capture.size());
    _capturePosition = 0;
}

void DeviceModel::QueueAux(std::uint16_t kind, std::vector<std::uint16_t> payload, bool sticky) {
    // A kind without a queue is dropped silently.
    if (kind < _aux.size()) {
        _aux[kind].emplace_back(std::move(payload), sticky);
    }
}

// Returns the number of bytes transferred, or -1 for a request this device does not answer. The
// request is logged in either case.
int DeviceModel::Control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::uint8_t* data, std::uint16_t length) {
    ControlRecord record{requestType, request, value, index, {}};
    const bool toDevice = (requestType & 0x80) == 0;
    if (toDevice && data != nullptr) {
        record.data.assign(data, data + length);
    }
    // Logged as a copy, so that the firmware branch below can move the data out without emptying
    // the log entry.
    _controlLog.push_back(record);
    if (_desc.bootDevice && requestType == 0x40 && request == kVendorRequestFirmware) {
        // The index is the high half: index 0x4000 with value 0x1000 addresses 0x40001000. A
        // transfer without data gives the entry address instead of a block, and a second block at
        // the same address replaces the first.
        const std::uint32_t address = static_cast<std::uint32_t>(index) << 16 | value;
        if (length == 0) {
            _entry = address;
        } else {
            _ram[address] = std::move(record.data);
        }
        return length;
    }
    if (!_desc.bootDevice && !_desc.foreign && requestType == 0x80 && request == kVendorRequestReboot) {
        if (data != nullptr && length > 0) data[0] = 0;
        // Only records the request; nothing is reset here.
        _rebootRequested = true;
        return length > 0 ? 1 : 0;
    }
    return -1;
}

void DeviceModel::ProtocolError(const std::string& text) { _protocolErrors.push_back(text); }

}  // namespace oxv_emu
