#include "acquisition/IQConsumer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <limits>
#include <new>

#include "base/LockDiscipline.h"
#include "interfaces/ChannelCorrectionBase.h"
#include "dspl/filters/SFIRFilter.h"
#include "gpmeas/ChannelCorrectionFilter.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/DSPLException.h"
#include "dspl/infra/TextDump.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/utils/DSPUtils.h"

namespace OXV_API {

namespace {

static_assert(std::endian::native == std::endian::little, "frames hold little-endian samples");

constexpr std::int64_t kFrameBytes = static_cast<std::int64_t>(kDataFrameBytes);
constexpr std::int64_t kFrameSamples = kSamplesPerFrame;
// Room the ring keeps beyond a record (four frames less the footer of one).
constexpr std::int64_t kRingSlack = 65424;
constexpr std::uint16_t kTriggerFlags = FooterFlag::kTrigger1 | FooterFlag::kTrigger2;

std::atomic<double> g_frameBufferTimeLengthSec{2.25};

// IF samples of the largest record whose conversion buffer is kept for the next (64 MB).
constexpr DSPL::Int32 kKeptIFSamples = 16 << 20;

// a >= 0, b > 0; no overflow for any such a
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

std::uint16_t ClampIndex(std::int64_t index) {
    return index < 0 ? 0 : static_cast<std::uint16_t>(std::min<std::int64_t>(index, 65535));
}

// Status of a conversion that threw.
ReturnStatus StatusOf(const DSPL::DSPLException& e) {
    return e.GetErrorCode() == DSPL::DSPLErrorCode::MemoryAllocationError ? Status::kMemoryAllocation
                                                                          : Status::kDataNotReady;
}

}  // namespace

// ---- class-wide maximum record time ----

ReturnStatus IQConsumer::SetIQRecordMaximumTimeLength(double seconds) {
    if (!(seconds >= 1.0)) {  // NaN too
        g_frameBufferTimeLengthSec = 1.0;
        return Status::kParameterError;
    }
    if (seconds > 9.0) {
        g_frameBufferTimeLengthSec = 9.0;
        return Status::kParameterError;
    }
    g_frameBufferTimeLengthSec = seconds;
    return Status::kOk;
}

double IQConsumer::GetIQRecordMaximumTimeLength() { return g_frameBufferTimeLengthSec.load(); }

std::int64_t IQConsumer::FrameBufferBytesFor(double seconds) {
    return static_cast<std::int64_t>(((0.1 + seconds) * kAdcSampleRate / kFrameSamples + 1.0) * kFrameBytes);
}

// ---- construction ----

IQConsumer::IQConsumer(cConsumerCore& core) : Consumer(core), _frameScratch(kDataFrameBytes) {
    _frameBufferMaxBytes = FrameBufferBytesFor(GetIQRecordMaximumTimeLength());
    if (core.allocateBuffersAtConstruction.load()) {
        try {
            _frameBuffer = std::make_unique<CircularBuffer<unsigned char>>(_frameBufferMaxBytes);
        } catch (const std::bad_alloc&) {
            // SetADcLength tries again and reports it
        }
    }
}

IQConsumer::~IQConsumer() {
    SetIQStreamSource(nullptr);
    _iqStreamThreadRunning = false;
    wait::Join(_iqStreamThread);
}

// ---- Consumer ----

int IQConsumer::RequestedFrames() {
    const int base = Consumer::RequestedFrames();
    return _triggerMode.load() && base > 0 ? base + 2 : base;
}

std::int64_t IQConsumer::FramesInRing() const { return _frameBuffer ? _frameBuffer->Used() / kFrameBytes : 0; }

void IQConsumer::ClearRecordLocked() {
    ++_recordGeneration;
    SetOutDataReady(false);
    _preTriggerFilled = false;
    _triggerSeen = false;
    _triggerFrameIndex = -1;
    if (_frameBuffer) _frameBuffer->Clear();
    _footers.clear();
}

void IQConsumer::ClearBuffer(bool force) {
    if (_core.dataSourceMode.load() == cConsumerCore::kFileWithSkip && !force) return;
    std::lock_guard lock(_frameBufferMutex);
    ClearRecordLocked();
}

void IQConsumer::CopyFrame(std::uint8_t* frame) {
    if (_iqStreamMode.load()) return;
    const int mode = _core.dataSourceMode.load();
    std::unique_lock lock(_frameBufferMutex);
    if (mode == cConsumerCore::kFileWithSkip || mode == cConsumerCore::kFilePaced) {
        // A replay that is not real time waits for the reader instead of losing frames: with a
        // skip time until the ring has room (and, here, until the last record was read, so that
        // no frame of the next record lands among it), paced until the last record was taken.
        const bool skipMode = mode == cConsumerCore::kFileWithSkip;
        const int turns = skipMode ? 50 : 3000;
        auto mustWait = [&] {
            return DataReady() || (skipMode && _frameBuffer && _frameBuffer->Free() < kFrameBytes);
        };
        for (int turn = 0; mustWait(); ++turn) {
            if (turn >= turns) {
                if (!skipMode) _active = false;
                return;
            }
            lock.unlock();
            wait::Sleep(std::chrono::milliseconds(10));
            lock.lock();
            if (_core.stopRequested.load() || !_active.load()) return;
        }
    } else if (DataReady()) {
        return;  // live: the record waits for its reader; the next run clears it
    }
    if (!ValidateFrameHeader(frame)) return;
    // A record is taken with one set of settings: frames of newer settings start it afresh.
    if (DropsInvalidFrames() && !_footers.empty() && Footer::DescriptorId(frame) != _footers.front().descriptorId) {
        ClearRecordLocked();
    }

    const std::int64_t needed = static_cast<std::int64_t>(RequestedFrames()) * kFrameBytes;
    // Without a ring that holds the record (set-up refused or failed) nothing is stored.
    if (!_frameBuffer || needed <= 0 || _frameBuffer->Capacity() - 1 < needed) return;

    const std::uint16_t flags = Footer::Flags(frame);
    if (!_triggerSeen) {
        if (!_triggerMode.load()) {
            _triggerSeen = true;
        } else if (_preTriggerFilled && (flags & kTriggerFlags) != 0) {
            _triggerSeen = true;
        }
    }
    if (_frameBuffer->Used() < needed) {
        if (!_frameBuffer->Add(frame, kFrameBytes)) return;
        _footers.push_back(Footer::Read(frame));
        if (_triggerSeen && _triggerFrameIndex == -1) {
            _triggerFrameIndex = FramesInRing() - 1;
        } else if (!_triggerSeen) {
            // slide the pre-trigger window
            const std::int64_t window = _preTriggerLength / kFrameSamples + 1;
            if (FramesInRing() > window) {
                _preTriggerFilled = true;
                _frameBuffer->Skip(kFrameBytes);
                _footers.pop_front();
            }
        }
    }
    if (_triggerSeen && _frameBuffer->Used() >= needed) {
        _triggerSeen = false;
        UpdateHeaderFromFrames();
        SetOutDataReady(true);
    }
}

void IQConsumer::UpdateHeaderFromFrames() {
    const std::int64_t n = std::min<std::int64_t>(RequestedFrames(), static_cast<std::int64_t>(_footers.size()));
    const bool triggered = _triggerMode.load();
    std::uint16_t flags = 0;
    _trigger1SampleIndex = -1;
    _trigger2SampleIndex = -1;
    _timeSyncSampleIndex = -1;
    _startTriggerSampleIndex = -1;
    _recordDescriptorId.reset();
    if (n > 0 && DropsInvalidFrames()) _recordDescriptorId = _footers.front().descriptorId;
    for (std::int64_t i = 0; i < n; ++i) {
        const DataFrameFooter& f = _footers[static_cast<std::size_t>(i)];
        flags |= f.flags;
        if (i == 0) {
            _firstTimestamp = f.timestamp;
            _firstFrameCounter = f.frameCounter;
        }
        if (i == _triggerFrameIndex) {
            // Untriggered, the record starts with the first frame whatever events it carries.
            if (!triggered) {
                _trigger1SampleIndex = _preTriggerLength;
            } else if (f.flags & FooterFlag::kTrigger1) {
                _trigger1SampleIndex = i * kFrameSamples + f.trigger1Index;
            }
            if (f.flags & FooterFlag::kTrigger2) _trigger2SampleIndex = i * kFrameSamples + f.trigger2Index;
            if (triggered && _trigger1SampleIndex < 0) _startTriggerSampleIndex = _trigger2SampleIndex;
        }
        if (_timeSyncSampleIndex < 0 && (f.flags & FooterFlag::kTimeSync)) {
            _timeSyncSampleIndex = i * kFrameSamples + f.timeSyncIndex;
        }
    }
    _recordFlags = flags;
    _recordStartOffset = std::max<std::int64_t>(RecordTriggerSampleIndex() - _preTriggerLength, 0);
    RebuildHeaderLocked();
    RebuildAcqInfoLocked();
}

std::int64_t IQConsumer::RecordTriggerSampleIndex() const {
    // A trigger frame that carries only the second trigger starts the record there.
    if (_trigger1SampleIndex >= 0) return _trigger1SampleIndex;
    return std::max<std::int64_t>(_startTriggerSampleIndex, 0);
}

void IQConsumer::RebuildHeaderLocked() {
    IQHeader h;
    h.acqFlags = _recordFlags;
    h.timestamp = _firstTimestamp + static_cast<std::uint64_t>(_recordStartOffset);
    h.frameCounter = _firstFrameCounter;
    h.trigger1Index = ClampIndex(_trigger1SampleIndex);
    h.trigger2Index = ClampIndex(_trigger2SampleIndex);
    h.timeSyncIndex = ClampIndex(_timeSyncSampleIndex);
    _iqHeader = h;
}

void IQConsumer::RebuildAcqInfoLocked() {
    IQBLK_ACQINFO info{};
    info.triggerTimestamp = _firstTimestamp + static_cast<std::uint64_t>(RecordTriggerSampleIndex());
    const double triggerIQ = static_cast<double>(_iqLength) * _triggerPositionPercent / 100.0;
    const double preTicks = DSPL::MathUtils::Round(triggerIQ * _decimationFactor);
    info.triggerSampleIndex = static_cast<std::uint64_t>(std::max(0.0, DSPL::MathUtils::Round(triggerIQ)));
    // a record that would start before device time 0 starts at 0
    info.sample0Timestamp = preTicks > 0.0 && preTicks >= static_cast<double>(info.triggerTimestamp)
                                ? 0
                                : info.triggerTimestamp - static_cast<std::uint64_t>(std::max(0.0, preTicks));
    std::uint32_t status = 0;
    if (_recordFlags & FooterFlag::kAdcOverrange) status |= IQBLK_STAT_INPUT_OVERRANGE;
    if (_recordFlags & FooterFlag::kOscUnlock) status |= IQBLK_STAT_FREQREF_UNLOCKED;
    if (_recordFlags & (FooterFlag::kLockFault1 | FooterFlag::kLockFault2 | FooterFlag::kLockFault3)) {
        status |= IQBLK_STAT_ACQ_SYS_ERROR;
    }
    if (_recordFlags & FooterFlag::kDiscontinuity) status |= IQBLK_STAT_DATA_XFER_ERROR;
    info.acqStatus = status;
    _acqInfo = info;
}

// ---- set-up ----

ReturnStatus IQConsumer::SetADcLength(std::int64_t adcSamples, std::int64_t preTriggerSamples) {
    if (adcSamples < 0 || preTriggerSamples < 0) return Status::kParameterError;
    // The maximum record time is read here, not only at construction, so that a new setting
    // takes effect with the next run instead of leaving a ring too small for the records the
    // device now accepts.
    const std::int64_t maxBytes = FrameBufferBytesFor(GetIQRecordMaximumTimeLength());
    // the record in a triggered run: its frames and the two a trigger can add
    const std::int64_t recordFrames = CeilDiv(adcSamples, kFrameSamples) + 2;
    if (recordFrames > maxBytes / kFrameBytes) return Status::kParameterError;  // also keeps the product in range
    const std::int64_t recordBytes = recordFrames * kFrameBytes;

    std::lock_guard lock(_frameBufferMutex);
    _frameBufferMaxBytes = maxBytes;
    const std::int64_t capacity = _frameBuffer ? _frameBuffer->Capacity() : 0;
    const bool grow = !_frameBuffer || capacity - 1 < recordBytes ||
                      (capacity <= maxBytes && capacity <= 2 * adcSamples + kRingSlack);
    if (grow) {
        ClearRecordLocked();
        // A first ring is a quarter of the maximum when that holds the record with room to
        // spare; a ring that must grow takes the whole maximum.
        const std::int64_t quarter = maxBytes / 4;
        const std::int64_t elements =
            !_frameBuffer && quarter >= recordBytes && quarter + 1 > 2 * adcSamples + kRingSlack ? quarter : maxBytes;
        _frameBuffer.reset();  // release before allocating: never both at once
        try {
            _frameBuffer = std::make_unique<CircularBuffer<unsigned char>>(elements);
        } catch (const std::bad_alloc&) {
            _adcLength = 0;
            _preTriggerLength = 0;
            return Status::kMemoryAllocation;
        }
    }
    _adcLength = adcSamples;
    _preTriggerLength = std::min(preTriggerSamples, adcSamples);
    return Status::kOk;
}

void IQConsumer::SetDecimationFactor(double factor) {
    std::lock_guard lock(_frameBufferMutex);
    _decimationFactor = factor;
}

void IQConsumer::SetIQLength(std::int64_t iqSamples) {
    std::lock_guard lock(_frameBufferMutex);
    _iqLength = std::max<std::int64_t>(iqSamples, 0);
}

void IQConsumer::SetChannelCorrectionDsp(ChannelCorrectionBase* correction) {
    std::lock_guard lock(_readMutex);
    _channelCorrection = correction;
}

void IQConsumer::SetTriggerMode(bool triggered) {
    if (triggered) {
        // a triggered record cannot come from the IQ stream
        std::lock_guard lock(_iqStreamMutex);
        StopStreamLocked();
    }
    std::lock_guard lock(_frameBufferMutex);
    _triggerMode = triggered;
}

void IQConsumer::SetTriggerPositionPercent(double percent) {
    std::lock_guard lock(_frameBufferMutex);
    _triggerPositionPercent = percent;
}

double IQConsumer::GetTriggerPositionPercent() {
    std::lock_guard lock(_frameBufferMutex);
    return _triggerPositionPercent;
}

// ---- reading ----

IQConsumer::ReadPlan IQConsumer::PlanRead() const {
    ReadPlan plan;
    plan.skipFrames = _recordStartOffset / kFrameSamples;
    plan.firstSample = _recordStartOffset % kFrameSamples;
    return plan;
}

ReturnStatus IQConsumer::ReadIFSamples(float* out, std::int64_t start, std::int64_t length, double scale,
                                       std::uint64_t* firstTimestamp) {
    std::int64_t frames = 0;
    std::int64_t firstFrame = 0;
    std::int64_t firstSample = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(_frameBufferMutex);
        const std::int64_t n = RequestedFrames();
        // A record read before (or never completed) is not in the ring any more.
        if (!DataReady() || n <= 0 || FramesInRing() < n) return Status::kDataNotReady;
        const ReadPlan plan = PlanRead();
        const std::int64_t held = (n - plan.skipFrames) * kFrameSamples - plan.firstSample;
        if (start < 0 || length < 0 || start > held - length) return Status::kParameterError;
        frames = n;
        generation = _recordGeneration;
        const std::int64_t from = _recordStartOffset + start;
        firstFrame = from / kFrameSamples;
        firstSample = from % kFrameSamples;
    }

