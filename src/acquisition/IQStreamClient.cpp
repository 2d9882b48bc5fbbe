// What the caller sees of a running IQ stream: client reads, the acquisition status, the load
// statistics, the equaliser coefficients and the status dump written at every stop.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "acquisition/IQStreamConsumer.h"
#include "dspl/files/WholeFile.h"
#include "dspl/infra/EngineeringDir.h"
#include "dspl/infra/TargetLib.h"
#include "shared/StringConversion.h"

namespace OXV_API {

namespace {
// Turned off by the first stop that finds no dump file in place, so later stops return without
// touching the file system. The file must therefore exist before the first stop of the process.
// Only SetStatusFileForTesting turns the flag back on.
std::atomic<bool> gAllowStatusFileOutput{true};
// Held while the target is chosen, not while the dump is written.
std::mutex gStatusFileMutex;
std::string gStatusFileForTesting;  // guarded by gStatusFileMutex
}  // namespace

// A non-empty path replaces the usual search places rather than adding to them, and an empty one
// brings them back. The file at the path must still exist, or the next stop writes nothing.
void IQStreamConsumer::SetStatusFileForTesting(const std::string& path) {
    std::lock_guard lock(gStatusFileMutex);
    gStatusFileForTesting = path;
    // An earlier stop may have switched the dump off for want of a file.
    gAllowStatusFileOutput = true;
}

// Both sizes count complex samples and are fitted to a step s that depends on the decimation.
// Unusable requests are adjusted rather than refused, so the status is kOk on each path. GetIQData
// later waits for the minimum and takes at most the buffer size.
ReturnStatus IQStreamConsumer::SetClientOutputSize(int minimum, int bufferSize) {
    // A running stream keeps its read sizes: a reader sized its buffer by them, and a larger
    // size from another thread would overrun it. The new sizes apply at the next start.
    _requestedClientSize = std::make_pair(minimum, bufferSize);
    if (_enabledFlag.load()) {
        _pendingClientSize = _requestedClientSize;
        return Status::kOk;
    }
    _pendingClientSize.reset();  // the later request wins
    int decimation = 0;
    {
        // The lock covers only the copy of the decimation; the arithmetic below works on the local
        // value.
        std::lock_guard lock(_acqParamsMutex);
        decimation = _totalDecimation;
    }
    // The floor of 16 caps s at 65536 and keeps a decimation of 0 from dividing by zero. A
    // decimation of 64 gives s = 16384.
    const int s = 1048576 / std::max(decimation, 16);
    // Rounds a request down to a multiple of s between s and 8 s, with 2 s as the default for zero
    // or less. With s = 16384, a request of 40000 becomes 32768, 5000 becomes 16384 and 200000
    // becomes 131072.
    auto pick = [s](int request) {
        if (request <= 0) return 2 * s;
        if (request < s) return s;
        if (request > 8 * s) return 8 * s;
        return request / s * s;
    };
    const int buffer = pick(bufferSize);
    int minimumSize = 0;
    if (minimum <= 0) {
        minimumSize = 2 * s;
    } else if (minimum < s) {
        minimumSize = s;
    } else if (minimum > 8 * s) {
        minimumSize = 8 * s;
    } else {
        // Steps down from the requested buffer size for as long as the result still covers the
        // minimum. With s = 16384, a minimum of 20000 and a buffer of 65536, it goes 65536, 49152,
        // 32768 and stops, because 16384 would be too small.
        minimumSize = bufferSize;
        while (minimumSize - s >= minimum) minimumSize -= s;
    }
    _clientBufferSize = buffer;
    // A minimum above the buffer size would hold back reads that could already fill the whole
    // buffer.
    _clientMinimumSize = std::min(minimumSize, buffer);
    return Status::kOk;
}

ReturnStatus IQStreamConsumer::SetClientOutputLength(int milliseconds) {
    // Length in time and length in samples exclude each other: each setter zeroes the other's
    // value, so the later call decides. Neither checks its argument.
    _clientOutputLengthMs = milliseconds;
    _clientOutputSamples = 0;
    return Status::kOk;
}

ReturnStatus IQStreamConsumer::SetClientOutputSamples(std::uint64_t samples) {
    _clientOutputSamples = samples;
    _clientOutputLengthMs = 0;
    return Status::kOk;
}

// Takes whole output blocks from the ring and merges their information records into one. The
// return value only says whether `info` was filled, so a caller must look at `count` to learn
// whether samples came. A null buffer leaves the rings untouched and just reports in `count` how
// much a read would deliver.
bool IQStreamConsumer::_GetOutputDataRecord(int minimum, int maximum, int* count, DSPL::Cplx32* buffer,
                                            ProcBlockInfo* info) {
    *count = 0;
    std::vector<ProcBlockInfo> records;
    const int b = _outputBlockSize;
    {
        std::lock_guard outLock(_outputMutex);
        if (!_outputRing || b <= 0) return false;
        // The ring stores single floats, two for each complex sample, hence the halving here and
        // the doubling in Take.
        const std::int64_t available = _outputRing->Used() / 2;
        if (available < minimum || available <= 0) return false;
        // Only whole blocks leave the ring, because there is one information record per block and
        // the two rings must stay in step. With blocks of 4096, a maximum of 10000 and 9000
        // available, n is 8192; less than one block gives 0.
        const std::int64_t n = std::min<std::int64_t>(maximum, available) / b * b;
        *count = static_cast<int>(n);
        if (buffer == nullptr || n == 0) return false;
        _outputRing->Take(&buffer->re, 2 * n);
        const std::int64_t blocks = n / b;
        // When there are fewer records than blocks, `records` stays empty: the samples are still
        // delivered, but the function returns false.
        if (_outputInfoRing->Used() >= blocks) {
            records.resize(static_cast<std::size_t>(blocks));
            _outputInfoRing->Take(records.data(), blocks);
        }
        _outputFillNow = _outputRing->Used() / 2;
    }
    // From here on only local copies are used, so the merge runs without holding up the thread
    // that fills the ring.
    if (records.empty() || info == nullptr) return false;
    ProcBlockInfo& m = *info;
    // The first block supplies the time stamp, the gapBefore flag and the starting values of the
    // sums. Its trigger count is zeroed because the loop below adds the first block's triggers
    // again along with the others.
    m = records[0];
    m.triggerCount = 0;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const ProcBlockInfo& r = records[k];
        if (k > 0) {
            m.inputSamples += r.inputSamples;
            m.outputSamples += r.outputSamples;
            m.discontinuityFooters += r.discontinuityFooters;
            m.overrangeFooters += r.overrangeFooters;
            m.lockFaultFooters += r.lockFaultFooters;
            // A gap before any block but the first lies inside the merged read, so it becomes
            // gapWithin. So does a time stamp that does not continue from the previous block: with
            // 4096 input samples, stamps 1000 and 5096 join up, while 1000 and 5200 do not.
            if (r.gapWithin || r.gapBefore || r.timestamp - records[k - 1].timestamp != r.inputSamples) {
                m.gapWithin = true;
            }
            // The fill levels keep the worst block, so one block above the 75 percent mark is
            // enough to raise the status bit for the whole read.
            m.inputFill = std::max(m.inputFill, r.inputFill);
            m.outputFill = std::max(m.outputFill, r.outputFill);
            m.inputOverflow = m.inputOverflow || r.inputOverflow;
            m.outputOverflow = m.outputOverflow || r.outputOverflow;
            m.settingsChange = m.settingsChange || r.settingsChange;
        }
        // Trigger positions are relative to their own block and are moved to count from the start
        // of the read. With blocks of 4096, a trigger at 100 in the third block (k = 2) becomes
        // 8292. Triggers beyond kMaxTriggers are dropped.
        for (int t = 0; t < r.triggerCount && m.triggerCount < kMaxTriggers; ++t) {
            m.triggers[m.triggerCount++] = r.triggers[t] + static_cast<std::int32_t>(k) * b;
        }
    }
    // Unused places hold -1, since 0 is a valid sample position.
    for (int t = m.triggerCount; t < kMaxTriggers; ++t) m.triggers[t] = -1;
    return true;
}

