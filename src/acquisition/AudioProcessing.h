#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "acquisition/AudioKernels.h"
#include "acquisition/Timer.h"
#include "dspl/filters/FirstOrderIIRFilter.h"
#include "dspl/filters/FirstOrderRCLowPass.h"
#include "dspl/filters/SFIRFilter.h"
#include "dspl/infra/Vector.h"

namespace OXV_API {

// Demodulation mode of the audio path: 0 .. 4 the modes, 5 none.
using AudioDemodMode = std::int32_t;

// The coefficient tables of the audio chain (symmetric, DC gain 1 within 0.5 %, except the
// all-pass of mode 3, which is 0, 0.99, 0).
namespace AudioCoeffs {
const DSPL::VecReal32& Stage1Coeffs();        // 41 taps
const DSPL::VecReal32& BwLimFilter_8kHz();    // 121
const DSPL::VecReal32& BwLimFilter_13kHz();   // 101
const DSPL::VecReal32& BwLimFilter_75kHz();   // 81
const DSPL::VecReal32& FIRAllPass();          // 3
const DSPL::VecReal32& OutputFilter_3kHz();   // 121
const DSPL::VecReal32& OutputFilter_10kHz();  // 151
}  // namespace AudioCoeffs

// The DSP stages of the audio chain: a first mix that brings the wanted IF near 0 Hz as
// separate I and Q blocks (from a table holding a whole number of periods, so it repeats
// without a phase jump), a 41-tap decimate-by-14 FIR per branch, a second complex mix that
// removes what the first could not, and a final stage that demodulates and brings each block
// of 32,000 complex samples at 8 MS/s down to 128 audio samples (32 kS/s).
//
// The final stage cuts the rate by 25 to 320 kS/s (1280 samples a block); the narrow modes
// (0, 1, 4) cut it again by 5 to 64 kS/s (256). There the mode's band-limit filter selects the
// channel, the demodulator runs (modes 0 .. 3 FM, its output the instantaneous frequency in Hz;
// mode 4 AM, the envelope; mode 5 none, silence), the DC blocker removes a carrier offset or
// level, the mode's output filter limits the audio, and every 10th (wide) or 2nd (narrow)
// sample is kept.
//
// One thread at a time: AudioProcessing serialises its stages with its stage locks.
class AudioProcessor {
public:
    static constexpr double kNominalDecimatedRate = 8e6;
    static constexpr int kDecimation = 14;
    static constexpr int kMaxMixTableLength = 1'000'000;

    struct MixingFrequency {
        double mixing = 0.0;      // Hz
        double normalised = 0.0;  // cycles per sample, negative for a negative frequency
        int length = 0;           // table length holding a whole number of periods
        int periods = 0;
    };
    // The frequency nearest `f` whose table of at most about `maxLength` samples at `rate`
    // holds a whole number of periods; all zero for |f| / rate below 1e-15.
    static MixingFrequency _CalcClosestMixingFrequency(double f, double rate, int maxLength);

    AudioProcessor();

    // inputBlock must be a multiple of 14 (a programming error otherwise).
    void SetParams(double frequency, double adcSampleRate, int inputBlock);
    void GetParams(double* decimatedRateNominal, double* decimatedRate, int* decimation, int* outputBlock) const;
    bool Setup(AudioDemodMode mode);

    // Nothing unless count is the input block: i and q become the samples times the cosine and
    // sine tables from the current phase on.
    void ApplyMix1(const float* samples, int count, DSPL::VecReal32& i, DSPL::VecReal32& q);
    // Branch 0 through the I decimator, any other through the Q decimator (state carries on).
    void ApplyDecimationFIR(int branch, DSPL::VecReal32& in, DSPL::VecReal32& out);

    // The first mix and both decimators in one pass (what the running chain uses): equal, within
    // float rounding, to ApplyMix1 and ApplyDecimationFIR on both branches joined into one
    // complex block, but it computes only the kept outputs and writes no mixed block. The two
    // paths share the mixing phase, not the filter state: use one or the other on a stream.
    // LoadInput takes one input block (ignored unless count is the input block);
    // ApplyMixDecimate turns the loaded block into out (the output block of complex samples).
    void LoadInput(const short* samples, int count);
    void ApplyMixDecimate(DSPL::VecCplx32& out);
    // Forgets the signal so far (filter histories, the discriminator's last sample) so that a
    // block which does not follow on from the last one starts clean; the DC blocker keeps its
    // level, so a carrier offset does not restart as a step.
    void ResetStreams();
    void ApplyMix2(DSPL::VecCplx32& block);
    // The demodulation's last stage: `in` (a multiple of 1280 samples at 8 MS/s) becomes
    // in.size / 250 audio samples in `out`; anything else leaves `out` empty.
    void ApplyFinal(DSPL::VecCplx32& in, DSPL::VecReal32& out);
    static constexpr int kWideDecimation = 25;
    static constexpr int kNarrowDecimation = 5;

