// The VNA band plan of the larger series' hardware model: bands that never straddle a receiver
// band edge, a TG crossover or a TG VCO core change; calibration points just inside every band
// edge; VNA mode, VNA tuning and bridge path; the source power levels; the minimum IF
// bandwidth that keeps an integer-boundary spur out of the measurement.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "interfaces/CalibConstantInterfaces.h"
#include "interfaces/CalibrationBaseConstants.h"
#include "interfaces/RFControlBase.h"
#include "dspl/infra/Matrix.h"
#include "dspl/infra/Vector.h"
#include "interfaces/ChipInterfaces.h"
#include "oxv200/HW200.h"

namespace OXV200_API {

using OXV_API::ReturnStatus;
namespace Status = OXV_API::Status;

namespace {

constexpr VNABandFreqInfo Edge(double f) { return VNABandFreqInfo{f, kVnaEdgeReceiver}; }

}  // namespace

// The rows join without gaps, each ending where the next begins. InitVNAFreqBandTable depends on
// this, as it takes only the first start and then the ends.
const RfVNABandDescriptorType cHW200::_rfVNABandDefaultDescriptor[cHW200::_numRfVNABandDefaultDescriptor] = {
    {Edge(10000000.0), Edge(22000000.0)},     {Edge(22000000.0), Edge(2180000000.0)},
    {Edge(2180000000.0), Edge(4000000000.0)}, {Edge(4000000000.0), Edge(4900000000.0)},
    {Edge(4900000000.0), Edge(5540000000.0)}, {Edge(5540000000.0), Edge(5800000000.0)},
    {Edge(5800000000.0), Edge(6750000000.0)}, {Edge(6750000000.0), Edge(7500000000.0)},
};

// Besides the synthesizers this sets the flag that GetRefLevelSettings uses for the 10 dB pad and,
// on board 9, for lower VGA limits. Switching the generator off clears it.
void cHW200::SetEnableVnaMode(bool on) {
    _vnaMode = on;
    if (OXV_API::iLO* lo1 = _rf.getLO1()) lo1->SetEnableVnaMode(on);
    if (_hwLimits.LOHwRevision == 1) {
        if (OXV_API::iLO* pll = _rf.getPLL()) pll->SetEnableVnaMode(on);
    }
}

// Replaces the list, whereas VNAGetCoreBandEdgeFreqs appends to it.
void cHW200::VNAGetTgBandEdgeFreqs(std::vector<double>& out) { out = {LFP_CROSSOVER_FREQ, HFP_CROSSOVER_FREQ}; }

// Finds the frequencies where the generator's VCO calibration moves to another core. An empty
// calibration is no error and adds no edges.
ReturnStatus cHW200::VNAGetCoreBandEdgeFreqs(std::vector<double>& out) {
    if (_calibConstants == nullptr) return Status::kParameterError;
    DSPL::iVcoCalibConstant* vco = _calibConstants->GetTgVcoCalibConstant();
    if (vco == nullptr) return Status::kParameterError;
    const std::int32_t freqs = vco->GetNumFrequencies();
    const std::int32_t settings = vco->GetNumSettings();
    if (freqs <= 0 || settings <= 0) return Status::kOk;
    std::vector<double> frequency(static_cast<std::size_t>(freqs));
    std::vector<float> setting(static_cast<std::size_t>(freqs) * static_cast<std::size_t>(settings));
    std::int32_t count = 0;
    const ReturnStatus status = vco->GetCalibData(&count, setting.data(), frequency.data());
    if (status != Status::kOk) return status;
    // The constant may report fewer points than it announced, never more than we sized for.
    const std::int32_t n = std::min(count, freqs);
    auto core = [&](std::int32_t j) {
        // Only the first row of the settings matrix is read, one entry per frequency, and its
        // whole part is compared as the core number.
        const float v = setting[static_cast<std::size_t>(j)];
        return std::isfinite(v) ? static_cast<std::uint8_t>(static_cast<std::int32_t>(v)) : std::uint8_t{0};
    };
    for (std::int32_t j = 1; j < n; ++j) {
        // The edge is the last point still on the old core, rounded to the generator grid. With
        // cores 1, 1, 2 at 2.0, 2.1 and 2.2 GHz the edge is 2.1 GHz.
        if (core(j) != core(j - 1)) out.push_back(RoundTgFreqForVNA(frequency[static_cast<std::size_t>(j - 1)]));
    }
    return Status::kOk;
}

// Collects receiver edges, crossovers and core changes, sorts them, and makes a band of each
// neighbouring pair. The lookup and calibration-point methods below work on this table, so it has
// to be built before they are used.
ReturnStatus cHW200::InitVNAFreqBandTable() {
    const RfVNABandDescriptorType* rows = _rfVNABandDefaultDescriptor;
    const int last = _numRfVNABandDefaultDescriptor - 1;
    std::vector<VNABandFreqInfo> edges;
    if (rows[0].StartFreq.BandFreq <= VNA_MIN_FREQ) {
        // Starts 1 Hz low because a band does not include its own start. The first calibration
        // point, start + 1 Hz, can then fall on the VNA minimum itself.
        edges.push_back({VNA_MIN_FREQ - 1.0, kVnaEdgeReceiver});
    } else {
        edges.push_back(rows[0].StartFreq);
    }
    for (int i = 0; i < last; ++i) {
        if (rows[i].EndFreq.BandFreq > VNA_MIN_FREQ) {
            edges.push_back({RoundSaFreqForVNA(rows[i].EndFreq.BandFreq), rows[i].EndFreq.EdgeType});
        }
    }
    edges.push_back(rows[last].EndFreq);
    std::vector<double> tgEdges;
    VNAGetTgBandEdgeFreqs(tgEdges);
    // These edges are added without a distance check; pairs that end up too close are dealt with
    // when the bands are formed.
    for (double f : tgEdges) {
        if (f > VNA_MIN_FREQ) edges.push_back({f, kVnaEdgeTgCrossover});
    }
    std::vector<double> cores;
    const ReturnStatus status = VNAGetCoreBandEdgeFreqs(cores);
    const double minWidth = 2.0 * _tgResolutionHz;
    for (double q : cores) {
        // A core change at or below the VNA minimum is no boundary; one that would leave a band
        // no wider than two grid steps next to an existing edge is dropped too.
        if (!(q > VNA_MIN_FREQ)) continue;
        // Core edges accepted earlier are in this list too, so of two close core changes the first
        // one stays. On a 10 kHz grid the minimum width is 20 kHz, and a core change 15 kHz from
        // an edge is dropped.
        const bool near = std::any_of(edges.begin(), edges.end(), [&](const VNABandFreqInfo& e) {
            return std::fabs(RoundTgFreqForVNA(e.BandFreq) - q) < minWidth || std::fabs(e.BandFreq - q) <= minWidth;
        });
        if (!near) edges.push_back({q, kVnaEdgeTgVcoCore});
    }
    // Forming the bands pairs neighbours, so the order must be ascending whatever source an edge
    // came from.
    std::sort(edges.begin(), edges.end());
    _rfVNABandDescriptor.clear();
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        // Bands must be wider than two grid steps (one calibration point each side).
        if (!(edges[k + 1].BandFreq - edges[k].BandFreq > minWidth)) continue;
        // Keeps the table free of gaps. With edges at 100, 100.01 and 200 MHz on a 10 kHz grid,
        // the first pair is too narrow; if the previous band ended at 100 MHz, the next one
        // becomes 100 to 200 MHz and not 100.01 to 200.
        if (!_rfVNABandDescriptor.empty() && _rfVNABandDescriptor.back().EndFreq.BandFreq != edges[k].BandFreq) {
            // A dropped narrow band: the next band starts where the previous one ended.
            _rfVNABandDescriptor.push_back({_rfVNABandDescriptor.back().EndFreq, edges[k + 1]});
            continue;
        }
        _rfVNABandDescriptor.push_back({edges[k], edges[k + 1]});
    }
    // A failure to read the core edges is reported, but the table has still been built from the
    // other edges.
    return status;
}