// Turns merged block information into the status word of one read. It also changes state: the bits
// are added to the sticky set, so it must run once per delivered read and not as a mere query.
std::uint32_t IQStreamConsumer::_EncodeAcqStatus(const ProcBlockInfo* info) {
    std::uint32_t bits = 0;
    if (info->overrangeFooters > 0) bits |= IQSTRM_STATUS_OVERRANGE;
    if (info->gapBefore) bits |= IQSTRM_STATUS_XFER_DISCONTINUITY | IQSTRM_STATUS_GAP_BEFORE;
    if (info->gapWithin) bits |= IQSTRM_STATUS_XFER_DISCONTINUITY | IQSTRM_STATUS_GAP_WITHIN;
    // A capacity of 0 means no ring has been sized yet; the test keeps it out of the division.
    // Exactly 75 percent does not set the bit.
    if (_inputCapacity > 0 && static_cast<double>(info->inputFill) / static_cast<double>(_inputCapacity) * 100.0 > 75.0) {
        bits |= IQSTRM_STATUS_IBUFF75PCT;
    }
    if (info->inputOverflow) bits |= IQSTRM_STATUS_IBUFFOVFLOW;
    if (_outputCapacity > 0 &&
        static_cast<double>(info->outputFill) / static_cast<double>(_outputCapacity) * 100.0 > 75.0) {
        bits |= IQSTRM_STATUS_OBUFF75PCT;
    }
    if (info->outputOverflow) bits |= IQSTRM_STATUS_OBUFFOVFLOW;
    if (info->discontinuityFooters > 0 || info->settingsChange) bits |= IQSTRM_STATUS_FLAGGED_DISCONTINUITY;
    // fetch_or returns the set as it was before, so this read's bits are added once more to get
    // the current one. The atomic step keeps a change made by another thread at the same moment
    // from being lost.
    const std::uint32_t sticky = _stickyStatus.fetch_or(bits) | bits;
    // The low bits describe this read alone; the shifted copy holds what has accumulated over
    // reads.
    return bits | (sticky << IQSTRM_STATUS_STICKY_SHIFT);
}

