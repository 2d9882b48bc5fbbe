// RF control: product set-up, hardware identity, lock detect, supplies and status registers.

#include <chrono>
#include <thread>

#include "base/LockDiscipline.h"
#include "rf/RFControl.h"
#include "usb/ExchangeWatch.h"
#include "usb/USBController.h"
#include "dspl/infra/Assert.h"
#include "oxv100/ControlRegisters100.h"
#include "oxv100/Definitions100.h"
#include "oxv100/RFControl100.h"
#include "oxv200/ControlRegisters200.h"
#include "oxv200/Definitions200.h"
#include "oxv200/RFControl200.h"

namespace OXV_API {

namespace {
// Set3_3VEn blocks the calling thread this long on each call, for switching off as well as on.
constexpr auto kSupply33VSettle = std::chrono::seconds(5);

// A lock detector that could not be read reads as not locked: the tuning that asked reports
// its lock failure instead of tuning on.
template <typename Read>
bool LockedUnlessReadFailed(Read&& read) {
    // The watch has to exist before read() runs so that it covers the exchanges made there. A
    // false reading already means not locked, so Failed() matters only after a true one.
    const ExchangeFailureWatch watch;
    const bool locked = read();
    return locked && !watch.Failed();
}
}  // namespace

// Rebuilds the product-dependent parts under one lock: the old ones are released, the stored facts
// go back to unknown, and the new ones are created. The argument has to be below TotalProducts;
// among those values, anything but ProductOXV100 takes the second branch.
void RFControl::SetProduct(Product_e product) {
    DSPL_ASSERT(product < TotalProducts);
    Guard lock(_mutex);
    ReleaseProduct();
    // Facts read from an earlier product must not carry over. -1 stands for a revision not read,
    // and a false presence flag keeps the methods that test it away from the hardware until the
    // probe has run.
    _isMfcHwPresent = false;
    _isMfc18GHzModulePresent = false;
    _loHwRevision = -1;
    _mfcBoardRevision = -1;
    _supportsWaitForFrames = false;
    _bulkWriteSupported = false;
    if (product == ProductOXV100) {
        _product = std::make_unique<OXV100_API::RFControl100>(*this);
        _registers = std::make_unique<OXV100_API::cControlRegisters100>();
        _definitions = std::make_unique<OXV100_API::cDefinitions100>();
        InitializeBoardVersion();
        BuildCompactDrivers();
    } else {
        _registers = std::make_unique<OXV200_API::cControlRegisters200>();
        _definitions = std::make_unique<OXV200_API::cDefinitions200>();
        _product = std::make_unique<OXV200_API::RFControl200>(*this);
        InitializeBoardVersion();
        ProbeMfcModulePresent();
        // The drivers follow the board read just now (LO hardware revision included).
        BuildLargerDrivers();
    }
}

// Answers from the definitions object, so kNoProduct comes back as long as no product has been set
// up.
Product_e RFControl::GetProduct() const {
    Guard lock(_mutex);
    return _definitions ? static_cast<Product_e>(_definitions->PRODUCT_FAMILY) : static_cast<Product_e>(kNoProduct);
}

// Both scratch-pad capabilities are asked only of the larger product, and a value other than
// exactly 1 counts as unsupported. Takes no lock itself; SetProduct calls it with _mutex held.
void RFControl::InitializeBoardVersion() {
    _boardVersion = QueryPCBRevision();
    _fx3Version = QueryFX3Version();
    if (IsLarger()) {
        _supportsWaitForFrames = ReadScratchPadU16(OXVScratchPad::WaitForFrames) == 1;
        _bulkWriteSupported = ReadScratchPadU16(OXVScratchPad::BulkWriteSupport) == 1;
    } else {
        _supportsWaitForFrames = false;
        _bulkWriteSupported = false;
    }
}

// Takes capability, revision and fitted bit from one register word. A capability field of width 0,
// or a clear capability bit, ends with false. With that bit set, revision 7 gives true without a
// look at the fitted bit, while revision 8 gives what the fitted bit says.
bool RFControl::MfcSupported() {
    Guard lock(_mutex);
    const tRegValue capable = Field(&cControlRegisters::MFC_CAPABLE);
    if (!Map() || capable.width == 0) return false;
    const std::uint32_t board = readRegister(Reg(&cControlRegisters::PCB_REVISION_REG));
    if ((board & capable.Mask()) == 0) return false;
    const tRegValue revision = Field(&cControlRegisters::PCB_REVISION);
    // Later boards say whether the front end is fitted; earlier capable boards always carry it.
    if (((board & revision.Mask()) >> revision.shift) > 7) {
        return (board & Field(&cControlRegisters::MFC_FITTED).Mask()) != 0;
    }
    return true;
}

// Runs under the lock SetProduct holds and takes none itself. Unsupported boards are left before
// the probe register is written.
void RFControl::ProbeMfcModulePresent() {
    if (!MfcSupported()) {
        _isMfcHwPresent = false;
        return;
    }
    // Enable the probe, strobe it, read the presence sense, disable the probe.
    WriteField(&cControlRegisters::MFC_PROBE_REG, &cControlRegisters::MFC_PROBE_ENABLE, 1);
    WriteField(&cControlRegisters::MFC_PROBE_REG, &cControlRegisters::MFC_PROBE_STROBE, 1);
    WriteField(&cControlRegisters::MFC_PROBE_REG, &cControlRegisters::MFC_PROBE_STROBE, 0);
    const bool present = ReadField(&cControlRegisters::MFC_PROBE_REG, &cControlRegisters::MFC_PRESENCE_SENSE) != 0;
    WriteField(&cControlRegisters::MFC_PROBE_REG, &cControlRegisters::MFC_PROBE_ENABLE, 0);
    // Has to be stored before the call below, because ProbeMFC18GHzModulePresent tests this flag.
    _isMfcHwPresent = present;
    // The 18 GHz question is put only to a front end whose identity register holds the expected
    // value; otherwise that flag keeps the false given by SetProduct.
    if (present && readRegister(Reg(&cControlRegisters::MFC_ID_REG)) ==
                       static_cast<std::uint32_t>(Map()->MFC_IDENTITY)) {
        ProbeMFC18GHzModulePresent();
    }
}

bool RFControl::ProbeMFC18GHzModulePresent() {
    Guard lock(_mutex);
    _isMfc18GHzModulePresent =
        _isMfcHwPresent && ReadField(&cControlRegisters::MFC_BOARD_REG, &cControlRegisters::MFC_18GHZ_MODULE) != 0;
    return _isMfc18GHzModulePresent;
}

// Turns the revision field into a board revision and caches it for the filter code tables, which
// treat revision 0 apart. With the 18 GHz module, field 1 gives 10 and field 2 gives 11; without
// it, 0 to 2 are taken as they are. Other values, such as 3, give -1, as does a missing front end.
int RFControl::GetMFCBoardRevision() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent) {
        _mfcBoardRevision = -1;
        return -1;
    }
    const std::uint32_t d = ReadField(&cControlRegisters::MFC_BOARD_REG, &cControlRegisters::MFC_BOARD_REVISION);
    const bool module18 = ReadField(&cControlRegisters::MFC_BOARD_REG, &cControlRegisters::MFC_18GHZ_MODULE) != 0;
    int revision = -1;
    if (module18) {
        if (d == 1) revision = 10;
        if (d == 2) revision = 11;
    } else if (d <= 2) {
        revision = static_cast<int>(d);
    }
    _mfcBoardRevision = revision;
    return revision;
}