// Bands exclude their start and include their end, so a frequency on an edge belongs to the lower
// band. Anything below the table counts as band 0; NaN, an empty table or a frequency past the
// last end gives -1.
std::int32_t cHW200::GetVNAFreqBandIndex(double freq) {
    const auto& t = _rfVNABandDescriptor;
    if (t.empty() || std::isnan(freq)) return -1;
    if (freq <= t[0].EndFreq.BandFreq) return 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        if (t[i].StartFreq.BandFreq < freq && freq <= t[i].EndFreq.BandFreq) return static_cast<std::int32_t>(i);
    }
    return -1;
}

// When no band matches, the result is -1 and start and end keep the caller's values.
std::int32_t cHW200::GetVNAFreqBandStartEndFreqs(double freq, double& start, double& end) {
    const std::int32_t i = GetVNAFreqBandIndex(freq);
    if (i >= 0) {
        start = _rfVNABandDescriptor[static_cast<std::size_t>(i)].StartFreq.BandFreq;
        end = _rfVNABandDescriptor[static_cast<std::size_t>(i)].EndFreq.BandFreq;
    }
    return i;
}

// An empty list merges nothing, so each band gets a row of its own.
ReturnStatus cHW200::GetVNAFreqBandRange(DSPL::MatReal64& out) {
    DSPL::VecReal64 none;
    return GetVNAFreqBandRange(out, none);
}

