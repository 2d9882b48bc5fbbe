#pragma once

// The plain switch fields of RF control: X(Name, REGISTER, FIELD) gives Set<Name>(bool), which
// writes the map's FIELD of REGISTER through the set and clear aliases, and Get<Name>(), which
// reads it back (true when non-zero). A product whose map leaves FIELD empty writes no bit and
// reads false. Switches with a polarity, a condition or a side effect are written out by hand
// in RFControlSwitches.cpp.
#define OXV_RF_PLAIN_SWITCHES(X)                                                     \
    X(ExtRefSelect, EXT_REF_SELECT_REG, EXT_REF_SELECT)                              \
    X(RefClkLockEn, LOCK_ENABLE_REG, REF_CLK_LOCK_EN)                                \
    X(LO1LockEn, LOCK_ENABLE_REG, LO1_LOCK_EN)                                       \
    X(LO2LockEn, LOCK_ENABLE_REG, LO2_LOCK_EN)                                       \
    X(TGLockEn, LOCK_ENABLE_REG, TG_LOCK_EN)                                         \
    X(ReferenceCountStart, REFERENCE_COUNT_REG, REFERENCE_COUNT_START)               \
    X(ReferenceCountEnable, REFERENCE_COUNT_REG, REFERENCE_COUNT_ENABLE)             \
    X(28VoltOutputEnable, REFERENCE_COUNT_REG, OUTPUT_28V_ENABLE)                    \
    X(28VoltPowerEnable, REFERENCE_COUNT_REG, POWER_28V_ENABLE)                      \
    X(5VEn, SUPPLY_5V_REG, SUPPLY_5V_ENABLE)                                         \
    X(HBAmpEnable, FRONT_END_CONTROL_REG, HB_AMP_ENABLE)                             \
    X(PreampSelect, FRONT_END_CONTROL_REG, PREAMP_SELECT)                            \
    X(NrmSourceSelect, FRONT_END_CONTROL_REG, NRM_SOURCE_SELECT)                     \
    X(20dBAttenSelect, FRONT_END_CONTROL_REG, ATTEN_20DB_SELECT)                     \
    X(LFPathPowerUp, LF_PATH_REG, LF_PATH_POWER_UP)                                  \
    X(LFPathEnable, LF_PATH_REG, LF_PATH_ENABLE)                                     \
    X(FirstMixerEnable, LO_IF_CONTROL1_REG, FIRST_MIXER_ENABLE)                      \
    X(FirstIFSelect, LO_IF_CONTROL1_REG, FIRST_IF_SELECT)                            \
    X(LO1OutEnable, LO_IF_CONTROL1_REG, LO1_OUT_ENABLE)                              \
    X(LO1Power, LO_IF_CONTROL1_REG, LO1_POWER)                                       \
    X(HighIFEnable, LO_IF_CONTROL1_REG, HIGH_IF_ENABLE)                               \
    X(LowIFEnable, LO_IF_CONTROL1_REG, LOW_IF_ENABLE)                                \
    X(LO1SynthEnable, LO_IF_CONTROL1_REG, LO1_SYNTH_ENABLE)                          \
    X(IFPathSelect, LO_IF_CONTROL2_REG, IF_PATH_SELECT)                              \
    X(IFPowerMode, LO_IF_CONTROL2_REG, IF_POWER_MODE)                                \
    X(IFPathEnable, LO_IF_CONTROL2_REG, IF_PATH_ENABLE)                              \
    X(SecondMixerEnable, LO_IF_CONTROL2_REG, SECOND_MIXER_ENABLE)                    \
    X(IFAmp3Enable, LO_IF_CONTROL2_REG, IF_AMP3_ENABLE)                              \
    X(IFAmpEnable, LO_IF_CONTROL2_REG, IF_AMP_ENABLE)                                \
    X(IFAmpLowPowerMode, LO_IF_CONTROL2_REG, IF_AMP_LOW_POWER_MODE)                  \
    X(NarrowIFFilterInputSelectNarrow, IF_FILTER_CONTROL_REG, NARROW_IF_INPUT_SELECT_NARROW) \
    X(NarrowIFFilterOutputSelectWide, IF_FILTER_CONTROL_REG, NARROW_IF_OUTPUT_SELECT_WIDE)   \
    X(TGMBHBSourceHighbandSelect, TG_CONTROL_REG, TG_MBHB_SOURCE_HIGHBAND_SELECT)    \
    X(NarrowTGLoopBWFilterEnable, TG_CONTROL_REG, NARROW_TG_LOOP_BW_FILTER_ENABLE)   \
    X(InputSwitchSelect, FILTER_SWITCH_REG, INPUT_SWITCH_SELECT)                     \
    X(BridgeSwitchSelect, FILTER_SWITCH_REG, BRIDGE_SWITCH_SELECT)                   \
    X(RFLowPathSelect, FILTER_SWITCH_REG, RF_LOW_PATH_SELECT)                        \
    X(LO1RFLowbandSelect, FILTER_SWITCH_REG, LO1_RF_LOWBAND_SELECT)                  \
    X(LO2RFHighbandSelect, FILTER_SWITCH_REG, LO2_RF_HIGHBAND_SELECT)                \
    X(Filter1_3InSelect3, FILTER_SWITCH_REG, FILTER1_3_IN_SELECT3)                   \
    X(Filter1_3OutSelect1, FILTER_SWITCH_REG, FILTER1_3_OUT_SELECT1)                 \
    X(Filter2_4InSelect2, FILTER_SWITCH_REG, FILTER2_4_IN_SELECT2)                   \
    X(Filter2_4OutSelect4, FILTER_SWITCH_REG, FILTER2_4_OUT_SELECT4)                 \
    X(FilterSelect2_4, FILTER_SWITCH_REG, FILTER_SELECT2_4)                          \
    X(IF2LowSelect, FILTER_SWITCH_REG, IF2_LOW_SELECT)                               \
    X(NormPRBSReset, NORM_CONTROL_REG, NORM_PRBS_RESET)                              \
    X(InternalReferenceOut, NORM_CONTROL_REG, INTERNAL_REFERENCE_OUT)                \
    X(Norm10MHzEnable, NORM_CONTROL_REG, NORM_10MHZ_ENABLE)                          \
    X(Norm125MHzSelect, NORM_CONTROL_REG, NORM_125MHZ_SELECT)                        \
    X(PRBSEnable, NORM_CONTROL_REG, PRBS_ENABLE)                                     \
    X(PRBSHiResEnable, NORM_CONTROL_REG, PRBS_HIRES_ENABLE)                          \
    X(PRBSOutputDisable, NORM_CONTROL_REG, PRBS_OUTPUT_DISABLE)                      \
    X(DataInv, TRIGGER_CONTROL_REG, DATA_INV)                                        \
    X(1PPsEnable, TRIGGER_CONTROL_REG, PPS_ENABLE)                                   \
    X(SelGps1PpsMode, TRIGGER_CONTROL_REG, SEL_GPS_1PPS_MODE)

