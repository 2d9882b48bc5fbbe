/*
 * Programs the reference PLL of either series by sending latch words over SPI, and switches it
 * between the internal and an external reference. For the ADF4001 a switch rewrites just the
 * function latch. For the ADF4106 it also rewrites the counters, with words taken from a table row
 * that is chosen by a given frequency or by a measured count. WriteRegister is the single path to
 * the chip in both classes, and _extMode records the last mode chosen.
 */
#include "hw/CGen.h"

#include "interfaces/RFControlBase.h"
#include "hw/ChipAccess.h"

using OXV_API::cControlRegisters;

// Both parts keep the USB controller's reference-programming flag out of this: nothing in the
// library reads it, and the drivers reach the hardware only through RF control.

// ---- CGen_ADF4001 ----

void CGen_ADF4001::Initialize() {
    // The counters written next stay in force for both modes, because SetExtMode and SetIntMode
    // change the function latch alone.
    WriteRegister(0x168196);  // function latch: internal reference
    WriteRegister(0x100014);  // R counter
    WriteRegister(0x003801);  // N counter
    _extMode = false;
}

void CGen_ADF4001::SetExtMode() {
    _extMode = true;
    // Differs from the internal-mode word 0x168196 only in bits 2 and 8.
    WriteRegister(0x168092);
}

void CGen_ADF4001::SetIntMode() {
    _extMode = false;
    WriteRegister(0x168196);
}

void CGen_ADF4001::WriteRegister(unsigned word) {
    // The select mask is looked up in the product's register map on each write, so the driver
    // holds no chip-select value of its own.
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_CGEN), word);
}

unsigned CGen_ADF4001::ReadRegister(unsigned char command) {
    return _rf->readbackSPIShadowRegister(chip_access::Select(*_rf, &cControlRegisters::CS_CGEN), command & 0xFFu);
}

// ---- CGen_ADF4106 ----

const CGen_ADF4106::ExtRefTuning CGen_ADF4106::_extRefTuningTable[_numExtRefTuningTable] = {
    {10000000, 1432, 1435, 0x100640, 0x004601, 0xC4F816, 0xC4F812},
    {1000000, 14333, 14338, 0x1000A0, 0x004601, 0xC4F816, 0xC4F812},
    {1228800, 11664, 11669, 0x1000C0, 0x00445D, 0xC4F816, 0xC4F812},
    {1544000, 9282, 9287, 0x100304, 0x00DAC1, 0xDFF816, 0xDFF812},
    {2000000, 7165, 7170, 0x100140, 0x004601, 0xC4F816, 0xC4F812},
    {2048000, 6997, 7002, 0x100140, 0x00445D, 0xC4F816, 0xC4F812},
    {2457600, 5830, 5835, 0x100180, 0x00445D, 0xC4F816, 0xC4F812},
    {3000000, 4776, 4781, 0x1001E0, 0x004601, 0xC4F816, 0xC4F812},
    {4000000, 3581, 3586, 0x100280, 0x004601, 0xC4F816, 0xC4F812},
    {4800000, 2985, 2988, 0x100300, 0x004601, 0xC4F816, 0xC4F812},
    {4915200, 2915, 2918, 0x100300, 0x00445D, 0xC4F816, 0xC4F812},
    {5000000, 2865, 2868, 0x100320, 0x004601, 0xC4F816, 0xC4F812},
    {6000000, 2387, 2390, 0x1003C0, 0x004601, 0xC4F816, 0xC4F812},
    {7000000, 2046, 2049, 0x100460, 0x004601, 0xC4F816, 0xC4F812},
    {8000000, 1790, 1793, 0x100500, 0x004601, 0xC4F816, 0xC4F812},
    {9000000, 1591, 1594, 0x1005A0, 0x004601, 0xC4F816, 0xC4F812},
    {9830400, 1456, 1459, 0x100600, 0x00445D, 0xC4F816, 0xC4F812},
    {11000000, 1301, 1304, 0x1006E0, 0x004601, 0xC4F816, 0xC4F812},
    {12000000, 1193, 1196, 0x100780, 0x004601, 0xC4F816, 0xC4F812},
    {13000000, 1101, 1104, 0x100820, 0x004601, 0xC4F816, 0xC4F812},
    {14000000, 1022, 1025, 0x1008C0, 0x004601, 0xC4F816, 0xC4F812},
    {15000000, 954, 957, 0x100960, 0x004601, 0xC4F816, 0xC4F812},
    {16000000, 894, 897, 0x100A00, 0x004601, 0xC4F816, 0xC4F812},
    {17000000, 841, 844, 0x100AA0, 0x004601, 0xC4F816, 0xC4F812},
    {18000000, 794, 797, 0x100B40, 0x004601, 0xC4F816, 0xC4F812},
    {19000000, 753, 756, 0x100BE0, 0x004601, 0xC4F816, 0xC4F812},
    {19660800, 727, 730, 0x100C00, 0x00445D, 0xC4F816, 0xC4F812},
    {20000000, 715, 718, 0x100C80, 0x004601, 0xC4F816, 0xC4F812},
};