// Writes one start and stop per row, joining bands across core edges that the given frequencies do
// not calibrate on both sides. freqs should be ascending, since pairs are found from the gaps
// between neighbours.
ReturnStatus cHW200::GetVNAFreqBandRange(DSPL::MatReal64& out, const DSPL::VecReal64& freqs) {
    const auto& bands = _rfVNABandDescriptor;
    if (bands.empty()) return Status::kFailed;
    const auto nb = static_cast<std::int32_t>(bands.size());
    // Core boundaries with no calibration pair (two points within a grid step) in the list are
    // not kept: the bands on both sides are measured as one.
    std::vector<double> excluded;
    const std::int32_t n = freqs.GetSize();
    if (n > 0) {
        std::vector<double> cores;
        (void)VNAGetCoreBandEdgeFreqs(cores);
        std::vector<double> paired;
        for (std::int32_t i = 0; i + 1 < n; ++i) {
            // For an edge on the grid, VNAOnePortGetBandEdgeCalFreqs produces the edge and the
            // point one step above it, which is the gap looked for here. The lower point is kept
            // because it equals the edge.
            if (freqs[i + 1] - freqs[i] <= _tgResolutionHz) paired.push_back(freqs[i]);
        }
        for (double q : cores) {
            // Exact comparison works because core edges in the band table and in this list both
            // come rounded from VNAGetCoreBandEdgeFreqs.
            if (std::find(paired.begin(), paired.end(), q) != paired.end()) continue;
            // Only an inner edge of the table can merge two bands.
            const bool inner = std::any_of(bands.begin(), bands.end() - 1,
                                           [&](const RfVNABandDescriptorType& b) { return b.EndFreq.BandFreq == q; });
            if (inner && std::find(excluded.begin(), excluded.end(), q) == excluded.end()) excluded.push_back(q);
        }
    }
    auto isExcluded = [&](double f) { return std::find(excluded.begin(), excluded.end(), f) != excluded.end(); };
    // Each excluded inner edge joins two bands and so removes one row: ten bands with two such
    // edges need eight rows.
    const std::int32_t rows = std::max<std::int32_t>(1, nb - static_cast<std::int32_t>(excluded.size()));
    out.Resize(rows, 2);
    std::int32_t i = 0;
    for (std::int32_t row = 0; row < rows; ++row) {
        if (i >= nb) {
            // The walk ran out of bands: report them all unmerged.
            out.Resize(nb, 2);
            for (std::int32_t k = 0; k < nb; ++k) {
                out[k][0] = bands[static_cast<std::size_t>(k)].StartFreq.BandFreq;
                out[k][1] = bands[static_cast<std::size_t>(k)].EndFreq.BandFreq;
            }
            return Status::kOk;
        }
        while (i + 1 < nb && isExcluded(bands[static_cast<std::size_t>(i)].StartFreq.BandFreq)) ++i;
        const double start = bands[static_cast<std::size_t>(i)].StartFreq.BandFreq;
        double end = bands[static_cast<std::size_t>(i)].EndFreq.BandFreq;
        // Extends the row over each excluded edge. For bands 1-2, 2-3 and 3-4 with edge 3
        // excluded, the rows are 1-2 and 2-4.
        while (i + 1 < nb && isExcluded(end)) {
            ++i;
            end = bands[static_cast<std::size_t>(i)].EndFreq.BandFreq;
        }
        out[row][0] = start;
        out[row][1] = end;
        ++i;
    }
    return Status::kOk;
}

