/*
 * Reads the calibration constants of one signal path and hands their tables to the
 * channel-correction engine that serves it. The type picks the RF or the LF loader. Either loader
 * takes ownership of the arrays a constant returns, checks them, copies them into DSPL vectors and
 * ends in one SetCalChannelResp call, which is made with empty vectors when there is nothing to
 * load. The path selection returns the same type numbers that the loading switches on, so an
 * engine must be loaded under the index by which it is later chosen.
 */
#include "oxv100/ChannelCorrectionSetup100.h"

#include <memory>

#include "interfaces/CalibrationBaseConstants.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "oxv100/ChannelCorrection.h"

namespace OXV100_API {

namespace {

using OXV_API::ReturnStatus;
namespace Status = OXV_API::Status;

// Arrays that a constant hands out with array new belong to the caller.
template <typename T>
using Owned = std::unique_ptr<T[]>;

// The largest count accepted from a constant (a calibration table is never near it).
constexpr std::int32_t kMaxTablePoints = 1 << 20;

// Must hold before a count sizes a vector or bounds a copy loop: zero, negative and oversized
// counts fail, and so does a null array with a plausible count.
bool UsableCount(std::int32_t count, const void* data) { return count > 0 && count <= kMaxTablePoints && data != nullptr; }

// The starting values of frequency, offset and LO1 side reach the engine unchanged unless the IF
// response read passes its checks. The two constants are independent, so either table can be
// loaded without the other.
ReturnStatus LoadRF(ChannelCorrection& engine, std::int32_t type, OXV_API::CalibrationBaseConstants& constants) {
    double calFreq = 1.8e9;
    double offset = 0.0;
    bool lo1HighSide = true;
    DSPL::VecReal64 freqs;
    DSPL::VecReal64 resp;
    DSPL::iIFChanRespCalibConstant* ifcr = constants.GetIFChanRespCalibConstant();
    if (ifcr != nullptr && ifcr->Valid()) {
        engine.EnableChannelResponseCorrection(true);
        double start = 0.0;
        double step = 0.0;
        std::int32_t count = 0;
        float* raw = nullptr;
        // The read writes into copies, so a call that fails halfway cannot alter the defaults
        // passed to the engine.
        double cf = calFreq;
        double off = offset;
        bool lo1 = lo1HighSide;
        const ReturnStatus status = ifcr->GetCalibDataByIF1Freq(type == kCCRFHighFirstIF, &cf, &start, &step, &count,
                                                                &raw, &off, &lo1);
        // Ownership is taken before the status is looked at, so the array is released on the
        // failure path too.
        const Owned<float> data(raw);
        if (status == Status::kOk && UsableCount(count, data.get())) {
            calFreq = cf;
            offset = off;
            lo1HighSide = lo1;
            freqs.Resize(count);
            resp.Resize(count);
            for (std::int32_t i = 0; i < count; ++i) {
                // The constant gives no frequency array here, just a start and a step: start 100
                // and step 5 put point 2 at 110. Multiplying by the index keeps rounding errors
                // from adding up along the table.
                freqs[i] = start + i * step;
                resp[i] = data[static_cast<std::size_t>(i)];
            }
        }
    }

    DSPL::VecReal64 rfFreqs;
    DSPL::MatReal64 rfGains;
    DSPL::iRFPathGainCalibConstant* rfpg = constants.GetRFPathGainCalibConstant();
    if (rfpg != nullptr && rfpg->Valid()) {
        // -1 means that no configuration has set the length yet. With counts 50, 50, 49 the third
        // one ends the loop and the whole table is dropped.
        std::int32_t columns = -1;
        bool consistent = true;
        for (std::int32_t config = 0; config < 4 && consistent; ++config) {
            std::int32_t count = 0;
            float* rawGains = nullptr;
            double* rawFreqs = nullptr;
            const ReturnStatus status =
                rfpg->GetCalibData(static_cast<OXV_API::ConfigType>(config), &count, &rawGains, &rawFreqs);
            // The frequency array is owned for each configuration, although just that of
            // configuration 0 is read.
            const Owned<float> gains(rawGains);
            const Owned<double> f(rawFreqs);
            // Every configuration must give a table of the same length as the first.
            if (status != Status::kOk || !UsableCount(count, gains.get()) || (config == 0 && f == nullptr) ||
                (columns >= 0 && count != columns)) {
                consistent = false;
                break;
            }
            // Configuration 0 sizes the matrix and supplies the frequency axis for all four rows.
            if (config == 0) {
                columns = count;
                rfFreqs.Resize(count);
                rfGains = DSPL::MatReal64(4, count);
                for (std::int32_t j = 0; j < count; ++j) rfFreqs[j] = f[static_cast<std::size_t>(j)];
            }
            for (std::int32_t j = 0; j < count; ++j) rfGains[config][j] = gains[static_cast<std::size_t>(j)];
        }
        // Rows copied before the mismatch are discarded as well, so the engine does not get a
        // partly filled matrix.
        if (!consistent) {
            // Left out: an empty table (the engine then models no RF path gain).
            return engine.SetCalChannelResp(false, freqs, resp, calFreq, offset, lo1HighSide, DSPL::VecReal64(),
                                            DSPL::MatReal64());
        }
    }
    return engine.SetCalChannelResp(false, freqs, resp, calFreq, offset, lo1HighSide, rfFreqs, rfGains);
}

ReturnStatus LoadLF(ChannelCorrection& engine, std::int32_t type, OXV_API::CalibrationBaseConstants& constants) {
    DSPL::VecReal64 freqs;
    DSPL::VecReal64 resp;
    ReturnStatus status = Status::kOk;
    DSPL::iLFPathGainCalibConstant* lf = constants.GetLFPathGainCalibConstant();
    if (lf != nullptr && lf->Valid()) {
        engine.EnableChannelResponseCorrection(true);
        std::int32_t count = 0;
        float* rawResp = nullptr;
        double* rawFreqs = nullptr;
        // The flag is true for type 3 and false for type 2, the other type sent here.
        status = lf->GetCalibDataByFreqFromGain(type == kCCLFOther, &count, &rawResp, &rawFreqs);
        const Owned<float> r(rawResp);
        const Owned<double> f(rawFreqs);
        if (status == Status::kOk && UsableCount(count, r.get()) && f != nullptr) {
            freqs.Resize(count);
            resp.Resize(count);
            for (std::int32_t i = 0; i < count; ++i) {
                freqs[i] = f[static_cast<std::size_t>(i)];
                resp[i] = r[static_cast<std::size_t>(i)];
            }
        }
    }
    const ReturnStatus load = engine.SetCalChannelResp(true, freqs, resp, 0.0, 0.0, true);
    // A failed read outranks the engine's answer; otherwise an accepted empty table would hide it.
    return status != Status::kOk ? status : load;
}

}  // namespace

ReturnStatus SetChannelCorrectionParameterFromCalibConst(ChannelCorrection& engine, std::int32_t type,
                                                         OXV_API::CalibrationBaseConstants& constants) {
    switch (type) {
    case kCCRFHighFirstIF:
    case kCCRFLowFirstIF:
        return LoadRF(engine, type, constants);
    case kCCLFHighGain:
    case kCCLFOther:
        return LoadLF(engine, type, constants);
    default:
        return Status::kParameterError;
    }
}

// The LF path is decided first, so the first-IF argument has no effect there and the gain mode
// none on the RF path.
std::int32_t SelectChannelCorrectionIndex(bool lfPath, bool lfHighGainMode, OXV_API::FirstIFPathType firstIFPath) {
    if (lfPath) return lfHighGainMode ? kCCLFHighGain : kCCLFOther;
    return firstIFPath == OXV_API::kFirstIFHigh ? kCCRFHighFirstIF : kCCRFLowFirstIF;
}

std::int64_t AdcCaptureLength(std::int64_t points) {
    // Twice the largest IQ record length the device object takes (int32 range).
    constexpr std::int64_t kMaxCapture = std::int64_t{1} << 31;
    if (points <= 1 || points > kMaxCapture) return 0;
    // Doubling from 1 gives 1024 for 1000 and leaves 1024 as it is. The upper limit is itself a
    // power of two, so the 64-bit length stops at 2^31 at the latest and cannot overflow.
    std::int64_t length = 1;
    while (length < points) length *= 2;
    return length;
}

}  // namespace OXV100_API
