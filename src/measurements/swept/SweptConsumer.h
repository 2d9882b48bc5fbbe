#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "acquisition/Consumer.h"
#include "measurements/swept/SweptAcquisition.h"
#include "measurements/swept/SweptTypes.h"

namespace OXV_API {

// The frame consumer behind the swept acquisitions. Every acquisition is announced in advance
// (SetCurrentFrameInfo) with the frame-descriptor id the hardware stamps into its frames; the
// producer's frames are matched to the announced acquisitions by that id, buffered, and
// complete acquisitions are handed, grouped by acquisition id, to the controller's processing
// thread (GetData / WaitForData). An acquisition overtaken by frames of a later one raises a
// retry request that the controller answers by acquiring again (at most six times in a row).
//
// Threads:
// - producer thread: ValidateFrameHeader, CopyFrame;
// - the controller's acquiring thread: SetCurrentFrameInfo (through the device object),
//   WaitForProcessingReady, WaitForTrigger, the retry getters, WaitForActive, Init;
// - the controller's processing thread: WaitForActive, WaitForData, IsActive, GetErrorCode;
// - caller threads (through the controller or the device object): Stop, Reset,
//   PauseConsumer, ResumeConsumer.
// Locks: `_lock` (recursive: the operations nest) guards every field below it; the four
// conditions wait on it. `_active`, `_pauseRequested`, `_paused` and
// `_lastValidReceivedAcquisitionId` are atomics so that they can also be read without the
// lock; `_active` and the trigger signal only change under it. `_lock` is a leaf lock except
// that the swept controller holds its own controller lock around Stop() (controller lock,
// then this lock). The Consumer base's own locks are never held while `_lock` is taken.
class SweptConsumer : public Consumer {
public:
    explicit SweptConsumer(cConsumerCore& core);
    ~SweptConsumer() override;

    // Consumer slots.
    bool ValidateFrameHeader(const std::uint8_t* frame) override;
    void SetDataFramesRequested(int frames) override;
    void CopyFrame(std::uint8_t* frame) override;
    void ClearBuffer(bool force) override;
    bool IsActive() override { return _active.load(); }
    bool DataReady() override { return Consumer::DataReady(); }

    ReturnStatus Init(const std::vector<std::uint16_t>& sampleIndices);
    void SetActive(bool active);
    bool Stop();
    ReturnStatus Reset();
    bool PauseConsumer();
    void ResumeConsumer();
    bool IsPaused() const { return _paused.load(); }
    // Announces one acquisition (the configuration is taken over). False when it was not
    // announced: the consumer is inactive, a retry for another id is pending, or its
    // pre-trigger does not fit its frames.
    bool SetCurrentFrameInfo(std::uint32_t numFrames, SweptAcquisitionConfig&& config);

    // Delivers a point that cannot be acquired (its configurations are taken over; one per
    // sample index) as data that carry `status`, after every acquisition announced before it,
    // so that results stay in step order. False when the consumer stopped or a retry came first.
    bool DeliverUnacquired(std::vector<SweptAcquisitionConfig>&& configs, ReturnStatus status);

    bool WaitForActive();
    bool ProcessingReady();
    bool WaitForProcessingReady();
    bool WaitForTrigger();
    bool GetData(std::unique_ptr<SweptAcquisitionData>& out);
    bool WaitForData(std::unique_ptr<SweptAcquisitionData>& out);

    std::optional<SweptAcquisitionRetryInfo> GetRetryAcquisitionID();
    void ResetRetryAcquisitionID();
    std::uint32_t GetLastValidReceivedAcquisitionID() const { return _lastValidReceivedAcquisitionId.load(); }
    std::uint32_t GetExpectedAcquisitionID() const { return GetLastValidReceivedAcquisitionID() + 1; }
    std::size_t GetFrameDescriptorListSize();
    std::size_t GetDataListSize();
    bool IsFrameDescriptorListEmpty();
    std::uint64_t GetMaxFrameDescriptorListSize();
    std::uint64_t GetMaxDataListSize();

    // Whether `expected` lies in the half of the 16-bit id circle behind `received`.
    static bool IsFrameIDExpired(std::uint16_t expected, std::uint16_t received);

    // Process-wide counts of frames refused by ValidateFrameHeader and dropped by CopyFrame.
    static std::uint64_t RefusedFrames() { return s_refusedFrames.load(); }
    static std::uint64_t DroppedFrames() { return s_droppedFrames.load(); }

private:
    using Lock = std::unique_lock<std::recursive_mutex>;

    void SetRetryAcquisitionID(std::uint32_t acquisitionId);
    bool UpdateRetryStatus(std::uint32_t acquisitionId);
    void MoveCurrentFrameDescriptorToDataList();
    void ResetAllFrameDescriptors();
    // GetData's selection, lock held: takes one complete group out of the data list.
    bool SelectData(std::vector<std::unique_ptr<SweptAcquisition>>& taken);
    // Without the lock: moves the samples of `taken` into `out` (reused when it is given), then
    // keeps the largest spent ring for the next acquisition.
    bool ExtractData(std::vector<std::unique_ptr<SweptAcquisition>>& taken, const std::vector<std::uint16_t>& indices,
                     std::unique_ptr<SweptAcquisitionData>& out);

    static std::atomic<std::uint64_t> s_refusedFrames;
    static std::atomic<std::uint64_t> s_droppedFrames;

    std::recursive_mutex _lock;
    std::condition_variable_any _dataCondition;     // data list, processing readiness, resume
    std::condition_variable_any _activeCondition;   // SetActive(true)
    std::condition_variable_any _triggerCondition;  // trigger signal, stop, reset
    std::condition_variable_any _pauseCondition;    // pause taken effect, frame decisions

    std::uint64_t _maxFrameDescriptorListSize = 10;
    std::uint64_t _maxDataListSize = 10;
    std::atomic<bool> _active{false};
    bool _triggerSignal = false;
    std::atomic<bool> _pauseRequested{false};
    std::atomic<bool> _paused{false};
    std::deque<std::unique_ptr<SweptAcquisition>> _frameDescriptorList;
    std::deque<std::unique_ptr<SweptAcquisition>> _dataList;
    std::vector<std::uint16_t> _sampleIndices;
    std::unique_ptr<SweptAcquisition> _currentFrameDescriptor;
    std::optional<SweptAcquisitionRetryInfo> _retryInfo;
    std::atomic<std::uint32_t> _lastValidReceivedAcquisitionId{0xFFFFFFFFu};
    std::optional<std::uint32_t> _lastAcquisitionIdInDataList;
    std::optional<SweptAcquisitionRetryStatus> _retryStatus;
    // A spent ring (of `_spareRingBytes`) that the next acquisition takes when it is large
    // enough; dropped by Stop and Reset, so an idle consumer holds none.
    std::unique_ptr<std::uint8_t[]> _spareRing;
    std::uint64_t _spareRingBytes = 0;
};

}  // namespace OXV_API
