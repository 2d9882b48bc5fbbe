// A stand-in for libusb-1.0, linked into test programs in place of the system library: the
// same C functions (declared by the system's libusb.h), implemented over the instruments
// plugged into the emulated bus (oxv_emu::UsbBus). The library's USB code runs unchanged on
// top of it: enumeration, descriptors, open and claim, synchronous interrupt and control
// transfers, and asynchronous transfers whose callbacks are delivered from
// libusb_handle_events_timeout* on whichever thread calls it.
//
// Threads: any thread may call any function. `g_xfers` guards every transfer's in-flight
// state and every context's list of transfers in flight; a context's `events` lock lets one
// thread at a time handle its events (recursive, because callbacks may call back in); an
// instrument's own lock is taken inside either, never the reverse; the bus's wake-up lock is
// taken last. Callbacks run with none of these held except `events`.

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "emulator/Instrument.h"
#include "emulator/UsbBus.h"

using oxv_emu::Instrument;
using oxv_emu::UsbBus;
using Clock = std::chrono::steady_clock;

namespace {

struct TransferState;

std::mutex g_xfers;

}  // namespace

// libusb.h declares this type by name only, so its contents are free to be whatever the functions
// here need. Transfers in flight are listed in submission order, which ServicePass relies on.
struct libusb_context {
    std::list<TransferState*> inFlight;  // guarded by g_xfers
    std::recursive_mutex events;
    std::atomic<int> logLevel{0};
    // Stays set until one event-handling call consumes it, so an interrupt raised while nobody
    // waits ends a later call early.
    std::atomic<bool> interrupted{false};
    // Number of the latest service pass; it is incremented before use, so the first pass is 1 and
    // a transfer's initial 0 never matches.
    std::uint64_t pass = 0;  // guarded by events
};

// Each enumeration creates new objects, so two lists hold different pointers for the same
// instrument. The initial reference belongs to the device list.
struct libusb_device {
    std::atomic<int> refs{1};
    libusb_context* ctx = nullptr;
    std::shared_ptr<Instrument> instrument;
    // Taken from the instrument at enumeration and handed back with later calls; once IsCurrent
    // rejects it, the functions here answer LIBUSB_ERROR_NO_DEVICE.
    std::uint64_t incarnation = 0;
    std::uint8_t address = 0;
};

// Holds its own reference on the device, so it outlives the list the device came from.
struct libusb_device_handle {
    libusb_device* dev = nullptr;
    libusb_context* ctx = nullptr;
    std::uint64_t incarnation = 0;
};