// Gives the first and last usable point of each band that lies within the sweep. The result is
// ascending because the bands are and each is wider than two grid steps; MergeSortedVectors needs
// that order.
ReturnStatus cHW200::VNAOnePortGetBandEdgeCalFreqs(double start, double stop, DSPL::VecReal64& out) {
    const double r = GetTgLoTuningResolution();
    std::vector<double> points;
    points.reserve(2 * _rfVNABandDescriptor.size());
    for (const RfVNABandDescriptorType& band : _rfVNABandDescriptor) {
        const double s = band.StartFreq.BandFreq;
        const double e = band.EndFreq.BandFreq;
        // An edge on the grid belongs to the band below, so the upper band begins one step higher:
        // on a 10 kHz grid, an edge at 2.18 GHz gives 2.18 GHz for the lower band and 2.18001 GHz
        // for the upper.
        const double lo = std::fmod(s, r) == 0.0 ? s + r : s + 1.0;
        // An end 1 Hz short of a grid point is moved down onto the grid: 99,999 Hz with a 10 kHz
        // step becomes 90,000 Hz.
        const double hi = std::fmod(e, r) == 0.0 ? e : e - (r - 1.0);
        // The sweep's own start is not repeated as an edge point, but a band end equal to stop is
        // kept; the merge then removes the duplicate.
        if (start < lo && lo < stop) points.push_back(lo);
        if (start < hi && hi <= stop) points.push_back(hi);
    }
    out.Resize(static_cast<DSPL::Int32>(points.size()));
    for (std::size_t k = 0; k < points.size(); ++k) out[static_cast<DSPL::Int32>(k)] = points[k];
    return Status::kOk;
}

// Both inputs must be ascending. Merging 1, 3 with 2, 3 gives 1, 2, 3.
ReturnStatus cHW200::MergeSortedVectors(DSPL::VecReal64& out, const DSPL::VecReal64& a, const DSPL::VecReal64& b) {
    std::vector<double> merged;
    const DSPL::Int32 na = a.GetSize();
    const DSPL::Int32 nb = b.GetSize();
    merged.reserve(static_cast<std::size_t>(na) + static_cast<std::size_t>(nb));
    DSPL::Int32 i = 0;
    for (DSPL::Int32 j = 0; j < nb; ++j) {
        const double y = b[j];
        while (i < na && a[i] < y) merged.push_back(a[i++]);
        merged.push_back(y);
        if (i < na && a[i] == y) ++i;  // present in both lists: written once
    }
    while (i < na) merged.push_back(a[i++]);
    out.Resize(static_cast<DSPL::Int32>(merged.size()));
    for (std::size_t k = 0; k < merged.size(); ++k) out[static_cast<DSPL::Int32>(k)] = merged[k];
    return Status::kOk;
}

