#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "oxv/AuxData.h"

namespace OXV_API {

// One queued item of the auxiliary status message. Owned by its decoder's queue, then by the
// reader that took it.
class AuxDataMessage {
public:
    explicit AuxDataMessage(AUX_DATA_Event kind) : _kind(kind) {}
    virtual ~AuxDataMessage() = default;
    AUX_DATA_Event Kind() const { return _kind; }
    virtual void Print(std::ostream& out) const = 0;

private:
    AUX_DATA_Event _kind;
};

std::ostream& operator<<(std::ostream& out, const AuxDataMessage& item);

template <typename T>
class StatusMessageWithPayload : public AuxDataMessage {
public:
    StatusMessageWithPayload(AUX_DATA_Event kind, const T& payload) : AuxDataMessage(kind), payload(payload) {}
    T payload;
};

class GNSSMessageAuxData final : public StatusMessageWithPayload<AUX_DATA_GNSSMessage> {
public:
    explicit GNSSMessageAuxData(const AUX_DATA_GNSSMessage& p) : StatusMessageWithPayload(AUX_DATA_GNSS_MESSAGE, p) {}
    void Print(std::ostream& out) const override;
};
class BatteryAuxData final : public StatusMessageWithPayload<AUX_DATA_BatteryStatus> {
public:
    explicit BatteryAuxData(const AUX_DATA_BatteryStatus& p) : StatusMessageWithPayload(AUX_DATA_BATTERY, p) {}
    void Print(std::ostream& out) const override;
};
class TemperatureAuxData final : public StatusMessageWithPayload<AUX_DATA_Temperature> {
public:
    explicit TemperatureAuxData(const AUX_DATA_Temperature& p) : StatusMessageWithPayload(AUX_DATA_TEMPERATURE, p) {}
    void Print(std::ostream& out) const override;
};
class ADCAuxData final : public StatusMessageWithPayload<AUX_DATA_ADCDataBlock> {
public:
    explicit ADCAuxData(const AUX_DATA_ADCDataBlock& p) : StatusMessageWithPayload(AUX_DATA_ADC_DIAGNOSTICS, p) {}
    void Print(std::ostream& out) const override;
};
class GNSSTimeStampAuxData final : public StatusMessageWithPayload<AUX_DATA_GNSSTimeStamp> {
public:
    explicit GNSSTimeStampAuxData(const AUX_DATA_GNSSTimeStamp& p)
        : StatusMessageWithPayload(AUX_DATA_GNSS_TIMESTAMP, p) {}
    void Print(std::ostream& out) const override;
};

// The message layout: words 0-5 the command reply header, word 6 the present mask, blocks from
// word 7 on (kind, payload length L, L payload words).
inline constexpr std::size_t kAuxPresentMaskWord = 6;
inline constexpr std::size_t kAuxFirstBlockWord = 7;

// The payload of the first block of `kind`, or none. A block counts only when its whole
// payload lies inside the message, so a length word larger than the reply reads nothing.
std::optional<std::span<const std::uint16_t>> findBlockData(AUX_DATA_Event kind,
                                                            std::span<const std::uint16_t> message);
// True when the block was found and carries at least `minimumLength` payload words.
bool validateBlock(const std::optional<std::span<const std::uint16_t>>& block, std::size_t minimumLength);

// Turns one message into at most one queued item of its kind.
//
// Threads: Decode and EnqueueAuxData run on the aux monitor's polling thread; GetAuxData and
// Purge on callers' threads and the GNSS handler's thread. `_mutex` guards `_queue`,
// `_dataAvailable` and the time-stamp decoders' last stamp; it is a leaf lock.
class AuxDataDecoder {
public:
    explicit AuxDataDecoder(std::size_t capacity) : _capacity(capacity) {}
    virtual ~AuxDataDecoder() = default;
    AuxDataDecoder(const AuxDataDecoder&) = delete;
    AuxDataDecoder& operator=(const AuxDataDecoder&) = delete;

    virtual void Decode(std::span<const std::uint16_t> message) = 0;
    // Drops the oldest items while the queue is full, then appends.
    virtual void EnqueueAuxData(std::unique_ptr<AuxDataMessage> item);
    // The oldest item, or null when the queue is empty.
    virtual std::unique_ptr<AuxDataMessage> GetAuxData();
    virtual void Purge();

    std::size_t Capacity() const { return _capacity; }
    bool DataAvailable() const;

protected:
    mutable std::mutex _mutex;

private:
    std::condition_variable _available;
    std::deque<std::unique_ptr<AuxDataMessage>> _queue;
    std::size_t _capacity;
    bool _dataAvailable = false;
};

class GNSSDataDecoder : public AuxDataDecoder {
public:
    GNSSDataDecoder() : AuxDataDecoder(100) {}
    void Decode(std::span<const std::uint16_t> message) override;
};
class GNSSDataDecoder_Stream2 final : public GNSSDataDecoder {};

class BatteryDecoder final : public AuxDataDecoder {
public:
    BatteryDecoder() : AuxDataDecoder(1) {}
    void Decode(std::span<const std::uint16_t> message) override;
};
class TemperatureDecoder final : public AuxDataDecoder {
public:
    TemperatureDecoder() : AuxDataDecoder(1) {}
    void Decode(std::span<const std::uint16_t> message) override;
};
class ADCDiagnosticsDecoder final : public AuxDataDecoder {
public:
    ADCDiagnosticsDecoder() : AuxDataDecoder(1) {}
    void Decode(std::span<const std::uint16_t> message) override;
};

// Queues a 1PPS stamp only when it differs from the last one it queued.
class GNSSTimeStampDecoder : public AuxDataDecoder {
public:
    GNSSTimeStampDecoder() : AuxDataDecoder(1) {}
    void Decode(std::span<const std::uint16_t> message) override;

private:
    std::uint64_t _lastTimestamp = 0;  // guarded by _mutex
};
class GNSSTimeStampDecoder_Stream2 final : public GNSSTimeStampDecoder {};

}  // namespace OXV_API
