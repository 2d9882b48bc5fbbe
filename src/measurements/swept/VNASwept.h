#pragma once

// The swept VNA acquisition: for every frequency two short records back to back, through
// bridge paths 0 and 2, whose tone phasors give the complex ratio of the two paths.

#include <cstdint>
#include <memory>
#include <vector>

#include "interfaces/ProductTypes.h"
#include "dspl/infra/Types.h"
#include "dspl/infra/Vector.h"
#include "measurements/swept/SweptController.h"
#include "measurements/swept/SweptTypes.h"

namespace OXV_API {

struct VNAControllerAcquisitionConfig {
    std::vector<double> frequencies;      // Hz
    std::int32_t adcSamplesPerPoint = 0;
    std::uint16_t initialAcquisitionDelay = 0;  // microseconds before the first record of a point
    std::int32_t window = 0;              // VNA_WindowType: 0 none, 1 Blackman-Harris, 2 Hamming, 3 Hann

    void Reset() {
        frequencies.clear();
        adcSamplesPerPoint = 0;
        initialAcquisitionDelay = 0;
        window = 0;
    }
};

struct VNAMeasurementConfig : public MeasurementConfigBase {
    VNAMeasurementConfig() = default;
    VNAMeasurementConfig(double centerFrequency, double sampleRate, double toneFrequency, double tgFrequency)
        : MeasurementConfigBase(centerFrequency, sampleRate), m_toneFrequency(toneFrequency), m_tgFrequency(tgFrequency) {}
    VNAMeasurementConfig(const VNAMeasurementConfig&) = default;
    VNAMeasurementConfig& operator=(const VNAMeasurementConfig&) = delete;
    VNAMeasurementConfig* Clone() const override { return new VNAMeasurementConfig(*this); }

    double m_toneFrequency = -1.0;  // Hz, where the tone lies in the digitised IF
    double m_tgFrequency = -1.0;    // Hz
};

struct VNAResult {
    ReturnStatus status = 0;
    std::uint16_t flags = 0;
    double centerFrequency = 0.0;
    double tgFrequency = 0.0;
    DSPL::Cplx64 ratio;
};

// A window applied to a record before its phasor is estimated (type 0: none).
template <typename VectorType>
struct AcquisitionWindow {
    std::int32_t type = 0;
    VectorType coefficients;

    // Element by element; the sizes must be equal.
    void Apply(VectorType& vector) const {
        const auto n = vector.GetSize();
        if (n != coefficients.GetSize()) return;
        for (decltype(vector.GetSize()) i = 0; i < n; ++i) vector[i] *= coefficients[i];
    }
};

// Threads: the controller's processing thread (ProcessResult) and a caller's thread in
// StopAcquisitions (ResetProcessor) while that thread is idle and the controller's control
// lock keeps every other caller from starting a run (SweptController.h).
class VNASweptProcessor : public SweptProcessorBase<VNAControllerAcquisitionConfig, VNAResult> {
public:
    explicit VNASweptProcessor(DataManagerBase& dataManager) : SweptProcessorBase(dataManager) {}

    ReturnStatus ProcessResult(const VNAControllerAcquisitionConfig& config, std::unique_ptr<SweptAcquisitionData>& data,
                               VNAResult& result) override;
    ReturnStatus ResetProcessor() override;
    void DescribeFailedPoint(const SweptAcquisitionData& data, VNAResult& result) override;

    const AcquisitionWindow<DSPL::VecReal32>& Window() const { return m_window; }

private:
    void UpdateWindow(std::int32_t type, DSPL::Int32 n);

    AcquisitionWindow<DSPL::VecReal32> m_window;
};

using VNASweptControllerBase = SweptController<VNASweptProcessor, VNAResult, VNAControllerAcquisitionConfig>;

// Threads: the controller slots run on the acquiring thread, which alone touches the
// tracking-generator snapshot.
class VNASweptController : public VNASweptControllerBase {
public:
    // A record's acquisition time is written to a 16-bit word of microseconds.
    static constexpr std::uint32_t kMaxAcquisitionTimeUs = 65535;
    static constexpr std::int32_t kSettlingSamples = 2240;  // 20 us
    static constexpr std::uint16_t kBandChangeDelayUs = 10000;

    explicit VNASweptController(DataManagerBase& dataManager) : VNASweptControllerBase(dataManager, 10) {}
    ~VNASweptController() override { ShutdownThreads(); }

    ReturnStatus InitConsumer() override;
    ReturnStatus AcquireDataAtFrequencyImplementation(std::uint32_t frequencyIndex, double frequency, bool newBatch,
                                                      bool commit, const VNAControllerAcquisitionConfig& config,
                                                      std::uint16_t retryStatus) override;
    ReturnStatus PrepareForAcquisitionAtFrequencyImplementation(double frequency,
                                                                const VNAControllerAcquisitionConfig& config) override;
    ReturnStatus InitControllerImplementation(const VNAControllerAcquisitionConfig& config) override;
    ReturnStatus ResetControllerImplementation() override { return Status::kOk; }

    // Whether the tracking generator changed band since the snapshot (which is updated).
    static bool IsTgBandChanged(bool& lastFlag, LoRfOutput& lastOutput, const TgSettingsStruct& settings);

private:
    bool _lastTgFlag = false;
    LoRfOutput _lastLoRfOutput{};
};

}  // namespace OXV_API