// The low byte counts thousandths: 0x0205 gives 2 + 5/1000 = 2.005. At most 255, it can't carry
// into the whole part. 0.0 means no front end.
double RFControl::GetMFCFPGAVersion() {
    Guard lock(_mutex);
    if (!_isMfcHwPresent) return 0.0;
    const std::uint32_t v = ReadField(&cControlRegisters::MFC_FPGA_VERSION_REG, &cControlRegisters::MFC_FPGA_VERSION);
    return static_cast<double>(v >> 8) + static_cast<double>(v & 0xFFu) / 1000.0;
}

// ---- stored facts ----

std::uint8_t RFControl::GetBoardVersion() const {
    // Returns what InitializeBoardVersion stored, without a register access; QueryPCBRevision is
    // the one that reads the hardware.
    Guard lock(_mutex);
    return _boardVersion;
}
int RFControl::GetFX3Version() const {
    Guard lock(_mutex);
    return _fx3Version;
}
bool RFControl::QueryMfcHwPresent() const {
    Guard lock(_mutex);
    return _isMfcHwPresent;
}
bool RFControl::QueryMfc18GHzModulePresent() const {
    Guard lock(_mutex);
    return _isMfc18GHzModulePresent;
}
// Stored value, -1 after the reset in SetProduct. The LO1 clock lock methods further down act only
// when it is 1.
int RFControl::QueryLOHWRevision() const {
    Guard lock(_mutex);
    return _loHwRevision;
}
bool RFControl::SupportsWaitForFrames() const {
    Guard lock(_mutex);
    return _supportsWaitForFrames;
}
bool RFControl::IsQualVersion() {
    Guard lock(_mutex);
    return _boardVersion > 2;
}

