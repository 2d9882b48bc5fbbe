#pragma once

#include <cstdint>

// Types shared by RF control, the product register maps, the product parts and the chip
// drivers.

namespace OXV_API {

// One register access: only the low 16 bits of each field travel.
struct RegAddrValuePair {
    std::uint32_t addr = 0;
    std::uint32_t value = 0;
};

// One bit field of an FPGA register: `width` bits from bit `shift` up. A field that a product
// does not have is all zero (width 0: reads 0, writes change no bit). `flag` is carried for
// product code; the register layer ignores it.
struct tRegValue {
    std::uint32_t shift = 0;
    std::uint32_t width = 0;
    bool flag = false;

    // The field's all-ones value, unshifted: (1 << width) - 1.
    constexpr std::uint32_t Ones() const { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }
    // The field's bits in the register: Ones() << shift.
    constexpr std::uint32_t Mask() const { return shift >= 32 ? 0u : Ones() << shift; }

    friend constexpr bool operator==(const tRegValue& a, const tRegValue& b) {
        return a.shift == b.shift && a.width == b.width && a.flag == b.flag;
    }
};

// The product generation, chosen from the USB product id at connect time.
enum Product_e : int { ProductOXV100 = 0, ProductOXV200 = 1, TotalProducts = 2 };
// What GetProduct answers while no product is set.
inline constexpr int kNoProduct = 3;

// An RF pre-selection filter band (the product band tables' `FilterBand`). Bands 0 to 4 drive
// the larger series' filter switches; 10 to 45 are the microwave front end's bands.
enum FilterBandType : std::int32_t { kFirstMfcFilterBand = 10, kLastMfcFilterBand = 45 };

// The first LO's RF output (1: the balun is bypassed).
enum LoRfOutput : std::int32_t {};
using RfOut = LoRfOutput;

// The trigger and tracking-generator selections as the exported enumerations number them
// (TriggerSource 0 external, 1 IF power level, 2 time; TriggerTransition the edge code;
// TgBridgePath 3 = no bridge). RF control writes them to their fields as they are, so they are
// plain integers here; the exported enums convert implicitly.
using TriggerSource = std::int32_t;
using TriggerTransition = std::int32_t;
using TgBridgePath = std::int32_t;

// Microwave front-end path selections (values as passed; the getters' extra values are noted).
enum Mfc20dBThruPreampPath : std::int32_t {};          // 0, 1, 2; getters: 3 unrecognised
enum MfcPreselectorFilterSelect : std::int32_t {};     // 0, 1-8 filters, 9 all off; getter: 10
enum MfcMidEngineAmpFilterSelect : std::int32_t {};    // 0, 1, 2; getter: 3 none, 4 unrecognised
enum MFCLO1InputFilter_Select : std::int32_t {};       // 0, 1, 2; getter: 3 none, 4 unrecognised
enum MFCLO1X2Filter_Select : std::int32_t {};          // 0-4; getter: 5 none, 6 unrecognised

// The chip-driver interfaces (defined with the drivers). RF control owns one driver per chip.
class iADC;
class iTempSense;
class iDAC;
class iCGen;
class iLO;
class iGain;
class iAttenuator;
class iVoltSense;
class iGPS;
class iExternalSigGen;
class CalibrationBase;

}  // namespace OXV_API

// Scratch-pad registers: FPGA register 0x1000 | id, through which the library hands parameters
// to the instrument's firmware. A double occupies ids id to id + 3, least significant word
// first.
namespace OXVScratchPad {

inline constexpr std::uint32_t kBase = 0x1000;

enum SWReg : std::uint16_t {
    LO1PfdSetting = 0,           // double, read back; written without word 0
    LO1VcoTuningTable = 1,
    LO1Programming = 3,          // double
    LO1ClockOverride = 4,        // double, read back; written without word 0
    ReferenceLevel = 8,          // double
    LOProgramming = 12,
    LOProgramming2 = 13,
    TGFrequency = 14,            // double
    LO2Programming = 18,
    RFAttenuator = 19,
    IFAttenuator = 20,
    IFGain = 21,
    LOProgramming3 = 22,
    TGAttenuator = 23,
    DAC = 24,
    TGOutputLevel = 25,
    ReferenceFrequency = 26,     // double, read back; written without word 0
    ReferenceLevelSettings = 30,
    HardwareCommit = 188,
    Pause = 195,                 // microseconds the hardware waits before the next writes
    LockDetectTime = 204,
    LockWaitLimit = 205,
    LockWaitMask = 206,          // a packet carrying it makes the firmware wait for lock
    VNAReflection = 213,
    TimedSequence = 214,
    MFCModulePower = 230,
    MFC10dBState = 231,
    LargePackets = 232,
    SweptIQ = 233,
    WaitForFrames = 238,
    USBLinkError = 243,
    BulkWriteHeader = 245,       // (chip id << 8) | count, followed by count chip-word pairs
    BulkWriteSupport = 246,
    LO1TuneWithLockWait = 247,
    OverlappedWrite = 248,
};

// The doubles whose word 0 is never written (the firmware keeps its own low word).
constexpr bool SkipsLowWord(SWReg id) { return id == LO1PfdSetting || id == LO1ClockOverride || id == ReferenceFrequency; }

}  // namespace OXVScratchPad
