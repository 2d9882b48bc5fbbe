/*
 * Disciplines the reference oscillator and the reference time to a satellite receiver's
 * pulse-per-second stamps and text sentences. Each pass, under _mutex, reads a pulse and the
 * waiting text; the text is cut into checksummed sentences that set the lock state and join the
 * pulses in _events, while _pps keeps the pulses alone. The frequency step then compares the span
 * of _pps with the timestamp rate and moves the DAC through the states OFF, ACQUIRING, TRACKING
 * and HOLDING_INT; the timing step pairs the newest pulse with the fix before it. Control calls
 * only store requests, which the next pass takes up. StartHandler runs the passes on its own
 * thread, and after StartWithoutThread the caller runs them through RunPass.
 */
#include "hw/GNSSHandler.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "base/LockDiscipline.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "shared/SafeName.h"

namespace OXV_API {

namespace {

// Given to Log in place of a bit: the line is written at any level except 0.
constexpr int kAnyBit = -1;
// The debug level is a sum of these bits: level 5, for example, logs pulses (1) and timed raw text
// (4).
constexpr int kDbgPps = 1, kDbgRaw = 2, kDbgRawTimed = 4, kDbgChecksum = 8, kDbgRefTime = 16, kDbgFreq = 32;

// The debug control file: a level and a file name on its first lines.
constexpr std::size_t kMaxDebugControlBytes = 4096;
constexpr std::size_t kMaxDebugNameBytes = 255;

// Process-wide: whether StartHandler still looks for the debug control file.
std::atomic<bool> s_debugControls{true};

// Accepts upper-case digits only. The -1 for anything else makes _processMessage fail the
// sentence's checksum.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Start of field n (1 = the sentence name), searching up to '*'; null when empty or missing.
const char* _findMsgField(const char* text, int n) {
    const char* p = text;
    for (int field = 1; field < n; ++field) {
        while (*p != '\0' && *p != ',' && *p != '*') ++p;
        // The text ended, or the checksum began, before field n was reached.
        if (*p != ',') return nullptr;
        ++p;
    }
    if (*p == '\0' || *p == ',' || *p == '*') return nullptr;
    return p;
}

// A time of day hhmmss[.sss]: finite and inside one day, else the read fails.
bool ReadTimeOfDay(const char* field, double& time) {
    if (field == nullptr) return false;
    char* end = nullptr;
    const double t = std::strtod(field, &end);
    // strtod stops at the comma after the field, so only a field that gives no number at all
    // leaves end at its start.
    if (end == field || !std::isfinite(t) || t < 0.0 || t >= 240000.0) return false;
    time = t;
    return true;
}

// A whole number inside [lo, hi], else the read fails (no overflow on any text).
bool ReadBoundedInt(const char* field, long lo, long hi, int& value) {
    if (field == nullptr) return false;
    char* end = nullptr;
    // strtol sets errno only on failure, so an older ERANGE would otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(field, &end, 10);
    if (end == field || errno == ERANGE || v < lo || v > hi) return false;
    value = static_cast<int>(v);
    return true;
}

// Example: 123456 gives 12 * 3600 + 34 * 60 + 56 = 45296.
int SecondsOfDay(int hhmmss) { return hhmmss / 10000 * 3600 + hhmmss / 100 % 100 * 60 + hhmmss % 100; }

// Symmetric about zero, so equal errors of either sign give equal DAC steps: 2.5 becomes 3 and
// -2.5 becomes -3.
long RoundHalfAway(double v) { return static_cast<long>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

}  // namespace

// _initializeState must come first, because _resetState looks at _product to decide whether to
// purge the host's text.
GNSSHandler::GNSSHandler(Host& host) : _host(host) {
    _initializeState();
    _debugLevel = 0;
    _resetState();
}

// The thread uses this object, so it has to be joined before the members go away.
GNSSHandler::~GNSSHandler() { StopHandler(); }

// ReadDebugControls clears this flag for the whole process once it finds no usable control file;
// setting it lets the next start look again.
void GNSSHandler::ResetDebugControlsForTesting() { s_debugControls.store(true); }

void GNSSHandler::_initializeState() {
    _product = _host.Product();
    // The loop counts in 12-bit codes; board 9 has an 18-bit DAC, so its codes are shifted by 6
    // bits. Mid-scale 2048 becomes 2048 << 6 = 0x20000.
    _dacShift = (_product == 1 && _host.HwVersion() == 9) ? 6 : 0;
    _rate = _host.TimestampRate();
    // The rate is a divisor in _getTimestampDiff and must not stay zero.
    if (_rate == 0) _rate = 112000000;
    _rateD = static_cast<double>(_rate);
    // Expected relative frequency change for one DAC code. _adaptedStep starts here and is later
    // replaced by a measured value, if that is plausible.
    _nominalStep = _product == 1 ? 1e-8 : 1e-7;
    _adaptedStep = _nominalStep;
    _timeAlignEnabled = _product == 1;
}

// Forgets everything learned from the receiver, but leaves _requestedMode and _control alone.
// Since _appliedMode returns to 0, a mode requested before a stop is taken up afresh after the
// next start. The caller holds _mutex, except in the constructor.
void GNSSHandler::_resetState() {
    _sentence.clear();
    _inSentence = false;
    _checksumCountdown = -1;
    _locked = false;
    _lockClock = _fixClock = -1e9;
    _unlockClock = -2e9;
    _lastUsedPps = {};
    _timeAligned = false;
    // -1e13 stands for "no measurement" in both offsets, and callers of
    // GetStatusFreqRefCorrectionOffset see it as it is.
    _offsetFreq.store(-1e13);
    _offsetPhase.store(-1e13);
    _phaseActive = false;
    _forceAlign = false;
    _events.Clear();
    _pps.Clear();
    _external.Clear();
    if (_product == 1) _host.PurgeText();
    _appliedMode = 0;
    _state = OFF;
    _quality = 0;
    _receiverLost = false;
    _lastMeasuredOldest = _lastMeasuredNewest = 0;
}

// ---- lifecycle ----

void GNSSHandler::StartWithoutThread() {
    std::lock_guard lock(_mutex);
    _initializeState();
    _resetState();
    // Marks the handler as running so that the controls are accepted, although no thread exists;
    // RunPass has to be called to act on them.
    _running.store(true);
}

void GNSSHandler::StartHandler() {
    // _lifecycleMutex keeps starts and stops from overlapping; _mutex guards the working state and
    // is taken second.
    std::lock_guard life(_lifecycleMutex);
    if (_running.load()) return;
    std::unique_lock lock(_mutex);
    _initializeState();
    // For any other product the call returns without a thread, and _running stays false.
    if (_product != 0 && _product != 1) return;
    _resetState();
    ReadDebugControls();
    OpenDebugOutput();
    if (_debugLevel != 0) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[64];
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local);
        Log(kAnyBit, "GNSS HANDLER START: %s", text);
    }
    // Must be cleared before the thread exists, or a thread started after an earlier stop would
    // leave its loop at once.
    _stopRequested.store(false);
    _running.store(true);
    lock.unlock();
    _thread = std::thread([this] { _handlerThreadFunction(); });
}