    double Mix1Frequency() const { return _mix1Frequency; }
    int Mix1TableLength() const { return _mix1Cos.GetSize(); }
    int Mix1Periods() const { return _mix1Periods; }
    double Mix2Frequency() const { return _mix2Frequency; }
    int Mix2TableLength() const { return _mix2Table.GetSize(); }
    int Mix2Periods() const { return _mix2Periods; }
    AudioDemodMode CurrentMode() const { return _currentMode; }
    const DSPL::VecReal32& BandLimitCoeffs() const { return _bandLimitCoeffs; }
    const DSPL::VecReal32& OutputCoeffs() const { return _outputCoeffs; }
    int NarrowBandBlock() const { return _narrowBandBlock; }

private:
    void _SetupMixing();

    double _frequency = 0.0;
    double _adcSampleRate = 112e6;
    double _decimatedRate = 8e6;
    int _inputBlock = 448'000;
    int _outputBlock = 32'000;

    double _mix1Frequency = 0.0;
    double _mix1Normalised = 0.0;
    int _mix1Periods = 0;
    DSPL::VecReal32 _mix1Cos;
    DSPL::VecReal32 _mix1Sin;
    int _mix1Phase = 0;

    DSPL::SFIRFilterDec _decimatorI;
    DSPL::SFIRFilterDec _decimatorQ;

    // The fused first stage: the complex taps (reversed, zero-padded) and the input as float
    // behind the last kStage1History samples of the block before.
    static constexpr int kStage1History = 40;
    alignas(32) float _stage1Re[AudioKernels::kPaddedTaps] = {};
    alignas(32) float _stage1Im[AudioKernels::kPaddedTaps] = {};
    std::vector<float> _stage1In;
    bool _stage1Loaded = false;

    double _mix2Frequency = 0.0;
    int _mix2Periods = 0;
    DSPL::VecCplx32 _mix2Table;
    int _mix2Phase = 0;

    AudioDemodMode _currentMode = 5;

    std::unique_ptr<DSPL::SFIRFilter> _bandLimitFilter;
    std::unique_ptr<DSPL::SFIRFilter> _outputFilter;
    DSPL::VecReal32 _bandLimitCoeffs;
    DSPL::VecReal32 _outputCoeffs;
    int _narrowBandBlock = 256;
    int _finalInputBlock = 0;  // the input block the final stage's work vectors were made for

    // Final stage (sized here; used once the demodulation exists).
    DSPL::FirstOrderIIRFilter _dcBlocker;
    DSPL::FirstOrderRCLowPass _rcLowPass;
    DSPL::VecCplx32 _finalWide;       // 1280
    DSPL::VecCplx32 _finalNarrow[2];  // narrow-band block
    DSPL::VecReal32 _finalReal[3];    // narrow-band block
    std::vector<std::uint8_t> _finalWorkA;  // 258,000 bytes
    std::vector<std::uint8_t> _finalWorkB;  // 10,840 bytes
    int _finalPhase = 0;
    DSPL::SFIRFilterDec _wideDecimator;    // 8 MS/s -> 320 kS/s, complex
    DSPL::SFIRFilterDec _narrowDecimator;  // 320 kS/s -> 64 kS/s, complex
    DSPL::Cplx32 _fmPrevious{0.0f, 0.0f};  // the FM discriminator's last sample
};

// The demodulation pipeline behind the audio consumer, owned by the device object, which keeps
// the audio volume and span in it. Blocks of 448,000 IF samples (4 ms) are mixed and cut by 14
// to 32,000 samples at 8 MS/s (in one pass: AudioProcessor::ApplyMixDecimate), mixed again and
// reduced to 128 audio samples. Apply loads a block on the caller's thread and hands it to the
// worker, which mixes, decimates, demodulates, scales (automatic gain times volume) and queues
// the audio samples that GetOutputData takes (one block late: Apply does not wait for the
// worker to finish the block it hands over). Running allocates nothing: every buffer is sized
// by Prepare.
//
// Lifecycle: idle --Prepare (new mode or frequency)--> running (worker started) --Stop or
// another Prepare--> idle / running again.
//
// Threads:
// - the feeding thread (the audio consumer: its StartAudio, then its worker; one at a time):
//   Prepare, Apply, GetOutputData, Stop;
// - `_FilterAndDecimate_Thread`, started and joined by Prepare, Stop and the destructor;
// - any caller thread: the volume, span and ADC-rate accessors (atomics).
// `_stage1Mutex` guards the processor's input block and first stage, `_inputPending` and
// `_restartPending`; `_stage2Mutex` guards the processor's later stages and `_audioOut`. Lock
// order: `_stage1Mutex`, then `_stage2Mutex`. The worker sleeps on `_inputReady` until a block
// is pending or `_running` is cleared; Apply sleeps on it until the previous block was taken.
// The processor's settings change only while no worker runs.
class AudioProcessing {
public:
    static constexpr int kInputBlock = 448'000;
    static constexpr int kOutputSamples = 128;
    static constexpr int kAudioRate = 32'000;
    // Blocks given as silence after lost input: the filters' start (about 4.3 ms in the narrow
    // modes) outlasts one block.
    static constexpr int kRestartSilentBlocks = 2;
    static constexpr double kMaxFrequency = 5.6e7;

