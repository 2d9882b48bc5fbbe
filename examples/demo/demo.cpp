// The main job: search for an instrument, connect, tune to a tone, acquire an IQ block and print
// the tone's measured frequency and level next to what is really at the input.
//
// The instrument is an emulated compact one (see EmulatedInstrument.h): the demo runs without
// hardware. Everything below PlugEmulatedCompact uses the public header only, exactly as a host
// program would with a real instrument.
#include <OXV_API.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

#include "EmulatedInstrument.h"

namespace {

using Cplx = std::complex<double>;

// The frequency (Hz from the centre) and amplitude (peak volts) of the strongest tone: the
// largest of a coarse DFT scan, refined by the phase slope across the record.
void MeasureTone(const std::vector<Cplx>& x, double rate, double& offsetHz, double& amplitude) {
    auto correlate = [&](double f, std::size_t from, std::size_t to) {
        Cplx sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * f * i / rate);
        return sum;
    };
    // coarse: 4096 samples, a grid of rate / 4096
    const std::size_t n = 4096;
    double best = 0.0;
    offsetHz = 0.0;
    for (int k = -static_cast<int>(n) / 2; k < static_cast<int>(n) / 2; ++k) {
        const double f = k * rate / n;
        const double p = std::abs(correlate(f, 0, n));
        if (p > best) best = p, offsetHz = f;
    }
    // fine: the phase slope across 32 segments, over ever longer spans (each step's error stays
    // inside the next one's unambiguous range)
    for (std::size_t span : {n, std::size_t{1} << 16, x.size()}) {
        span = std::min(span, x.size());
        const std::size_t segments = 32, len = span / segments;
        double previous = 0.0, unwrapped = 0.0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t s = 0; s < segments; ++s) {
            const double phase = std::arg(correlate(offsetHz, s * len, (s + 1) * len));
            double d = s == 0 ? phase : phase - previous;
            while (d > std::numbers::pi) d -= 2 * std::numbers::pi;
            while (d < -std::numbers::pi) d += 2 * std::numbers::pi;
            unwrapped = s == 0 ? phase : unwrapped + d;
            previous = phase;
            const double t = (s + 0.5) * len / rate;
            sx += t, sy += unwrapped, sxx += t * t, sxy += t * unwrapped;
        }
        offsetHz += (segments * sxy - sx * sy) / (segments * sxx - sx * sx) / (2 * std::numbers::pi);
    }
    amplitude = std::abs(correlate(offsetHz, 0, x.size())) / x.size();
}

int Fail(const char* what, ReturnStatus status) {
    std::fprintf(stderr, "%s failed: %s (%d)\n", what, DEVICE_GetErrorString(status), static_cast<int>(status));
    return 1;
}

}  // namespace

int main() {
    const DemoTone scene{1.0001e9, -20.0};
    PlugEmulatedCompact(scene);
    std::printf("Instrument: an EMULATED compact instrument (no hardware), tone %.6f MHz at %.2f dBm at its input\n",
                scene.frequencyHz / 1e6, scene.levelDbm);

    int count = 0;
    int ids[DEVICE_MAX_DEVICES] = {};
    char serials[DEVICE_MAX_DEVICES][DEVICE_SERIAL_LEN] = {};
    char types[DEVICE_MAX_DEVICES][DEVICE_TYPE_LEN] = {};
    ReturnStatus status = DEVICE_Search(&count, ids, serials, types);
    if (status != 0) return Fail("DEVICE_Search", status);
    if (count == 0) {
        std::fprintf(stderr, "no instrument found\n");
        return 1;
    }
    std::printf("Found %d instrument(s); connecting to %s, serial %s\n", count, types[0], serials[0]);
    if ((status = DEVICE_Connect(ids[0])) != 0) return Fail("DEVICE_Connect", status);

    const double centre = 1e9, bandwidth = 40e6;
    const int length = 1'000'000;
    int rc = 0;
    double rate = 0.0;
    if ((status = CONFIG_SetCenterFreq(centre)) != 0) rc = Fail("CONFIG_SetCenterFreq", status);
    else if ((status = CONFIG_SetReferenceLevel(0.0)) != 0) rc = Fail("CONFIG_SetReferenceLevel", status);
    else if ((status = IQBLK_SetIQBandwidth(bandwidth)) != 0) rc = Fail("IQBLK_SetIQBandwidth", status);
    else if ((status = IQBLK_SetIQRecordLength(length)) != 0) rc = Fail("IQBLK_SetIQRecordLength", status);
    else if ((status = IQBLK_GetIQSampleRate(&rate)) != 0) rc = Fail("IQBLK_GetIQSampleRate", status);
    else if ((status = IQBLK_AcquireIQData()) != 0) rc = Fail("IQBLK_AcquireIQData", status);
    std::vector<Cplx32> pairs(length);
    int got = 0;
    if (rc == 0) {
        bool ready = false;
        for (int wait = 0; wait < 100 && !ready && status == 0; ++wait) status = IQBLK_WaitForIQDataReady(100, &ready);
        if (!ready) rc = Fail("IQBLK_WaitForIQDataReady", status != 0 ? status : 303);
        else if ((status = IQBLK_GetIQDataCplx(pairs.data(), &got, length)) != 0) rc = Fail("IQBLK_GetIQDataCplx", status);
    }
    DEVICE_Stop();
    DEVICE_Disconnect();
    UnplugEmulatedCompact();
    if (rc != 0) return rc;

    std::vector<Cplx> x(static_cast<std::size_t>(got));
    for (int i = 0; i < got; ++i) x[i] = {pairs[i].i, pairs[i].q};
    double offset = 0.0, amplitude = 0.0;
    MeasureTone(x, rate, offset, amplitude);
    // IQ samples are peak volts into 50 ohm: P = a^2 / (2 x 50 ohm), i.e. 20 log10(a) + 10 dBm
    const double measuredDbm = 20.0 * std::log10(amplitude) + 10.0;
    std::printf("Tuned to %.3f MHz, %.0f MHz bandwidth, %d IQ samples at %.3f MS/s, reference level 0 dBm\n",
                centre / 1e6, bandwidth / 1e6, got, rate / 1e6);
    std::printf("                 frequency            level\n");
    std::printf("scene tone:      %.6f MHz    %8.3f dBm\n", scene.frequencyHz / 1e6, scene.levelDbm);
    std::printf("measured tone:   %.6f MHz    %8.3f dBm\n", (centre + offset) / 1e6, measuredDbm);
    std::printf("difference:      %+.3f Hz          %+8.3f dB\n", centre + offset - scene.frequencyHz,
                measuredDbm - scene.levelDbm);
    return 0;
}