// Returns the number of complex samples delivered: 0 when the stream does not go to the client or
// fewer than the minimum are waiting. The buffer must have room for the full client buffer size in
// the configured data type, because one read may return that many.
int IQStreamConsumer::GetIQData(void* buffer, IQSTRMIQINFO* info) {
    if (!_toClient) return 0;
    const int minimum = _clientMinimumSize.load();
    const int maximum = _clientBufferSize.load();
    int count = 0;
    ProcBlockInfo merged;
    // A query of the readable count: nothing is consumed, and neither the client lock nor the last
    // read's information is touched.
    if (buffer == nullptr) {
        _GetOutputDataRecord(minimum, maximum, &count, nullptr, nullptr);
        return count;
    }
    // Held through the conversion and the information: two readers would otherwise share the
    // scratch, and one read's information could be handed out with another's samples.
    std::lock_guard clientLock(_clientMutex);
    DSPL::Cplx32* target = nullptr;
    // Float output goes straight from the ring into the caller's buffer. The integer types need a
    // float stage in between, which is the shared scratch.
    if (_isFloat) {
        target = static_cast<DSPL::Cplx32*>(buffer);
    } else {
        // Sized for the largest read, at two floats per sample, and never shrunk, so steady
        // reading does not allocate.
        if (_clientFloat.size() < 2 * static_cast<std::size_t>(maximum)) _clientFloat.resize(2 * static_cast<std::size_t>(maximum));
        target = reinterpret_cast<DSPL::Cplx32*>(_clientFloat.data());
    }
    const bool haveInfo = _GetOutputDataRecord(minimum, maximum, &count, target, &merged);
    // The count decides here, not haveInfo: samples can arrive without information and must still
    // be converted and returned.
    if (count == 0) return 0;
    if (_isInt32) {
        DSPL::TargetLib::Convert_32f32s(_clientFloat.data(), static_cast<DSPL::Int32*>(buffer), 2 * count);
    } else if (_isInt16) {
        DSPL::TargetLib::Convert_32f16s(_clientFloat.data(), static_cast<DSPL::Int16*>(buffer), 2 * count,
                                        DSPL::TargetLib::RndNear, 0);
    }
    // Without merged information the stored block keeps the values of the last read that had some,
    // and no sticky bits are added.
    if (haveInfo) {
        _clientInfo.timestamp = static_cast<std::uint64_t>(merged.timestamp);
        _clientInfo.scaleFactor = _outputScaleFactor;
        _clientInfo.triggerCount = std::min(merged.triggerCount, kMaxTriggers);
        for (int t = 0; t < kMaxTriggers; ++t) _clientTriggers[t] = t < _clientInfo.triggerCount ? merged.triggers[t] : -1;
        _clientInfo.triggerIndices = _clientTriggers;
        _clientInfo.acqStatus = _EncodeAcqStatus(&merged);
    }
    if (info != nullptr) {
        *info = _clientInfo;
        // The index pointer leads into the consumer's own array, which the next read overwrites. A
        // caller that needs the positions for longer must copy them.
        info->triggerIndices = _clientTriggers;
    }
    return count;
}