namespace {

// Private bookkeeping that sits directly in front of the public libusb_transfer in the same
// allocation.
struct TransferState {
    // guarded by g_xfers
    bool inFlight = false;
    // Only a mark: the transfer stays in the context's list until ServicePass completes it as
    // cancelled.
    bool cancelRequested = false;
    // Set when the caller frees a transfer that is still in flight; ServicePass then destroys it
    // instead of calling the callback.
    bool freeRequested = false;
    // The last pass that looked at this transfer, which lets ServicePass find the ones it has not
    // visited yet.
    std::uint64_t pass = 0;
    // written at submission (under g_xfers), read by the event handler
    std::shared_ptr<Instrument> instrument;
    std::uint64_t incarnation = 0;
    Clock::time_point submitted{};
};

// Rounds the state size up to a multiple of 64 (65 would become 128, 64 stays 64), so the
// libusb_transfer behind it keeps the 64-byte alignment of the allocation.
constexpr std::size_t kStateBytes = (sizeof(TransferState) + 63) & ~std::size_t{63};

// Valid only for transfers from libusb_alloc_transfer, since only those have a state block in
// front of them.
TransferState* StateOf(libusb_transfer* t) {
    return reinterpret_cast<TransferState*>(reinterpret_cast<unsigned char*>(t) - kStateBytes);
}

libusb_context* g_default = nullptr;
int g_defaultRefs = 0;
std::mutex g_defaultMutex;

// Resolves a null context to the shared default one, creating it if libusb_init was not called. It
// does not count as a user in g_defaultRefs.
libusb_context* Ctx(libusb_context* ctx) {
    if (ctx != nullptr) {
        return ctx;
    }
    std::lock_guard lock(g_defaultMutex);
    if (g_default == nullptr) {
        g_default = new libusb_context;
    }
    return g_default;
}

// Boot and foreign devices get a configuration without endpoints, and transfers to their endpoints
// fail.
bool HasEndpoints(const oxv_emu::InstrumentDescription& d) { return !d.bootDevice && !d.foreign; }

int MapIo(Instrument::Io io) {
    switch (io) {
        case Instrument::Io::Ok: return LIBUSB_SUCCESS;
        case Instrument::Io::Timeout: return LIBUSB_ERROR_TIMEOUT;
        case Instrument::Io::NoDevice: return LIBUSB_ERROR_NO_DEVICE;
        case Instrument::Io::Overflow: return LIBUSB_ERROR_OVERFLOW;
        case Instrument::Io::Error: break;
    }
    return LIBUSB_ERROR_IO;
}

// Caps the wait at one hour, so a two-hour timeout expires after one and the addition stays far
// from the clock's limit.
Clock::time_point DeadlineAfter(std::chrono::milliseconds ms) {
    return Clock::now() + std::min(ms, std::chrono::milliseconds(std::chrono::hours(1)));
}

// One interrupt exchange on the command endpoints (synchronous and asynchronous forms).
int CommandTransfer(const std::shared_ptr<Instrument>& inst, std::uint64_t incarnation, unsigned char endpoint,
                    unsigned char* data, int length, int* transferred, unsigned int timeout) {
    *transferred = 0;
    const auto& d = inst->Description();
    // The order of the checks decides the error: bad arguments win over a departed device, and
    // that wins over a device without endpoints. A zero length with a null buffer is accepted.
    if (length < 0 || (length > 0 && data == nullptr)) {
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (!inst->IsCurrent(incarnation)) {
        return LIBUSB_ERROR_NO_DEVICE;
    }
    if (!HasEndpoints(d)) {
        return LIBUSB_ERROR_IO;
    }
    if (endpoint == d.endpoints.interruptOut) {
        const int r = MapIo(inst->CommandOut(incarnation, data, static_cast<std::size_t>(length)));
        if (r == LIBUSB_SUCCESS) *transferred = length;
        return r;
    }
    if (endpoint == d.endpoints.interruptIn) {
        // A timeout of 0 means no limit in libusb; here it waits at most an hour.
        const auto deadline = timeout == 0 ? DeadlineAfter(std::chrono::hours(1))
                                           : DeadlineAfter(std::chrono::milliseconds(timeout));
        for (;;) {
            std::size_t received = 0;
            // Stays at max unless ReplyIn names an instant, which is how a reply that is on its
            // way is told apart from none at all.
            Clock::time_point pending = Clock::time_point::max();
            const int r =
                MapIo(inst->ReplyIn(incarnation, data, static_cast<std::size_t>(length), &received, &pending));
            *transferred = static_cast<int>(received);
            if (r == LIBUSB_ERROR_TIMEOUT && pending != Clock::time_point::max()) {
                // a slow reply: wait for it as long as the host waits
                if (pending <= deadline) {
                    // After the sleep the loop asks again rather than assuming success, because
                    // the device may have left in the meantime.
                    std::this_thread::sleep_until(pending);
                    continue;
                }
                // The reply is due after the host gives up, so the full timeout is spent first:
                // with 100 ms allowed and a reply due in 250 ms, this sleeps 100 ms and reports a
                // timeout.
                std::this_thread::sleep_until(deadline);
                return r;
            }
            // With no reply pending the timeout is reported at once, unless the instrument asks
            // for timeouts to take their real time.
            if (r == LIBUSB_ERROR_TIMEOUT && inst->RealTimeouts()) {
                std::this_thread::sleep_until(deadline);
            }
            return r;
        }
    }
    return LIBUSB_ERROR_IO;
}

// Translates the instrument's result: a value of 0 or more is the byte count and passes through,
// -2 and -3 have their own errors, and any other negative value becomes a stall, as when a device
// refuses a request.
int ControlOnInstrument(const std::shared_ptr<Instrument>& inst, std::uint64_t incarnation, std::uint8_t requestType,
                        std::uint8_t request, std::uint16_t value, std::uint16_t index, unsigned char* data,
                        std::uint16_t length) {
    const int r = inst->Control(incarnation, requestType, request, value, index, data, length);
    if (r == -2) return LIBUSB_ERROR_NO_DEVICE;
    if (r == -3) return LIBUSB_ERROR_TIMEOUT;
    if (r < 0) return LIBUSB_ERROR_PIPE;
    return r;
}

// Holds a whole configuration in one allocation. `config` must stay the first member, because
// libusb_free_config_descriptor casts its address back to the block.
struct ConfigBlock {
    libusb_config_descriptor config;
    libusb_interface iface;
    libusb_interface_descriptor alt;
    libusb_endpoint_descriptor endpoints[4];
};

// The internal pointers refer to the same block, so a single delete releases everything.
// Value-initialisation leaves the endpoint count at 0 and unset fields zero or null; the caller
// owns the result.
libusb_config_descriptor* BuildConfig(const oxv_emu::InstrumentDescription& d) {
    auto* block = new ConfigBlock{};
    libusb_config_descriptor& c = block->config;
    c.bLength = LIBUSB_DT_CONFIG_SIZE;
    c.bDescriptorType = LIBUSB_DT_CONFIG;
    c.bNumInterfaces = 1;
    c.bConfigurationValue = 1;
    c.bmAttributes = 0x80;
    c.MaxPower = 50;
    c.interface = &block->iface;
    block->iface.altsetting = &block->alt;
    block->iface.num_altsetting = 1;
    libusb_interface_descriptor& a = block->alt;
    a.bLength = LIBUSB_DT_INTERFACE_SIZE;
    a.bDescriptorType = LIBUSB_DT_INTERFACE;
    a.bInterfaceClass = LIBUSB_CLASS_VENDOR_SPEC;
    a.endpoint = block->endpoints;
    if (HasEndpoints(d)) {
        const std::pair<std::uint8_t, std::uint8_t> eps[] = {
            {d.endpoints.interruptOut, LIBUSB_TRANSFER_TYPE_INTERRUPT},
            {d.endpoints.interruptIn, LIBUSB_TRANSFER_TYPE_INTERRUPT},
            {d.endpoints.bulkIn, LIBUSB_TRANSFER_TYPE_BULK},
            {d.endpoints.bulkOut, LIBUSB_TRANSFER_TYPE_BULK},
        };
        for (const auto& [address, type] : eps) {
            // bNumEndpoints is both the next free index and the final count; it ends at 4, the
            // size of the array, so a fifth entry needs a larger array.
            libusb_endpoint_descriptor& e = block->endpoints[a.bNumEndpoints++];
            e.bLength = LIBUSB_DT_ENDPOINT_SIZE;
            e.bDescriptorType = LIBUSB_DT_ENDPOINT;
            e.bEndpointAddress = address;
            e.bmAttributes = type;
            e.wMaxPacketSize = 1024;
            e.bInterval = type == LIBUSB_TRANSFER_TYPE_INTERRUPT ? 1 : 0;
        }
    }
    // Four endpoints give 9 + 9 + 4 * 7 = 46 bytes; a device without endpoints gives 18.
    c.wTotalLength = static_cast<std::uint16_t>(LIBUSB_DT_CONFIG_SIZE + LIBUSB_DT_INTERFACE_SIZE +
                                                a.bNumEndpoints * LIBUSB_DT_ENDPOINT_SIZE);
    return &block->config;
}

// The flags and buffer pointer live in the allocation, so the buffer goes first. The state was
// made with placement new and needs an explicit destructor call, and the aligned delete must match
// the aligned new in libusb_alloc_transfer. A buffer released through the flag must come from
// malloc.
void DestroyTransfer(libusb_transfer* t) {
    if ((t->flags & LIBUSB_TRANSFER_FREE_BUFFER) && t->buffer != nullptr) {
        std::free(t->buffer);
    }
    TransferState* s = StateOf(t);
    s->~TransferState();
    ::operator delete(static_cast<void*>(s), std::align_val_t{64});
}

// The outcome of one transfer in flight, decided by the event handler.
struct Decision {
    // False leaves the transfer in flight, and ServicePass then ignores the other two fields.
    bool done = false;
    libusb_transfer_status status = LIBUSB_TRANSFER_COMPLETED;
    int length = 0;
};

// Asks the instrument for data first and checks the timeout second, so a transfer that can
// complete now does so even if it has just expired. A blocked transfer, one behind an unfinished
// transfer on the same pipe, gets no data but can still time out.
Decision DecideBulk(TransferState* s, libusb_transfer* t, Clock::time_point now, bool blocked,
                    Clock::time_point& nextDue) {
    Decision d;
    if (!blocked) {
        const auto outcome = s->instrument->ServiceBulk(s->incarnation, t->buffer, static_cast<std::size_t>(t->length), now);
        switch (outcome.kind) {
            case Instrument::BulkOutcome::Completed:
                d.done = true;
                d.length = static_cast<int>(outcome.length);
                // The short length is still reported along with the error status.
                if ((t->flags & LIBUSB_TRANSFER_SHORT_NOT_OK) && d.length < t->length) {
                    d.status = LIBUSB_TRANSFER_ERROR;
                }
                return d;
            case Instrument::BulkOutcome::Stalled:
                d.done = true;
                d.status = LIBUSB_TRANSFER_STALL;
                return d;
            case Instrument::BulkOutcome::NoDevice:
                d.done = true;
                d.status = LIBUSB_TRANSFER_NO_DEVICE;
                return d;
            case Instrument::BulkOutcome::NotReady:
                nextDue = std::min(nextDue, outcome.retryAt);
                break;
        }
    }
    if (t->timeout != 0) {
        // Time counts from submission, not from reaching the head of the queue. With a 500 ms
        // timeout, a transfer unfinished at 200 ms lowers nextDue to at most 300 ms ahead.
        const auto expiry = s->submitted + std::chrono::milliseconds(t->timeout);
        if (now >= expiry) {
            d.done = true;
            d.status = LIBUSB_TRANSFER_TIMED_OUT;
        } else {
            nextDue = std::min(nextDue, expiry);
        }
    }
    return d;
}

// Finishes in one go, so it never leaves a transfer in flight. Any wait inside CommandTransfer
// happens on the event thread with the context's `events` lock held: a reply due in 300 ms holds
// up the whole pass that long. Transfer types not handled here end as errors.
Decision DecideOther(TransferState* s, libusb_transfer* t) {
    Decision d;
    d.done = true;
    int result = LIBUSB_ERROR_IO;
    // A control transfer's buffer starts with the 8-byte setup packet; a shorter one has no
    // request to decode and ends as an error.
    if (t->type == LIBUSB_TRANSFER_TYPE_CONTROL && t->length >= static_cast<int>(LIBUSB_CONTROL_SETUP_SIZE)) {
        const libusb_control_setup* setup = libusb_control_transfer_get_setup(t);
        // The 16-bit setup fields are little-endian in the buffer whatever the host's byte order.
        result = ControlOnInstrument(s->instrument, s->incarnation, setup->bmRequestType, setup->bRequest,
                                     libusb_le16_to_cpu(setup->wValue), libusb_le16_to_cpu(setup->wIndex),
                                     libusb_control_transfer_get_data(t), libusb_le16_to_cpu(setup->wLength));
        if (result >= 0) {
            // Counts data bytes only, without the setup packet, as libusb defines actual_length.
            d.length = result;
            result = LIBUSB_SUCCESS;
        }
    } else if (t->type == LIBUSB_TRANSFER_TYPE_INTERRUPT || t->type == LIBUSB_TRANSFER_TYPE_BULK) {
        int transferred = 0;
        result = CommandTransfer(s->instrument, s->incarnation, t->endpoint, t->buffer, t->length, &transferred,
                                 t->timeout);
        d.length = transferred;
    }
    // Asynchronous callers see a transfer status rather than an error code, so the result is
    // mapped here; anything unlisted becomes LIBUSB_TRANSFER_ERROR.
    switch (result) {
        case LIBUSB_SUCCESS: d.status = LIBUSB_TRANSFER_COMPLETED; break;
        case LIBUSB_ERROR_TIMEOUT: d.status = LIBUSB_TRANSFER_TIMED_OUT; break;
        case LIBUSB_ERROR_NO_DEVICE: d.status = LIBUSB_TRANSFER_NO_DEVICE; break;
        case LIBUSB_ERROR_PIPE: d.status = LIBUSB_TRANSFER_STALL; break;
        case LIBUSB_ERROR_OVERFLOW: d.status = LIBUSB_TRANSFER_OVERFLOW; break;
        default: d.status = LIBUSB_TRANSFER_ERROR; break;
    }
    return d;
}

// One pass over the context's transfers in submission order; completes what is due and calls
// the callbacks. Returns the number completed; `nextDue` receives the earliest instant at
// which something not yet due may become due. Requires ctx->events.
int ServicePass(libusb_context* ctx, Clock::time_point& nextDue) {
    // A callback may handle events again on the same thread, and the nested pass then takes a
    // higher number of its own.
    const std::uint64_t pass = ++ctx->pass;
    // Read once, so each bulk decision in this pass is made for the same instant.
    const Clock::time_point now = Clock::now();
    // Once a transfer on a pipe is not done, later ones on it must not take its data. The key
    // includes the instrument, so one idle device does not hold up another.
    std::set<std::pair<const Instrument*, unsigned char>> blocked;  // bulk pipes are FIFOs
    int completed = 0;
    for (;;) {
        libusb_transfer* t = nullptr;
        TransferState* s = nullptr;
        bool cancel = false;
        {
            std::lock_guard lock(g_xfers);
            // The search restarts from the front each time because the lock is dropped between
            // transfers, and callbacks or other threads may change the list, which would
            // invalidate a saved iterator.
            for (TransferState* candidate : ctx->inFlight) {
                if (candidate->pass != pass) {
                    s = candidate;
                    break;
                }
            }
            if (s == nullptr) break;
            // Marking before deciding guarantees progress: an unfinished transfer stays in the
            // list but is not picked again by this pass.
            s->pass = pass;
            // A cancellation arriving after this read is seen by a later pass, or loses to a
            // normal completion in this one.
            cancel = s->cancelRequested;
            // The inverse of StateOf: the public transfer starts kStateBytes after its state.
            t = reinterpret_cast<libusb_transfer*>(reinterpret_cast<unsigned char*>(s) + kStateBytes);
        }
        Decision d;
        const auto& desc = s->instrument->Description();
        const bool bulkIn = HasEndpoints(desc) && t->endpoint == desc.endpoints.bulkIn &&
                            (t->type == LIBUSB_TRANSFER_TYPE_BULK || t->type == LIBUSB_TRANSFER_TYPE_INTERRUPT);
        // Checked before the instrument is asked, so a cancelled transfer takes no data and
        // reports length 0.
        if (cancel) {
            d.done = true;
            d.status = LIBUSB_TRANSFER_CANCELLED;
        } else if (bulkIn) {
            const auto pipe = std::make_pair(static_cast<const Instrument*>(s->instrument.get()), t->endpoint);
            d = DecideBulk(s, t, now, blocked.count(pipe) != 0, nextDue);
            if (!d.done) blocked.insert(pipe);
        } else {
            d = DecideOther(s, t);
        }
        if (!d.done) continue;

        bool freeIt = false;
        {
            // The transfer leaves the list and gets its results before the callback runs, so the
            // callback can read them and resubmit; with inFlight still set, libusb_submit_transfer
            // would answer busy.
            std::lock_guard lock(g_xfers);
            s->inFlight = false;
            ctx->inFlight.remove(s);
            // Read under the same lock that clears inFlight, so a concurrent libusb_free_transfer
            // either leaves its mark in time for this read or finds the transfer idle and destroys
            // it itself.
            freeIt = s->freeRequested;
            t->status = d.status;
            t->actual_length = d.length;
            // Drops the shared ownership, so an idle transfer does not keep an instrument alive.
            s->instrument.reset();
        }
        ++completed;
        if (freeIt) {
            DestroyTransfer(t);
            continue;
        }
        // Read before the callback, which may free the transfer; touching t->flags afterwards
        // would then read released memory.
        const bool freeAfter = (t->flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0;
        if (t->callback != nullptr) t->callback(t);
        if (freeAfter) libusb_free_transfer(t);
    }
    return completed;
}

// Indexed by the negated error code, so the order must follow libusb's numbering: -7 picks
// LIBUSB_ERROR_TIMEOUT.
const char* kErrorNames[] = {"LIBUSB_SUCCESS",          "LIBUSB_ERROR_IO",         "LIBUSB_ERROR_INVALID_PARAM",
                             "LIBUSB_ERROR_ACCESS",     "LIBUSB_ERROR_NO_DEVICE",  "LIBUSB_ERROR_NOT_FOUND",
                             "LIBUSB_ERROR_BUSY",       "LIBUSB_ERROR_TIMEOUT",    "LIBUSB_ERROR_OVERFLOW",
                             "LIBUSB_ERROR_PIPE",       "LIBUSB_ERROR_INTERRUPTED", "LIBUSB_ERROR_NO_MEM",
                             "LIBUSB_ERROR_NOT_SUPPORTED"};
// Indexed directly by libusb_transfer_status, so 3 picks LIBUSB_TRANSFER_CANCELLED.
const char* kTransferNames[] = {"LIBUSB_TRANSFER_COMPLETED", "LIBUSB_TRANSFER_ERROR",    "LIBUSB_TRANSFER_TIMED_OUT",
                                "LIBUSB_TRANSFER_CANCELLED", "LIBUSB_TRANSFER_STALL",    "LIBUSB_TRANSFER_NO_DEVICE",
                                "LIBUSB_TRANSFER_OVERFLOW"};

}  // namespace

extern "C" {

// ---- library ----

int LIBUSB_CALL libusb_init(libusb_context** ctx) {
    // A caller that passes a pointer gets a context of its own; a null pointer joins the shared
    // default context, which is counted.
    if (ctx != nullptr) {
        *ctx = new libusb_context;
        return LIBUSB_SUCCESS;
    }
    std::lock_guard lock(g_defaultMutex);
    if (g_default == nullptr) g_default = new libusb_context;
    ++g_defaultRefs;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
    if (ctx == nullptr) {
        std::lock_guard lock(g_defaultMutex);
        // With two users the first exit only lowers the count to 1, and the second deletes the
        // context. A default context that only Ctx created has a count of 0 and goes at the first
        // exit.
        if (g_defaultRefs > 0 && --g_defaultRefs > 0) return;
        ctx = g_default;
        g_default = nullptr;
        if (ctx == nullptr) return;
    }
    {
        std::lock_guard lock(g_xfers);
        if (!ctx->inFlight.empty()) {
            UsbBus::Instance().ReportMisuse("libusb_exit with " + std::to_string(ctx->inFlight.size()) +
                                            " transfers in flight");
            // The abandoned transfers get no callback. Clearing inFlight lets a later
            // libusb_free_transfer release them at once, rather than defer to a context that no
            // longer exists.
            for (TransferState* s : ctx->inFlight) {
                s->inFlight = false;
            }
            ctx->inFlight.clear();
        }
    }
    delete ctx;
}

// Only the log level has its variadic argument read, and it is merely stored. UsbDk is refused,
// and other options are accepted without effect.
int LIBUSB_CALL libusb_set_option(libusb_context* ctx, enum libusb_option option, ...) {
    if (option == LIBUSB_OPTION_LOG_LEVEL) {
        va_list args;
        va_start(args, option);
        const int level = va_arg(args, int);
        va_end(args);
        Ctx(ctx)->logLevel = level;
        return LIBUSB_SUCCESS;
    }
    if (option == LIBUSB_OPTION_USE_USBDK) return LIBUSB_ERROR_NOT_SUPPORTED;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_set_debug(libusb_context* ctx, int level) { Ctx(ctx)->logLevel = level; }

const struct libusb_version* LIBUSB_CALL libusb_get_version(void) {
    static const libusb_version version = {1, 0, 26, 0, "-emulated", "https://localhost/emulated"};
    return &version;
}

// Other capabilities, hotplug included, are reported as absent.
int LIBUSB_CALL libusb_has_capability(uint32_t capability) {
    return capability == LIBUSB_CAP_HAS_CAPABILITY ? 1 : 0;
}

// Error codes are zero or negative and transfer statuses are positive, so one function names both.
// Code 0 belongs to both sets and is named LIBUSB_SUCCESS.
const char* LIBUSB_CALL libusb_error_name(int code) {
    if (code <= 0 && code >= -11) return kErrorNames[-code];
    if (code == LIBUSB_ERROR_NOT_SUPPORTED) return kErrorNames[12];
    if (code == LIBUSB_ERROR_OTHER) return "LIBUSB_ERROR_OTHER";
    if (code > 0 && code <= LIBUSB_TRANSFER_OVERFLOW) return kTransferNames[code];
    return "**UNKNOWN**";
}

const char* LIBUSB_CALL libusb_strerror(int code) { return libusb_error_name(code); }

// ---- devices ----

ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
    if (list == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    ctx = Ctx(ctx);
    const auto present = UsbBus::Instance().Present();
    // One slot more than the devices found, for the null terminator that libusb_free_device_list
    // stops at; the returned count leaves it out.
    auto** out = new libusb_device*[present.size() + 1];
    std::size_t n = 0;
    for (const auto& instrument : present) {
        auto* dev = new libusb_device;
        dev->ctx = ctx;
        dev->instrument = instrument;
        dev->incarnation = instrument->Incarnation();
        dev->address = instrument->Address();
        out[n++] = dev;
    }
    out[n] = nullptr;
    *list = out;
    return static_cast<ssize_t>(n);
}

// With unrefDevices 0 only the array is freed, and the caller still owes one unref per device.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unrefDevices) {
    if (list == nullptr) return;
    if (unrefDevices) {
        for (libusb_device** d = list; *d != nullptr; ++d) libusb_unref_device(*d);
    }
    delete[] list;
}

libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
    // Relaxed order is enough because the caller already holds a reference, so the object cannot
    // disappear meanwhile.
    dev->refs.fetch_add(1, std::memory_order_relaxed);
    return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device* dev) {
    // fetch_sub returns the old value, so 1 marks the last reference. Acquire-release order makes
    // the other threads' earlier use of the object visible before it is deleted.
    if (dev != nullptr && dev->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete dev;
}

int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
    if (dev == nullptr || desc == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    const auto& d = dev->instrument->Description();
    *desc = {};
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = d.foreign ? 0x0200 : 0x0300;
    // USB 3 devices give this field as an exponent (9 means 2^9 = 512 bytes), while USB 2 devices
    // give the byte count itself.
    desc->bMaxPacketSize0 = d.foreign ? 64 : 9;
    desc->idVendor = d.vendorId;
    desc->idProduct = d.productId;
    desc->bcdDevice = 0x0100;
    // These three indices must match the cases in libusb_get_string_descriptor_ascii.
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = 3;
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_config_descriptor(libusb_device* dev, uint8_t index, struct libusb_config_descriptor** config) {
    if (dev == nullptr || config == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    // The device descriptor announces one configuration, so index 0 is the only one. The result
    // must be released with libusb_free_config_descriptor.
    if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
    *config = BuildConfig(dev->instrument->Description());
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* dev, struct libusb_config_descriptor** config) {
    return libusb_get_config_descriptor(dev, 0, config);
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
    delete reinterpret_cast<ConfigBlock*>(config);
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device*) { return 2; }
uint8_t LIBUSB_CALL libusb_get_port_number(libusb_device* dev) { return dev->address; }
uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) { return dev->address; }

int LIBUSB_CALL libusb_get_device_speed(libusb_device* dev) {
    const auto& d = dev->instrument->Description();
    return d.foreign || d.usb2Link ? LIBUSB_SPEED_HIGH : LIBUSB_SPEED_SUPER;
}

int LIBUSB_CALL libusb_get_max_packet_size(libusb_device* dev, unsigned char endpoint) {
    const auto& d = dev->instrument->Description();
    if (!HasEndpoints(d)) return LIBUSB_ERROR_NOT_FOUND;
    const auto& e = d.endpoints;
    if (endpoint == e.interruptIn || endpoint == e.interruptOut || endpoint == e.bulkIn || endpoint == e.bulkOut) {
        // Must agree with wMaxPacketSize in BuildConfig.
        return 1024;
    }
    return LIBUSB_ERROR_NOT_FOUND;
}

// ---- handles ----

int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle) {
    if (dev == nullptr || handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    // Open only says that it failed; IsCurrent then separates a refusal by a present device from a
    // device that has gone.
    if (!dev->instrument->Open(dev->incarnation)) {
        return dev->instrument->IsCurrent(dev->incarnation) ? LIBUSB_ERROR_ACCESS : LIBUSB_ERROR_NO_DEVICE;
    }
    auto* h = new libusb_device_handle;
    h->dev = libusb_ref_device(dev);
    h->ctx = dev->ctx;
    h->incarnation = dev->incarnation;
    *handle = h;
    return LIBUSB_SUCCESS;
}

// Marks the handle's remaining transfers as cancelled without waiting for them. They can still be
// completed after the handle is deleted, because each state holds its own instrument pointer and
// incarnation.
void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
    if (handle == nullptr) return;
    std::size_t pending = 0;
    {
        std::lock_guard lock(g_xfers);
        for (TransferState* s : handle->ctx->inFlight) {
            libusb_transfer* t = reinterpret_cast<libusb_transfer*>(reinterpret_cast<unsigned char*>(s) + kStateBytes);
            if (t->dev_handle == handle) {
                s->cancelRequested = true;
                ++pending;
            }
        }
    }
    if (pending > 0) {
        UsbBus::Instance().ReportMisuse("libusb_close with " + std::to_string(pending) + " transfers in flight");
        UsbBus::Instance().Notify();
    }
    // The handle's address identifies the claimant, as in libusb_claim_interface, so the release
    // must come before the delete.
    handle->dev->instrument->Release(handle);
    libusb_unref_device(handle->dev);
    delete handle;
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle) { return handle->dev; }

libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* ctx, uint16_t vendorId,
                                                                  uint16_t productId) {
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    libusb_device_handle* handle = nullptr;
    // Stops at the first matching device even if opening it fails, so a second identical one is
    // not tried.
    for (ssize_t i = 0; i < n; ++i) {
        const auto& d = list[i]->instrument->Description();
        if (d.vendorId == vendorId && d.productId == productId) {
            if (libusb_open(list[i], &handle) != LIBUSB_SUCCESS) handle = nullptr;
            break;
        }
    }
    // Drops the list's references; an opened device survives through the one its handle took.
    libusb_free_device_list(list, 1);
    return handle;
}

// The requested value is ignored, and only the presence of the device affects the result.
int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* handle, int) {
    return handle->dev->instrument->IsCurrent(handle->incarnation) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* handle, int* config) {
    if (!handle->dev->instrument->IsCurrent(handle->incarnation)) return LIBUSB_ERROR_NO_DEVICE;
    *config = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
    if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    if (interfaceNumber != 0) return LIBUSB_ERROR_NOT_FOUND;
    // The handle pointer is passed as the owner of the claim. A refusal by a device that is still
    // current is reported as busy.
    if (handle->dev->instrument->Claim(handle->incarnation, handle)) return LIBUSB_SUCCESS;
    return handle->dev->instrument->IsCurrent(handle->incarnation) ? LIBUSB_ERROR_BUSY : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interfaceNumber) {
    if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    if (interfaceNumber != 0) return LIBUSB_ERROR_NOT_FOUND;
    handle->dev->instrument->Release(handle);
    return handle->dev->instrument->IsCurrent(handle->incarnation) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_set_interface_alt_setting(libusb_device_handle* handle, int, int alternate) {
    if (!handle->dev->instrument->IsCurrent(handle->incarnation)) return LIBUSB_ERROR_NO_DEVICE;
    return alternate == 0 ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle* handle, unsigned char) {
    return handle->dev->instrument->IsCurrent(handle->incarnation) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle* handle) {
    if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    // libusb uses LIBUSB_ERROR_NOT_FOUND here to tell the caller that the handle is finished and
    // the device must be enumerated again.
    return handle->dev->instrument->UsbReset(handle->incarnation) ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle*, int) { return 0; }
int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_ERROR_NOT_FOUND; }
int LIBUSB_CALL libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_SUCCESS; }

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                                   int length) {
    if (handle == nullptr || data == nullptr || length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
    // Index 0 is the table of language ids in USB, not a text.
    if (index == 0) return LIBUSB_ERROR_INVALID_PARAM;
    if (!handle->dev->instrument->IsCurrent(handle->incarnation)) return LIBUSB_ERROR_NO_DEVICE;
    const auto& d = handle->dev->instrument->Description();
    const std::string* text = nullptr;
    switch (index) {
        case 1: text = &d.usbManufacturer; break;
        case 2: text = &d.usbProduct; break;
        case 3: text = &d.serialNumber; break;
        default: return LIBUSB_ERROR_PIPE;
    }
    // Leaves room for the terminating zero, which the result does not count: length 4 with a
    // six-character text copies three characters and returns 3.
    const int n = std::min(static_cast<int>(text->size()), length - 1);
    std::memcpy(data, text->data(), static_cast<std::size_t>(n));
    data[n] = 0;
    return n;
}

// ---- synchronous transfers ----

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                                        uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                        unsigned int) {
    if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    // The timeout parameter is unnamed and has no effect; the instrument's answer decides the
    // result.
    return ControlOnInstrument(handle->dev->instrument, handle->incarnation, requestType, request, value, index, data,
                               length);
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                          int length, int* transferred, unsigned int timeout) {
    if (handle == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    // CommandTransfer writes the count unconditionally, while callers here may pass a null
    // `transferred`.
    int moved = 0;
    const int r = CommandTransfer(handle->dev->instrument, handle->incarnation, endpoint, data, length, &moved, timeout);
    if (transferred != nullptr) *transferred = moved;
    return r;
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                     int length, int* transferred, unsigned int timeout) {
    if (handle == nullptr || length < 0) return LIBUSB_ERROR_INVALID_PARAM;
    const auto& inst = handle->dev->instrument;
    const auto& d = inst->Description();
    // Only the bulk IN endpoint carries the data stream; other endpoints take the command path,
    // which rejects those it does not know.
    if (!HasEndpoints(d) || endpoint != d.endpoints.bulkIn) {
        return libusb_interrupt_transfer(handle, endpoint, data, length, transferred, timeout);
    }
    if (transferred != nullptr) *transferred = 0;
    const auto deadline = timeout == 0 ? Clock::time_point::max() : DeadlineAfter(std::chrono::milliseconds(timeout));
    for (;;) {
        // Read before asking for data: a change between the two calls then makes WaitForChange
        // return at once instead of being missed.
        const std::uint64_t seen = UsbBus::Instance().Generation();
        const auto outcome = inst->ServiceBulk(handle->incarnation, data, static_cast<std::size_t>(length), Clock::now());
        switch (outcome.kind) {
            case Instrument::BulkOutcome::Completed:
                if (transferred != nullptr) *transferred = static_cast<int>(outcome.length);
                return LIBUSB_SUCCESS;
            case Instrument::BulkOutcome::Stalled: return LIBUSB_ERROR_PIPE;
            case Instrument::BulkOutcome::NoDevice: return LIBUSB_ERROR_NO_DEVICE;
            case Instrument::BulkOutcome::NotReady: break;
        }
        // Checked after the attempt, so data that is ready is delivered even when the deadline has
        // passed.
        if (Clock::now() >= deadline) return LIBUSB_ERROR_TIMEOUT;
        // Wakes at the deadline, the instrument's retry time or after an hour, whichever comes
        // first; the hour keeps the wait finite when there is no timeout.
        UsbBus::Instance().WaitForChange(seen, std::min({deadline, outcome.retryAt, DeadlineAfter(std::chrono::hours(1))}));
    }
}

// ---- asynchronous transfers ----

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int isoPackets) {
    if (isoPackets < 0) return nullptr;
    const std::size_t bytes = kStateBytes + sizeof(libusb_transfer) +
                              static_cast<std::size_t>(isoPackets) * sizeof(libusb_iso_packet_descriptor);
    void* raw = ::operator new(bytes, std::align_val_t{64});
    std::memset(raw, 0, bytes);
    // Must follow the memset, which would otherwise overwrite the constructed members; zeroing
    // also gives the caller a transfer with cleared public fields.
    new (raw) TransferState;
    auto* t = reinterpret_cast<libusb_transfer*>(static_cast<unsigned char*>(raw) + kStateBytes);
    t->num_iso_packets = isoPackets;
    return t;
}

