// The main job: search for an instrument, connect, tune to a tone, acquire an IQ block and
// measure the tone; record a few seconds of the instrument's IF to a .zqf file, replay the file
// as a simulated device, acquire an IQ block from the replay and measure the tone again; print
// the live and the replayed tone next to what is really at the input.
//
// The instrument is an emulated compact one (see EmulatedInstrument.h): the demo runs without
// hardware. Everything below PlugEmulatedCompact uses the public header only, exactly as a host
// program would with a real instrument.
#include <OXV_API.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <numbers>
#include <vector>

#include "EmulatedInstrument.h"
#include "IFRecording.h"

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

struct Tone {
    double frequencyHz = 0.0;
    double levelDbm = 0.0;
};

// Tunes (unless `tune` is false: a replay keeps the recording's tuning), acquires one IQ block
// and measures its tone. 0, or 1 after printing what failed.
int AcquireTone(bool tune, double centre, double bandwidth, int length, Tone* tone, double* rate) {
    ReturnStatus status = 0;
    if (tune && (status = CONFIG_SetCenterFreq(centre)) != 0) return Fail("CONFIG_SetCenterFreq", status);
    if (tune && (status = CONFIG_SetReferenceLevel(0.0)) != 0) return Fail("CONFIG_SetReferenceLevel", status);
    if ((status = IQBLK_SetIQBandwidth(bandwidth)) != 0) return Fail("IQBLK_SetIQBandwidth", status);
    if ((status = IQBLK_SetIQRecordLength(length)) != 0) return Fail("IQBLK_SetIQRecordLength", status);
    if ((status = IQBLK_GetIQSampleRate(rate)) != 0) return Fail("IQBLK_GetIQSampleRate", status);
    if ((status = IQBLK_AcquireIQData()) != 0) return Fail("IQBLK_AcquireIQData", status);
    bool ready = false;
    for (int wait = 0; wait < 100 && !ready && status == 0; ++wait) status = IQBLK_WaitForIQDataReady(100, &ready);
    if (!ready) return Fail("IQBLK_WaitForIQDataReady", status != 0 ? status : 303);
    std::vector<Cplx32> pairs(length);
    int got = 0;
    if ((status = IQBLK_GetIQDataCplx(pairs.data(), &got, length)) != 0) return Fail("IQBLK_GetIQDataCplx", status);
    DEVICE_Stop();
    std::vector<Cplx> x(static_cast<std::size_t>(got));
    for (int i = 0; i < got; ++i) x[i] = {pairs[i].i, pairs[i].q};
    double offset = 0.0, amplitude = 0.0;
    MeasureTone(x, *rate, offset, amplitude);
    tone->frequencyHz = centre + offset;
    // IQ samples are peak volts into 50 ohm: P = a^2 / (2 x 50 ohm), i.e. 20 log10(a) + 10 dBm
    tone->levelDbm = 20.0 * std::log10(amplitude) + 10.0;
    return 0;
}

// A private directory for the recording, removed when the demo ends.
struct RecordingDir {
    RecordingDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "oxv_demo_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~RecordingDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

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
    const int recordMs = 2000;
    double rate = 0.0;
    Tone live, replayed;
    RecordingDir dir;
    std::string recording;
    int rc = AcquireTone(true, centre, bandwidth, length, &live, &rate);
    if (rc == 0 && dir.path.empty()) rc = Fail("creating a temporary directory", 1203);
    if (rc == 0) {
        std::printf("Recording %d ms of IF to %s\n", recordMs, dir.path.c_str());
        int recordStatus = 0;
        recording = RecordIFToFile(dir.path, recordMs, &recordStatus);
        if (recording.empty()) rc = Fail("recording the IF stream", recordStatus);
    }
    DEVICE_Disconnect();
    UnplugEmulatedCompact();
    if (rc != 0) return rc;

    // The instrument is gone: the replay needs none.
    std::printf("Replaying %s (%.1f MB) as a simulated device\n", recording.c_str(),
                static_cast<double>(std::filesystem::file_size(recording)) / 1e6);
    const std::wstring name = std::filesystem::path(recording).wstring();
    if ((status = PLAYBACK_OpenDiskFile(name.c_str(), 0, 100, 0.0, false, false)) != 0) {
        return Fail("PLAYBACK_OpenDiskFile", status);
    }
    double replayCentre = 0.0;
    if ((status = CONFIG_GetCenterFreq(&replayCentre)) != 0) rc = Fail("CONFIG_GetCenterFreq", status);
    if (rc == 0) rc = AcquireTone(false, replayCentre, bandwidth, length, &replayed, &rate);
    DEVICE_Disconnect();
    if (rc != 0) return rc;

    std::printf("Tuned to %.3f MHz, %.0f MHz bandwidth, %d IQ samples at %.3f MS/s, reference level 0 dBm\n",
                centre / 1e6, bandwidth / 1e6, length, rate / 1e6);
    std::printf("                 frequency            level\n");
    std::printf("scene tone:      %.6f MHz    %8.3f dBm\n", scene.frequencyHz / 1e6, scene.levelDbm);
    std::printf("measured tone:   %.6f MHz    %8.3f dBm   (live)\n", live.frequencyHz / 1e6, live.levelDbm);
    std::printf("replayed tone:   %.6f MHz    %8.3f dBm   (from the recording)\n", replayed.frequencyHz / 1e6,
                replayed.levelDbm);
    std::printf("difference:      %+.3f Hz / %+.3f Hz   %+8.3f dB / %+.3f dB   (live / replayed)\n",
                live.frequencyHz - scene.frequencyHz, replayed.frequencyHz - scene.frequencyHz,
                live.levelDbm - scene.levelDbm, replayed.levelDbm - scene.levelDbm);
    return 0;
}