// Repeats the information of the last read without taking samples. It waits for a read under way,
// so the fields belong together.
void IQStreamConsumer::GetIQDataInfo(IQSTRMIQINFO* info) {
    if (info == nullptr) return;
    std::lock_guard clientLock(_clientMutex);
    *info = _clientInfo;
    info->triggerIndices = _clientTriggers;
}

// Computes the load and fill figures afresh into a member and returns its address. The caller does
// not own it, and the next call overwrites it. Any kind other than 1 gives null.
void* IQStreamConsumer::GetAcqInfo(int kind) {
    if (kind != 1) return nullptr;
    // The block time in microseconds, the unit of the stage timings. It is the time available per
    // block, so 100 percent load means a stage needs all of it. For a block of 2 ms, 100 runs
    // adding up to 50000 us average 500 us, which is 25 percent.
    const double t = _timePerBlock * 1e6;
    for (int i = 0; i < 4; ++i) {
        // Loaded once, so the test for zero and the division see the same count while the stages
        // go on counting.
        const int n = _stats[i].count.load();
        _acqInfo.averageLoad[i] = n > 0 && t > 0 ? _stats[i].sumUs.load() / n / t * 100.0 : 0.0;
        _acqInfo.maximumLoad[i] = t > 0 ? _stats[i].maxUs.load() / t * 100.0 : 0.0;
    }
    // The highest level reached, as a percentage of the ring's capacity; 0 while there is no ring.
    _acqInfo.inputFillMax =
        _inputCapacity > 0 ? static_cast<double>(_inputFillMax.load()) / static_cast<double>(_inputCapacity) * 100.0 : 0.0;
    _acqInfo.outputFillMax = _outputCapacity > 0 ? static_cast<double>(_outputFillMax.load()) /
                                                       static_cast<double>(_outputCapacity) * 100.0
                                                 : 0.0;
    _acqInfo.stage3Blocks = static_cast<std::int32_t>(_stage3Blocks.load());
    _acqInfo.droppedBlocks = static_cast<std::int32_t>(_stage3Dropped.load());
    _acqInfo.overrangeFileBlocks = _overrangeFileBlocks.load();
    return &_acqInfo;
}

// The pointer handed out leads into `_eqCopy`: the caller must not free it, and the next call
// replaces the contents. Without coefficients the count is 0 and the pointer null.
ReturnStatus IQStreamConsumer::GetChannelCorrectionCoefficients(int* count, DSPL::Cplx32** coefficients) {
    if (count == nullptr || coefficients == nullptr) return Status::kParameterError;
    // the running stage 3 reads the taps: recompute only while idle
    if (!_enabledFlag.load()) _processing->_CalcEQCoefficients();
    _eqCopy = _processing->EqualiserCoefficients();
    *count = _eqCopy.GetSize();
    *coefficients = *count > 0 ? _eqCopy.GetPtr(0) : nullptr;
    return Status::kOk;
}

// Filters the caller's samples in place by way of a temporary vector. A count of 0 is allowed,
// even with null data, and still reaches the processing object, so `reset` and `delay` are passed
// on.
ReturnStatus IQStreamConsumer::ApplyEQ_ExternalData(int count, DSPL::Cplx32* data, bool reset, double* delay) {
    if (count < 0 || (count > 0 && data == nullptr)) return Status::kParameterError;
    DSPL::VecCplx32 v(count);
    if (count > 0) std::memcpy(v.GetPtr(0), data, static_cast<std::size_t>(count) * sizeof(DSPL::Cplx32));
    // The result is copied back with the original count, so the filter has to leave the vector's
    // length as it was.
    _processing->ApplyEQ_ExternalData(v, reset, delay);
    if (count > 0) std::memcpy(data, v.GetPtr(0), static_cast<std::size_t>(count) * sizeof(DSPL::Cplx32));
    return Status::kOk;
}

// ---- status dump ----