    const float s = static_cast<float>(scale);
    std::int64_t written = 0;
    std::uint8_t* scratch = _frameScratch.data();
    for (std::int64_t k = 0; k < frames; ++k) {
        {
            std::lock_guard lock(_frameBufferMutex);
            // A run preparation on another thread may have cleared the record meanwhile.
            if (_recordGeneration != generation || !_frameBuffer || FramesInRing() < frames - k) {
                return Status::kDataNotReady;
            }
            if (written >= length) {
                // the rest of the record goes unread but is consumed with it
                _frameBuffer->Skip((frames - k) * kFrameBytes);
                _footers.erase(_footers.begin(), _footers.begin() + (frames - k));
            } else {
                _frameBuffer->Take(scratch, kFrameBytes);
                _footers.pop_front();
            }
            if (_frameBuffer->Empty()) {
                // The record is gone: the window and the trigger state start over, and a replay
                // with a skip time may deliver the next record.
                _triggerSeen = false;
                _preTriggerFilled = false;
                _triggerFrameIndex = -1;
                if (_core.dataSourceMode.load() == cConsumerCore::kFileWithSkip) SetOutDataReady(false);
            }
            if (written >= length) break;
        }
        if (k == 0 && firstTimestamp != nullptr) *firstTimestamp = Footer::Timestamp(scratch);
        if (k < firstFrame || written >= length) continue;
        const std::int64_t from = k == firstFrame ? firstSample : 0;
        const std::int64_t count = std::min(kFrameSamples - from, length - written);
        const std::uint8_t* src = scratch + 2 * from;
        float* dst = out + written;
        for (std::int64_t i = 0; i < count; ++i) {
            std::int16_t v;
            std::memcpy(&v, src + 2 * i, sizeof v);
            dst[i] = static_cast<float>(v) * s;
        }
        written += count;
    }
    return Status::kOk;
}

