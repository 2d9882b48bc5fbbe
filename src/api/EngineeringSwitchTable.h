#pragma once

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
    X(20dBAttenEnable) X(MEAmpEnable) X(MEAmpSelect) X(PreampSelect)                                \
    X(NrmSourceSelect) X(LFPathPowerUp) X(ExtRefSelect)