    AudioProcessing();
    virtual ~AudioProcessing();
    AudioProcessing(const AudioProcessing&) = delete;
    AudioProcessing& operator=(const AudioProcessing&) = delete;

    // Returns the input block size and sets outputSamples to 128. The frequency is clamped to
    // 0 .. 56 MHz; the same mode and frequency while running restart nothing.
    int Prepare(AudioDemodMode mode, double span, double adcSampleRate, double frequency, int& outputSamples);
    void Stop();
    void Start() {}
    // Hands one input block of IF samples to the worker; ignored unless prepared (running) and
    // count is the input block size. `followsGap`: input was lost just before this block, so
    // the worker starts the signal afresh and gives silence for this one block.
    void Apply(short* samples, int count, bool followsGap = false);
    // Takes up to `count` queued audio samples into `out`; count becomes how many.
    void GetOutputData(short* out, int& count);
    // At most this many audio samples wait for GetOutputData; older ones are dropped.
    static constexpr int kMaxQueuedOutput = 64 * kOutputSamples;

    double getSpan() const { return _span.load(); }
    void setSpan(double span) { _span.store(span); }
    double getAdcSampleRate() const { return _adcSampleRate.load(); }
    void setAdcSampleRate(double rate) { _adcSampleRate.store(rate); }
    float getVolume() const { return _volume.load(); }
    void setVolume(float volume) { _volume.store(volume); }

    // The gain for a block of demodulated samples (at 32 kS/s): follows the block's
    // peak-to-peak value quickly up (holding it 20 ms) and slowly down (by 0.9 every 5 ms after
    // the hold). The times are those of the audio (the samples gain-controlled since the reset),
    // so the result does not depend on how fast the host processes the blocks.
    float AutoGainControl(DSPL::VecReal32& block, bool reset);

    AudioDemodMode GetMode() const { return _mode; }
    double GetFrequency() const { return _frequency; }
    bool IsRunning() const { return _running.load(); }
    // How many times Prepare (re)started the worker.
    int WorkerStarts() const { return _workerStarts; }
    const AudioProcessor& Processor() const { return _processor; }

private:
    void StopWorker();
    void _FilterAndDecimate_Thread();

    std::thread _thread;
    DSPL::VecCplx32 _complexBlock;    // the worker's; 32,000 samples at 8 MS/s
    DSPL::VecReal32 _agcResetBlock;
    DSPL::VecReal32 _finalOut;        // the worker's
    std::vector<short> _audioOut;     // guarded by _stage2Mutex
    std::mutex _stage1Mutex;
    std::mutex _stage2Mutex;
    std::condition_variable _inputReady;
    bool _inputPending = false;  // guarded by _stage1Mutex
    bool _restartPending = false;  // guarded by _stage1Mutex
    AudioProcessor _processor;
    Timer _timer;
    std::atomic<double> _span{0.0};
    std::atomic<double> _adcSampleRate{112e6};
    AudioDemodMode _mode = 5;
    double _frequency = -1.0;  // none prepared yet
    std::atomic<float> _volume{1.0f};
    std::atomic<bool> _running{false};
    int _inputBlockSize = kInputBlock;
    int _stage1Block = kInputBlock / AudioProcessor::kDecimation;
    int _stage2Block = 1280;
    int _narrowBandBlock = 256;
    float _agcPeak = 0.0f;
    std::int64_t _agcHoldUntil = 0;
    std::int64_t _agcClockUs = 0;  // audio time gain-controlled since the reset, microseconds
    int _silentBlocks = 0;         // guarded by _stage2Mutex
    int _workerStarts = 0;
};

}  // namespace OXV_API