RecordCorrection IQConsumer::CorrectionForRecord() {
    RecordCorrection correction;
    ChannelCorrectionBase* cc = _channelCorrection.load();
    const bool correct = cc != nullptr && (cc->IsHDRModeEnabled() ? cc->IsHDRNormalizationAvailable()
                                                                  : cc->IsChannelResponseCorrectionEnabled());
    if (!correct) return correction;
    try {
        std::unique_ptr<ChannelCorrectionFilterBase> filter;
        correction.status = cc->GetRecordCorrection(filter);
        if (correction.status == Status::kOk) {
            if (filter) {
                correction.filter = std::move(filter);
            } else {
                correction.status = Status::kDsplError;  // a design that gave nothing
            }
        }
    } catch (const DSPL::DSPLException& e) {
        correction.status = StatusOf(e);
    } catch (const std::bad_alloc&) {
        correction.status = Status::kMemoryAllocation;
    }
    return correction;
}

ReturnStatus IQConsumer::GetIQData(DSPL::VecCplx32& out, int count, double ifFrequency, double bandwidth,
                                   double adcSampleRate, double pathGain) {
    return GetIQData(out, count, ifFrequency, bandwidth, adcSampleRate, pathGain, CorrectionForRecord());
}

ReturnStatus IQConsumer::GetIQData(DSPL::VecCplx32& out, int count, double ifFrequency, double bandwidth,
                                   double adcSampleRate, double pathGain, const RecordCorrection& correction) {
    if (count < 1) return Status::kParameterError;
    std::lock_guard readLock(_readMutex);
    if (_iqStreamMode.load()) {
        std::lock_guard streamLock(_iqStreamMutex);
        if (!DataReady()) return Status::kDataNotReady;
        std::int64_t iqLength = 0;
        {
            std::lock_guard lock(_frameBufferMutex);
            iqLength = _iqLength;
        }
        const std::int64_t n = std::min({iqLength, static_cast<std::int64_t>(count), _iqStreamFill});
        if (n <= 0) return Status::kDataNotReady;
        out.Resize(static_cast<DSPL::Int32>(n));
        std::copy_n(_iqStreamBuffer.data(), n, out.GetPtr(0));
        return Status::kOk;
    }
    if (!DataReady()) return Status::kDataNotReady;
    // The digital source would stop the process on a plan it cannot make.
    if (!std::isfinite(ifFrequency) || !std::isfinite(bandwidth) || !std::isfinite(adcSampleRate) ||
        !std::isfinite(pathGain) || !(bandwidth > 0.0) || !(adcSampleRate > 2.0 * bandwidth)) {
        return Status::kParameterError;
    }
    std::int64_t adcLength = 0;
    std::int64_t iqLength = 0;
    {
        std::lock_guard lock(_frameBufferMutex);
        adcLength = _adcLength;
        iqLength = _iqLength;
    }
    if (adcLength <= 0 || adcLength > INT32_MAX) return Status::kParameterError;

    try {
        _digitalSource.SetSource(ifFrequency, 2.0 * bandwidth, adcSampleRate);
        _digitalSource.SetParameters(0.0, bandwidth);
        if (!_ifSamples) _ifSamples = std::make_unique<DSPL::VecReal32>();
        DSPL::VecReal32& samples = *_ifSamples;
        samples.Resize(static_cast<DSPL::Int32>(adcLength));
        // a very long record gives its memory back when converted
        struct Release {
            std::unique_ptr<DSPL::VecReal32>& v;
            ~Release() {
                if (v->GetCapacity() > kKeptIFSamples) v.reset();
            }
        } release{_ifSamples};
        const ReturnStatus status = ReadIFSamples(samples.GetPtr(0), 0, adcLength, pathGain / 32767.0, nullptr);
        if (status != Status::kOk) return status;
        if (_configFile != nullptr && _configFile->GetFileSettings().calcADCPower) {
            DumpADCPower(samples, pathGain / 32767.0);
        }

        if (correction.status != Status::kOk) return correction.status;
        if (correction.filter) {
            DSPL::VecCplx32 uncorrected;
            _digitalSource.Apply(uncorrected, samples, true, 0.0);
            // a fresh engine: every record starts from an empty delay line
            std::unique_ptr<DSPL::SFIRFilter> engine;
            const ReturnStatus ccStatus = correction.filter->Apply(out, uncorrected, engine);
            if (ccStatus != Status::kOk) return ccStatus;
        } else {
            _digitalSource.Apply(out, samples, true, 0.0);
        }
    } catch (const DSPL::DSPLException& e) {
        return StatusOf(e);
    } catch (const std::bad_alloc&) {
        return Status::kMemoryAllocation;
    }
    if (iqLength > 0) {
        // Too few IF samples for the record length is a set-up that does not match.
        if (out.GetSize() < iqLength) {
            out.Resize(0);
            return Status::kParameterError;
        }
        if (out.GetSize() > iqLength) out.Truncate(0, static_cast<DSPL::Int32>(iqLength));
    }
    if (out.GetSize() > count) out.Truncate(0, count);
    SignalProcessingComplete();
    std::lock_guard lock(_frameBufferMutex);
    RebuildHeaderLocked();
    RebuildAcqInfoLocked();
    return Status::kOk;
}

