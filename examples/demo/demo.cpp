// Demo on the embedded default: a synthetic IF record (a tone and noise, as the instrument's
// ADC would deliver it at 112 MS/s) goes through the IF-to-IQ digital source and a windowed
// spectrum, and the demo prints where the tone lands and at what level; then it runs a set of
// the exported DSP self tests and prints their summary.
#include <OXV_API.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "dspl/infra/DSPLMalloc.h"
#include "dspl/infra/Vector.h"
#include "dspl/math/MathUtils.h"
#include "dspl/math/UnitConversion.h"
#include "dspl/selftest/UnitTestRecorder.h"
#include "dspl/transforms/WindowedSpectrum.h"
#include "dspl/transforms/Window.h"
#include "dspl/utils/DSPUtils.h"
#include "gpmeas/source/DigitalSource.h"

namespace {

constexpr double kAdcRate = 112e6;
constexpr double kIfCenter = 28e6;

int RunSignalChain() {
    const double toneOffset = 1.234e6;  // from the IF centre
    const double toneAmplitude = 0.1;   // full scale = 1
    const double span = 10e6;
    const int fftLen = 4096;

    DSPL::DigitalSource source;
    // The device's set-up: the IF centre is the source's reference, mixed down to 0 Hz.
    source.SetSource(kIfCenter, 2 * span, kAdcRate);
    source.SetParameters(0.0, span);
    const auto inLen = static_cast<DSPL::Int32>(source.GetRequiredOrigDataLen(fftLen));

    DSPL::VecReal32 ifRecord(inLen);
    std::mt19937 rng(1234);
    std::normal_distribution<float> noise(0.0f, 1e-4f);
    for (DSPL::Int32 n = 0; n < inLen; ++n) {
        const double t = n / kAdcRate;
        ifRecord[n] = static_cast<float>(toneAmplitude * std::cos(2 * M_PI * (kIfCenter + toneOffset) * t)) + noise(rng);
    }

    DSPL::VecCplx32 iq;
    source.Apply(iq, ifRecord, true, 0.0);
    const double iqRate = source.GetSampFreq();

    DSPL::Spectrum spectrum(fftLen, DSPL::WinBlackmanHarris, 0.0f);
    DSPL::VecReal32 db;
    spectrum.Apply(db, iq);
    DSPL::Int32 peak = 0;
    for (DSPL::Int32 k = 1; k < db.GetSize(); ++k)
        if (db[k] > db[peak]) peak = k;
    const double peakOffset = (peak - fftLen / 2) * iqRate / fftLen;

    std::printf("IF record: %d samples at %.0f MS/s, tone %.3f MHz above the IF centre at %.1f dBFS\n", inLen,
                kAdcRate / 1e6, toneOffset / 1e6, 20 * std::log10(toneAmplitude));
    std::printf("IQ record: %d samples at %.4f MS/s (span %.0f MHz)\n", iq.GetSize(), iqRate / 1e6, span / 1e6);
    std::printf("Spectrum peak: %+.4f MHz at %.2f dB (bin width %.1f kHz)\n", peakOffset / 1e6, db[peak],
                iqRate / fftLen / 1e3);
    const bool ok = std::fabs(peakOffset - toneOffset) <= iqRate / fftLen && std::fabs(db[peak] + 20.0) < 1.0;
    std::printf("%s\n", ok ? "signal chain OK" : "signal chain FAILED");
    return ok ? 0 : 1;
}

int RunSelfTests() {
    DSPL::UnitTestRecorder recorder;
    DSPL::DSPLMalloc::UnitTest(recorder);
    DSPL::VecReal32::UnitTest(recorder);
    DSPL::VecCplx32::UnitTest(recorder);
    DSPL::MathUtils::UnitTest(recorder);
    DSPL::UnitConversion::UnitTest(recorder);
    DSPL::Spectrum::UnitTest(recorder);
    recorder.DisplaySummary();
    return recorder.GetNumberOfFailures() == 0 ? 0 : 1;
}

}  // namespace

int main() {
    char version[100];
    if (DEVICE_GetAPIVersion(version) != 0) return 1;
    std::printf("OXV_API %s\n\n", version);
    const int chain = RunSignalChain();
    std::printf("\n");
    const int selfTests = RunSelfTests();
    return chain | selfTests;
}