void GNSSHandler::StopHandler() {
    std::lock_guard life(_lifecycleMutex);
    // Both are tested, because after StartWithoutThread the handler runs with no thread to join.
    if (!_running.load() && !_thread.joinable()) return;
    {
        // The flags change under _mutex so that a waiter cannot test them, miss the notification
        // and then sleep.
        std::lock_guard lock(_mutex);
        _running.store(false);
        _stopRequested.store(true);
    }
    _wake.notify_all();
    // Joined with _mutex released, because the thread needs that mutex to finish its pass. The
    // state is reset only afterwards, when no pass can fill it again.
    wait::Join(_thread);
    std::lock_guard lock(_mutex);
    _controlChangePending = false;
    _resetState();
    CloseDebugOutput();
}

void GNSSHandler::SetEnableDebugOutput(int level, const char* path) {
    // The output is opened only in StartHandler, so a running handler is stopped and started
    // again. A control file read during that start replaces the level and path set here.
    const bool wasRunning = _running.load();
    if (wasRunning) StopHandler();
    {
        std::lock_guard lock(_mutex);
        _debugLevel = level;
        _debugPath = (path != nullptr) ? path : "";
    }
    if (wasRunning) StartHandler();
}

void GNSSHandler::_handlerThreadFunction() {
    while (!_stopRequested.load()) {
        bool processed = false;
        {
            std::unique_lock lock(_mutex);
            processed = ProcessingEnabled();
            if (processed) {
                // The order matters: a stale lock is dropped before new input is used, and both
                // updates see this pass's input. The frequency step comes before the timing step,
                // so a reference time set in one pass can start phase tracking only in a later
                // one.
                _checkGnssLockTimeout();
                _processInputs();
                _updateFrequencyReference();
                _updateTimingReference();
            } else {
                _resetState();
            }
            // Cleared only after the pass has seen the requested mode, then waiters are woken:
            // SetEnableFreqRefCorrection may now store the next change without overwriting one
            // that was not yet applied.
            _controlChangePending = false;
            _wake.notify_all();
            // Sleeps end at once on a stop.
            wait::For(_wake, lock, std::chrono::milliseconds(processed ? 50 : 250),
                      [this] { return _stopRequested.load(); });
        }
    }
}

// One turn of the thread's loop without the sleep. It also clears the pending change, so without a
// thread a second SetEnableFreqRefCorrection waits until this has run.
void GNSSHandler::RunPass() {
    std::lock_guard lock(_mutex);
    if (ProcessingEnabled()) {
        _checkGnssLockTimeout();
        _processInputs();
        _updateFrequencyReference();
        _updateTimingReference();
    } else {
        _resetState();
    }
    _controlChangePending = false;
    _wake.notify_all();
}

bool GNSSHandler::ProcessingEnabled() {
    // _state is tested besides the request so that, after a switch to off, one more pass runs and
    // _updateFrequencyReference can move the state to OFF.
    const bool active = _requestedMode != 0 || _state != OFF || _timeAlignEnabled;
    if (_product == 1 && !_host.ReceiverEnabled()) {
        if (_requestedMode == 0 && _state == OFF) return false;
        // With a correction requested or still active, the pass goes on so that
        // _updateFrequencyReference can shut it down. The flag stays set until _resetState.
        _receiverLost = true;
        return true;
    }
    return active;
}

// ---- controls ----

bool GNSSHandler::SetEnableFreqRefCorrection(int control, bool remember) {
    // Controls are 0 off, 1 frequency, 2 frequency and phase, 3 hold. False means only a number
    // out of range; without a running handler a valid control returns true and is not stored.
    if (control < 0 || control > 3) return false;
    std::unique_lock lock(_mutex);
    if (!_running.load()) return true;
    // A stop ends the wait as well as the thread's taking the previous change.
    wait::Until(_wake, lock, [this] { return !_controlChangePending || !_running.load(); });
    if (!_running.load()) return true;
    ApplyControl(control, remember);
    return true;
}

