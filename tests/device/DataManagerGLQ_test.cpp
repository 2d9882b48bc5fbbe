// The device object's persistence-spectrum operations with a counting hardware model: the RBW
// cap, the one retune of a configure, the frame-buffer hand-over (not ready, the spectrogram
// fields left alone), the caller's buffer limits and the data-ready wait.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "base/StatusCodes.h"
#include "device/DataManager.h"
#include "support/HangGuard.h"

namespace {

using namespace OXV_API;

// Hardware model that accepts every tuning request and only counts it, so a test can tell how
// often a configure touched the hardware. The settings it hands out are its own members, and they
// stay valid as long as the model does.
class TuningHW : public cHW {
public:
    RFControlBase* GetRFControl() override { return nullptr; }
    FreqSettingsStruct* GetFreqSettings() override { return &freq; }
    SignalPathSettingsStruct* GetSignalPathSettings() override { return &path; }
    ComponentsGainStruct GetDefaultComponentsGain() override { return {}; }
    HwLimitsStruct* GetHwLimits() override { return &limits; }
    ReturnStatus SetCenterFreq(double, bool, double) override {
        // Counts calls and not changes of frequency, so a repeated tune to the same frequency is
        // seen too.
        ++tunes;
        return 0;
    }
    ReturnStatus SetReferenceLevel(double) override { return 0; }
    void SetFrameDescriptor(std::uint16_t) override {}
    double GetDigitalIFFreq() override { return 28e6; }
    void GetDeviceSettings(DeviceSettings& settings) override { settings.maxCenterFreq = 6.2e9; }

    FreqSettingsStruct freq;
    SignalPathSettingsStruct path;
    HwLimitsStruct limits;
    int tunes = 0;
};

// Drives the persistence-spectrum calls on a playback device object, so no instrument is needed:
// blocks are fed straight into the processing engine and the results are fetched through the
// device object.
class GLQOperations : public ::testing::Test {
protected:
    void SetUp() override {
        cDataManager::create(true, nullptr);
        device = cDataManager::use();
        auto owned = std::make_unique<TuningHW>();
        // Keeps a plain pointer before ownership moves to the device object. It is valid until
        // TearDown destroys that object.
        hw = owned.get();
        device->SetProductObjects(std::move(owned), std::make_unique<DataManagerProduct>(), nullptr, nullptr);
    }
    void TearDown() override { cDataManager::destroy(); }

    // A small plan: 1 MHz span on 301 columns (the spectrogram needs 267).
    void SmallPlan(bool sogram) {
        ASSERT_EQ(device->GLQ_SetParameters(112e6, 1e6, 100e3, 28e6, 301, 1, DSPL::GLQProcessing::VerticalUnitdBm, 0.0,
                                            -100.0, false, 1.0, false),
                  0);
        ASSERT_EQ(device->GLQ_Configure(true, sogram), 0);
    }
    // Runs blocks through the engine until it hands over a frame buffer.
    void ProduceFrame() {
        int numTd = 0, perFrame = 0;
        float decay = 0;
        double rbw = 0;
        device->GLQ_GetSettings(numTd, perFrame, decay, rbw);
        // The engine states its own block length, so the settings must be read after the plan is
        // made and before a block is built.
        DSPL::VecReal32 block(numTd);
        // A repeatable signal in steps of 0.1 from -0.6 to 0.6. Since 7919 leaves 2 on division by
        // 13, it starts -0.6, -0.4, -0.2.
        for (int i = 0; i < numTd; ++i) block[i] = 0.1f * static_cast<float>((i * 7919) % 13 - 6);
        bool available = false;
        // The bound turns an engine that never completes a frame into a failure instead of an
        // endless loop.
        for (int k = 0; k < 100000 && !available; ++k) {
            // A failed assertion here leaves only this helper; the calling test carries on with
            // its next statement.
            ASSERT_TRUE(device->getGLQProcessing()->Apply(block, 1000.0 * k, false, 0, 0.0));
            device->GLQ_IsFrameBufferAvailable(available);
        }
        ASSERT_TRUE(available);
    }