ReturnStatus IQConsumer::GetADCData(DSPL::VecReal32* samples, int length, float scale, std::uint64_t* firstTimestamp) {
    if (samples == nullptr || length < 1) return Status::kParameterError;
    std::lock_guard readLock(_readMutex);
    if (!DataReady()) return Status::kDataNotReady;
    {
        // refuse before the caller's vector is touched
        std::lock_guard lock(_frameBufferMutex);
        const std::int64_t n = RequestedFrames();
        if (n <= 0 || FramesInRing() < n) return Status::kDataNotReady;
    }
    try {
        samples->Resize(length);
        return ReadIFSamples(samples->GetPtr(0), 0, length, scale, firstTimestamp);
    } catch (const DSPL::DSPLException& e) {
        return StatusOf(e);
    } catch (const std::bad_alloc&) {
        return Status::kMemoryAllocation;
    }
}

ReturnStatus IQConsumer::GetIFSamples(float* out, int start, int length, double scale) {
    if (out == nullptr || length < 1 || start < 0) return Status::kParameterError;
    std::lock_guard readLock(_readMutex);
    if (!DataReady()) return Status::kDataNotReady;
    return ReadIFSamples(out, start, length, scale / 32767.0, nullptr);
}

void IQConsumer::SetConfigFile(ConfigFileBase* file) {
    std::lock_guard readLock(_readMutex);
    _configFile = file;
}