void GNSSHandler::ApplyControl(int control, bool remember) {
    switch (control) {
        case 0: _requestedMode = 0; _phaseRequested = false; break;
        case 1: _requestedMode = 1; _phaseRequested = false; break;
        case 2: _requestedMode = 1; _phaseRequested = true; break;
        // Hold leaves _phaseRequested as it was.
        default: _requestedMode = 2; break;
    }
    _control = control;
    // A temporary hold passes remember as false, so the control to go back to survives it.
    if (remember) _rememberedControl = control;
    _controlChangePending = true;
}

void GNSSHandler::SetEnableFreqRefCorrectionHold(bool hold) {
    if (!_running.load()) return;
    if (!hold) {
        // The remembered control is copied in its own block, because SetEnableFreqRefCorrection
        // locks _mutex itself and would deadlock if called with it held.
        int remembered;
        {
            std::lock_guard lock(_mutex);
            remembered = _rememberedControl;
        }
        SetEnableFreqRefCorrection(remembered, true);
        return;
    }
    int current;
    {
        std::lock_guard lock(_mutex);
        current = _control;
    }
    // A correction that is off stays off; there is nothing to hold.
    if (current != 0) SetEnableFreqRefCorrection(3, false);
}

void GNSSHandler::GetEnableFreqRefCorrection(int* control) {
    std::lock_guard lock(_mutex);
    if (control != nullptr) *control = _control;
}

void GNSSHandler::GetStatusFreqRefCorrection(int* state, int* quality) {
    std::lock_guard lock(_mutex);
    int s = 0, q = 0;
    // Reported states are 0 off, 1 acquiring, 2 tracking frequency, 3 tracking phase and 4
    // holding. Quality is nonzero only while tracking.
    switch (_state) {
        case OFF: break;
        case ACQUIRING: s = 1; break;
        case TRACKING: s = _phaseActive ? 3 : 2; q = _quality; break;
        case HOLDING_INT: s = 4; break;
    }
    if (state != nullptr) *state = s;
    if (quality != nullptr) *quality = q;
}

void GNSSHandler::GetStatusFreqRefCorrectionOffset(double* frequency, double* phase) {
    // Both offsets are atomics read without _mutex, so a caller never waits for a pass, but the
    // two values may come from different passes.
    if (frequency != nullptr) *frequency = _offsetFreq.load();
    if (phase != nullptr) *phase = _offsetPhase.load();
}

void GNSSHandler::SetEnableTimeRefAlign(bool enable) {
    if (!_running.load()) return;
    std::lock_guard lock(_mutex);
    // The host is told only on a real change, so the comparison has to come before
    // _timeAlignEnabled is overwritten.
    if (_product == 0 && enable != _timeAlignEnabled) _host.Set1PPsEnable(enable);
    _timeAlignEnabled = enable;
}

void GNSSHandler::GetEnableTimeRefAlign(bool* enable) {
    std::lock_guard lock(_mutex);
    if (enable != nullptr) *enable = _timeAlignEnabled;
}

void GNSSHandler::GetStatusTimeRefAlign(bool* aligned) {
    std::lock_guard lock(_mutex);
    if (aligned != nullptr) *aligned = _timeAligned;
}

void GNSSHandler::SetDataExternalNavMessage(const char* text) {
    if (!_running.load() || text == nullptr) return;
    std::lock_guard lock(_mutex);
    // Only queued here; _processInputs takes the characters out on product 0, while product 1
    // reads its text from the host.
    for (const char* p = text; *p != '\0'; ++p) _external.Add(*p);
}

void GNSSHandler::GetStatusRxLock(bool* locked) {
    std::lock_guard lock(_mutex);
    if (locked != nullptr) *locked = _locked;
}

void GNSSHandler::GetValueRefOscDacAdjusted(std::uint32_t* value) {
    std::lock_guard lock(_mutex);
    // In the loop's own units, before the left shift by _dacShift: on board 9 a device code of
    // 0x20000 reads as 2048.
    if (value != nullptr) *value = _internalDac;
}

GNSSHandler::State GNSSHandler::GetState() {
    std::lock_guard lock(_mutex);
    return _state;
}

int GNSSHandler::GetQuality() {
    std::lock_guard lock(_mutex);
    return _quality;
}

std::size_t GNSSHandler::PpsCount() {
    std::lock_guard lock(_mutex);
    return _pps.Size();
}

std::size_t GNSSHandler::EventCount() {
    std::lock_guard lock(_mutex);
    return _events.Size();
}

// ---- inputs ----

void GNSSHandler::Unlock(const char* why) {
    if (_locked) {
        _unlockClock = _host.NowSec();
        Log(kAnyBit, "[%.3f] GNSS => UNLOCK (%s)\n", _unlockClock, why);
    }
    _locked = false;
}

void GNSSHandler::_checkGnssLockTimeout() {
    const double now = _host.NowSec();
    // Each accepted sentence renews _fixClock, so the lock ends after five seconds without one,
    // even if pulses still arrive.
    if (_locked && now - _fixClock >= 5.0) {
        _locked = false;
        _unlockClock = now;
        Log(kAnyBit, "[%.3f] GNSS UNLOCK (TIMEOUT)\n", now);
    }
}

void GNSSHandler::_processInputs() {
    std::uint64_t stamp = 0;
    const bool havePulse = _host.Read1Pps(stamp);
    std::string text;
    if (_product == 1) {
        const bool haveText = _host.ReadText(text);
        // The pulse goes in before the text read in the same pass. _updateTimingReference looks
        // for the fix that precedes a pulse, and the opposite order would pair the pulse with the
        // sentences that follow it.
        if (havePulse) _process1PpsTimestamp(stamp, true);
        if (haveText && !text.empty()) _processMessage(text);
    } else {
        char c = 0;
        // Takes at most 1023 characters in one pass; the rest stay queued for the next.
        while (text.size() < 1023 && !_external.Empty()) {
            c = _external.Oldest();
            _external.DropOldest();
            text.push_back(c);
        }
        if (havePulse) _process1PpsTimestamp(stamp, true);
        if (!text.empty()) _processMessage(text);
    }
}

