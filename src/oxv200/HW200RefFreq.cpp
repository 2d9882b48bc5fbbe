// The larger series' hardware model: the LO1 reference-frequency choice.

#include <cmath>
#include <iterator>

#include "interfaces/RFControlBase.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/HW200.h"

namespace OXV200_API {

namespace {

constexpr double kOverrideKeyTolerance = 1e-6;  // MHz
constexpr double kIntegerTolerance = 0.01;      // Hz
constexpr double kSameRefTolerance = 0.1;       // Hz
constexpr double kHalvedLO1Above = 6.8e9;
constexpr double kNoCentreRef = 112e6;
constexpr std::uint16_t kRefChangePauseUs = 5;
constexpr std::uint16_t kRefKeptPauseUs = 1;
constexpr OXVScratchPad::SWReg kTunedFreqReg = static_cast<OXVScratchPad::SWReg>(4);
constexpr OXVScratchPad::SWReg kRefOverrideReg = static_cast<OXVScratchPad::SWReg>(26);

}  // namespace

// Distance in whole Hz from x to the nearest multiple of step. Below one step only the gap up to
// step counts, not the gap down to zero: with a 56 MHz step, 10 MHz gives 46 MHz. Outside the
// tested range the result is large enough to pass the callers' limit.
double cHW200::computeDist2Residual(double x, double step) {
    if (x <= 0 || x >= kResidualTestCeiling) return 100 * kMinResidualDist;
    if (x < step) return step - x;
    const double q = std::trunc(x / step + 0.5);
    return std::fabs(std::round(x - q * step));
}

double cHW200::computeDist2Integer(double x, double step) { return std::fabs(x - std::floor(x / step + 0.5) * step); }

bool cHW200::isBadFraction(double, double) const {
    // The bad-fraction table is carried for reference; no candidate is screened out by it, which
    // keeps the choice identical to the factory's.
    return false;
}

// Looks for a reference whose half divides the LO1 frequency: 5.6 GHz is 100 × 56 MHz, so 112 MHz
// qualifies.
bool cHW200::getIntegerRefFreq(const std::vector<double>& list, double f, double cf, double& out) const {
    out = 0;
    double best = 0;
    bool found = false;
    for (double r : list) {
        if (std::fmod(f, r / 2) >= kIntegerTolerance) continue;
        // From the ceiling upward the residual is not tested and the first match in list order
        // wins. Below it, the match with the largest residual distance wins, and a tie keeps the
        // earlier entry.
        if (cf >= kResidualTestCeiling) {
            out = r;
            return true;
        }
        const double d = computeDist2Residual(cf, r / 2);
        if (d > kMinResidualDist && d > best) {
            best = d;
            out = r;
            found = true;
        }
    }
    return found;
}

// The list order is the order of preference: the first reference is taken that keeps cf clear of
// its residuals and f far enough from an integer multiple of r / 2.
bool cHW200::getFractionalRefFreq(const std::vector<double>& list, double f, double cf, double& out) const {
    out = 0;
    for (double r : list) {
        if (isBadFraction(f * 1e-6, r / 2 * 1e-6)) continue;
        if (computeDist2Residual(cf, r / 2) > kMinResidualDist && computeDist2Integer(f, r / 2) > kMinIntegerDist) {
            out = r;
            return true;
        }
    }
    return false;
}

// The user's override beats everything, then come the fixed values for other LO revisions and for
// a zero centre frequency. Only after those do the lists and the override table count.
double cHW200::FindReferenceFrequency(double lo1, double cf) const {
    if (_lo1ClockFreqOverride > 0) return _lo1ClockFreqOverride;
    // From here on the halved value is used, for the table keys as well: an LO1 of 7 GHz is looked
    // up as 3500 MHz.
    const double f = lo1 > kHalvedLO1Above ? lo1 / 2 : lo1;
    if (_hwLimits.LOHwRevision != 1) return kDefaultRefFreq;
    if (cf == 0) return kNoCentreRef;
    double out = kDefaultRefFreq;
    if (!getIntegerRefFreq(IntegerRefFreqs(), f, cf, out) && !getFractionalRefFreq(FracRefFreqsPrimary(), f, cf, out) &&
        !getFractionalRefFreq(FracRefFreqsSecondary(), f, cf, out)) {
        // Each failed search leaves out at 0, so the default has to be put back.
        out = kDefaultRefFreq;
    }
    if (_refFreqOverrideTable.empty()) return out;
    const double k = f * 1e-6;
    // An entry covers its key plus or minus its range. Just the two neighbouring keys are tried,
    // the upper one first: with a key of 3500 and a range of 2, 3498.5 matches.
    auto it = _refFreqOverrideTable.lower_bound(k);
    if (it != _refFreqOverrideTable.end() && it->first - k <= it->second.rangeMHz + kOverrideKeyTolerance) {
        return 1e6 * it->second.refFreqMHz;
    }
    if (it != _refFreqOverrideTable.begin()) {
        const auto before = std::prev(it);
        if (k - before->first <= before->second.rangeMHz + kOverrideKeyTolerance) return 1e6 * before->second.refFreqMHz;
    }
    return out;
}

void cHW200::ConfigureReferenceFrequency(double& ref, bool flag) {
    // Only revision 1 has a reference-clock synthesizer. Elsewhere the first LO runs on its
    // fixed reference whatever was preferred (the generator's 112 MHz pin included), and the
    // LO1 words must be computed for that reference or LO1 lands off its frequency.
    if (_hwLimits.LOHwRevision != 1) {
        ref = kDefaultRefFreq;
        return;
    }
    OXV_API::iLO* clock = _rf.getLO1Clock();
    // ref is both input and output. After a change it holds what the synthesizer reports, so the
    // caller computes the LO1 words from the real frequency; a reading of zero or less keeps the
    // requested one.
    if (std::fabs(ref - _lo1RefFreq) > kSameRefTolerance && clock != nullptr) {
        clock->SetLOFreq(ref, flag);
        const double actual = clock->GetLOFreq();
        if (actual > 0) ref = actual;
        _lo1RefFreq = ref;
        _rf.WriteScratchPadU16(OXVScratchPad::Pause, kRefChangePauseUs);
    } else {
        _rf.WriteScratchPadU16(OXVScratchPad::Pause, kRefKeptPauseUs);
    }
    // Stored so that GetLo1ClockFreqOverride can read the override back.
    _rf.WriteScratchPadDoubleQueue(kRefOverrideReg, _lo1ClockFreqOverride);
}

// The new value acts through FindReferenceFrequency, so the receiver is tuned again to the
// frequency held in the register; zero or less returns to the automatic choice.
void cHW200::SetLo1ClockFreqOverride(double freq) {
    _lo1ClockFreqOverride = freq;
    (void)SetCenterFreq(_rf.ReadScratchPadDouble(kTunedFreqReg), false, -1);
}

double cHW200::GetLo1ClockFreqOverride() {
    _lo1ClockFreqOverride = _rf.ReadScratchPadDouble(kRefOverrideReg);
    return _lo1ClockFreqOverride;
}

}  // namespace OXV200_API