// An engineering aid: a dump that cannot be written is skipped. Replaced whole (a reader never
// sees half a file, a link at the name is replaced rather than followed), without syncs: it is
// rewritten at every IQ read.
void IQConsumer::DumpADCPower(DSPL::VecReal32& samples, double scale) {
    double dBm = 0.0;
    if (GetADCDataPower(&dBm, &samples) != Status::kOk) return;
    const DSPL::Int32 n = samples.GetSize();
    double maximum = samples[0];
    double minimum = samples[0];
    for (DSPL::Int32 i = 1; i < n; ++i) {
        maximum = std::max(maximum, static_cast<double>(samples[i]));
        minimum = std::min(minimum, static_cast<double>(samples[i]));
    }
    // back to ADC codes; a zero scale has none
    const auto codes = [scale](double v) { return scale != 0.0 ? static_cast<int>(std::lround(v / scale)) : 0; };
    char text[256];
    const int length = std::snprintf(text, sizeof text, "%le\nMaxAmpl: %le %d\nMinAmpl: %le %d\n", dBm, maximum,
                                     codes(maximum), minimum, codes(minimum));
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text) return;
    DSPL::ReplaceFileText(DSPL::TextFilePath("c:\\temp\\adcDataPower.txt"),
                          std::string_view(text, static_cast<std::size_t>(length)),
                          {.durability = DSPL::SaveDurability::kScratch});
}