void GNSSHandler::_processMessage(const std::string& text) {
    const double now = _host.NowSec();
    if (_debugLevel & kDbgRaw) {
        Log(kDbgRaw, "%s", text.c_str());
    } else if (_debugLevel & kDbgRawTimed) {
        Log(kDbgRawTimed, "[%.3f] Raw(%i):\"%s\"\n", now, static_cast<int>(text.size()), text.c_str());
    }
    // The sentence state lives in members, so a sentence may be spread over several calls.
    // Characters outside a sentence are skipped until a '$'.
    for (const char c : text) {
        if (!_inSentence) {
            if (c == '$') {
                _inSentence = true;
                _sentence = "$";
                _checksumCountdown = -1;
                // The time of the '$' becomes the clock of the fix, not the time at which the
                // sentence was complete.
                _sentenceClock = now;
            }
            continue;
        }
        if (c == '$' || _sentence.size() >= 249) {
            _inSentence = false;  // abandoned; this '$' starts nothing
            continue;
        }
        _sentence.push_back(c);
        // The countdown is -1 before '*', 0 at it, and then counts the checksum characters; at 2
        // the sentence is complete, so both digits exist when they are read below.
        if (_checksumCountdown < 0) {
            if (c == '*') _checksumCountdown = 0;
            continue;
        }
        if (++_checksumCountdown < 2) continue;
        // Complete: the two characters after '*' against the XOR between '$' and '*'.
        _inSentence = false;
        const std::size_t star = _sentence.find('*');
        std::uint8_t computed = 0;
        // Example: "$AB*03" gives 0x41 ^ 0x42 = 0x03 and passes.
        for (std::size_t i = 1; i < star; ++i) computed ^= static_cast<std::uint8_t>(_sentence[i]);
        const int hi = HexDigit(_sentence[star + 1]);
        const int lo = HexDigit(_sentence[star + 2]);
        // An unreadable digit gives -1, which no 8-bit checksum can equal.
        const int received = (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
        const bool pass = received == computed;
        Log(kDbgChecksum, "[%.3f] Msg: (%.3f) \"%s\" -> CS Rx:0x%02X Calc:0x%02X  %s\n", now, _sentenceClock,
            _sentence.c_str(), received & 0xFF, computed, pass ? "PASS" : "***FAIL***");
        if (pass) _decodeMessage(_sentence.c_str());
    }
}

void GNSSHandler::_decodeMessage(const char* text) {
    if (std::strlen(text) < 6) return;
    // Skips '$' and the two-character talker ID, so the same sentence from any satellite system is
    // accepted.
    const char* type = text + 3;
    // The kinds share one numbering with the pulses in _events: 1 pulse, 2 GGA, 3 RMC, 4 ZDA.
    int kind = 0;
    const char* name = "";
    if (std::strncmp(type, "RMC", 3) == 0) {
        kind = 3, name = "RMC";
    } else if (std::strncmp(type, "GGA", 3) == 0) {
        kind = 2, name = "GGA";
    } else if (std::strncmp(type, "ZDA", 3) == 0) {
        kind = 4, name = "ZDA";
    } else {
        // Other sentence types neither confirm nor end the lock.
        return;
    }
    bool valid = false;
    double time = 0.0;
    int date = 0;
    auto readTime = [&time](const char* field) { return ReadTimeOfDay(field, time); };
    if (kind == 3) {
        const char* status = _findMsgField(text, 3);
        const char* dateField = _findMsgField(text, 10);
        if (status != nullptr && *status == 'A' && readTime(_findMsgField(text, 2)) && dateField != nullptr) {
            int digits = 0;
            while (digits < 6 && dateField[digits] >= '0' && dateField[digits] <= '9') {
                date = date * 10 + (dateField[digits] - '0');
                ++digits;
            }
            // The date is ddmmyy read as one number: 150624 is day 15, month 6, year 24.
            const int day = date / 10000, month = date / 100 % 100;
            valid = digits > 0 && day >= 1 && day <= 31 && month >= 1 && month <= 12;
        }
    } else if (kind == 2) {
        const char* quality = _findMsgField(text, 7);
        valid = quality != nullptr && (*quality == '1' || *quality == '2' || *quality == '3') &&
                readTime(_findMsgField(text, 2));
    } else if (_locked) {
        // A ZDA carries no fix status, so it counts only while an RMC or GGA has already given the
        // lock.
        int day = 0, month = 0, year = 0;
        if (readTime(_findMsgField(text, 2)) && ReadBoundedInt(_findMsgField(text, 3), 1, 31, day) &&
            ReadBoundedInt(_findMsgField(text, 4), 1, 12, month) &&
            ReadBoundedInt(_findMsgField(text, 5), 0, 9999, year)) {
            // Packed like an RMC date, so _updateTimingReference can use either: 15, 6, 2024
            // becomes 150624.
            date = day * 10000 + month * 100 + year % 100;
            valid = true;
        }
    }
    if (!valid) {
        // Earlier fixes and pulses go too, so no later pulse can be paired with a fix from before
        // the loss.
        _events.Clear();
        Unlock(name);
        return;
    }
    // The 0.01 lifts times just short of a second onto it: 123518.995 gives 123519 and a fraction
    // of -0.005, which _updateTimingReference turns back into the right time.
    const int whole = static_cast<int>(time + 0.01);
    EventInfo fix;
    fix.kind = kind;
    fix.clock = _sentenceClock;
    fix.date = date;
    fix.timeOfDay = whole;
    fix.fraction = time - whole;
    _events.Add(fix);
    _fixClock = _host.NowSec();
    if (!_locked) {
        _lockClock = _fixClock;
        Log(kAnyBit, "[%.3f] GNSS => LOCK (%s)\n", _lockClock, name);
    }
    _locked = true;
}

// Splits b - a into the nearest whole seconds and the ticks left over. At 112000000 ticks per
// second, a difference of 1120000280 gives 10 s, remainder 280 and offset 280 / 1.12e9 = 2.5e-7; a
// positive offset means the oscillator runs fast. A zero stamp counts as missing and gives the
// default result.
GNSSHandler::_gtdResultStruct GNSSHandler::_getTimestampDiff(std::uint64_t a, std::uint64_t b) const {
    _gtdResultStruct r;
    if (a == 0 || b == 0 || _rate == 0) return r;
    const auto rate = static_cast<std::int64_t>(_rate);
    // The unsigned difference is read as signed, so a stamp that went backwards comes out
    // negative.
    const std::int64_t d = static_cast<std::int64_t>(b - a);
    std::int64_t seconds = d / rate;
    std::int64_t remainder = d % rate;
    // A slightly slow clock falls just short of the second: 111999990 ticks become 1 s and -10,
    // not 0 s and 111999990.
    if (remainder >= rate / 2) {
        remainder -= rate;
        seconds += 1;
    }
    // Stamps less than half a second apart measure no frequency.
    if (seconds == 0) return r;
    r.seconds = static_cast<int>(seconds);
    r.remainder = static_cast<int>(remainder);
    r.offset = static_cast<double>(remainder) / (static_cast<double>(seconds) * _rateD);
    return r;
}

void GNSSHandler::_process1PpsTimestamp(std::uint64_t stamp, bool valid) {
    // Pulses without a lock are dropped, since nothing vouches for their timing.
    if (!valid || !_locked || stamp == 0) return;
    EventInfo pulse;
    pulse.kind = 1;
    pulse.clock = _host.NowSec();
    pulse.timestamp = stamp;
    if (!_pps.Empty()) {
        const _gtdResultStruct d = _getTimestampDiff(_pps.Newest().timestamp, stamp);
        // A step back in time, or more than 20 ppm from the last pulse, breaks the series, so the
        // measurement starts anew with this pulse.
        if (d.seconds < 0 || std::fabs(d.offset) > 2e-5) _pps.Clear();
    }
    while (_pps.Size() > 30) _pps.DropOldest();
    // Trims from the old end until the series spans at most 30 seconds. A longer span resolves
    // smaller offsets, but reacts more slowly.
    while (!_pps.Empty()) {
        const _gtdResultStruct d = _getTimestampDiff(_pps.Oldest().timestamp, stamp);
        if (d.seconds >= 0 && d.seconds <= 30 && std::fabs(d.offset) <= 1e-4) break;
        _pps.DropOldest();
    }
    const bool first = _pps.Empty();
    if (!first && (_debugLevel & kDbgPps)) {
        const _gtdResultStruct p = _getTimestampDiff(_pps.Newest().timestamp, stamp);
        const _gtdResultStruct o = _getTimestampDiff(_pps.Oldest().timestamp, stamp);
        Log(kDbgPps, "[%.3f] PPS:  Prev: (%6.3f)  Err:%7.3fe-9  Sec/Rem: %2i/%3i %6.3f", pulse.clock,
            pulse.clock - _pps.Newest().clock, p.offset * 1e9, p.seconds, p.remainder, p.offset * 1e9);
        Log(kDbgPps, "  |  Olds: (%6.3f)  Err:%7.3fe-9  Sec/Rem: %2i/%3i %6.3f\n", pulse.clock - _pps.Oldest().clock,
            o.offset * 1e9, o.seconds, o.remainder, o.offset * 1e9);
    }
    // _pps serves the frequency measurement and is emptied after each DAC change; _events keeps
    // the order of pulses and fixes for the timing step.
    _pps.Add(pulse);
    _events.Add(pulse);
    if (first) Log(kDbgPps, "[%.3f] PPS: First\n", pulse.clock);
}

// ---- reference time ----

void GNSSHandler::_updateTimingReference() {
    if (!_timeAlignEnabled || (_phaseRequested && _phaseActive)) return;
    // A reference time from source 2 is left alone for five seconds, unless phase tracking asked
    // for a new one through _forceAlign.
    if (!_forceAlign && _host.RefTimeSource() == 2 && _host.SecondsSinceRefTimeSet() < 5.0) return;
    if (_events.Size() < 2) return;
    EventInfo pulse;
    int k = 0;
    for (;; --k) {
        // Index 0 is the newest event and -1 the one before it; false means there are no older
        // ones.
        if (!_events.getNewest(pulse, k)) return;
        if (pulse.kind == 1) break;
    }
    // Each pulse sets the time at most once.
    if (pulse.timestamp == _lastUsedPps.timestamp) return;

    EventInfo fix;
    int date = -1;
    for (int j = k - 1;; --j) {
        EventInfo e;
        // Reaching another pulse first means that no fix arrived in the second before this one, so
        // its time is unknown.
        if (!_events.getNewest(e, j) || e.kind == 1) return;
        // A ZDA is not used as the fix itself, only as a source for the date of a GGA.
        if (e.kind == 4) continue;
        fix = e;
        if (e.kind == 3) {
            date = e.date;
            break;
        }
        // GGA: the date of the first RMC or ZDA before the pulse, if it is this fix's second.
        for (int m = k - 1;; --m) {
            EventInfo other;
            if (!_events.getNewest(other, m)) break;
            if (other.kind != 3 && other.kind != 4) continue;
            if (other.timeOfDay == e.timeOfDay || other.timeOfDay == e.timeOfDay - 1) date = other.date;
            break;
        }
        if (date < 0) {
            // Without a usable sentence date, the host's UTC date is taken; the GGA still gives
            // the time of day.
            const std::time_t now = _host.SystemTimeUtc();
            std::tm utc{};
            gmtime_r(&now, &utc);
            const int systemSeconds = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
            const int fixSeconds = SecondsOfDay(e.timeOfDay);
            // Across midnight the system's date is not the fix's.
            if ((systemSeconds < 43200 && fixSeconds > 43200) || (systemSeconds > 43200 && fixSeconds < 43200)) return;
            date = utc.tm_mday * 10000 + (utc.tm_mon + 1) * 100 + (utc.tm_year + 1900 - 2000);
        }
        break;
    }

    std::tm t{};
    t.tm_mday = date / 10000;
    t.tm_mon = date / 100 % 100 - 1;
    t.tm_year = 2000 + date % 100 - 1900;
    t.tm_hour = fix.timeOfDay / 10000;
    t.tm_min = fix.timeOfDay / 100 % 100;
    t.tm_sec = fix.timeOfDay % 100;
    const std::time_t fixTime = timegm(&t);
    if (fixTime == static_cast<std::time_t>(-1)) return;
    // The fix was reported before the pulse and names the second then running, so the pulse marks
    // the next one: a fix of 12:00:00 sets 12:00:01 at the pulse's stamp.
    std::int64_t seconds = static_cast<std::int64_t>(fixTime) + 1;
    double fraction = fix.fraction;
    if (fraction < 0.0) {
        // A fix just before a whole second: one second less and the complement.
        seconds -= 1;
        // With fix 123519 and fraction -0.005, the pulse is set to 12:35:19.995, one second after
        // 12:35:18.995.
        fraction += 1.0;
    }
    std::uint64_t nsec = static_cast<std::uint64_t>(std::llround(fraction * 1e9));
    // Rounding can reach a full second: 0.9999999996 gives 1000000000 ns, which is carried over.
    if (nsec >= 1000000000ull) {
        seconds += 1;
        nsec -= 1000000000ull;
    }
    _host.SetReferenceTime(seconds, nsec, pulse.timestamp);
    Log(kDbgRefTime, "[%.3f] SetRefTime: %s (%.3f) (%06d:%06d) -> %lli.%09llu\n", _host.NowSec(),
        fix.kind == 3 ? "RMC" : "GGA", pulse.clock, date, fix.timeOfDay, static_cast<long long>(seconds),
        static_cast<unsigned long long>(nsec));
    _forceAlign = false;
    _lastUsedPps = pulse;
    _timeAligned = true;
}

// ---- frequency discipline ----

void GNSSHandler::Adjust(int steps, int span, int remainder, double offset) {
    // The offset and code before the change are kept so that a later measurement can tell how much
    // one code really moves the oscillator.
    _offsetBeforeAdjust = offset;
    _dacBeforeAdjust = _internalDac;
    _internalDac = static_cast<std::uint32_t>(static_cast<std::int64_t>(_internalDac) + steps);
    _host.SetRefOscDac(_internalDac << _dacShift);
    Log(kDbgFreq, "GFREQREF:  Adj:%+i  Acc:%+i  DAC:%lu  (%i/%i %.3fe-9)\n", steps,
        static_cast<int>(static_cast<std::int64_t>(_internalDac) - _startDac), static_cast<unsigned long>(_internalDac),
        span, remainder, offset * 1e9);
}

void GNSSHandler::_updateFrequencyReference() {
    if (_receiverLost) {
        _phaseRequested = false;
        _phaseActive = false;
        if (_appliedMode != 0 || _state != OFF) {
            _state = OFF;
            _appliedMode = 0;
            _offsetFreq.store(-1e13);
            _offsetPhase.store(-1e13);
            Log(kDbgFreq, "GFREQREF: => OFF\n");
        }
        return;
    }
    if (_requestedMode != _appliedMode) {
        // Starts from the code the device has now. A change from hold (2) to 1 matches none of
        // these branches: the state stays HOLDING_INT, and the hold rule below decides where to
        // go.
        if (_requestedMode == 1 && _appliedMode == 0) {
            _internalDac = _startDac = _host.GetRefOscDac() >> _dacShift;
            _lastMeasuredOldest = _lastMeasuredNewest = 0;
            _state = ACQUIRING;
            Log(kDbgFreq, "GFREQREF: OFF => ACQUIRING, (DAC:%lu)\n", static_cast<unsigned long>(_internalDac));
        } else if (_requestedMode == 2) {
            _state = HOLDING_INT;
        } else if (_requestedMode == 0) {
            _state = OFF;
            _offsetFreq.store(-1e13);
            _offsetPhase.store(-1e13);
            Log(kDbgFreq, "GFREQREF: => OFF\n");
        }
        _appliedMode = _requestedMode;
    }
    if (!_phaseRequested) {
        _phaseActive = false;
        _offsetPhase.store(-1e13);
    }
    if (_state == OFF) return;

    const std::uint32_t deviceDac = _host.GetRefOscDac() >> _dacShift;
    // Somebody else set the DAC. The new code is adopted, and the pulses are dropped because they
    // were measured under the old one.
    if (deviceDac != _internalDac) {
        Log(kDbgFreq, "GFREQREF: RefOsc DAC value changed outside GNSS handler: Int:%lu  Ext:%lu\n",
            static_cast<unsigned long>(_internalDac), static_cast<unsigned long>(deviceDac));
        _internalDac = deviceDac;
        _pps.Clear();
    }
    if (!_locked) {
        _pps.Clear();
        // Losing the lock freezes the DAC at its last code; ACQUIRING just waits for new pulses.
        if (_state == TRACKING) {
            _state = HOLDING_INT;
            Log(kDbgFreq, "GFREQREF: TRACKING => HOLDING-INT (GNSS Unlock!)\n");
        }
    }
    bool fresh = false;
    int span = -1, remainder = 0;
    long steps = 0;
    double offset = 0.0;
    // Passes run far more often than pulses arrive, so a measurement counts as fresh only when
    // either end of the series has changed. This keeps one measurement from moving the DAC twice.
    if (_pps.Size() > 1 &&
        (_pps.Oldest().timestamp != _lastMeasuredOldest || _pps.Newest().timestamp != _lastMeasuredNewest)) {
        const _gtdResultStruct d = _getTimestampDiff(_pps.Oldest().timestamp, _pps.Newest().timestamp);
        _lastMeasuredOldest = _pps.Oldest().timestamp;
        _lastMeasuredNewest = _pps.Newest().timestamp;
        if (d.seconds > 0) {
            fresh = true;
            span = d.seconds;
            remainder = d.remainder;
            offset = d.offset;
            _offsetFreq.store(offset);
            // Example: offset 4.7e-8 with a step of 1e-8 gives 5 codes too many, so the acquiring
            // rule applies -5.
            steps = RoundHalfAway(offset / _adaptedStep);
        }
    }
    const double t = std::fabs(offset);

    // Corrects the whole error at once, after at least five seconds of pulses. The series is
    // emptied with the change, as its pulses belong to the old code. An offset within 1e-6 before
    // the correction is enough to enter TRACKING.
    auto acquiringRule = [&]() {
        if (!fresh || span < 5) return;
        if (steps != 0) {
            _pps.Clear();
            _adaptPending = true;
            Adjust(static_cast<int>(-steps), span, remainder, offset);
        }
        if (t <= 1e-6) {
            _quality = 1;
            _state = TRACKING;
            Log(kDbgFreq, "GFREQREF: ACQUIRING => TRACKING (%.3fe-9)\n", offset * 1e9);
        }
    };

    if (_state == HOLDING_INT) {
        // Hold ends only when it is no longer requested and a fresh measurement under lock exists.
        if (_requestedMode == 2 || !_locked || !fresh) return;
        // A small offset over ten seconds resumes tracking directly; under five seconds the
        // decision waits; otherwise acquisition starts in this same pass.
        if (_phaseActive || (span >= 10 && t < 5e-7)) {
            _state = TRACKING;
            _quality = t < 2.5e-8 ? 3 : 2;
            Log(kDbgFreq, "GFREQREF: HOLDING_INT => TRACKING (%.3fe-9)\n", offset * 1e9);
        } else if (span < 5) {
            return;
        } else {
            _state = ACQUIRING;
            Log(kDbgFreq, "GFREQREF: HOLDING_INT => ACQUIRING (%.3fe-9)\n", offset * 1e9);
        }
    }
    if (_state == ACQUIRING) {
        acquiringRule();
        return;
    }
    if (_state != TRACKING) return;

    bool adjusted = false;
    bool backToAcquiring = false;
    bool frequencyRows = true;
    if (_phaseRequested && _phaseActive) {
        frequencyRows = false;
        if (fresh) {
            const _gtdResultStruct p = _getTimestampDiff(_phaseStart.timestamp, _pps.Empty() ? 0 : _pps.Newest().timestamp);
            // Phase error in seconds since the start pulse: 112 ticks at 112 MHz are 1e-6. The
            // value 1.0 for an unusable difference exceeds the limit below and so ends phase
            // tracking.
            const double phaseError = p.seconds > 0 ? p.remainder / _rateD : 1.0;
            // Beyond 100 microseconds phase tracking is given up, and the frequency rules act on
            // this same measurement.
            if (std::fabs(phaseError) > 1e-4) {
                _phaseActive = false;
                _offsetPhase.store(-1e13);
                frequencyRows = true;
            } else if (span >= 10) {
                _offsetPhase.store(phaseError);
                // Acts only when the phase error exceeds ten nominal steps (1e-7 s for 1e-8) and
                // the frequency offset has the same sign, so the error is still growing. With
                // opposite signs it is already shrinking. One code at a time avoids overshoot.
                if (std::fabs(phaseError) > 10 * _nominalStep && (phaseError > 0) == (offset > 0)) {
                    _pps.Clear();
                    Log(kDbgFreq, "GFREQREF: Phase-Tracking ADJUST:  %i/%i  %.3fe-6\n", p.seconds, p.remainder,
                        phaseError * 1e6);
                    Adjust(phaseError > 0 ? -1 : 1, span, remainder, offset);
                    adjusted = true;
                } else if (p.seconds % 5 == 0 && p.seconds != _phaseLoggedSeconds) {
                    _phaseLoggedSeconds = p.seconds;
                    Log(kDbgFreq, "GFREQREF: Phase-Tracking STATE:   %i/%i  %.3fe-6\n", p.seconds, p.remainder,
                        phaseError * 1e6);
                }
            }
        }
    } else if (_phaseRequested && fresh) {
        // Phase needs a start pulse whose time was just set. If there is none, _forceAlign asks
        // the timing step for one, and a later fresh measurement starts the phase.
        if (_host.RefTimeSource() == 2 && _host.SecondsSinceRefTimeSet() < 2.0 && _lastUsedPps.timestamp != 0) {
            _phaseActive = true;
            _phaseStart = _lastUsedPps;
            Log(kDbgFreq, "GFREQREF: Phase TRACKING -- SetStart (%.3f)\n", _phaseStart.clock);
        } else {
            _forceAlign = true;
        }
    }
    if (frequencyRows && fresh && steps != 0) {
        if (span >= 5 && t > 5e-7) {
            backToAcquiring = true;
            Log(kDbgFreq, "GFREQREF: TRACKING => ACQUIRING (%.3fe-9)\n", offset * 1e9);
        } else if (span >= 10 && t > 0.625 * _adaptedStep) {
            // Gentler than acquisition, against noise. With a step of 1e-8: offset 1.3e-7 is 13
            // codes and moves -6, 5e-8 moves -2, and 8e-9 moves -1; at or below 6.25e-9 nothing
            // moves.
            _pps.Clear();
            _adaptPending = true;
            int w;
            if (t > 10 * _adaptedStep) {
                w = static_cast<int>(-steps / 2);
            } else if (t > 3 * _adaptedStep) {
                w = steps < 0 ? 2 : -2;
            } else {
                w = steps < 0 ? 1 : -1;
            }
            Adjust(w, span, remainder, offset);
            adjusted = true;
        }
    }
    if (!adjusted && fresh) {
        // Learns the real step once 20 seconds of pulses exist under the new code. If -5 codes
        // took the offset from 4.7e-8 to 2e-9, the step is 9e-9. Results outside 0.6 to 1.4 times
        // nominal fall back to nominal. The test for different codes also keeps the divisor from
        // being zero.
        if (_adaptPending && span > 19 && _internalDac != _dacBeforeAdjust) {
            const double measured = (offset - _offsetBeforeAdjust) /
                                    (static_cast<double>(_internalDac) - static_cast<double>(_dacBeforeAdjust));
            const double before = _adaptedStep;
            _adaptedStep = (measured >= 0.6 * _nominalStep && measured <= 1.4 * _nominalStep) ? measured : _nominalStep;
            _adaptPending = false;
            Log(kDbgFreq, "GFREQREF: DACStepAdapt: %.3fe-9 => %.3fe-9\n", before * 1e9, _adaptedStep * 1e9);
        }
        // Quality runs from 1 to 3. Rising needs long spans (9 s for 2, 20 s for 3), while a large
        // offset lowers it even on a short span, because short spans measure too coarsely to prove
        // a good result.
        if (span != 1) {
            if (_quality == 2) {
                if (span < 20) {
                    if (t > 2e-7) _quality = 1;
                } else if (t < 2.5e-8) {
                    _quality = 3;
                } else if (t > 2e-7) {
                    _quality = 1;
                }
            } else if (_quality == 3) {
                if (span < 9) {
                    if (t > 2e-7) _quality = 1;
                } else if (t > 2.5e-8) {
                    _quality = 2;
                }
            } else if (_quality == 1) {
                if (span >= 9 && t < 2e-7) _quality = 2;
            }
        }
    }
    // The acquiring rule uses the measurement just taken, so an offset between 5e-7 and 1e-6 is
    // corrected and returns to TRACKING, with quality 1, in the same pass.
    if (backToAcquiring) {
        _state = ACQUIRING;
        acquiringRule();
    }
}

// ---- debug output ----

void GNSSHandler::ReadDebugControls() {
    if (!s_debugControls.load()) return;
    // Only a regular file (a FIFO of that name would hold the start forever), and only its
    // first few lines matter.
    std::string text;
    {
        const std::string control = DSPL::EngineeringDir::PathFor("c:/temp/gnssctl.txt").string();
        const int fd = DSPL::OpenRegularFileForReading(control.c_str());
        if (fd < 0) {
            s_debugControls.store(false);
            return;
        }
        char buffer[kMaxDebugControlBytes];
        std::size_t have = 0;
        while (have < sizeof buffer) {
            const ssize_t n = ::read(fd, buffer + have, sizeof buffer - have);
            // An interrupted read is repeated; end of file or another error keeps what was read so
            // far.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        ::close(fd);
        text.assign(buffer, have);
    }
    std::istringstream in(text);
    // The text starts with the level, then an optional name: "5 run.log" logs to that file, "5 *"
    // or a bare "5" to the standard output. A missing or negative level ends the search for the
    // whole process.
    int level = -1;
    if (!(in >> level) || level < 0) {
        s_debugControls.store(false);
        return;
    }
    std::string name;
    in >> name;
    _debugLevel = level;
    _debugPath.clear();
    if (name.empty() || name[0] == ' ' || name[0] == '*') return;  // the standard output
    // The control file names a file of the engineering directory, never a path of its own: a
    // name that could leave it gives no debug output at all.
    if (!IsSafeName(name, kMaxDebugNameBytes)) {
        _debugLevel = 0;
        return;
    }
    _debugPath = (DSPL::EngineeringDir::Get() / name).string();
}

void GNSSHandler::OpenDebugOutput() {
    CloseDebugOutput();
    if (_debugLevel == 0) return;
    if (_debugPath.empty()) {
        _debugOut = stdout;
        return;
    }
    // Opened in place, but never through a link and only as a regular file (a FIFO would block
    // the start); without it there is no debug output.
    _debugOut = DSPL::OpenProgressiveStream(_debugPath.c_str(), DSPL::ProgressiveStart::kTruncate);
}

void GNSSHandler::CloseDebugOutput() {
    // The standard output is shared with the process and is never closed here.
    if (_debugOut != nullptr && _debugOut != stdout) std::fclose(_debugOut);
    _debugOut = nullptr;
}

void GNSSHandler::Log(int bits, const char* format, ...) {
    if (_debugOut == nullptr || _debugLevel == 0) return;
    if (bits != kAnyBit && (_debugLevel & bits) == 0) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(_debugOut, format, args);
    va_end(args);
    // Flushed after each entry, so the log is complete up to the last one if the process dies.
    std::fflush(_debugOut);
}

}  // namespace OXV_API
