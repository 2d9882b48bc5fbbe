// Rows of the no-crash matrix for numbers that are not finite (included by NoCrashMatrix_test.cpp
// after its BadCall and Scratch): every exported setter that keeps a caller's number is called
// with NaN, +Inf and -Inf. Those that keep it answer 302 once reached; the three whose answer
// to any unusable value is 0 (trigger position, RF attenuator, a self-test limit) answer 0.

namespace {

// Expands a table of setters into rows that can be called later, three for each entry: NaN, +Inf
// and -Inf. An entry pairs a label, a gate flag and an expected status with a small wrapper that
// takes one double and fills in the function's other arguments with finite numbers, so a refusal
// points at the number under test. No setter is called here; a row calls its setter only when its
// stored closure is invoked. The rows can outlive this function, because their closures hold
// copies and their names sit in static storage.
std::vector<BadCall> NonFiniteCalls() {
    const ReturnStatus P = 302;
    struct Setter {
        // Becomes part of the row's name. Where a function takes several numbers, the label also
        // says which one is bad, as in "SetTgSweepParams(stop)", since the function name alone
        // would not tell two entries apart.
        const char* name;
        bool gated;  // 101 without a connection or a device object
        // Holds for all three bad values of the entry, so a setter that answered NaN and infinity
        // differently would not fit in one entry.
        ReturnStatus expected;
        // A plain function pointer, so the wrappers below can't capture anything: whatever else a
        // call needs must be a constant or be built inside the wrapper. Wrappers that narrow to
        // float still pass a bad value, as NaN and the infinities survive that cast.
        ReturnStatus (*call)(double);
    };
    static const Setter setters[] = {
        {"CONFIG_SetCenterFreq", true, P, [](double v) { return CONFIG_SetCenterFreq(v); }},
        {"SetCenterFreqInternal", true, P, [](double v) { return SetCenterFreqInternal(v); }},
        {"CONFIG_SetReferenceLevel", true, P, [](double v) { return CONFIG_SetReferenceLevel(v); }},
        {"CONFIG_SetRFAttenuator", true, 0, [](double v) { return CONFIG_SetRFAttenuator(v); }},
        {"SetExternalGainIndB", true, P, [](double v) { return SetExternalGainIndB(v); }},
        {"TRIG_SetIFPowerTriggerLevel", true, P, [](double v) { return TRIG_SetIFPowerTriggerLevel(v); }},
        {"TRIG_SetTriggerPositionPercent", true, 0, [](double v) { return TRIG_SetTriggerPositionPercent(v); }},
        {"AUDIO_SetFrequencyOffset", true, P, [](double v) { return AUDIO_SetFrequencyOffset(v); }},
        {"AUDIO_SetVolume", true, P, [](double v) { return AUDIO_SetVolume(static_cast<float>(v)); }},
        {"IQBLK_SetIQBandwidth", true, P, [](double v) { return IQBLK_SetIQBandwidth(v); }},
        {"SetIQBandwidth", true, P, [](double v) { return SetIQBandwidth(v); }},
        {"IQBLK_SetIQRecordMaximumTimeLength", false, P, [](double v) { return IQBLK_SetIQRecordMaximumTimeLength(v); }},
        {"IQSTREAM_SetAcqBandwidth", true, P, [](double v) { return IQSTREAM_SetAcqBandwidth(v); }},
        {"IQSTREAM_SetInputBufferTimeLength", false, P, [](double v) { return IQSTREAM_SetInputBufferTimeLength(v); }},
        {"IQSTREAM_SetOutputBufferTimeLength", false, P, [](double v) { return IQSTREAM_SetOutputBufferTimeLength(v); }},
        {"TRKGEN_SetOutputLevel", true, P, [](double v) { return TRKGEN_SetOutputLevel(v); }},
        {"SetTgOutputLevelInternal", true, P, [](double v) { return SetTgOutputLevelInternal(v); }},
        {"SetTgFreq", true, P, [](double v) { return SetTgFreq(v); }},
        {"SetTgFineAttenuatorLevel", true, P, [](double v) { return SetTgFineAttenuatorLevel(v); }},
        {"SetTgSweepParams(start)", true, P, [](double v) { return SetTgSweepParams(v, 2e9, 11, 100); }},
        {"SetTgSweepParams(stop)", true, P, [](double v) { return SetTgSweepParams(1e9, v, 11, 100); }},
        {"GLQ_SetSogramParameters", true, P, [](double v) { return GLQ_SetSogramParameters(0.1, 0.01, v, -100); }},
        {"VNA_DTFSetup_SetMinMaxDistValues", true, P, [](double v) { return VNA_DTFSetup_SetMinMaxDistValues(1.0, v); }},
        {"VNA_DTFSetup_SetMinMaxBandwidthValues", true, P,
         [](double v) { return VNA_DTFSetup_SetMinMaxBandwidthValues(v, 2e9); }},
        {"SPECTRUM_SetSettings(rbw)", true, P,
         [](double v) {
             // The fields are filled by position: the bad number is the resolution bandwidth, and
             // the false after it leaves the video filter off with a usable 300e3 behind it.
             Spectrum_Settings s{40e6, v, false, 300e3, 801, 0, 0, 0, 0, 0, 0, 0, 0};
             return SPECTRUM_SetSettings(s);
         }},
        {"SPECTRUM_SetSettings(vbw)", true, P,
         [](double v) {
             // Here the video filter is switched on, so its bandwidth is a number the settings
             // really use; the resolution bandwidth goes back to a usable 300e3.
             Spectrum_Settings s{40e6, 300e3, true, v, 801, 0, 0, 0, 0, 0, 0, 0, 0};
             return SPECTRUM_SetSettings(s);
         }},
        {"VNA_InitializeCalibration(kit)", false, P,
         [](double v) {
             // Can be static because its contents don't depend on v.
             static double freqs[2] = {1e8, 2e8};
             VNASweepAcqInfo request{0, 10e3, 2, freqs, 0, 0};
             // Zeroed first, so that openC2 is the only field that isn't finite.
             VNA_OnePortCal_CalKitInfo kit{};
             kit.openC2 = v;
             return VNA_InitializeCalibration(7, &request, &kit, 3);
         }},
        {"VNA_InitializeMeasurement(frequency)", false, P,
         [](double v) {
             // Must not be static like the array above: it would be initialised only once, with
             // the first v, and later calls would repeat that value. The bad number comes second,
             // so a check of the first frequency alone would miss it.
             double freqs[2] = {1e8, v};
             VNASweepAcqInfo request{0, 10e3, 2, freqs, 0, 0};
             // A real object to write to, so that a refusal can't come from a null result pointer.
             VNAMsmtCtrlResultStatus result{};
             return VNA_InitializeMeasurement(&result, &request, 7);
         }},
        // calibration pass-throughs: the numbers are checked with the pointers
        {"CAL_LO1Level_SetOutputPower", true, P, [](double v) { return CAL_LO1Level_SetOutputPower(v, 3); }},
        {"CAL_LO1MFCLevel_SetOutputPowerEx", true, P, [](double v) { return CAL_LO1MFCLevel_SetOutputPowerEx(v, 3, 0); }},
        {"CAL_GP_SetADCOverloadLevel", true, P,
         [](double v) { return CAL_GP_SetADCOverloadLevel(1e9, static_cast<float>(v)); }},
        {"CAL_HighPhase200_SetCenterFreq", true, P, [](double v) { return CAL_HighPhase200_SetCenterFreq(v); }},
        // engineering access: a device object is enough
        {"SetLOFreq", true, P, [](double v) { return SetLOFreq(v); }},
        {"LO1SetFreq", true, P, [](double v) { return LO1SetFreq(v); }},
        {"LO1SetFreqEx(clock)", true, P, [](double v) { return LO1SetFreqEx(0, 5e9, v); }},
        {"SetLO2Freq", true, P, [](double v) { return SetLO2Freq(v); }},
        {"TGLOSetFreq", true, P, [](double v) { return TGLOSetFreq(v); }},
        {"SetTgLoTuningResolution", true, P, [](double v) { return SetTgLoTuningResolution(v); }},
        {"SetLo1ClockFreqOverride", true, P, [](double v) { return SetLo1ClockFreqOverride(v); }},
        {"SetMFCRFAttenuatorLevel", true, P, [](double v) { return SetMFCRFAttenuatorLevel(v); }},
        {"SetIFGain", true, P, [](double v) { return SetIFGain(v); }},
        {"SetLFGain", true, P, [](double v) { return SetLFGain(v); }},
        {"SetIFAtten", true, P, [](double v) { return SetIFAtten(v); }},
        {"SetRFAtten", true, P, [](double v) { return SetRFAtten(v); }},
        {"SetRFAttenuatorLevel", true, P, [](double v) { return SetRFAttenuatorLevel(v); }},
        {"SetRefClkExt", true, P, [](double v) { return SetRefClkExt(1, v); }},
        {"ResetCachedValues", true, P, [](double v) { return ResetCachedValues(1e9, v); }},
        {"SetReferenceLevelInternal", true, P, [](double v) { return SetReferenceLevelInternal(v); }},
        // 0 where self tests exist (the simulated device object has none: 101)
        {"EST_SetTestLimit", true, kAnyKnown, [](double v) { return EST_SetTestLimit(0, 0, v); }},
    };
    std::vector<BadCall> rows;
    const struct {
        const char* text;
        double value;
    } bad[] = {{"NaN", kNaN},
               {"+Inf", std::numeric_limits<double>::infinity()},
               {"-Inf", -std::numeric_limits<double>::infinity()}};
    for (const Setter& s : setters) {
        for (const auto& b : bad) {
            // A deque doesn't move its elements when it grows at the end, so earlier c_str()
            // pointers stay valid; in a vector, reallocation could move short strings and leave
            // those pointers dangling. Being static, it also keeps the names after the return, and
            // a second call only adds more.
            static std::deque<std::string> names;  // the rows keep a pointer to their name
            // For example "SetLOFreq" with "+Inf" gives "SetLOFreq(+Inf)", and
            // "LO1SetFreqEx(clock)" with "NaN" gives "LO1SetFreqEx(clock)(NaN)".
            names.push_back(std::string(s.name) + "(" + b.text + ")");
            auto call = s.call;
            // Copied because b refers to the local array of bad values, which is gone once this
            // function returns; capturing b by reference would leave the closure reading dead
            // storage.
            const double value = b.value;
            rows.push_back({names.back().c_str(), s.gated, s.expected, [call, value] { return call(value); }});
        }
    }
    return rows;
}

}  // namespace