void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* t) {
    if (t == nullptr) return;
    {
        std::lock_guard lock(g_xfers);
        TransferState* s = StateOf(t);
        // The event handler may be using the transfer at this moment, so its memory cannot go yet.
        if (s->inFlight) {
            // freed while in flight: complete it quietly and release it then
            s->freeRequested = true;
            s->cancelRequested = true;
            UsbBus::Instance().ReportMisuse("libusb_free_transfer of a transfer in flight");
            UsbBus::Instance().Notify();
            return;
        }
    }
    DestroyTransfer(t);
}

int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* t) {
    if (t == nullptr || t->dev_handle == nullptr || t->length < 0) return LIBUSB_ERROR_INVALID_PARAM;
    libusb_device_handle* h = t->dev_handle;
    // Catches a device that has already left; one that leaves after this point is reported through
    // the transfer's status.
    if (!h->dev->instrument->IsCurrent(h->incarnation)) return LIBUSB_ERROR_NO_DEVICE;
    {
        std::lock_guard lock(g_xfers);
        TransferState* s = StateOf(t);
        // A transfer can be in the list only once. The flags below are reset because the same
        // transfer may be submitted many times.
        if (s->inFlight) return LIBUSB_ERROR_BUSY;
        s->inFlight = true;
        s->cancelRequested = false;
        s->freeRequested = false;
        s->instrument = h->dev->instrument;
        s->incarnation = h->incarnation;
        s->submitted = Clock::now();
        // Makes the transfer eligible for the pass now running, so one resubmitted from its
        // callback is looked at again before that pass ends.
        s->pass = 0;
        t->actual_length = 0;
        h->ctx->inFlight.push_back(s);
    }
    // Comes after the transfer is in the list, so a handler woken by it will find the transfer.
    UsbBus::Instance().Notify();
    return LIBUSB_SUCCESS;
}