// The remaining bool Set/Get pairs of the interface: each has a rule of its own (polarity,
// board or LO revision, side effects, product part or front end).
#define OXV_RF_SPECIAL_SWITCHES(X)                                                          \
    X(LO1ClockLockEn) X(LFAmpEnable) X(PreampEnable) X(MEAmpEnable) X(InputEnable) X(NrmSourceEnable)       \
    X(20dBAttenEnable) X(3_3VEn) X(DisableRefToLO1) X(LO2Enable) X(LO2LowFreqPowerEnable)   \
    X(LO2HighFreqPowerEnable) X(MFCIFSW2SelectMFC) X(TGBandHighbandSelect) X(TGBridgeEnable) \
    X(TGCrossover) X(TGEnable) X(TGVNASelect) X(LO1ClockBypass) X(MEAmpSelect)               \
    X(IFPowerComputation) X(LO2OutHighFreqPathSelect) X(LO1Clock2Disable)                    \
    X(LO1ClockInHighFreqPathSelect) X(LO1OutFilteredPathSelect) X(LO1OutMFCPathSelect)       \
    X(MFCEnable) X(MFCPowerSuppliesEnable) X(MFC10dBSwitchIn) X(MFC10dBSwitchOut)            \
    X(MFCHighBandSelect) X(MFCPreampEnable) X(MFCMEAmpEnable) X(MFCLOAmpEnable)              \
    X(MFC20dBSwitchEnable) X(MFCPreampSwitchEnable)