ReturnStatus IQConsumer::GetADCDataPower(double* dBm, DSPL::VecReal32* samples) {
    if (dBm == nullptr || samples == nullptr || samples->GetSize() < 1) return Status::kParameterError;
    DSPL::VecReal32 x(*samples);
    const DSPL::Int32 n = x.GetSize();
    double mean = 0.0;
    for (DSPL::Int32 i = 0; i < n; ++i) mean += x[i];
    mean /= n;
    for (DSPL::Int32 i = 0; i < n; ++i) x[i] = static_cast<DSPL::Real32>(x[i] - mean);
    const double watts = static_cast<double>(DSPL::DSPUtils::MeanSqrMag(x)) / 50.0;
    // A capture without any signal (a silent or stuck converter) has no power in dBm to speak
    // of: minus infinity, rather than the logarithm of zero.
    *dBm = watts > 0.0 ? DSPL::UnitConversion::Watt2dBm(watts) : -std::numeric_limits<double>::infinity();
    return Status::kOk;
}

ReturnStatus IQConsumer::GetIQHeader(IQHeader* header) {
    if (header == nullptr) return Status::kParameterError;
    std::lock_guard lock(_frameBufferMutex);
    RebuildHeaderLocked();
    *header = _iqHeader;
    return Status::kOk;
}

std::optional<std::uint16_t> IQConsumer::RecordDescriptorId() {
    std::lock_guard lock(_frameBufferMutex);
    return _recordDescriptorId;
}

ReturnStatus IQConsumer::GetIQAcqInfo(IQBLK_ACQINFO* info) {
    if (info == nullptr) return Status::kParameterError;
    std::lock_guard lock(_frameBufferMutex);
    RebuildAcqInfoLocked();
    *info = _acqInfo;
    return Status::kOk;
}

}  // namespace OXV_API