// Success means only that the request was noted; the callback comes later from event handling. An
// idle transfer, or one already being cancelled, gives LIBUSB_ERROR_NOT_FOUND.
int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* t) {
    if (t == nullptr) return LIBUSB_ERROR_INVALID_PARAM;
    {
        std::lock_guard lock(g_xfers);
        TransferState* s = StateOf(t);
        if (!s->inFlight || s->cancelRequested) return LIBUSB_ERROR_NOT_FOUND;
        s->cancelRequested = true;
    }
    UsbBus::Instance().Notify();
    return LIBUSB_SUCCESS;
}

// ---- event handling ----

int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv, int* completed) {
    ctx = Ctx(ctx);
    // A null timeout waits up to 60 seconds, the same as libusb_handle_events.
    std::chrono::microseconds wait(60'000'000);
    if (tv != nullptr) {
        if (tv->tv_sec < 0 || tv->tv_usec < 0 || tv->tv_usec >= 1'000'000) return LIBUSB_ERROR_INVALID_PARAM;
        wait = std::chrono::seconds(tv->tv_sec) + std::chrono::microseconds(tv->tv_usec);
    }
    const auto deadline = Clock::now() + std::min<std::chrono::microseconds>(wait, std::chrono::hours(1));
    // Held during the wait as well, so a second thread blocks here. Its deadline was fixed
    // beforehand, so time spent blocked counts, yet it still makes one pass.
    std::lock_guard events(ctx->events);
    for (;;) {
        // Taken before the pass, so a submission or cancellation during it cuts the following wait
        // short.
        const std::uint64_t seen = UsbBus::Instance().Generation();
        Clock::time_point nextDue = deadline;
        if (ServicePass(ctx, nextDue) > 0) return LIBUSB_SUCCESS;
        // The exchange consumes the request, so one interrupt ends one call.
        if (ctx->interrupted.exchange(false)) return LIBUSB_SUCCESS;
        if (completed != nullptr && *completed) return LIBUSB_SUCCESS;
        // Follows the pass, so a zero timeout still services once without sleeping.
        if (Clock::now() >= deadline) return LIBUSB_SUCCESS;
        UsbBus::Instance().WaitForChange(seen, std::min(nextDue, deadline));
    }
}

void LIBUSB_CALL libusb_interrupt_event_handler(libusb_context* ctx) {
    // Set before Notify, so the woken handler sees the flag.
    Ctx(ctx)->interrupted = true;
    UsbBus::Instance().Notify();
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events(libusb_context* ctx) {
    // The call can return after a minute with nothing completed, so callers need a loop.
    timeval tv{60, 0};
    return libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed(libusb_context* ctx, int* completed) {
    timeval tv{60, 0};
    return libusb_handle_events_timeout_completed(ctx, &tv, completed);
}

}  // extern "C"