// ---- identity registers ----

std::uint16_t RFControl::GetProjectCode() {
    return static_cast<std::uint16_t>(ReadField(&cControlRegisters::PROJECT_CODE_REG, &cControlRegisters::PROJECT_CODE));
}
std::uint8_t RFControl::QueryPCBRevision() {
    return static_cast<std::uint8_t>(ReadField(&cControlRegisters::PCB_REVISION_REG, &cControlRegisters::PCB_REVISION));
}
bool RFControl::QueryHfHwPresent() {
    return ReadField(&cControlRegisters::PCB_REVISION_REG, &cControlRegisters::HF_HW_PRESENT) != 0;
}
bool RFControl::QueryTgHwPresent() {
    return ReadField(&cControlRegisters::PCB_REVISION_REG, &cControlRegisters::TG_HW_PRESENT) != 0;
}
std::uint8_t RFControl::GetFWMajorRev() {
    return static_cast<std::uint8_t>(ReadField(&cControlRegisters::FW_REVISION_REG, &cControlRegisters::FW_MAJOR_REV));
}
std::uint8_t RFControl::GetFWMinorRev() {
    return static_cast<std::uint8_t>(ReadField(&cControlRegisters::FW_REVISION_REG, &cControlRegisters::FW_MINOR_REV));
}

// Fetches both numbers with one register read and reports failure, which GetFWMajorRev and
// GetFWMinorRev can't, as they return just the value. Both outputs hold 0 whenever the result is
// false.
bool RFControl::ReadFWRevision(std::uint8_t& major, std::uint8_t& minor) {
    Guard lock(_mutex);
    major = 0;
    minor = 0;
    if (!Map()) return false;
    RegAddrValuePair pair{Reg(&cControlRegisters::FW_REVISION_REG), 0};
    if (!readRegisters(&pair, 1)) return false;
    const auto field = [&pair](tRegValue f) {
        // Shifting a 32-bit value by 32 or more is undefined in C++, so a field with such a shift
        // is taken as unshifted.
        return static_cast<std::uint8_t>((pair.value & f.Mask()) >> (f.shift >= 32 ? 0 : f.shift));
    };
    major = field(Field(&cControlRegisters::FW_MAJOR_REV));
    minor = field(Field(&cControlRegisters::FW_MINOR_REV));
    return true;
}

// Joins four register fields, lowest word first. They are widened to 64 bits because the shifts by
// 32 and 48 need the wider type. For example, w1 = 1 and w2 = 2 with the others 0 give 0x20001.
std::uint64_t RFControl::GetFPGASerial() {
    Guard lock(_mutex);
    const std::uint64_t w1 = ReadField(&cControlRegisters::FPGA_SERIAL1_REG, &cControlRegisters::FPGA_SERIAL1);
    const std::uint64_t w2 = ReadField(&cControlRegisters::FPGA_SERIAL2_REG, &cControlRegisters::FPGA_SERIAL2);
    const std::uint64_t w3 = ReadField(&cControlRegisters::FPGA_SERIAL3_REG, &cControlRegisters::FPGA_SERIAL3);
    const std::uint64_t w4 = ReadField(&cControlRegisters::FPGA_SERIAL4_REG, &cControlRegisters::FPGA_SERIAL4);
    return w1 | (w2 << 16) | (w3 << 32) | (w4 << 48);
}