// Rows for boards below version 3. The first row must stay 10 MHz, as SetExtMode falls back to it.
// Count times frequency is about 1.43e10 in each row, so higher frequencies give lower counts, and
// the count windows do not overlap. In latch1 the R value sits above the two lowest bits: 0x120028
// holds 0x28 / 4 = 10 for 10 MHz, and 0x120050 holds 20 for 20 MHz.
const CGen_ADF4106::ExtRefTuning CGen_ADF4106::_extRefTuningTableOld[_numExtRefTuningTableOld] = {
    {10000000, 1433, 1435, 0x120028, 0x000E01, 0x04F896, 0x04F892},
    {1000000, 14335, 14337, 0x120004, 0x000E01, 0x04F896, 0x04F892},
    {2000000, 7167, 7169, 0x120008, 0x000E01, 0x04F896, 0x04F892},
    {2048000, 6999, 7001, 0x120040, 0x006D0D, 0x04F896, 0x04F892},
    {3000000, 4778, 4780, 0x12000C, 0x000E01, 0x04F896, 0x04F892},
    {4000000, 3583, 3585, 0x120010, 0x000E01, 0x04F896, 0x04F892},
    {4800000, 2986, 2988, 0x12000C, 0x000819, 0x04F896, 0x04F892},
    {5000000, 2866, 2868, 0x120014, 0x000E01, 0x04F896, 0x04F892},
    {6000000, 2388, 2390, 0x120018, 0x000E01, 0x04F896, 0x04F892},
    {7000000, 2047, 2049, 0x12001C, 0x000E01, 0x04F896, 0x04F892},
    {8000000, 1791, 1793, 0x120020, 0x000E01, 0x04F896, 0x04F892},
    {9000000, 1592, 1594, 0x120024, 0x000E01, 0x04F896, 0x04F892},
    {11000000, 1302, 1304, 0x12002C, 0x000E01, 0x04F896, 0x04F892},
    {12000000, 1194, 1196, 0x120030, 0x000E01, 0x04F896, 0x04F892},
    {13000000, 1102, 1104, 0x120034, 0x000E01, 0x04F896, 0x04F892},
    {14000000, 1023, 1025, 0x120038, 0x000E01, 0x04F896, 0x04F892},
    {15000000, 955, 957, 0x12003C, 0x000E01, 0x04F896, 0x04F892},
    {16000000, 895, 897, 0x120040, 0x000E01, 0x04F896, 0x04F892},
    {17000000, 842, 844, 0x120044, 0x000E01, 0x04F896, 0x04F892},
    {18000000, 795, 797, 0x120048, 0x000E01, 0x04F896, 0x04F892},
    {19000000, 754, 756, 0x12004C, 0x000E01, 0x04F896, 0x04F892},
    {20000000, 716, 718, 0x120050, 0x000E01, 0x04F896, 0x04F892},
};

namespace {
// Bounds the number of status reads, not a time; it keeps a counter that never finishes from
// hanging SetExtMode.
constexpr int kReferenceCountPolls = 50;
constexpr std::uint32_t kCGenSettleMs = 30;
}  // namespace

void CGen_ADF4106::Initialize() {
    _rf->SetExtRefSelect(false);
    // The two words differ only in bit 7, which is clear for boards above version 2; the same
    // holds for the word pairs in SetIntMode and in the measuring branch.
    WriteRegister(_rf->GetBoardVersion() > 2 ? 0x04F813 : 0x04F893);
    WriteRegister(0x120028);
    WriteRegister(0x000E01);
    _extMode = false;
}

void CGen_ADF4106::SetIntMode() {
    // From here GetExtFreq reports -1, although _extFreq keeps its last value.
    _extMode = false;
    _rf->SetExtRefSelect(false);
    if (_rf->GetBoardVersion() > 2) {
        // The counters are loaded between two function words that differ only in bit 2, the
        // counter reset: set in 0x04F816 and clear in 0x04F812. The counters thus start from their
        // new values once both are written. Both counter words equal those of the 10 MHz row in
        // the old table.
        WriteRegister(0x04F816);
        WriteRegister(0x120028);
        WriteRegister(0x000E01);
        WriteRegister(0x04F812);
    } else {
        WriteRegister(0x04F896);
        WriteRegister(0x120028);
        WriteRegister(0x000E01);
        WriteRegister(0x04F892);
    }
}

