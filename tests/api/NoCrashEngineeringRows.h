// Rows of the no-crash matrix for the synthesizer, hardware-access and self-test entry points
// (included by NoCrashMatrix_test.cpp after its BadCall and Scratch). Every one of them needs
// a device object (101 without one) except the legacy calls. A row of a function that returns
// a value rather than a status checks that it does not crash and gives 0 once called; the
// neutral values without a device object are checked by EngineeringNeutralValues below.
// Needs api/EngineeringSwitchTable.h.

namespace {

// The switch rows come from the tables the functions are generated from.
void AddSwitchRows(std::vector<BadCall>& rows) {
// Each table entry becomes two rows. The name is pasted behind Set and Get and also turned into
// the row's label, so LO2Enable gives "SetLO2Enable(INT_MIN)" and "GetLO2Enable()". Names that
// begin with a digit, such as 28VoltSourceEnable, work only because they are pasted:
// Set28VoltSourceEnable is an identifier, the bare name is not. The getter row answers 0 on both
// branches, so it proves that the call returns and nothing about its value. Further columns of a
// table entry are accepted and dropped.
#define OXV_ROW_SWITCH(name, ...)                                                                        \
    rows.push_back({"Set" #name "(INT_MIN)", true, kAnyKnown, [] { return Set##name(INT_MIN); }});     \
    rows.push_back({"Get" #name "()", false, kAnyKnown, [] { return Get##name() ? 0 : 0; }});
// One-argument form for entries that carry a name and nothing else. It forwards to the macro
// above, so both kinds of entry give the same pair of rows.
#define OXV_ROW_SWITCH1(name) OXV_ROW_SWITCH(name)
    // The table macro takes the name of another macro and applies it to each of its entries, so a
    // switch added to a table gets its rows here without an edit. The row macro ends its own
    // statements, which is why no semicolon follows. The four switches named one by one below need
    // a line of their own each; the neutral-value test at the end walks the two tables and not
    // these four lines.
    OXV_HW_PLAIN_SWITCHES(OXV_ROW_SWITCH)
    OXV_HW_DEBUG_SWITCHES(OXV_ROW_SWITCH1)
    OXV_ROW_SWITCH1(LO2Enable)
    OXV_ROW_SWITCH1(LO1BalunBypass)
    OXV_ROW_SWITCH1(28VoltSourceEnable)
    OXV_ROW_SWITCH1(MFC10dBEnable)
#undef OXV_ROW_SWITCH1
#undef OXV_ROW_SWITCH
    // Switching the 3.3 V supply waits 5 s for it to settle: only where nothing is reached.
    for (BadCall& row : rows) {
        // Matches by the start of the label, so it catches every setter whose switch name begins
        // with 3_3VEn, while the getter labels begin with Get and stay unmarked. Renaming such a
        // switch or changing the label format in the macro would silently drop the mark and let
        // the 5 s wait into the ordinary runs. The loop visits the rows the caller already had as
        // well as the new ones.
        if (std::string_view(row.name).starts_with("Set3_3VEn")) row.measures = true;
    }
}

// Builds the table without calling the library: each row holds a label, whether 101 is due without
// a device object, the answer expected otherwise, and a lambda that makes the call later. Several
// lambdas keep a reference to the scratch object, so it must outlive the returned vector. The
// hand-written rows come first and the generated switch rows are appended behind them.
std::vector<BadCall> EngineeringCalls(Scratch& s) {
    // The one status named for rows whose arguments must be refused: null output pointers, counts
    // such as -1 or 0, and selectors such as 8 for SetADCTestMode. Rows that give kAnyKnown
    // instead do not pin down a single status.
    const ReturnStatus P = 302;
    // Rows with false here are value-returning functions, which have no status to give, the legacy
    // calls, and GetFX3Log, which checks its capacity before it looks for a device object.
    constexpr bool G = true;  // 101 without a device object
    // These buffers are static because the lambdas run after this function has returned, when
    // ordinary locals would be gone. Static storage also lets lambdas without a capture use them.
    // All rows share them, so no row may count on their contents.
    static uint32_t u32[8];
    // Real memory for the rows where the count is the bad argument, such as DEBUG_GetADCData(i16,
    // -1). With a null pointer there, a refusal could come from the pointer and would say nothing
    // about the count.
    static int16_t i16[16];
    // Second output buffer of the GetCaptureADCData row with count 0, valid for the same reason.
    static uint16_t u16[16];
    // Goes with capacity 0, so the function has a valid pointer but no room it may use.
    static unsigned short codes[4];
    // Text buffer shared by the LO1 and TG lock-wait rows. No row reads it back.
    static char vco[18];
// Wraps a call whose result is a value, not a status: the value is dropped and the row answers 0,
// so such a row can fail only by crashing or hanging, or by the answer 101 being wanted where none
// is given. The scratch object is captured for expressions that use it, and the cast to void keeps
// the others from warning about an unused capture. The macro has a one-letter name and is
// therefore undefined right after the table.
#define V(expr) [&s]() -> ReturnStatus { (void)(expr); (void)s; return 0; }
    // Rows come in three forms. Status functions hand their answer straight back, V drops a value,
    // and rows that know the right value compare it and answer 3004 on a mismatch:
    // LO1ReadRegisters with null arrays and count 5 must return 0. Many getters stand right behind
    // their setter, so a run in table order reads back after the impossible value was passed.
    // GetReadFromHWEnabled relies on this, as it must still give false after
    // SetReadFromHWEnabled(256).
    std::vector<BadCall> rows = {
        // synthesizers: tuning and read-back
        {"SetLOFreq(NaN)", G, kAnyKnown, [] { return SetLOFreq(kNaN); }},
        {"GetLOFreq()", false, kAnyKnown, V(GetLOFreq())},
        {"LO1SetFreq(-inf)", G, kAnyKnown, [] { return LO1SetFreq(-INFINITY); }},
        {"LO1SetFreqEx(INT_MIN, NaN, NaN)", G, kAnyKnown, [] { return LO1SetFreqEx(INT_MIN, kNaN, kNaN); }},
        {"LO1GetFreq()", false, kAnyKnown, V(LO1GetFreq())},
        {"SetLO2Freq(NaN)", G, kAnyKnown, [] { return SetLO2Freq(kNaN); }},
        {"GetLO2Freq()", false, kAnyKnown, V(GetLO2Freq())},
        {"TGLOSetFreq(NaN)", G, kAnyKnown, [] { return TGLOSetFreq(kNaN); }},
        {"TGLOGetFreq()", false, kAnyKnown, V(TGLOGetFreq())},
        {"GetTgLoTuningResolution()", false, kAnyKnown, V(GetTgLoTuningResolution())},
        {"SetTgLoTuningResolution(NaN)", G, kAnyKnown, [] { return SetTgLoTuningResolution(kNaN); }},
        {"SetLo1ClockFreqOverride(-1e300)", G, kAnyKnown, [] { return SetLo1ClockFreqOverride(-1e300); }},
        {"GetLo1ClockFreqOverride()", false, kAnyKnown, V(GetLo1ClockFreqOverride())},
        {"GetSupportedLO1PFDFreqs(nulls)", false, kAnyKnown,
         [] { return GetSupportedLO1PFDFreqs(nullptr, nullptr, 100) == 0 ? 0 : 3004; }},
        {"GetSupportedLO1PFDFreqs(capacity 0)", false, kAnyKnown, V(GetSupportedLO1PFDFreqs(codes, &s.d, 0))},
        {"SetLo1PFDFreqOverride(INT_MIN)", G, kAnyKnown, [] { return SetLo1PFDFreqOverride(INT_MIN); }},
        {"GetSupportedLOClockFreqs(null)", false, kAnyKnown,
         [] { return GetSupportedLOClockFreqs(nullptr, 100) == 0 ? 0 : 3004; }},
        {"SetDisableLO1FreqOffset(INT_MIN)", G, kAnyKnown, [] { return SetDisableLO1FreqOffset(INT_MIN); }},
        {"GetDisableLO1FreqOffset()", false, kAnyKnown, V(GetDisableLO1FreqOffset())},
        {"GetLOHWRevision()", false, kAnyKnown, V(GetLOHWRevision())},
        {"LO1Locked()", false, kAnyKnown, V(LO1Locked())},
        {"LO1ClockLocked()", false, kAnyKnown, V(LO1ClockLocked())},
        {"LO2Locked()", false, kAnyKnown, V(LO2Locked())},
        // synthesizer registers
        {"LO1WriteRegister(-1)", G, kAnyKnown, [] { return LO1WriteRegister(-1, 0xFFFFFFFFu); }},
        {"LO1ReadRegister(INT_MAX)", false, kAnyKnown, V(LO1ReadRegister(INT_MAX))},
        {"LO1ReadRegisters(nulls)", false, kAnyKnown, [] { return LO1ReadRegisters(nullptr, nullptr, 5) == 0 ? 0 : 3004; }},
        {"LO1ReadRegisters(-1)", false, kAnyKnown, [] { return LO1ReadRegisters(u32, u32, -1) == 0 ? 0 : 3004; }},
        {"LO1WriteRegisterField(-1)", G, kAnyKnown, [] { return LO1WriteRegisterField(-1, 0xFFFFFFFFu); }},
        {"LO1ReadRegisterField(-1, 99, 99)", false, kAnyKnown, V(LO1ReadRegisterField(-1, 99, 99))},
        {"LO1WritePendingRegisters()", G, kAnyKnown, [] { return LO1WritePendingRegisters(); }},
        {"LO1WritePendingRegister(INT_MIN)", G, kAnyKnown, [] { return LO1WritePendingRegister(INT_MIN); }},
        {"LO1GetRawVcoSettings(nulls)", G, P, [] { return LO1GetRawVcoSettings(nullptr, nullptr); }},
        {"SetLOPLLRegister(-1)", G, kAnyKnown, [] { return SetLOPLLRegister(-1, 0); }},
        {"GetLOPLLRegister(-1)", false, kAnyKnown, V(GetLOPLLRegister(-1))},
        {"SetLo1ClockRegister(-1)", G, kAnyKnown, [] { return SetLo1ClockRegister(-1, 0); }},
        {"GetLo1ClockRegister(-1)", false, kAnyKnown, V(GetLo1ClockRegister(-1))},
        {"SetLO2Register(max, max)", G, kAnyKnown, [] { return SetLO2Register(0xFFFFFFFFu, 0xFFFFFFFFu); }},
        {"GetLO2Register(INT_MIN)", false, kAnyKnown, V(GetLO2Register(INT_MIN))},
        {"SetRefPLLRegister(max)", G, kAnyKnown, [] { return SetRefPLLRegister(0xFFFFFFFFu); }},
        {"GetRefPLLRegister(-1)", false, kAnyKnown, V(GetRefPLLRegister(-1))},
        // lock-wait procedures (a NaN frequency tunes nothing)
        {"LO1SetFreqAndWaitForLockEx(NaN)", false, kAnyKnown, V(LO1SetFreqAndWaitForLockEx(INT_MIN, nullptr, kNaN, kNaN))},
        {"LMX2594_LO1SetFreqAndWaitForLock(NaN)", false, kAnyKnown, V(LMX2594_LO1SetFreqAndWaitForLock(-1, kNaN, 0))},
        {"LO1SetFreqAndWaitForLock(NaN)", false, kAnyKnown, V(LO1SetFreqAndWaitForLock(vco, kNaN))},
        {"TGSetFreqAndWaitForLock(NaN)", false, kAnyKnown, V(TGSetFreqAndWaitForLock(vco, kNaN))},
        {"Lo2SetFreqAndWaitForLock(NaN)", false, kAnyKnown, V(Lo2SetFreqAndWaitForLock(kNaN))},
        {"Lo1ClockSetFreqAndWaitForLock(NaN)", false, kAnyKnown, V(Lo1ClockSetFreqAndWaitForLock(kNaN))},
        {"LO1VCOCalibration()", false, kAnyKnown, V(LO1VCOCalibration())},
        {"TGVCOCalibration()", false, kAnyKnown, V(TGVCOCalibration())},
        // hardware access: band, front-end selections
        {"SetFreqBandSelect(INT_MIN)", G, kAnyKnown, [] { return SetFreqBandSelect(INT_MIN); }},
        {"GetFreqBandSelect()", false, kAnyKnown, V(GetFreqBandSelect())},
        {"GetMFCBoardRevision()", false, kAnyKnown, V(GetMFCBoardRevision())},
        {"GetMFCHardwarePresent()", false, kAnyKnown, V(GetMFCHardwarePresent())},
        {"GetMFC18GHzModulePresent()", false, kAnyKnown, V(GetMFC18GHzModulePresent())},
        {"SetMFC20dBThruPreampSwitchOut(-1)", G, kAnyKnown, [] { return SetMFC20dBThruPreampSwitchOut(-1); }},
        {"GetMFC20dBThruPreampSwitchOut()", false, kAnyKnown, V(GetMFC20dBThruPreampSwitchOut())},
        {"SetMFC20dBThruPreampPath(INT_MAX)", G, kAnyKnown, [] { return SetMFC20dBThruPreampPath(INT_MAX); }},
        {"GetMFC20dBThruPreampPath()", false, kAnyKnown, V(GetMFC20dBThruPreampPath())},
        {"SetMfcPreselectorPath(-1)", G, kAnyKnown, [] { return SetMfcPreselectorPath(-1); }},
        {"GetMfcPreselectorPath()", false, kAnyKnown, V(GetMfcPreselectorPath())},
        {"SetMFCMidEngineAmpFilterBandSelect(99)", G, kAnyKnown, [] { return SetMFCMidEngineAmpFilterBandSelect(99); }},
        {"GetMFCMidEngineAmpFilterBandSelect()", false, kAnyKnown, V(GetMFCMidEngineAmpFilterBandSelect())},
        {"SetMfcLO1BandPath(-1, 99)", G, kAnyKnown, [] { return SetMfcLO1BandPath(-1, 99); }},
        {"SetMfcLO1InputBandPath(-1)", G, kAnyKnown, [] { return SetMfcLO1InputBandPath(-1); }},
        {"GetMfcLO1InputBandPath()", false, kAnyKnown, V(GetMfcLO1InputBandPath())},
        {"SetMfcLO1X2BandPath(INT_MIN)", G, kAnyKnown, [] { return SetMfcLO1X2BandPath(INT_MIN); }},
        {"GetMfcLO1X2BandPath()", false, kAnyKnown, V(GetMfcLO1X2BandPath())},
        {"SetMFCRFAttenuatorLevel(NaN)", G, kAnyKnown, [] { return SetMFCRFAttenuatorLevel(kNaN); }},
        {"GetMFCRFAttenuatorLevel()", false, kAnyKnown, V(GetMFCRFAttenuatorLevel())},
        {"SetMFCLOControlDAC(max)", G, kAnyKnown, [] { return SetMFCLOControlDAC(0xFFFFFFFFu); }},
        {"GetMFCLOControlDAC()", false, kAnyKnown, V(GetMFCLOControlDAC())},
        // attenuators, gain stages, DACs
        {"SetIFGain(NaN)", G, kAnyKnown, [] { return SetIFGain(kNaN); }},
        {"GetIFGain()", false, kAnyKnown, V(GetIFGain())},
        {"SetLFGain(-inf)", G, kAnyKnown, [] { return SetLFGain(-INFINITY); }},
        {"GetLFGain()", false, kAnyKnown, V(GetLFGain())},
        {"SetIFAtten(1e300)", G, kAnyKnown, [] { return SetIFAtten(1e300); }},
        {"GetIFAtten()", false, kAnyKnown, V(GetIFAtten())},
        {"SetRFAtten(NaN)", G, kAnyKnown, [] { return SetRFAtten(kNaN); }},
        {"GetRFAtten()", false, kAnyKnown, V(GetRFAtten())},
        {"SetRFAttenuatorLevel(-1e9)", G, kAnyKnown, [] { return SetRFAttenuatorLevel(-1e9); }},
        {"GetRFAttenuatorLevel()", false, kAnyKnown, V(GetRFAttenuatorLevel())},
        {"SetDAC(max)", G, kAnyKnown, [] { return SetDAC(0xFFFFFFFFu); }},
        {"GetDAC()", false, kAnyKnown, V(GetDAC())},
        // reference clock
        {"SetRefClkExt(INT_MIN, NaN)", G, kAnyKnown, [] { return SetRefClkExt(INT_MIN, kNaN); }},
        {"SetRefClkInt()", G, kAnyKnown, [] { return SetRefClkInt(); }},
        {"GetRefClkExt()", false, kAnyKnown, V(GetRefClkExt())},
        {"GetRefClkLocked()", false, kAnyKnown, V(GetRefClkLocked())},
        {"GetLastElapsedExtRefLockTimeMilliseconds()", false, kAnyKnown, V(GetLastElapsedExtRefLockTimeMilliseconds())},
        // ADC data and sensors
        {"DEBUG_GetADCData(null)", G, P, [] { return DEBUG_GetADCData(nullptr, 1); }},
        {"DEBUG_GetADCData(-1 frames)", G, P, [] { return DEBUG_GetADCData(i16, -1); }},
        {"GetADCSamples(null)", G, P, [] { return GetADCSamples(nullptr, 4, nullptr); }},
        {"GetADCSamples(count -5)", G, P, [&s] { return GetADCSamples(s.samples, -5, &s.u64); }},
        {"SetADCTestMode(8)", G, P, [] { return SetADCTestMode(8); }},
        {"SetADCTestMode(-1)", G, P, [] { return SetADCTestMode(-1); }},
        {"GetCaptureADCData(nulls)", G, P, [] { return GetCaptureADCData(nullptr, 16, nullptr, 0, 0); }},
        {"GetCaptureADCData(count 0)", G, P, [] { return GetCaptureADCData(i16, 0, u16, 1, 1); }},
        {"ReadVoltage(INT_MIN)", false, kAnyKnown, V(ReadVoltage(INT_MIN))},
        {"GetDiagADC1ScaledValue(-1)", false, kAnyKnown, V(GetDiagADC1ScaledValue(-1))},
        {"GetDiagADC2ScaledValue(999)", false, kAnyKnown, V(GetDiagADC2ScaledValue(999))},
        {"GetDiagMFCADC1ScaledValue(-1)", false, kAnyKnown, V(GetDiagMFCADC1ScaledValue(-1))},
        {"GetDiagMFCADC2ScaledValue(-1)", false, kAnyKnown, V(GetDiagMFCADC2ScaledValue(-1))},
        {"GetDiagMFCADC3ScaledValue(-1)", false, kAnyKnown, V(GetDiagMFCADC3ScaledValue(-1))},
        {"GetTempSenseScaledValue(INT_MAX)", false, kAnyKnown, V(GetTempSenseScaledValue(INT_MAX))},
        {"GetMFCTempSenseScaledValue(-1)", false, kAnyKnown, V(GetMFCTempSenseScaledValue(-1))},
        // trigger and IF power
        {"SetIFPowerTriggerLevelHigh(max)", G, kAnyKnown, [] { return SetIFPowerTriggerLevelHigh(0xFFFFFFFFu); }},
        {"GetIFPowerTriggerLevelHigh()", false, kAnyKnown, V(GetIFPowerTriggerLevelHigh())},
        {"SetIFPowerTriggerLevelLow(max)", G, kAnyKnown, [] { return SetIFPowerTriggerLevelLow(0xFFFFFFFFu); }},
        {"GetIFPowerTriggerLevelLow()", false, kAnyKnown, V(GetIFPowerTriggerLevelLow())},
        {"GetIFPowerLevel()", false, kAnyKnown, V(GetIFPowerLevel())},
        {"SetTriggerDelay(max)", G, kAnyKnown, [] { return SetTriggerDelay(0xFFFFFFFFu); }},
        {"GetTriggerDelay()", false, kAnyKnown, V(GetTriggerDelay())},
        // registers and device state
        {"GetRegisterValue(null)", G, P, [] { return GetRegisterValue(0, nullptr); }},
        {"SetRegisterValue(0x24FF)", G, kAnyKnown, [] { return SetRegisterValue(0x24FF, 0xFFFFFFFFu); }},
        {"GetRegisterValues(nulls)", G, P, [] { return GetRegisterValues(nullptr, nullptr, 4, 0); }},
        {"GetRegisterValues(count -1)", G, P, [] { return GetRegisterValues(u32, u32, -1, 1); }},
        {"DeviceGetRegisterValue(null)", G, P, [] { return DeviceGetRegisterValue(0, 0, nullptr); }},
        {"DeviceGetRegisterValue(99)", G, P, [] { return DeviceGetRegisterValue(99, 0, u32); }},
        {"DeviceSetRegisterValue(2)", G, P, [] { return DeviceSetRegisterValue(2, 0, 0); }},
        {"DeviceSetRegisterValue(-1)", G, P, [] { return DeviceSetRegisterValue(-1, 0, 0); }},
        {"GetFPGaTimeStamp()", false, kAnyKnown, V(GetFPGaTimeStamp())},
        {"GetFrameID()", false, kAnyKnown, V(GetFrameID())},
        {"CheckIfBusyGPIF()", false, kAnyKnown, V(CheckIfBusyGPIF())},
        {"GetBusyInitOverride()", false, kAnyKnown, V(GetBusyInitOverride())},
        {"GetTestItem(null)", G, P, [] { return GetTestItem(0, nullptr); }},
        {"GetTestItems(nulls)", G, P, [] { return GetTestItems(nullptr, nullptr, 3); }},
        {"SetTestItem(max)", G, kAnyKnown, [] { return SetTestItem(0xFFFFFFFFu, 1); }},
        {"SetTestItems(count -1)", G, P, [] { return SetTestItems(u32, u32, -1); }},
        {"ResetRF()", G, kAnyKnown, [] { return ResetRF(); }},
        {"InitializeRF()", G, kAnyKnown, [] { return InitializeRF(); }},
        {"DEBUG_Initialize()", G, kAnyKnown, [] { return DEBUG_Initialize(); }},
        {"SetReadFromHWEnabled(256)", G, kAnyKnown, [] { return SetReadFromHWEnabled(256); }},
        {"GetReadFromHWEnabled()", false, kAnyKnown, [] { return GetReadFromHWEnabled() ? 3004 : 0; }},
        {"ResetCachedValues(NaN, NaN)", G, kAnyKnown, [] { return ResetCachedValues(kNaN, kNaN); }},
        {"SetReferenceLevelInternal(NaN)", G, kAnyKnown, [] { return SetReferenceLevelInternal(kNaN); }},
        // battery
        {"IsBatteryPresent()", false, kAnyKnown, V(IsBatteryPresent())},
        {"ReadBatteryChargerRegisterValue(null)", G, P, [] { return ReadBatteryChargerRegisterValue(0x13, nullptr); }},
        {"ReadBatteryRegisterValue(null)", G, P, [] { return ReadBatteryRegisterValue(0x09, nullptr); }},
        {"ReadBatteryVoltage(null)", G, P, [] { return ReadBatteryVoltage(nullptr); }},
        {"ReadBatteryCurrent(null)", G, P, [] { return ReadBatteryCurrent(nullptr); }},
        {"ReadBatteryRelativeCharge(null)", G, P, [] { return ReadBatteryRelativeCharge(nullptr); }},
        {"ReadBatteryTemperature(null)", G, P, [] { return ReadBatteryTemperature(nullptr); }},
        {"ReadBatteryInternalStatus(null)", G, P, [] { return ReadBatteryInternalStatus(nullptr); }},
        // USB controller log (the capacity is refused before the gate)
        {"GetFX3Log(null)", false, P, [] { return GetFX3Log(nullptr, 100); }},
        {"GetFX3Log(capacity 99)", false, P, [&s] { return GetFX3Log(s.text, 99); }},
        {"CheckUSBLinkErrors()", false, kAnyKnown, V(CheckUSBLinkErrors())},
        // self tests
        {"EST_RunTest(INT_MIN, null)", G, kAnyKnown, [] { return EST_RunTest(INT_MIN, nullptr); }, true},
        {"EST_RunTest(1, null)", G, kAnyKnown, [] { return EST_RunTest(1, nullptr); }, true},
        {"EST_QueryStatus(nulls)", G, P, [] { return EST_QueryStatus(1, nullptr, nullptr); }},
        {"EST_StartNewTestSet(null)", G, kAnyKnown, [] { return EST_StartNewTestSet(nullptr); }},
        {"EST_RunPOST(INT_MIN)", G, kAnyKnown, [] { return EST_RunPOST(INT_MIN); }},
        {"EST_GetPOSTSuccess()", false, kAnyKnown, V(EST_GetPOSTSuccess())},
        {"EST_readADCPower(-1)", false, kAnyKnown, [] { return std::isnan(EST_readADCPower(-1, nullptr)) ? 0 : 3004; }},
        {"EST_readADCPower(LONG_MAX)", false, kAnyKnown,
         [] { return std::isnan(EST_readADCPower(LONG_MAX, nullptr)) ? 0 : 3004; }},
        {"EST_SetAllDefaultLimits()", G, kAnyKnown, [] { return EST_SetAllDefaultLimits(); }},
        {"EST_SetTestLimit(-1, -1, NaN)", G, kAnyKnown, [] { return EST_SetTestLimit(-1, -1, kNaN); }},
        {"EST_GetTestLimit(null)", G, P, [] { return EST_GetTestLimit(1, 0, nullptr); }},
        {"EST_SaveTestLimits(null)", G, kAnyKnown, [] { return EST_SaveTestLimits(nullptr); }},
        {"EST_LoadTestLimits(null)", G, kAnyKnown, [] { return EST_LoadTestLimits(nullptr); }},
        {"EST_GetTestName(INT_MIN)", false, kAnyKnown,
         [] { return std::strcmp(EST_GetTestName(INT_MIN), "NA              ") == 0 ? 0 : 3004; }},
        // legacy calls: nothing happens, whatever is passed
        {"legacy logging calls", false, 0, [] {
             // All legacy calls share one row, so a crash in any of them is reported under the
             // same label. The setters run first with extreme values and the getters are compared
             // at the end.
             LogMessage(nullptr);
             LogErrorMessage(nullptr);
             GetLogDesc();
             GetLogStats();
             DumpMemoryLog();
             DumpLogData();
             // Read back below as 0, which shows that the value was not kept.
             SetBypassCalibrationFiles(INT_MIN);
             SetMFCSimulation(1);
             SetMappedLogBit(-1);
             ClearMappedLogBit(INT_MAX);
             // All bits set, so a mask that kept even one of them would show up as nonzero in the
             // check below.
             SetCurrentLogMask(0xFFFFFFFFu);
             SetCurrentOptionMask(0xFFFFFFFFu);
             MeasureLoggerOverhead();
             ResetLog();
             // Comes before the check, so the default mask has to read as 0 too.
             SetDefaultLogMask();
             // Each getter must give zero or false after the calls above: simulation was set to 1,
             // mapped bit -1 was set and both masks were filled, and none of it may be visible.
             // UsingOverridesLO has no setter in this row and is only read.
             const bool zero = GetBypassCalibrationFiles() == 0 && !UsingOverridesLO() && !GetMFCSimulation() &&
                               !IsSetMappedLogBit(-1) && GetCurrentLogMask() == 0 && GetCurrentOptionMask() == 0;
             return zero ? 0 : 3004;
         }},
    };
#undef V
    // Must run after the table is built, since it appends to the same vector and then scans all of
    // it for the supply switch.
    AddSwitchRows(rows);
    return rows;
}

// Without a device object every value-returning function gives its neutral value.
TEST(EngineeringNeutralValues, WithoutADeviceObject) {
    // Declared first so that it is destroyed last, after every check below has run.
    capi_test::LibraryStateFixture library;
// All entries expand on one source line, so the streamed name is what tells which switch failed.
// The semicolon belongs to the macro because the tables are used without one.
#define OXV_NEUTRAL_SWITCH(name, ...) EXPECT_FALSE(Get##name()) << #name;
#define OXV_NEUTRAL_SWITCH1(name) OXV_NEUTRAL_SWITCH(name)
    // Walks the same two tables as the rows above, so a new table entry is checked here as well.
    OXV_HW_PLAIN_SWITCHES(OXV_NEUTRAL_SWITCH)
    OXV_HW_DEBUG_SWITCHES(OXV_NEUTRAL_SWITCH1)
#undef OXV_NEUTRAL_SWITCH1
#undef OXV_NEUTRAL_SWITCH
    EXPECT_EQ(GetLOFreq(), 0.0);
    EXPECT_EQ(GetTgLoTuningResolution(), 0.0);
    // The neutral value is not zero everywhere: this function answers -1.
    EXPECT_EQ(GetLOHWRevision(), -1);
    // Uses a finite 5e9 where the matrix row passes NaN, so the 0 here cannot be put down to a
    // refused frequency.
    EXPECT_EQ(LO1SetFreqAndWaitForLockEx(0, nullptr, 5e9, 0), 0);
    EXPECT_EQ(ReadVoltage(0), 0.0);
    EXPECT_EQ(GetTempSenseScaledValue(0), 0.0);
    EXPECT_EQ(GetFreqBandSelect(), 0);
    EXPECT_FALSE(IsBatteryPresent());
    // The blanks after NA are part of the answer and are compared too. Test number 1 gets the same
    // text here that the matrix row expects for INT_MIN.
    EXPECT_STREQ(EST_GetTestName(1), "NA              ");
    // Starts as true so that the false checked below can only have been written by the call.
    bool ok = true;
    // NaN is unequal to itself, so an equality check could never pass here.
    EXPECT_TRUE(std::isnan(EST_readADCPower(100, &ok)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetBypassCalibrationFiles(), 0);
    // The log function writes its text only once the capacity is acceptable.
    char text[100];
    // Fills the whole array and leaves no terminator, so the text must not be read as a string
    // until a call has written one.
    std::memset(text, 'x', sizeof text);
    // One below the smallest accepted capacity. The answer is 302 and not 101, which shows that
    // the capacity is checked before the device object.
    EXPECT_EQ(GetFX3Log(text, 99), 302);
    // The fill character is still in place, so the refused call did not start writing.
    EXPECT_EQ(text[0], 'x');
    // With 100 the capacity passes and the missing device object decides the answer.
    EXPECT_EQ(GetFX3Log(text, 100), 101);
    // The text is written and terminated even though the status is an error. It takes 14 of the
    // 100 bytes.
    EXPECT_STREQ(text, "Not connected");
}

}  // namespace
