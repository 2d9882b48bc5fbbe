#pragma once

#include <cstdint>
#include <mutex>

#include "acquisition/ConsumerCore.h"

namespace OXV_API {

// The 16-bit id that ties frames to the hardware settings in force when they were taken.
// Valid ids are 1 to 0xFFFE; 0xFFFF is what the hardware is given while its settings change,
// and the consumer core never holds it, so frames taken meanwhile are dropped by every
// consumer that checks ids.
//
// Every settings change runs, under `lock`:
//   InvalidateHwCopy(hw); change the hardware; Advance(); SendToHwAndConsumers(hw);
// Threads: `lock` guards `id` (the descriptor's own operations do not take it; the device
// object holds it around each sequence). Lock order: RF control's transaction, then `lock`.
//
// The hardware model is any type with `SetFrameDescriptor(std::uint16_t)` (the product's
// cHW), so this class needs nothing of the device object beyond the consumer core.
class FrameDescriptor {
public:
    static constexpr std::uint16_t kInvalidId = 0xFFFF;
    static constexpr std::uint16_t kLastValidId = 0xFFFE;

    explicit FrameDescriptor(cConsumerCore& core) : core(core) {}
    FrameDescriptor(const FrameDescriptor&) = delete;
    FrameDescriptor& operator=(const FrameDescriptor&) = delete;

    // The id after `current`: current + 1, with 1 after 0xFFFE (never 0, never 0xFFFF).
    static constexpr std::uint16_t NextId(std::uint16_t current) {
        return current >= kLastValidId ? std::uint16_t{1} : static_cast<std::uint16_t>(current + 1);
    }
    // Hands out the next id.
    std::uint16_t Advance() { return id = NextId(id); }

    // Marks the hardware's copy invalid: frames taken from now on carry 0xFFFF.
    template <class HW>
    void InvalidateHwCopy(HW* hw) {
        if (hw != nullptr) hw->SetFrameDescriptor(kInvalidId);
    }
    // The hardware first, then the consumers: a frame carrying the new id that arrives before
    // the core is updated is dropped; nothing with the old id is accepted afterwards.
    template <class HW>
    void SendToHwAndConsumers(HW* hw) {
        if (hw != nullptr) hw->SetFrameDescriptor(id);
        core.currentDescriptorId.store(id, std::memory_order_seq_cst);
    }

    cConsumerCore& core;
    std::uint16_t id = 0;
    std::mutex lock;
};

}  // namespace OXV_API