void CGen_ADF4106::SetExtMode(bool measure, double freq) {
    const std::uint8_t board = _rf->GetBoardVersion();
    // The switch starts from the internal reference, and the settle time passes before the
    // internal output is turned off and the external input selected.
    _rf->SetExtRefSelect(false);
    WriteRegister(0x0000A0);
    _rf->SynchronizedSleep(kCGenSettleMs);
    _extMode = true;
    _rf->SetInternalReferenceOut(false);
    _rf->SetExtRefSelect(true);

    const bool old = board < 3;
    const ExtRefTuning* table = old ? _extRefTuningTableOld : _extRefTuningTable;
    const int rows = old ? _numExtRefTuningTableOld : _numExtRefTuningTable;
    // Covers a measured count outside all windows as well as a given frequency that is not listed.
    const ExtRefTuning* row = &table[0];  // 10 MHz unless something else is recognised
    if (measure) {
        // When measuring, the freq argument is ignored. These two words set the PLL up for the
        // count and are replaced by the chosen row's latches below.
        WriteRegister(board > 2 ? 0x1F8842 : 0x1F88C2);
        WriteRegister(0x000040);
        _rf->SetReferenceCountEnable(true);
        _rf->SetReferenceCountStart(true);
        // The body is empty because the condition itself does the polling. The loop ends when the
        // count is done or after 50 reads.
        for (int poll = 0; poll < kReferenceCountPolls && !_rf->GetReferenceCountDone(); ++poll) {
        }
        (void)_rf->GetReferenceCountOverflow();
        // The count is the low 16 bits of the register; the largest table limit, 14338, fits. It
        // is read before the counter is disabled.
        const std::uint32_t count =
            _rf->readRegister(chip_access::Register(*_rf, &cControlRegisters::CGEN_MODE_REG)) & 0xFFFFu;
        _rf->SetReferenceCountEnable(false);
        for (int i = 0; i < rows; ++i) {
            // Both limits are inclusive. A count of 2866 falls in the 5 MHz row of either table:
            // 2865-2868 in the newer one, 2866-2868 in the old one.
            if (count >= table[i].countLow && count <= table[i].countHigh) {
                row = &table[i];
                break;
            }
        }
    } else {
        for (int i = 0; i < rows; ++i) {
            // The comparison is exact, which works for the whole-hertz values in the tables;
            // 10000000.5 would match nothing and end up at 10 MHz. 1228800 is listed only in the
            // newer table, so a board below 3 falls back for it too.
            if (table[i].frequency == freq) {
                row = &table[i];
                break;
            }
        }
    }
    // The order matters: reset is held while both counters are loaded and released by the last
    // word.
    WriteRegister(row->latch3);  // function latch with counter reset
    WriteRegister(row->latch1);  // R counter
    WriteRegister(row->latch2);  // N counter
    WriteRegister(row->latch4);  // function latch
    // Stores the row's frequency rather than the requested one, so after a fallback GetExtFreq
    // reports 10 MHz.
    _extFreq = row->frequency;
}

void CGen_ADF4106::WriteRegister(unsigned word) {
    _rf->spiWriteRegister(chip_access::Select(*_rf, &cControlRegisters::CS_CGEN), word);
}

unsigned CGen_ADF4106::ReadRegister(unsigned char command) {
    return _rf->readbackSPIShadowRegister(chip_access::Select(*_rf, &cControlRegisters::CS_CGEN), command & 0xFFu);
}

// Shifts r above the two lowest bits, which stay 0 to address the R counter. r = 400 gives
// 0x100640, the latch1 word of the newer table's 10 MHz row.
void CGen_ADF4106::setRefCounterLatch(unsigned r) { WriteRegister((r * 4u) | 0x100000u); }

// Packs a from bit 2, b from bit 8 and c from bit 21, with the low bits 01 addressing the N
// counter. a = 48, b = 218, c = 0 gives 0x00DAC1, as in the 1.544 MHz row. Nothing is masked: a
// must stay below 64 and b below 8192, or they spill into the next field.
void CGen_ADF4106::setCounterLatch(unsigned a, unsigned b, unsigned c) {
    WriteRegister((b << 8) | (a * 4u + 1u) | (c << 21));
}