// Packs both numbers into one, so major 1 and minor 23 give 123. 0 means the version request
// failed.
int RFControl::QueryFX3Version() {
    unsigned char major = 0;
    unsigned char minor = 0;
    if (!_usb.GetVersion(&major, &minor)) return 0;
    return major * 100 + minor;
}

bool RFControl::GetLastWaitForLockStatus() { return _usb.GetLastWaitForLockStatus(); }
std::uint16_t RFControl::GetLastWaitForLockRegister() { return _usb.GetLastWaitForLockRegister(); }

// ---- lock detect ----

bool RFControl::RefClkLocked() {
    return LockedUnlessReadFailed(
        [this] { return ReadField(&cControlRegisters::LOCK_STATUS_REG, &cControlRegisters::REF_CLK_LOCKED) != 0; });
}
bool RFControl::RefClkLockedSticky() {
    return LockedUnlessReadFailed([this] {
        return ReadField(&cControlRegisters::STICKY_LOCK_REG, &cControlRegisters::REF_CLK_LOCKED_STICKY) != 0;
    });
}
bool RFControl::TGLocked() {
    return LockedUnlessReadFailed(
        [this] { return ReadField(&cControlRegisters::LOCK_STATUS_REG, &cControlRegisters::TG_LOCKED) != 0; });
}

// For the larger product both extra conditions are passed as false, so neither TG nor the LO1
// clock is asked for. The compact product takes both lock bits from a single read, so they belong
// to the same moment.
bool RFControl::LO1Locked() {
    Guard lock(_mutex);
    if (IsLarger()) return _product ? _product->LO1Locked(false, false) : false;
    if (!Map()) return false;
    // The compact first LO counts as locked only with the second LO locked too.
    RegAddrValuePair status{Reg(&cControlRegisters::LOCK_STATUS_REG), 0};
    if (!readRegisters(&status, 1)) return false;
    return (status.value & Map()->LO1_LOCKED.Mask()) != 0 && (status.value & Map()->LO2_LOCKED.Mask()) != 0;
}

bool RFControl::LO2Locked() {
    Guard lock(_mutex);
    if (IsLarger()) return _product ? _product->LO2Locked() : false;
    return LockedUnlessReadFailed(
        [this] { return ReadField(&cControlRegisters::LOCK_STATUS_REG, &cControlRegisters::LO2_LOCKED) != 0; });
}

bool RFControl::LO1Locked(bool includeTG, bool includeLO1Clock) {
    Guard lock(_mutex);
    return _product ? _product->LO1Locked(includeTG, includeLO1Clock) : false;
}
bool RFControl::LO1VcoLocked() {
    Guard lock(_mutex);
    return _product ? _product->LO1VcoLocked() : false;
}
bool RFControl::LO1ClockLocked() {
    Guard lock(_mutex);
    return _product ? _product->LO1ClockLocked() : false;
}
// True means the lock was lost, the opposite sense of RefClkLockedSticky. A board whose LO
// revision isn't 1 gives false, that is, no loss reported.
bool RFControl::LO1ClockLockedSticky() {
    Guard lock(_mutex);
    if (_loHwRevision != 1) return false;
    // the sticky "lock lost" flag: a failed read counts as a lost lock
    const ExchangeFailureWatch watch;
    const bool lost = ReadField(&cControlRegisters::LOCK_STATUS_REG, &cControlRegisters::LO1_CLOCK_LOCK_LOST) != 0;
    return lost || watch.Failed();
}

// Without LO revision 1 the request is dropped silently, and GetLO1ClockLockEn then reports false.
void RFControl::SetLO1ClockLockEn(bool on) {
    Guard lock(_mutex);
    if (_loHwRevision == 1) WriteField(&cControlRegisters::LOCK_ENABLE_REG, &cControlRegisters::LO1_CLOCK_LOCK_EN, on);
}
bool RFControl::GetLO1ClockLockEn() {
    Guard lock(_mutex);
    if (_loHwRevision != 1) return false;
    return ReadField(&cControlRegisters::LOCK_ENABLE_REG, &cControlRegisters::LO1_CLOCK_LOCK_EN) != 0;
}

// ---- supplies and reference counter ----

