#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "oxv/Config.h"  // ExternalCorrectionTableType, ecDebugSpecial
#include "shared/ExternalCorrectionBase.h"

namespace OXV_API {

class cDataManager;

// The host's description of what sits before the instrument's input (cables, antennas,
// amplifiers): up to three tables of frequency (Hz) and gain (dB), stored in a form the
// channel corrections can sample on any grid. Each enabled table of n points is kept as n + 2
// points in MHz: the lower bound, the table, and one upper point (the upper bound, or the last
// frequency + 1 MHz when the table reaches it), with the first and last gains carried flat
// outwards. The gains of the tables add in dB; values come from monotone cubic Hermite
// interpolation.
//
// Set refuses, with 302 "Parameter Error" and the tables in force kept, an enabled non-empty
// table whose arrays are missing, whose values are not finite, or whose frequencies are below
// 0 Hz or not strictly ascending: such a table could not be interpolated.
//
// Threads: Set (and SetMinMaxFreqHz, Init) run on a caller's thread while run preparation and
// the measurement threads call Get. `_mutex` (a leaf lock) guards `_tables` and the bounds;
// Set builds the new tables aside and swaps in an immutable snapshot, and Get interpolates on
// the snapshot it took, outside the lock, with its own interpolator.
class ExternalCorrection : public ExternalCorrectionBase {
public:
    static constexpr int kTableCount = 3;
    static constexpr int kExtensionPoints = 2;

    // One table as stored: frequencies in MHz and gains in dB, empty when disabled.
    struct RFExternalCorrection {
        std::vector<double> freqMHz;
        std::vector<double> gainDb;
        bool enabled = false;
    };

    // Whether a host table can be stored: a null, disabled or empty table always (it is not
    // read); else both arrays present, every value finite, and the frequencies at or above
    // 0 Hz and strictly ascending.
    static bool TableUsable(const ExternalCorrectionTableType* table);

    // Without a device object (tests) the bounds stay as constructed and nobody is notified.
    explicit ExternalCorrection(cDataManager* dataManager);

    // Empties the tables and takes the bounds from the device (-1 MHz, its maximum centre
    // frequency).
    void Init();
    void SetMinMaxFreqHz(double minHz, double maxHz);

    // Replaces the three tables (a null, disabled or empty table disables its entry), then
    // tells the calibration so that the channel corrections fetch new values. The host's
    // arrays are not kept.
    ReturnStatus Set(ExternalCorrectionTableType* table1, ExternalCorrectionTableType* table2,
                     ExternalCorrectionTableType* table3) override;
    // Hands the flat gain to the calibration's channel corrections (not kept here).
    ReturnStatus SetExternalGain(double dB) const;

    // The summed correction at each frequency of a grid with an odd number of points (the
    // channel corrections' grids are symmetric about their centre); 302 for an even one.
    ReturnStatus Get(DSPL::VecReal64& out, const DSPL::VecReal64& freqHz) override;
    ReturnStatus Get(double& out, double freqHz) override;

    // The stored form of one table (0 to 2); a disabled entry for another index.
    RFExternalCorrection Entry(int table) const;
    // The table mirrored about 0 Hz (0 Hz present once), for grids that reach below 0 Hz;
    // false for a disabled entry or another index.
    bool CreateTwoSidedFreqMagTable(int table, std::vector<double>& freq, std::vector<double>& gain) const;

private:
    using Tables = std::array<RFExternalCorrection, kTableCount>;
    std::shared_ptr<const Tables> Snapshot() const;
    static void TwoSided(const RFExternalCorrection& entry, std::vector<double>& freq, std::vector<double>& gain);

    cDataManager* const _dataManager;
    mutable std::mutex _mutex;
    std::shared_ptr<const Tables> _tables;
    double _minFreqHz = -1e6;
    double _maxFreqHz = 7.5e9;
};

}  // namespace OXV_API