// Adds the band edge points to an ascending sweep. From 2.0 to 2.2 GHz with 2.18 GHz as the only
// edge between and a 10 kHz grid, the list becomes 2.0, 2.18, 2.18001 and 2.2 GHz. No points leave
// out untouched, and a single point is copied as it is, since it spans no edge.
ReturnStatus cHW200::VNAOnePortInsertBandEdgeCalFreqs(std::int32_t n, const double* freqs, DSPL::VecReal64& out) {
    if (n < 0 || (n > 0 && freqs == nullptr)) return Status::kParameterError;
    if (n == 0) return Status::kOk;
    if (n == 1) {
        out.Resize(1);
        out[0] = freqs[0];
        return Status::kOk;
    }
    DSPL::VecReal64 edges;
    (void)VNAOnePortGetBandEdgeCalFreqs(freqs[0], freqs[n - 1], edges);
    DSPL::VecReal64 given;
    given.Resize(n);
    for (std::int32_t k = 0; k < n; ++k) given[k] = freqs[k];
    return MergeSortedVectors(out, edges, given);
}

// The iterator must point at an element, as it is read without an end check. hit is only ever set
// here, so the caller clears it before each frequency.
void cHW200::SetVNAFreqInfo(std::vector<double>::const_iterator& it, bool& hit, double f) {
    if (*it == f) {
        hit = true;
        ++it;
    }
}

// Tunes first and leaves the bridge alone if that fails, so the path is not switched at a wrong
// frequency.
ReturnStatus cHW200::SetVnaFrequency(double freq, OXV_API::TgBridgePath path) {
    const ReturnStatus status = SetCenterFreq(freq, false, -1);
    if (status != Status::kOk) return status;
    return SetVnaBridgePath(path);
}

ReturnStatus cHW200::SetVnaBridgePath(OXV_API::TgBridgePath path) {
    _rf.SetTGCrossover(false);
    ReturnStatus status = SetTgBridgeSelect(path);
    if (status != Status::kOk) return status;
    // SetTgBridgeSelect writes nothing when the path is unchanged, so the bridge is enabled
    // explicitly each time.
    status = SetTgBridgeEnable(true);
    if (status != Status::kOk) return status;
    _rf.SetInputSwitchSelect(false);
    return Status::kOk;
}

ReturnStatus cHW200::GetVNAHwSourcePowerLevelSettings(OXV_API::VNASrcPowerLevel level,
                                                      OXV_API::VNASrcPowerLevelHwSettings& s) {
    // Two levels are defined; any other value leaves s unchanged and returns an error.
    switch (static_cast<std::int32_t>(level)) {
        case 0:
            s = {-20.0, -10.0, true, -10.0, false};
            return Status::kOk;
        case 1:
            s = {-44.0, -30.0, false, 0.0, false};
            return Status::kOk;
        default:
            return Status::kParameterError;
    }
}

// The bandwidth grows with the distance of the spur: on a 1 kHz grid an offset of 1500 gives 200.
// Within half a grid step, or beyond 10000, the result is false and minIFBW is -1. On a 10 kHz
// grid only offsets above 5000 count, so the answer there can only be 1000.
bool cHW200::IsMinIFBWToAvoidIntergerBoundarySpur(double offset, double& minIFBW) {
    const double r = GetTgLoTuningResolution();
    const double a = std::fabs(offset);
    minIFBW = -1.0;
    if (std::isnan(a) || a <= r / 2.0) return false;
    if (a <= 1000.0) minIFBW = 100.0;
    else if (a <= 2000.0) minIFBW = 200.0;
    else if (a <= 10000.0) minIFBW = 1000.0;
    return minIFBW > 0.0;
}

}  // namespace OXV200_API