void RFControl::Set3_3VEn(bool on) {
    {
        // The lock covers just the stored flag and is released before the command and the long
        // sleep, so other threads can use the object meanwhile.
        Guard lock(_mutex);
        _3_3VEnable = on;
    }
    (void)_usb.Set3_3VEn(on);
    // The supply needs this long to settle, whatever the command answered.
    wait::Sleep(kSupply33VSettle);
}
// Gives the state last requested, which is stored before the command is sent and stays even if the
// command fails.
bool RFControl::Get3_3VEn() {
    Guard lock(_mutex);
    return _3_3VEnable;
}

void RFControl::SetLO1ClockEnable(bool on) {
    // Active low.
    WriteField(&cControlRegisters::NORM_CONTROL_REG, &cControlRegisters::LO1_CLOCK_ENABLE, on ? 0u : 1u);
}
bool RFControl::GetReferenceCountDone() {
    return ReadField(&cControlRegisters::REFERENCE_COUNT_REG, &cControlRegisters::REFERENCE_COUNT_DONE) != 0;
}
bool RFControl::GetReferenceCountOverflow() {
    return ReadField(&cControlRegisters::REFERENCE_COUNT_REG, &cControlRegisters::REFERENCE_COUNT_OVERFLOW) != 0;
}

// ---- status registers ----

std::uint64_t RFControl::GetFPGaTimeStamp() {
    Guard lock(_mutex);  // the four words belong to one latch
    if (!Map()) return 0;
    // The latch has to come before the reads: words taken one by one from a running counter could
    // fall on both sides of a carry.
    WriteField(&cControlRegisters::LATCH_CONTROL_REG, &cControlRegisters::TIME_STAMP_LATCH, 1);
    std::uint64_t stamp = 0;
    const RegNumber words[4] = {&cControlRegisters::TIME_STAMP1_REG, &cControlRegisters::TIME_STAMP2_REG,
                                &cControlRegisters::TIME_STAMP3_REG, &cControlRegisters::TIME_STAMP4_REG};
    for (int i = 0; i < 4; ++i) stamp |= static_cast<std::uint64_t>(readRegister(Reg(words[i])) & 0xFFFFu) << (16 * i);
    return stamp;
}

// Latches the number, then reads its halves under the same lock so that they match. Low 5 and high
// 1 give 65541. 0 comes back when there is no register map.
std::uint32_t RFControl::GetFrameID() {
    Guard lock(_mutex);
    if (!Map()) return 0;
    WriteField(&cControlRegisters::LATCH_CONTROL_REG, &cControlRegisters::FRAME_ID_LATCH, 1);
    const std::uint32_t low = readRegister(Reg(&cControlRegisters::FRAME_ID_LOW_REG)) & 0xFFFFu;
    const std::uint32_t high = readRegister(Reg(&cControlRegisters::FRAME_ID_HIGH_REG)) & 0xFFFFu;
    return low | (high << 16);
}

// Compares two latched frame numbers taken one right after the other. False says just that no new
// number appeared between them.
bool RFControl::CheckIfBusyGPIF() {
    Guard lock(_mutex);
    const std::uint32_t first = GetFrameID();
    return GetFrameID() != first;  // frames are being produced
}

// ---- product part, test register, controller log ----

void RFControl::Shutdown() {
    Guard lock(_mutex);
    if (_product) _product->Shutdown();
}
double RFControl::ReadTemp() {
    Guard lock(_mutex);
    return _product ? _product->ReadTemp() : kSensorReadFailed;
}
int RFControl::GetDigitalPathDelaySamples() {
    Guard lock(_mutex);
    return _product ? _product->GetDigitalPathDelaySamples() : 0;
}
int RFControl::DumpFX3Log() { return _usb.DumpFX3Log(); }

void RFControl::WriteTestRegister(std::uint16_t value) {
    Guard lock(_mutex);
    if (Map()) writeRegister(Reg(&cControlRegisters::TEST_REG), value);
}
// Without a register map the result is 0, which can't be told from a stored 0.
std::uint16_t RFControl::ReadTestRegister() {
    Guard lock(_mutex);
    return Map() ? static_cast<std::uint16_t>(readRegister(Reg(&cControlRegisters::TEST_REG))) : 0;
}

}  // namespace OXV_API