    cDataManager* device = nullptr;
    TuningHW* hw = nullptr;
};

TEST_F(GLQOperations, MaximumRbwIsCappedAt5MHz) {
    // The spans run from 1 kHz to 112 MHz, so both the narrow end, where the minimum must not pass
    // the maximum, and the wide end, where the cap matters, are covered.
    for (double span : {1e3, 1e6, 40e6, 112e6}) {
        double minRbw = 0, maxRbw = 0;
        ASSERT_EQ(device->GLQ_FindRBWRange(span, minRbw, maxRbw), 0);
        EXPECT_LE(maxRbw, 5e6) << span;
        EXPECT_LE(minRbw, maxRbw) << span;
    }
}

TEST_F(GLQOperations, ConfigureRetunesOnceOnlyWhenAnOutputIsOn) {
    ASSERT_EQ(device->SetCenterFreq(1e9, false, -1.0), 0);
    // The first tune is already counted, so later checks compare with this value and not with
    // zero.
    const int before = hw->tunes;
    const std::uint16_t id = device->CurrentDescriptorId();
    // With both outputs off the configure must leave the tuner and the descriptor alone, or data
    // in flight would change its id for nothing.
    ASSERT_EQ(device->GLQ_Configure(false, false), 0);
    EXPECT_EQ(hw->tunes, before);
    EXPECT_EQ(device->CurrentDescriptorId(), id);

    ASSERT_EQ(device->GLQ_Configure(true, false), 0);
    EXPECT_EQ(hw->tunes, before + 1);
    EXPECT_EQ(device->CurrentDescriptorId(), id + 1) << "one hardware change";
    EXPECT_TRUE(device->GetGLQSpectrumEnabled());
    EXPECT_FALSE(device->GetGLQSpectrogramEnabled());
}

TEST_F(GLQOperations, FrameBufferIsNotReadyBeforeTheFirstFrameAndTheRecordStaysUntouched) {
    GLQ_FrameBuffer record;
    // Fills the whole record with a pattern, so a write to any field shows in the byte comparison.
    std::memset(&record, 0x5A, sizeof record);
    GLQ_FrameBuffer copy = record;
    EXPECT_EQ(device->GLQ_GetFrameBuffer(&record), Status::kDataNotReady);
    EXPECT_EQ(std::memcmp(&record, &copy, sizeof record), 0);
    SmallPlan(false);
    // A finished plan is not enough: until a frame has been produced the answer stays the same as
    // before the configure.
    EXPECT_EQ(device->GLQ_GetFrameBuffer(&record), Status::kDataNotReady);
    EXPECT_EQ(std::memcmp(&record, &copy, sizeof record), 0);
    // The null record is reported although no frame is ready either, so the argument is checked
    // first.
    EXPECT_EQ(device->GLQ_GetFrameBuffer(nullptr), Status::kParameterError);
}

TEST_F(GLQOperations, FrameBufferPointsIntoTheEngineAndLeavesSpectrogramFieldsAloneWhenOff) {
    SmallPlan(false);
    ProduceFrame();
    GLQ_FrameBuffer record;
    std::memset(&record, 0, sizeof record);
    record.sogramBitmapWidth = 1234;
    // The record's own address serves as a marker that the engine would not produce; it is
    // compared later and never followed.
    record.sogramBitmap = reinterpret_cast<std::uint8_t*>(&record);
    ASSERT_EQ(device->GLQ_GetFrameBuffer(&record), 0);
    const DSPL::GLQFrameBuffer& fb = *device->getGLQProcessing()->GetFrameBuffer();
    EXPECT_TRUE(record.spectrumEnabled);
    EXPECT_EQ(record.spectrumBitmapSize, record.spectrumBitmapWidth * record.spectrumBitmapHeight);
    // The record borrows the engine's memory and holds no copy, so the pointers must equal those
    // of the engine's own frame buffer.
    EXPECT_EQ(record.spectrumBitmap, fb.spectrumBitmap.GetPtr(0));
    ASSERT_EQ(record.numSpectrumTraces, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(record.spectrumTraces[i], fb.spectrumTraces[i].GetPtr(0));
    EXPECT_EQ(record.frameCount, fb.frameCount);
    EXPECT_EQ(record.sogramBitmapWidth, 1234);
    EXPECT_EQ(record.sogramBitmap, reinterpret_cast<std::uint8_t*>(&record));
    // Hands the frame back, after which the same frame is no longer offered as available.
    EXPECT_EQ(device->GLQ_FinishFrameBuffer(), 0);
    bool available = true;
    device->GLQ_IsFrameBufferAvailable(available);
    EXPECT_FALSE(available);
}

TEST_F(GLQOperations, SpectrogramLineCopyStopsAtTheCallersPointCount) {
    SmallPlan(true);
    ProduceFrame();
    int lines = 0;
    ASSERT_EQ(device->GLQ_GetSogramHiResLineCount(lines), 0);
    ASSERT_GT(lines, 0);
    int width = 0, l = 0, a = 0, b = 0, c = 0;
    double t1 = 0, t2 = 0;
    device->GLQ_GetSogramSettings(width, l, a, b, c, t1, t2);
    // The line must be longer than the limit of 4 used below, or the cut would not be tested.
    ASSERT_GT(width, 4);
    // Eight slots are offered but only 4 allowed, so slots 4 to 7 must keep their marker.
    std::vector<std::int16_t> dst(8, 0x7777);
    int count = -1;
    double scale = 0;
    ASSERT_EQ(device->GLQ_GetSogramHiResLine(dst.data(), count, 0, scale, 4, 0), 0);
    EXPECT_EQ(count, 4);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(dst[i], 0x7777) << "written past the caller's count";

    EXPECT_EQ(device->GLQ_GetSogramHiResLine(dst.data(), count, 0, scale, -1, 0), Status::kParameterError);
    EXPECT_EQ(device->GLQ_GetSogramHiResLine(nullptr, count, 0, scale, 4, 0), Status::kParameterError);
}

TEST_F(GLQOperations, FlatnessTableIsChecked) {
    const double table[3] = {1.0, 1.0, 1.0};
    EXPECT_EQ(device->GLQ_UpdateSignalPathGainFlatness(1.0, nullptr, 3), Status::kParameterError);
    EXPECT_EQ(device->GLQ_UpdateSignalPathGainFlatness(1.0, table, -1), Status::kParameterError);
    // A count of zero is accepted with a valid pointer; only a negative count or a null table is
    // refused.
    EXPECT_EQ(device->GLQ_UpdateSignalPathGainFlatness(1.0, table, 0), 0);
}

TEST_F(GLQOperations, DataReadyWaitLooksOnceWithoutATimeOutAndWaitsOtherwise) {
    bool ready = true;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(device->WaitForGLQDataReady(0, &ready), 0);
    EXPECT_FALSE(ready);
    // The bound is deliberately loose, as it only has to separate an immediate return from a hang
    // on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, oxv_test::kHangGuard);

    start = std::chrono::steady_clock::now();
    // Running out of time is not an error: the status is 0 and only the flag tells that no data
    // came. The lower bound of 20 ms shows that the call really waited.
    EXPECT_EQ(device->WaitForGLQDataReady(20, &ready), 0);
    EXPECT_FALSE(ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_EQ(device->WaitForGLQDataReady(0, nullptr), Status::kParameterError);
}

TEST_F(GLQOperations, EnableStartsAndStopsTheConsumer) {
    // Starts as true, so the first query must actually clear it.
    bool on = true;
    ASSERT_EQ(device->GetGLQEnabled(&on), 0);
    EXPECT_FALSE(on);
    ASSERT_EQ(device->SetGLQEnabled(true), 0);
    device->GetGLQEnabled(&on);
    EXPECT_TRUE(on);
    ASSERT_EQ(device->SetGLQEnabled(false), 0);
    device->GetGLQEnabled(&on);
    EXPECT_FALSE(on);
}

}  // namespace