void IQStreamConsumer::_WriteDebugFile() {
    // The dump is written only where a file already exists: creating one by hand is how a user
    // asks for it. The working directory is searched before the engineering directory.
    if (!gAllowStatusFileOutput.load()) return;
    std::filesystem::path target;
    {
        std::lock_guard lock(gStatusFileMutex);
        // With an error code, a failing lookup counts as a missing file instead of throwing out of
        // the stream's stop.
        std::error_code ec;
        if (!gStatusFileForTesting.empty()) {
            if (std::filesystem::exists(gStatusFileForTesting, ec)) target = gStatusFileForTesting;
        } else if (std::filesystem::exists("iqsstatus.txt", ec)) {
            target = "iqsstatus.txt";
        } else {
            const auto engineering = DSPL::EngineeringDir::PathFor("c:\\temp\\iqsstatus.txt");
            if (std::filesystem::exists(engineering, ec)) target = engineering;
        }
        if (target.empty()) {
            // Nobody asked for a dump, so further stops skip the search.
            gAllowStatusFileOutput = false;
            return;
        }
    }
    // Replaced whole, so a reader never sees half a dump; no sync, it is rewritten at every stop.
    DSPL::FileSave save(target, {.durability = DSPL::SaveDurability::kScratch});
    // A target that cannot be opened is passed over quietly. The flag stays set, so the next stop
    // tries again.
    if (!save) return;
    std::FILE* f = save.Stream();
    const std::string nom = wstring2string(_host->GetDeviceNomenclature());
    std::fprintf(f, "Device: Nom:%s  SN:%s  API:%s  FW:%s  FPGA:%s  HW:%s\n-----------------\n", nom.c_str(),
                 _host->GetDeviceSerialNumber().c_str(), _host->GetAPIVersion().c_str(),
                 _host->GetFirmwareVersion().c_str(), _host->GetFPGAVersion().c_str(), _host->GetHWVersion().c_str());
    std::fprintf(f, "RL:%.2f  CF:%.6f  CFAtIf:%.6f  BWreq:%.6f  Fsin:%.6f\n", _referenceLevel, _centerFrequency / 1e6,
                 _ifFrequency / 1e6, _requestedBandwidth / 1e6, _adcSampleRate / 1e6);
    // The path gain is a linear power ratio, printed as it is and in dB: 0.01 shows as -20.000.
    std::fprintf(f, "BWact:%.6f  Dec:%i  Fsiq:%.6f  PathGain:%.3e=%.3f  Trigger:%s\n", _acqBandwidth / 1e6,
                 _totalDecimation, _outputSampleRate / 1e6, _pathGain, 10.0 * std::log10(_pathGain), "OFF");
    std::fprintf(f, "Output:%s  Datatype:%s  ", _toClient ? "CLIENT" : "FILE",
                 _isFloat ? "FLOAT32" : _isInt32 ? "INT32" : "INT16");
    // Any destination other than IQSOD_FILE_KIQ prints as SIQ, client output included, so this
    // line means something only when the output above says FILE.
    std::fprintf(f, "FileType:%s:%s\n", _destination == IQSOD_FILE_KIQ ? "KIQ" : "SIQ",
                 (_destination == IQSOD_FILE_SIQ_SPLIT || _destination == IQSOD_FILE_MIDAS_DET) ? "SPLIT" : "COMBINED");
    std::fprintf(f, "FileCtl:  SfxCtl:%i  NumFiles:%i  Msec:%.1f  SampleLimit:%llu  SampleCnt:%llu  WrBlockSize:%i\n",
                 _suffixMode, _numberOfFiles, _fileLengthMs, static_cast<unsigned long long>(_fileSampleLimit),
                 static_cast<unsigned long long>(_samplesWritten.load()), _outputBlockSize);
    std::fprintf(f, "Filename: Path:\"%ls\"  Base:\"%ls\"  Suffix:\"%ls\"\nFilename:  Full:\"%ls\"   Hdr:\"%ls\"\n",
                 _directory.c_str(), _baseName.c_str(), _suffixText.c_str(), _dataFileName.c_str(),
                 _headerFileName.c_str());
    std::fprintf(f, "Client:  OutputMin/MaxSize:%i/%i\n", _clientMinimumSize.load(), _clientBufferSize.load());
    const IQStreamProcessing& p = *_processing;
    std::fprintf(f, "Mix1: L=%i, Freq=%.3f Hz  Mix2: L=%i, Freq=%.3f Hz  Ffin=%.3f Hz\n", p.FirstMixerLength(),
                 p.FirstMixerFrequency(), p.SecondMixerLength(), p.SecondMixerFrequency(), p.ResidualFrequency());
    std::fprintf(f, "EQ:%s  Len:%i  Delay:%.3f  Trim: Len:%i Start:%i End:%i\n",
                 p.equaliserEnabled ? "ENABLED" : "DISABLED", p.EqualiserCoefficients().GetSize(),
                 p.EqualiserPeakIndex(), p.EqualiserResponseLength(), p.EqualiserTrimStart(), p.EqualiserTrimEnd());
    std::fprintf(f, "TotalDelay:%.3f (IF samples)\n", _totalDelay);
    std::int64_t refSec = 0;
    std::uint64_t refNsec = 0, refTs = 0;
    _host->GetReferenceTime(&refSec, &refNsec, &refTs);
    const std::uint64_t rate = _host->GetTimestampRate();
    std::int64_t nowSec = 0;
    std::uint64_t nowNsec = 0;
    // The nanoseconds are unsigned and are turned into doubles before subtracting, because a
    // smaller current value would wrap around. From 10 s + 900000000 ns to 12 s + 100000000 ns
    // gives 2 - 0.8 = 1.2 s. A clock that cannot be read gives 0.
    const double since =
        _host->GetCurrentTime(&nowSec, &nowNsec) == Status::kOk
            ? static_cast<double>(nowSec - refSec) + (static_cast<double>(nowNsec) - static_cast<double>(refNsec)) * 1e-9
            : 0.0;
    // The same reference time is printed twice, first in UTC and then in local time. The _r
    // functions fill a local structure, so other threads' time conversions cannot disturb it.
    for (int local = 0; local < 2; ++local) {
        const std::time_t t = static_cast<std::time_t>(refSec);
        std::tm tm{};
        if (local) {
            localtime_r(&t, &tm);
        } else {
            gmtime_r(&t, &tm);
        }
        // tm counts years from 1900 and months from 0.
        std::fprintf(f,
                     "%s%llu->%04d-%02d-%02d/%02d:%02d:%02d.%09llu   TS:%llu  TSRate:%llu  TimeSinceRefSet:%.3f sec\n",
                     local ? "RefTime(LCL): " : "RefTime(UTC): ", static_cast<unsigned long long>(refSec),
                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<unsigned long long>(refNsec), static_cast<unsigned long long>(refTs),
                     static_cast<unsigned long long>(rate), since);
    }
    // This call refreshes the figures, and the pointer stays in use for the FIFO lines further
    // down. Kind 1 does not return null.
    const auto* info = static_cast<AcqInfo*>(GetAcqInfo(1));
    std::fprintf(f, "AcqInfo:  Load(Avg/Max):  ");
    for (int i = 0; i < 4; ++i) {
        std::fprintf(f, "%i:[%.1f/%.1f]%s", i, info->averageLoad[i], info->maximumLoad[i], i < 3 ? "  " : "\n");
    }
    std::fprintf(f, "AcqInfo:  InFifoMax:%.1f  OutFifoMax:%.1f  OutFifoWrTry/Fail:%d/%d  OvrRngBlkCnt:%d\n",
                 info->inputFillMax, info->outputFillMax, info->stage3Blocks, info->droppedBlocks,
                 info->overrangeFileBlocks);
    // A file run is described by its file information; otherwise the last client read is shown.
    if (_toFile) {
        IQSTRMFILEINFO fi{};
        GetFileInfo(&fi);
        std::fprintf(f, "FileInfo:  NumSamples:%llu  Samp0TS:%llu  TrigIdx:%llu  TrigTS:%llu  AcqStatus:0x%08X\n",
                     static_cast<unsigned long long>(fi.numberSamples),
                     static_cast<unsigned long long>(fi.sample0Timestamp),
                     static_cast<unsigned long long>(fi.triggerSampleIndex),
                     static_cast<unsigned long long>(fi.triggerTimestamp), fi.acqStatus);
        std::fprintf(f, "FileInfo:  Datafile:\"%ls\"  Hdrfile:\"%ls\"\n", _dataFileName.c_str(), _headerFileName.c_str());
    } else {
        IQSTRMIQINFO last{};
        // Takes the client lock, so the dump waits here for a client read under way.
        GetIQDataInfo(&last);
        std::fprintf(f, "ClientInfo:  Timestamp:%llu  TrigCnt:%i  TrigIdx:XXX  ScaleFactor:%.6e  AcqStatus:0x%08x\n",
                     static_cast<unsigned long long>(last.timestamp), last.triggerCount, last.scaleFactor,
                     last.acqStatus);
    }
    std::fprintf(f, "IQProc:       InSize:%i   InFrms:%i  OutSize:%i\n", _inputBlockSize, _footersPerBlock,
                 _outputBlockSize);
    std::fprintf(f, "InputFrms:    Processed:%llu  Dropped:%llu  LastFID:%u\n",
                 static_cast<unsigned long long>(_framesTaken.load()),
                 static_cast<unsigned long long>(_framesLost.load()), _lastFrameCounter);
    std::fprintf(f, "ProcBlks:     Nblk:%lli  Ndiscon:%lli  (", static_cast<long long>(_blockCounter),
                 static_cast<long long>(_discontinuities));
    // The block numbers at which discontinuities were logged, inside the brackets opened above.
    for (std::int64_t b : _discontinuityLog) std::fprintf(f, "%lli,", static_cast<long long>(b));
    std::fprintf(f, ")\n");
    std::fprintf(f, "Processing        :     Stage1     Stage2I     Stage2Q     Mix2&EQ     FileOut       Total\n");
    const double avail = _timePerBlock * 1e6;
    std::fprintf(f, "ProcExecCnt       : ");
    for (auto& s : _stats) std::fprintf(f, "%10i  ", s.count.load());
    std::fprintf(f, "\nProcAvailAvg (us) : ");
    // The time available is the same for each stage and is repeated to fill the table's columns.
    for (int i = 0; i < 5; ++i) std::fprintf(f, "%10.3f  ", avail);
    std::fprintf(f, "\nProcExecAvg (us)  : ");
    for (auto& s : _stats) std::fprintf(f, "%10.3f  ", s.count.load() > 0 ? s.sumUs.load() / s.count.load() : 0.0);
    std::fprintf(f, "\nProcExecMax (us)  : ");
    for (auto& s : _stats) std::fprintf(f, "%10.3f  ", s.maxUs.load());
    double sumAvg = 0, sumMax = 0;
    std::fprintf(f, "\nProcExecAvg (%%)   : ");
    // Average time per run as a share of the time available for a block: 500 us of 2000 us is 25
    // percent. The last column adds up the stages and is not measured by itself.
    for (auto& s : _stats) {
        const double v = s.count.load() > 0 && avail > 0 ? s.sumUs.load() / s.count.load() / avail * 100.0 : 0.0;
        sumAvg += v;
        std::fprintf(f, "%10.3f  ", v);
    }
    std::fprintf(f, "%10.3f\n", sumAvg);
    std::fprintf(f, "ProcExecMax (%%)   : ");
    // The maxima may come from different blocks, so their sum is an upper bound and not the load
    // of one particular block.
    for (auto& s : _stats) {
        const double v = avail > 0 ? s.maxUs.load() / avail * 100.0 : 0.0;
        sumMax += v;
        std::fprintf(f, "%10.3f  ", v);
    }
    std::fprintf(f, "%10.3f\n", sumMax);
    // The level and capacity are in samples; the bracketed number is the capacity in blocks.
    std::fprintf(f, "InFIFOMaxLvl  :  %i / %i -> %.3f%%  (%i)\n", static_cast<int>(_inputFillMax.load()),
                 static_cast<int>(_inputCapacity), info->inputFillMax, static_cast<int>(_inputCapacity / kBlockSamples));
    std::fprintf(f, "OutFIFOMaxLvl :  %i / %i -> %.3f%%  (%i)  WrTry:%lli WrFail:%lli\n",
                 static_cast<int>(_outputFillMax.load()), static_cast<int>(_outputCapacity), info->outputFillMax,
                 _outputBlockSize > 0 ? static_cast<int>(_outputCapacity / _outputBlockSize) + 5 : 0,
                 static_cast<long long>(_stage3Blocks.load()), static_cast<long long>(_stage3Dropped.load()));
    std::fprintf(f, "Input FIFO Fill Level:\n");
    for (std::size_t k = 0; k < _inputFillLog.size(); ++k) {
        const double pct = _inputCapacity > 0 ? _inputFillLog[k] * 100.0 / static_cast<double>(_inputCapacity) : 0.0;
        // Entries at or below 1 percent are left out to keep the list short, so the printed
        // indices may have holes.
        if (pct > 1.0) std::fprintf(f, "%5i:  %10i  %8.2f%%\n", static_cast<int>(k), _inputFillLog[k], pct);
    }
    // The finished dump takes the old file's place only here, after the last line has been
    // written.
    save.Commit();
}

}  // namespace OXV_API
