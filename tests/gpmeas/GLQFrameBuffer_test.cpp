// Persistence engine: frame delivery through the one-slot handshake, and the engine used from
// several threads at once (run under ThreadSanitizer by the tsan preset).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "GLQTestSupport.h"
#include "support/HangGuard.h"
#include "dspl/infra/IntVector.h"

using namespace glq_test;
using DSPL::GLQFrameBuffer;
using DSPL::UInt32;

namespace {

// Five blocks per frame (20000 frames per second: floor(50 us / 8.5625 us)).
std::unique_ptr<GLQProcessing> FastFrames(const Params& p, bool sogram = false) {
    auto glq = std::make_unique<GLQProcessing>();
    glq->Initialize(201, 2, 249700, 20000, 1.6e-5, 300000.0);
    SetParams(*glq, p);
    glq->Configure(true, sogram);
    return glq;
}

void Blocks(GLQProcessing& glq, Int32 blocks, Int64& t, bool triggerLast = false, UInt32 status = 0) {
    for (Int32 b = 0; b < blocks; ++b) {
        VecReal32 block = Tone(833, 0.01, 30e6, t);
        glq.Apply(block, static_cast<Real64>(t), triggerLast && b == blocks - 1, status, 0.0);
        t += 1000;
    }
}

TEST(GLQFrameBuffer, ReaderThatNeverFinishesKeepsTheFirstFrame) {
    auto glq = FastFrames(Params());
    Int64 t = 1000;
    EXPECT_FALSE(glq->IsFrameBufferAvailable());
    Blocks(*glq, 4, t);
    EXPECT_FALSE(glq->IsFrameBufferAvailable());
    Blocks(*glq, 1, t);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    Blocks(*glq, 10, t);
    const GLQFrameBuffer* fb = glq->GetFrameBuffer();
    EXPECT_EQ(fb->frameCount, 1);
    EXPECT_EQ(fb->fftCount, 5);
    EXPECT_EQ(fb->timeStamp, 1000.0);
    EXPECT_EQ(fb->latestFFtTimeStamp, 5000.0);
    Int64 frames = 0, ffts = 0;
    glq->GetFrameInfo(frames, ffts);
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(ffts, 15);
    glq->FinishFrameBuffer();
    EXPECT_FALSE(glq->IsFrameBufferAvailable());
    Blocks(*glq, 5, t);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    EXPECT_EQ(fb->frameCount, 4);
    EXPECT_EQ(fb->timeStamp, 16000.0);
}

TEST(GLQFrameBuffer, OnlyTriggeredFramesAreDeliveredWhenAsked) {
    Params p;
    p.onlyTriggered = true;
    auto glq = FastFrames(p);
    Int64 t = 0;
    Blocks(*glq, 15, t);
    EXPECT_FALSE(glq->IsFrameBufferAvailable());
    Int64 frames = 0, ffts = 0;
    glq->GetFrameInfo(frames, ffts);
    EXPECT_EQ(frames, 3);
    Blocks(*glq, 5, t, true, 0x10);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    const GLQFrameBuffer* fb = glq->GetFrameBuffer();
    EXPECT_TRUE(fb->containTrigger);
    EXPECT_EQ(fb->frameCount, 4);
    EXPECT_EQ(fb->acqDataStatus, 0x10u);
}

TEST(GLQFrameBuffer, RecordHoldsTheFrameResults) {
    Params p;
    auto glq = FastFrames(p);
    Int64 t = 0;
    for (UInt32 status : {0x1u, 0x4u, 0x0u, 0x100u, 0x0u}) Blocks(*glq, 1, t, false, status);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    const GLQFrameBuffer* fb = glq->GetFrameBuffer();
    EXPECT_EQ(fb->acqDataStatus, 0x105u);
    EXPECT_FALSE(fb->containTrigger);
    EXPECT_EQ(fb->fftPerFrame, 5);
    EXPECT_TRUE(fb->spectrumEnabled);
    EXPECT_FALSE(fb->spectrogramEnabled);
    EXPECT_EQ(fb->spectrumBitmapWidth, 801);
    EXPECT_EQ(fb->spectrumBitmapHeight, 201);
    EXPECT_EQ(fb->spectrumBitmapSize, 801 * 201);
    EXPECT_EQ(fb->spectrumTraceLength, 801);
    EXPECT_EQ(fb->numSpectrumTraces, 3);
    // The record is what the getters return at the end of the frame.
    VecReal32 bitmap, trace;
    ASSERT_TRUE(glq->GetSpectrumBitmap(bitmap));
    EXPECT_TRUE(fb->spectrumBitmap == bitmap);
    for (Int32 i = 0; i < 3; ++i) {
        ASSERT_TRUE(glq->GetSpectrumTrace(i, trace));
        EXPECT_TRUE(fb->spectrumTraces[i] == trace) << i;
    }
    // The five hits of the tone (-30 dBm, row 60) at 30 MHz (column 440).
    EXPECT_EQ(fb->spectrumBitmap[60 * 801 + 440], 5.0f);
    EXPECT_EQ(fb->sogramBitmap, nullptr);
}

// The achieved minimum signal duration is the largest block spacing of the frame plus one
// block; beyond one sample period more than the planned interval it is out of range.
TEST(GLQFrameBuffer, MinimumSignalDurationAgainstThePlan) {
    auto glq = MakeEngine(Params());
    glq->InitTimeStampTicksPerSecond(112e6);
    glq->Configure(true, false);
    const Plan plan = ReadPlan(*glq);
    ASSERT_EQ(plan.perFrame, 1700);
    ASSERT_DOUBLE_EQ(plan.interval * 112e6, 959.0);
    VecReal32 block = Tone(833, 0.01, 30e6);
    Real64 t = 1.0;
    auto frame = [&](Int32 gapAt, Real64 gap) {
        for (Int32 b = 0; b < 1700; ++b) {
            VecReal32 work = block;
            glq->Apply(work, t, false, 0, 0.0);
            t += b == gapAt ? gap : 959.0;
        }
    };
    frame(-1, 0);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    const GLQFrameBuffer* fb = glq->GetFrameBuffer();
    EXPECT_NEAR(fb->minSigDuration, 959.0 / 112e6 + 833 / 112e6, 1e-15);
    EXPECT_FALSE(fb->minSigDurOutOfRange);
    glq->FinishFrameBuffer();
    frame(800, 962.0);  // three samples late once
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    EXPECT_NEAR(fb->minSigDuration, 962.0 / 112e6 + 833 / 112e6, 1e-15);
    EXPECT_TRUE(fb->minSigDurOutOfRange);
}

TEST(GLQFrameBuffer, SpectrogramArrayIsKeptWhileItsSizeStays) {
    GLQFrameBuffer fb;
    fb.AllocateSogramBitmap(100);
    const DSPL::UInt8* first = fb.sogramBitmap;
    ASSERT_NE(first, nullptr);
    fb.AllocateSogramBitmap(100);
    EXPECT_EQ(fb.sogramBitmap, first);
    fb.AllocateSogramBitmap(200);
    EXPECT_EQ(fb.sogramBitmapCapacity, 200);
    fb.sogramBitmap[199] = 1;  // the new array has the new size (checked by the sanitizer build)
    fb.AllocateSogramBitmap(0);
    EXPECT_EQ(fb.sogramBitmap, nullptr);
    EXPECT_EQ(fb.sogramBitmapCapacity, 0);
}

TEST(GLQFrameBuffer, DisabledSpectrogramKeepsTheFieldsOfItsLastFrame) {
    auto glq = FastFrames(Params(), true);
    glq->InitTimeStampTicksPerSecond(1000.0);  // time stamps in ms: every block closes a line
    Int64 t = 0;
    Blocks(*glq, 5, t);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    const GLQFrameBuffer* fb = glq->GetFrameBuffer();
    EXPECT_TRUE(fb->spectrogramEnabled);
    EXPECT_EQ(fb->sogramBitmapWidth, 267);
    EXPECT_EQ(fb->sogramBitmapHeight, 500);
    EXPECT_EQ(fb->sogramBitmapCapacity, 267 * 500);
    EXPECT_EQ(fb->sogramBitmapNumValidLines, 4);  // blocks 2 to 5 each closed a line
    EXPECT_EQ(fb->sogramBitmapTimeStamp.GetSize(), 500);
    const DSPL::UInt8* pixels = fb->sogramBitmap;
    // A new plan leaves a taken record with its reader.
    glq->Configure(true, false);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    EXPECT_TRUE(fb->spectrogramEnabled);
    glq->FinishFrameBuffer();
    Blocks(*glq, 5, t);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    EXPECT_FALSE(fb->spectrogramEnabled);
    EXPECT_EQ(fb->sogramBitmapWidth, 267);
    EXPECT_EQ(fb->sogramBitmap, pixels);
    EXPECT_EQ(fb->sogramBitmapNumValidLines, 4);
}

TEST(GLQFrameBuffer, LineCountOfTheLatestDeliveredFrame) {
    auto glq = FastFrames(Params(), true);
    glq->InitTimeStampTicksPerSecond(1000.0);  // time stamps in ms: 1 s per block, one line each
    Int64 t = 0;
    Blocks(*glq, 5, t);
    ASSERT_TRUE(glq->IsFrameBufferAvailable());
    const Int32 atFrame = glq->GetSogramHiResLineCount();
    EXPECT_EQ(atFrame, 4);  // blocks 2 to 5 each closed a line
    glq->FinishFrameBuffer();
    EXPECT_EQ(glq->GetSogramHiResLineCountWithLatestFrame(), atFrame);
    Blocks(*glq, 3, t);
    EXPECT_EQ(glq->GetSogramHiResLineCount(), 7);
    EXPECT_EQ(glq->GetSogramHiResLineCountWithLatestFrame(), atFrame);
}

// The worker applies blocks at the plan it read while the host re-configures, changes
// parameters and reads results, and a reader takes frames: every call runs between two blocks.
TEST(GLQFrameBuffer, ConfigureWhileAnotherThreadAppliesBlocks) {
    auto glq = FastFrames(Params(), true);
    std::atomic<bool> done{false};
    std::atomic<Int64> applied{0}, skipped{0}, delivered{0};

    std::thread worker([&] {
        Real64 t = 0;
        while (!done.load()) {
            Plan plan = ReadPlan(*glq);
            VecReal32 block = Tone(plan.numTd, 0.01, 30e6, static_cast<Int64>(t));
            const Real64 interval = glq->GetDynamicFFtInterval();
            if (glq->Apply(block, t, false, 0, 0.0)) {
                applied++;
            } else {
                skipped++;  // the plan changed after GetSettings
            }
            t += interval * 1e6;
        }
    });
    std::thread reader([&] {
        VecReal32 trace;
        DSPL::VecInt16 line;
        Real64 scale = 0;
        while (!done.load()) {
            if (glq->IsFrameBufferAvailable()) {
                const GLQFrameBuffer* fb = glq->GetFrameBuffer();
                volatile Real32 sink = fb->spectrumBitmapSize > 0 ? fb->spectrumBitmap[0] : 0.0f;
                (void)sink;
                delivered++;
                glq->FinishFrameBuffer();
            }
            glq->GetSpectrumTrace(1, trace);
            const Int32 n = glq->GetSogramHiResLineCount();
            if (n > 0) glq->GetSogramHiResLine(line, n - 1, scale, 10, 0);
            std::this_thread::yield();
        }
    });

    Params p;
    for (Int32 i = 0; i < 40; ++i) {
        p.rbw = i % 2 ? 1e6 : 300e3;
        p.persistence = 0.5 + i;
        SetParams(*glq, p);
        glq->SetSogramParameters(0.001, 0.001 * (1 + i % 3), 0.0, -100.0);
        glq->Configure(true, i % 3 != 0);
        for (Int32 k = 0; k < 20; ++k) {
            Int32 len = 0, perFrame = 0;
            Real32 decay = 0;
            Real64 rbw = 0;
            glq->GetSettings(len, perFrame, decay, rbw);
            EXPECT_TRUE(len == 833 || len == 250);
            std::this_thread::yield();
        }
    }
    // Let the last plan run a few frames, and the reader take one (on a busy machine it may not
    // have run at all yet); the bound only guards against a hang.
    const auto guard = std::chrono::steady_clock::now() + oxv_test::kHangGuard;
    while ((applied.load() < 200 || delivered.load() == 0) && std::chrono::steady_clock::now() < guard) {
        std::this_thread::yield();
    }
    done = true;
    worker.join();
    reader.join();
    EXPECT_GT(applied.load(), 0);
    EXPECT_GT(delivered.load(), 0);
}

}  // namespace
