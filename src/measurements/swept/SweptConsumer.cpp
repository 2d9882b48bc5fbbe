/*
 * Matches arriving frames to announced acquisitions and hands completed ones to a reader, one
 * group per acquisition id. SetCurrentFrameInfo queues an acquisition, CopyFrame makes it current
 * when a frame with its id arrives and fills it, and the completed acquisition moves to the data
 * list, from which GetData or WaitForData takes a group. If the stream passes an acquisition by, a
 * retry is recorded and the queue dropped; frames are then refused until that acquisition is
 * announced again or the retry is reset. Lists and retry state are guarded by _lock, which must be
 * recursive because methods holding it call others that take it.
 */
#include "measurements/swept/SweptConsumer.h"

#include <algorithm>
#include <map>
#include <new>
#include <utility>

#include "acquisition/DataFrame.h"
#include "base/LockDiscipline.h"

namespace OXV_API {

std::atomic<std::uint64_t> SweptConsumer::s_refusedFrames{0};
std::atomic<std::uint64_t> SweptConsumer::s_droppedFrames{0};

SweptConsumer::SweptConsumer(cConsumerCore& core) : Consumer(core) { SetErrorCode(0); }

SweptConsumer::~SweptConsumer() = default;

// The ids are 16 bits wide and wrap, so the received id counts as past the expected one when it
// lies outside the half range that ends at the expected id. For expected 5 that range runs from
// 0x8006 through 0xFFFF to 5: a received 6 means expired, 0xFFF0 is merely an older frame. The id
// 0xFFFF marks no descriptor and expires nothing.
bool SweptConsumer::IsFrameIDExpired(std::uint16_t expected, std::uint16_t received) {
    if (received == 0xFFFF) return false;
    // The bound must not be 0xFFFF, which is no real id. This happens for expected 0x7FFE, and the
    // bound then moves one back to 0xFFFE.
    std::uint16_t h = static_cast<std::uint16_t>(expected - 0x7FFF);
    if (h == 0xFFFF) h = static_cast<std::uint16_t>(expected - 0x8000);
    if (h <= expected) return received < h || received > expected;
    return received < h && received > expected;
}

void SweptConsumer::SetDataFramesRequested(int frames) {
    Lock lock(_lock);
    if (frames != RequestedFrames()) {
        std::uint64_t limit = 10;
        if (frames != 0) {
            // acquisitions of that many frames that fit into 50 ms at 112 MS/s
            const double perAcquisition = static_cast<double>(frames) * kSamplesPerFrame / kAdcSampleRate;
            // Acquisitions of 20 ms give 2.5 and so a limit of 2; those longer than 50 ms still
            // get 1, as a limit of 0 would never let ProcessingReady report room. Capping at 11
            // before the cast keeps the value in range for the integer.
            const double fit = 0.05 / perAcquisition;
            const std::int64_t a = fit >= 11.0 ? 11 : static_cast<std::int64_t>(fit);
            limit = a > 10 ? 10 : a > 1 ? static_cast<std::uint64_t>(a) : 1;
        }
        _maxFrameDescriptorListSize = limit;
        _maxDataListSize = limit;
    }
    Consumer::SetDataFramesRequested(frames);
}

void SweptConsumer::ClearBuffer(bool) { SetOutDataReady(false); }

// The sample indices are in place before the consumer turns active, because a reader woken by the
// activation selects its groups by them.
ReturnStatus SweptConsumer::Init(const std::vector<std::uint16_t>& sampleIndices) {
    {
        Lock lock(_lock);
        _sampleIndices = sampleIndices;
    }
    SetActive(true);
    return Status::kOk;
}

void SweptConsumer::SetActive(bool active) {
    {
        // The store is made under the lock so that a waiter cannot test the flag, miss the change
        // and then sleep through the notification.
        Lock lock(_lock);
        _active.store(active);
    }
    if (active) _activeCondition.notify_all();
}

// Wakes the waiters for data, trigger and pause, whose conditions also test the active flag.
// Queued acquisitions and finished data stay in their lists; Reset is what clears them.
bool SweptConsumer::Stop() {
    SetActive(false);
    {
        Lock lock(_lock);
        _spareRing.reset();
        _spareRingBytes = 0;
    }
    _dataCondition.notify_all();
    _triggerCondition.notify_all();
    _pauseCondition.notify_all();
    return true;
}

ReturnStatus SweptConsumer::Reset() {
    SetActive(false);
    SetDataFramesRequested(0);
    Lock lock(_lock);
    _sampleIndices.clear();
    ClearBuffer(true);
    _dataList.clear();
    _retryInfo.reset();
    // Set again explicitly, since SetDataFramesRequested leaves the limits alone when the
    // requested count was 0 already.
    _maxFrameDescriptorListSize = 10;
    _maxDataListSize = 10;
    ResetAllFrameDescriptors();
    _spareRing.reset();
    _spareRingBytes = 0;
    return Status::kOk;
}

// Returns true once paused, and false if the request was withdrawn or the consumer is inactive. An
// untriggered run is paused by the acquiring thread, when it next passes through ProcessingReady.
bool SweptConsumer::PauseConsumer() {
    _pauseRequested.store(true);
    // An acquiring thread asleep in WaitForProcessingReady must run its predicate again, as that
    // is where the request is granted.
    _dataCondition.notify_all();
    Lock lock(_lock);
    for (;;) {
        if (_currentFrameDescriptor && _currentFrameDescriptor->Config().triggerEnabled) {
            // a triggered acquisition may wait indefinitely: pause at once
            _paused.store(true);
            _pauseRequested.store(false);
        }
        if (_paused.load()) return true;
        if (!_pauseRequested.load()) return false;
        if (!_active.load()) {
            // nobody will take the request: an inactive consumer has no acquiring thread
            // passing through ProcessingReady
            _pauseRequested.store(false);
            return false;
        }
        wait::Until(_pauseCondition, lock, [this] {
            return (_currentFrameDescriptor && _currentFrameDescriptor->Config().triggerEnabled) || _paused.load() ||
                   !_pauseRequested.load() || !_active.load();
        });
    }
}

void SweptConsumer::ResumeConsumer() {
    _pauseRequested.store(false);
    _paused.store(false);
    {
        // Taking the lock once orders the stores before any waiter's re-check.
        Lock lock(_lock);
    }
    _dataCondition.notify_all();
    _pauseCondition.notify_all();
}

// Announces an acquisition; false means that nothing was queued. While a retry is pending only the
// acquisition id to be retried is accepted, and accepting it ends the retry, so later steps cannot
// slip in ahead of the repeated one.
bool SweptConsumer::SetCurrentFrameInfo(std::uint32_t numFrames, SweptAcquisitionConfig&& config) {
    Lock lock(_lock);
    // A triggered record gets one frame more, because its start need not fall on a frame boundary:
    // 4 frames of samples beginning inside a frame touch 5.
    const std::uint32_t frames = numFrames + (config.triggerEnabled ? 1u : 0u);
    if (!_active.load() || frames == 0) return false;
    // The pre-trigger must leave room in the ring for the frame that carries the trigger.
    const std::uint64_t ringSamples = static_cast<std::uint64_t>(frames) * kSamplesPerFrame;
    if (static_cast<std::uint64_t>(config.preTriggerLength) >= ringSamples) return false;
    if (_retryInfo) {
        if (config.acquisitionId != _retryInfo->acquisitionId) return false;
        _retryInfo.reset();
    }
    // The id is read at the moment of the announcement and is what arriving frames are matched
    // against, so the core's current descriptor must already be the one these frames will carry.
    const std::uint32_t frameId = _core.currentDescriptorId.load(std::memory_order_seq_cst);
    std::unique_ptr<SweptAcquisition> acquisition;
    try {
        acquisition = std::make_unique<SweptAcquisition>(frames, frameId, std::move(config), std::move(_spareRing),
                                                         std::exchange(_spareRingBytes, 0));
    } catch (const std::bad_alloc&) {
        return false;  // no ring for it: the acquisition is not announced
    }
    SetDataFramesRequested(static_cast<int>(frames));
    _frameDescriptorList.push_back(std::move(acquisition));
    return true;
}

// Puts points that were never measured into the data list with the status that says why. It first
// waits until the announced acquisitions are through, so that results keep the order of the steps.
// False means that the consumer stopped or a retry is pending, and nothing was delivered.
bool SweptConsumer::DeliverUnacquired(std::vector<SweptAcquisitionConfig>&& configs, ReturnStatus status) {
    Lock lock(_lock);
    wait::Until(_dataCondition, lock, [this] {
        return !_active.load() || _retryInfo || (_frameDescriptorList.empty() && !_currentFrameDescriptor);
    });
    if (!_active.load() || _retryInfo) return false;
    for (SweptAcquisitionConfig& config : configs) {
        // The ring stays empty, so extraction yields no samples. Going through
        // _currentFrameDescriptor keeps the acquisition id bookkeeping the same as for measured
        // points.
        _currentFrameDescriptor = std::make_unique<SweptAcquisition>(1, 0xFFFF, std::move(config));
        _currentFrameDescriptor->SetUnacquiredStatus(status);
        MoveCurrentFrameDescriptorToDataList();
    }
    _dataCondition.notify_all();
    return true;
}

bool SweptConsumer::ValidateFrameHeader(const std::uint8_t* frame) {
    if (!_dropInvalidFrames.load()) return true;
    const std::uint16_t id = Footer::DescriptorId(frame);
    if (id == 0xFFFF) {
        s_refusedFrames.fetch_add(1);
        return false;
    }
    bool accept = false;
    {
        Lock lock(_lock);
        // Until the retry is announced, frames still in flight belong to the abandoned run and
        // must not start an acquisition.
        if (_retryInfo) {
            ResetAllFrameDescriptors();
            return false;
        }
        if (_currentFrameDescriptor) {
            if (_currentFrameDescriptor->GetFrameDescriptor().GetFrameId() == id) {
                accept = true;
            } else {
                // the frame stream has moved past the current acquisition before it completed
                SetRetryAcquisitionID(_currentFrameDescriptor->Config().acquisitionId);
                _currentFrameDescriptor.reset();
            }
        }
        // With ids 5, 6 and 7 queued, a frame of id 6 shows that 5 was passed by. If 5 may be
        // retried, the whole queue is dropped and the frame refused; if 5 is given up, it leaves
        // the queue and the next pass accepts 6.
        while (!accept && !_frameDescriptorList.empty()) {
            SweptAcquisition& front = *_frameDescriptorList.front();
            if (front.GetFrameDescriptor().GetFrameId() == id) {
                _currentFrameDescriptor = std::move(_frameDescriptorList.front());
                _frameDescriptorList.pop_front();
                accept = true;
                break;
            }
            // The frame is older than the front acquisition: it is refused, and the queue goes on
            // waiting for its own frames.
            if (!IsFrameIDExpired(static_cast<std::uint16_t>(front.GetFrameDescriptor().GetFrameId()), id)) break;
            // a retry empties the list; giving up takes the front's acquisition out of it
            SetRetryAcquisitionID(front.Config().acquisitionId);
        }
    }
    if (!accept) s_refusedFrames.fetch_add(1);
    _dataCondition.notify_all();
    // A triggered acquisition may just have become current, which lets a waiting PauseConsumer
    // pause at once.
    _pauseCondition.notify_all();
    return accept;
}

void SweptConsumer::CopyFrame(std::uint8_t* frame) {
    if (_core.dataSourceMode.load() != cConsumerCore::kLive || DataReady()) {
        s_droppedFrames.fetch_add(1);
        return;
    }
    if (!ValidateFrameHeader(frame)) return;
    Lock lock(_lock);
    // The lock was free since ValidateFrameHeader returned, so the current acquisition may be gone
    // by now and is tested again.
    if (!_currentFrameDescriptor || _currentFrameDescriptor->IsAcquisitionComplete() ||
        !_currentFrameDescriptor->AddRange(frame, kDataFrameBytes)) {
        s_droppedFrames.fetch_add(1);
        return;
    }
    if (_currentFrameDescriptor->IsAcquisitionComplete()) {
        if (_currentFrameDescriptor->Config().triggerEnabled) {
            // The signal is kept as a flag, so a trigger that completes before WaitForTrigger is
            // entered is not lost.
            _triggerSignal = true;
            _triggerCondition.notify_all();
        }
        MoveCurrentFrameDescriptorToDataList();
        _dataCondition.notify_all();
    }
}

// Decides whether an acquisition may be tried again; false means that its retries are used up.
// Only the latest retried id is remembered, so failures are counted for one acquisition at a time.
bool SweptConsumer::UpdateRetryStatus(std::uint32_t acquisitionId) {
    if (_retryStatus) {
        if (_retryStatus->previousRetryAcquisitionId == acquisitionId) {
            if (!_retryStatus->IsRetryValid()) return false;
            ++_retryStatus->retryCount;
            return true;
        }
        _retryStatus->SetPreviousRetryAcquisitionID(acquisitionId);
        return true;
    }
    _retryStatus.emplace();
    _retryStatus->SetPreviousRetryAcquisitionID(acquisitionId);
    return true;
}

// Either asks for a retry or gives the acquisition up. The id is passed by value because both ways
// can destroy or move the descriptor it was read from.
void SweptConsumer::SetRetryAcquisitionID(std::uint32_t acquisitionId) {
    if (UpdateRetryStatus(acquisitionId)) {
        std::uint16_t status = 0;
        // The flags have to be collected before the reset below destroys the frames; they travel
        // with the retry request.
        if (_currentFrameDescriptor) _currentFrameDescriptor->GetRecentSweptSampleStatus(status);
        _retryInfo = SweptAcquisitionRetryInfo{acquisitionId, status};
        ResetAllFrameDescriptors();
        return;
    }
    // Given up: delivered as a failed point. Its ring may well be full (of frames that each
    // restarted the count, or of an overtaken run): extracted as it is, that would pass for a
    // good record. Every sample set of it that was announced goes, begun or not, so that its
    // group is complete: the reader waits for one result per step, and a step that left
    // nothing would leave it waiting for ever.
    auto deliverFailed = [this](std::unique_ptr<SweptAcquisition> acquisition) {
        acquisition->SetUnacquiredStatus(Status::kFailed);
        _dataList.push_back(std::move(acquisition));
    };
    if (_currentFrameDescriptor) deliverFailed(std::move(_currentFrameDescriptor));
    for (auto it = _frameDescriptorList.begin(); it != _frameDescriptorList.end();) {
        if (*it && (*it)->Config().acquisitionId == acquisitionId) {
            deliverFailed(std::move(*it));
            it = _frameDescriptorList.erase(it);
        } else {
            ++it;
        }
    }
    _dataCondition.notify_all();
    _lastValidReceivedAcquisitionId.store(acquisitionId);
    // Were the older id kept, the next completed acquisition would store it over the id just
    // recorded as received.
    _lastAcquisitionIdInDataList.reset();
    _retryInfo.reset();
}

// Several sample sets can share an acquisition id, so an id counts as received only when a
// different one follows: for 3, 3, 4 the value 3 is stored on the arrival of 4.
void SweptConsumer::MoveCurrentFrameDescriptorToDataList() {
    const std::uint32_t id = _currentFrameDescriptor->Config().acquisitionId;
    if (_lastAcquisitionIdInDataList && *_lastAcquisitionIdInDataList != id) {
        // the previous acquisition id is now entirely behind
        _lastValidReceivedAcquisitionId.store(*_lastAcquisitionIdInDataList);
    }
    _lastAcquisitionIdInDataList = id;
    _dataList.push_back(std::move(_currentFrameDescriptor));
}

// Drops what is announced or being filled, while finished acquisitions stay in the data list for
// the reader. Both conditions are notified because waiters test the queue or the retry state.
void SweptConsumer::ResetAllFrameDescriptors() {
    _frameDescriptorList.clear();
    _currentFrameDescriptor.reset();
    _dataCondition.notify_all();
    _triggerCondition.notify_all();
}

bool SweptConsumer::WaitForActive() {
    Lock lock(_lock);
    wait::Until(_activeCondition, lock, [this] { return _active.load(); });
    return IsActive();
}

// Tells whether both lists have room for another acquisition. As a wait predicate it also grants a
// pending pause, and a paused consumer is not ready even with room to spare.
bool SweptConsumer::ProcessingReady() {
    Lock lock(_lock);
    const bool ready =
        _dataList.size() < _maxDataListSize && _frameDescriptorList.size() < _maxFrameDescriptorListSize;
    if (_pauseRequested.load()) {
        _pauseRequested.store(false);
        _paused.store(true);
        // Frames collected before the pause would not join up with those after it, so the current
        // acquisition starts again from empty.
        if (_currentFrameDescriptor) _currentFrameDescriptor->DeleteBuffer();
        _pauseCondition.notify_all();
    }
    if (_paused.load()) return false;
    if (ready) return true;
    return !_active.load();  // releases the waiters on stop
}

bool SweptConsumer::WaitForProcessingReady() {
    Lock lock(_lock);
    wait::Until(_dataCondition, lock, [this] { return ProcessingReady(); });
    return IsActive();
}

bool SweptConsumer::WaitForTrigger() {
    Lock lock(_lock);
    bool result = false;
    for (;;) {
        if (_triggerSignal) {
            result = true;
            break;
        }
        if (!_active.load() || _retryInfo) break;
        wait::Until(_triggerCondition, lock, [this] { return _triggerSignal || !_active.load() || _retryInfo; });
    }
    // The signal is used up here, so that it cannot answer the wait for a later trigger.
    _triggerSignal = false;
    return result;
}

// Takes the first acquisition id for which every wanted sample index is present. For wanted
// indices 0 and 1 and a list of 3/0, 4/0, 4/1 (id/index), the change to id 4 discards the group of
// 3, and the third entry completes 4; all three entries then leave the list.
bool SweptConsumer::SelectData(std::vector<std::unique_ptr<SweptAcquisition>>& taken) {
    const std::size_t wanted = _sampleIndices.size();
    if (wanted == 0 || _dataList.size() < wanted) return false;
    std::map<std::uint16_t, std::size_t> group;  // sample index -> list position
    std::uint32_t groupId = 0;
    for (std::size_t i = 0; i < _dataList.size(); ++i) {
        if (!_dataList[i]) return false;
        const SweptAcquisitionConfig& config = _dataList[i]->Config();
        if (i == 0) {
            groupId = config.acquisitionId;
        } else if (config.acquisitionId != groupId) {
            group.clear();
            groupId = config.acquisitionId;
        }
        if (std::find(_sampleIndices.begin(), _sampleIndices.end(), config.sampleIndex) == _sampleIndices.end()) {
            continue;  // not a sample set this run asks for
        }
        // A repeated index within one id replaces the earlier position, so the later sample set is
        // the one delivered.
        group[config.sampleIndex] = i;
        if (group.size() == wanted) {
            for (const auto& [index, position] : group) taken.push_back(std::move(_dataList[position]));
            // older incomplete groups go with the entries up to here
            _dataList.erase(_dataList.begin(), _dataList.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            // The shorter list may give a waiting acquiring thread room for its next step.
            _dataCondition.notify_all();
            return true;
        }
    }
    return false;
}

// Works on acquisitions already taken out of the list, so the long sample conversion runs without
// the lock and frames can keep arriving.
bool SweptConsumer::ExtractData(std::vector<std::unique_ptr<SweptAcquisition>>& taken,
                                const std::vector<std::uint16_t>& indices, std::unique_ptr<SweptAcquisitionData>& out) {
    // `taken` is in ascending sample index (the selection map is ordered).
    bool result = true;
    std::unique_ptr<std::uint8_t[]> spent;
    std::uint64_t spentBytes = 0;
    for (std::size_t k = 0; k < taken.size() && result; ++k) {
        SweptAcquisition& acquisition = *taken[k];
        SweptAcquisitionConfig& config = acquisition.GetFrameDescriptor().GetAcquisitionConfig();
        // The group shares one measurement configuration, which is moved out of its first
        // acquisition.
        if (k == 0) {
            // a sample set of the previous data keeps its storage for this one's samples
            if (out) {
                out->SetConfiguration(std::move(config.measurementConfig), indices);
            } else {
                out = std::make_unique<SweptAcquisitionData>(std::move(config.measurementConfig), indices);
            }
        }
        if (acquisition.GetUnacquiredStatus() != Status::kOk) out->SetStatus(acquisition.GetUnacquiredStatus());
        result = acquisition.GetSweptSampleData(out->GetSweptSampleData(config.sampleIndex), config.scale);
        std::uint64_t bytes = 0;
        std::unique_ptr<std::uint8_t[]> ring = acquisition.TakeRing(bytes);
        // One ring is kept for reuse, the largest of the group, as it fits the widest choice of
        // later acquisitions.
        if (bytes > spentBytes) {
            spent = std::move(ring);
            spentBytes = bytes;
        }
        taken[k].reset();
    }
    if (out) out->UpdateValid();
    if (spent) {
        Lock lock(_lock);
        // only while acquiring: a stopped consumer holds no ring
        if (_active.load() && spentBytes > _spareRingBytes) {
            _spareRing = std::move(spent);
            _spareRingBytes = spentBytes;
        }
    }
    return result;
}

// Does not wait: false means that no complete group is there yet. An inactive consumer returns
// true and leaves `out` as it was, so true alone does not prove new data.
bool SweptConsumer::GetData(std::unique_ptr<SweptAcquisitionData>& out) {
    std::vector<std::unique_ptr<SweptAcquisition>> taken;
    std::vector<std::uint16_t> indices;
    {
        Lock lock(_lock);
        if (!_active.load()) return true;
        if (!SelectData(taken)) return false;
        indices = _sampleIndices;
    }
    return ExtractData(taken, indices, out);
}

bool SweptConsumer::WaitForData(std::unique_ptr<SweptAcquisitionData>& out) {
    std::vector<std::unique_ptr<SweptAcquisition>> taken;
    std::vector<std::uint16_t> indices;
    {
        Lock lock(_lock);
        bool selected = false;
        // The predicate itself takes the group under the lock, so no other reader can get it
        // between the wake-up and the selection. The active flag is tested first: after a stop
        // nothing more is taken.
        wait::Until(_dataCondition, lock, [&] { return !_active.load() || (selected = SelectData(taken)); });
        if (!selected) return false;
        indices = _sampleIndices;
    }
    ExtractData(taken, indices, out);
    // A stop during the extraction gives false although `out` has been filled.
    return IsActive();
}

// Returns a copy and leaves the retry pending; announcing that acquisition again or
// ResetRetryAcquisitionID ends it.
std::optional<SweptAcquisitionRetryInfo> SweptConsumer::GetRetryAcquisitionID() {
    Lock lock(_lock);
    return _retryInfo;
}

void SweptConsumer::ResetRetryAcquisitionID() {
    Lock lock(_lock);
    _retryInfo.reset();
}

// Like the getters below, this gives a snapshot that may be out of date as soon as the lock is
// released.
std::size_t SweptConsumer::GetFrameDescriptorListSize() {
    Lock lock(_lock);
    return _frameDescriptorList.size();
}

std::size_t SweptConsumer::GetDataListSize() {
    Lock lock(_lock);
    return _dataList.size();
}

bool SweptConsumer::IsFrameDescriptorListEmpty() {
    Lock lock(_lock);
    return _frameDescriptorList.empty();
}

std::uint64_t SweptConsumer::GetMaxFrameDescriptorListSize() {
    Lock lock(_lock);
    return _maxFrameDescriptorListSize;
}

std::uint64_t SweptConsumer::GetMaxDataListSize() {
    Lock lock(_lock);
    return _maxDataListSize;
}

}  // namespace OXV_API
