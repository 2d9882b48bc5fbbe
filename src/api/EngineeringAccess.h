#pragma once

#include <utility>

#include "api/Boundary.h"
#include "api/DeviceLink.h"
#include "control/DataManager.h"
#include "control/RFControl.h"

// The calling patterns of the synthesizer, hardware-access and self-test entry points. Most of
// them need a device object but not a connection (they reach RF control and the chip drivers
// directly); a status-returning one gives 101 without a device object, a value-returning one
// its neutral value. Everything runs under the one boundary helper.
namespace OXV_API::engineering {

// Bools arrive as int: only the low byte counts.
inline bool LowByte(int value) { return (static_cast<unsigned>(value) & 0xFFu) != 0; }
inline unsigned char Byte(int value) { return static_cast<unsigned char>(static_cast<unsigned>(value) & 0xFFu); }

// A status-returning body with the device object: 101 without one.
template <typename Body>
ReturnStatus WithDevice(Body&& body) noexcept {
    return RunGuarded([&]() -> ReturnStatus {
        if (!link::DeviceExists()) return Status::kNotConnected;
        return body(*cDataManager::use());
    });
}

// A body without a result: 0 once it ran, 101 without a device object.
template <typename Body>
ReturnStatus DoWithDevice(Body&& body) noexcept {
    return WithDevice([&](cDataManager& dm) -> ReturnStatus {
        body(dm);
        return Status::kOk;
    });
}

// A value-returning body with the device object: `neutral` without one, or when it throws.
template <typename T, typename Body>
T ValueWithDevice(T neutral, Body&& body) noexcept {
    T out = neutral;
    const ReturnStatus status = WithDevice([&](cDataManager& dm) -> ReturnStatus {
        out = body(dm);
        return Status::kOk;
    });
    return status == Status::kOk ? out : neutral;
}

// The same behind the connection gate.
template <typename T, typename Body>
T GatedValue(T neutral, Body&& body) noexcept {
    T out = neutral;
    const ReturnStatus status = RunGated([&](cDataManager& dm) -> ReturnStatus {
        out = body(dm);
        return Status::kOk;
    });
    return status == Status::kOk ? out : neutral;
}

// RF control as the full class (the trigger-level and reset operations are not on the
// interface); null for a device object without one.
inline RFControl* FullRF(cDataManager& dm) { return dynamic_cast<RFControl*>(dm.getRFPtr()); }

}  // namespace OXV_API::engineering

// RF path switches: X(CName, RFOperation). Each gives Set<CName>(int on), which calls RF
// control's Set<RFOperation>(on), and Get<CName>(), its Get<RFOperation>().
#define OXV_HW_PLAIN_SWITCHES(X)                                                                   \
    X(LFAmpEnable, LFAmpEnable) X(LFPathEnable, LFPathEnable) X(HighIFEnable, HighIFEnable)        \
    X(LowIFEnable, LowIFEnable) X(LO1SynthEnable, LO1SynthEnable)                                  \
    X(IFAmpLowPowerMode, IFAmpLowPowerMode) X(IFAmpEnable, IFAmpEnable) X(IFAmp3Enable, IFAmp3Enable) \
    X(HBAmpEnable, HBAmpEnable) X(PreampEnableInternal, PreampEnable) X(LO1ClockBypass, LO1ClockBypass) \
    X(DisableRefToLO1, DisableRefToLO1) X(FirstMixerEnable, FirstMixerEnable)                      \
    X(FirstIFSelect, FirstIFSelect) X(LO1OutEnable, LO1OutEnable) X(LO1Power, LO1Power)            \
    X(IFPowerMode, IFPowerMode) X(IFPathEnable, IFPathEnable) X(SecondMixerEnable, SecondMixerEnable) \
    X(IFPathSelect, IFPathSelect) X(LO2LowFreqPowerEnable, LO2LowFreqPowerEnable)                  \
    X(LO2HighFreqPowerEnable, LO2HighFreqPowerEnable)                                              \
    X(NarrowIFFilterInputSelectNarrow, NarrowIFFilterInputSelectNarrow)                            \
    X(NarrowIFFilterOutputSelectWide, NarrowIFFilterOutputSelectWide)                              \
    X(20dBAttenSelect, 20dBAttenSelect) X(IF2LowSelect, IF2LowSelect) X(FilterSelect2_4, FilterSelect2_4) \
    X(Filter2_4InSelect2, Filter2_4InSelect2) X(Filter2_4OutSelect4, Filter2_4OutSelect4)          \
    X(Filter1_3InSelect3, Filter1_3InSelect3) X(Filter1_3OutSelect1, Filter1_3OutSelect1)          \
    X(LO2RFHighbandSelect, LO2RFHighbandSelect) X(LO1RFLowbandSelect, LO1RFLowbandSelect)          \
    X(RFLowPathSelect, RFLowPathSelect) X(BridgeSwitchSelect, BridgeSwitchSelect)                  \
    X(InputSwitchSelect, InputSwitchSelect) X(LO2OutHighFreqPathSelect, LO2OutHighFreqPathSelect)  \
    X(LO1ClockInHighFreqPathSelect, LO1ClockInHighFreqPathSelect)                                  \
    X(LO1OutFilteredPathSelect, LO1OutFilteredPathSelect) X(LO1OutMFCPathSelect, LO1OutMFCPathSelect) \
    X(LO1Clock2Disable, LO1Clock2Disable) X(NarrowTGLoopBWFilterEnable, NarrowTGLoopBWFilterEnable) \
    X(TGCrossover, TGCrossover) X(MFCIFSW2SelectMFC, MFCIFSW2SelectMFC)                            \
    /* supplies, normalisation source and PRBS */                                                  \
    X(5VEn, 5VEn) X(3_3VEn, 3_3VEn) X(28VoltOutputEnable, 28VoltOutputEnable)                      \
    X(28VoltPowerEnable, 28VoltPowerEnable) X(Norm125MHzSelect, Norm125MHzSelect)                  \
    X(Norm10MHzEnable, Norm10MHzEnable) X(NormPRBSReset, NormPRBSReset)                            \
    X(PRBSOutputDisable, PRBSOutputDisable) X(PRBSHiResEnable, PRBSHiResEnable) X(PRBSEnable, PRBSEnable) \
    /* microwave front end */                                                                      \
    X(MFCPowerSuppliesEnable, MFCPowerSuppliesEnable) X(MFC10dBSwitchIn, MFC10dBSwitchIn)          \
    X(MFC10dBSwitchOut, MFC10dBSwitchOut) X(MFCHighBandSelect, MFCHighBandSelect)                  \
    X(MFCPreampEnable, MFCPreampEnable) X(MFCMEAmpEnable, MFCMEAmpEnable) X(MFCLOAmpEnable, MFCLOAmpEnable) \
    X(MFC20dBSwitchEnable, MFC20dBSwitchEnable) X(MFCPreampSwitchEnable, MFCPreampSwitchEnable)    \
    /* trigger */                                                                                  \
    X(IFPowerComputation, IFPowerComputation) X(1PPsEnable, 1PPsEnable)

// Switches reached through the device object's DEBUG_ forwarders: X(Name).
#define OXV_HW_DEBUG_SWITCHES(X)                                                                   \
    X(20dBAttenEnable) X(MEAmpEnable) X(MEAmpSelect) X(PreampSelect) X(NrmSourceEnable)            \
    X(NrmSourceSelect) X(LFPathPowerUp) X(ExtRefSelect)
