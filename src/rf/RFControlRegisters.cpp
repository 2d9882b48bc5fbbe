// RF control: register access, transactions and hardware-timed pauses.

#include <chrono>
#include <thread>

#include "base/LockDiscipline.h"
#include "rf/RFControl.h"
#include "usb/ExchangeWatch.h"
#include "usb/USBController.h"
#include "dspl/infra/Assert.h"

namespace OXV_API {

namespace {
constexpr std::uint32_t kPauseChunkUs = 5000;      // longest pause one scratch-pad write asks for
constexpr std::uint32_t kDummyWriteUs = 50;        // one dummy write lasts this long (compact)
constexpr std::uint32_t kBusyPollLimitMs = 200;    // shorter sleeps poll the hardware
}  // namespace

RFControl::RFControl(DataManagerBase* dataManager, cUSBController& usb) : _dataManager(dataManager), _usb(usb) {}

RFControl::~RFControl() {
    // Writes still queued in an open transaction are dropped, not sent.
    ReleaseProduct();
}

void RFControl::ReleaseProduct() {
    Guard lock(_mutex);
    ReleaseDrivers();  // before the map and the product part they use
    _product.reset();
    _registers.reset();
    _definitions.reset();
}

bool RFControl::IsLarger() const { return _definitions && _definitions->PRODUCT_FAMILY == ProductOXV200; }

std::uint32_t RFControl::Reg(RegNumber reg) const {
    return Map() ? cControlRegisters::Address(Map()->*reg) : 0u;
}

tRegValue RFControl::Field(RegField field) const { return Map() ? Map()->*field : tRegValue{}; }

void RFControl::WriteField(RegNumber reg, RegField field, std::uint32_t value) {
    Guard lock(_mutex);
    if (!Map()) return;
    writeRegisterBits(Reg(reg), Field(field), value);
}

std::uint32_t RFControl::ReadField(RegNumber reg, RegField field) {
    Guard lock(_mutex);
    // A field the product lacks reads 0 without a transfer (which would flush a transaction).
    if (!Map() || Field(field).width == 0) return 0;
    return readRegisterBits(Reg(reg), Field(field));
}

bool RFControl::AddressAllowed(std::uint32_t addr) const {
    if (!Map() || !IsLarger() || _isMfcHwPresent) return true;
    const std::uint32_t block = addr & 0x3F00u;
    return !(block >= Reg(&cControlRegisters::MFC_ADDR_FIRST) && block <= Reg(&cControlRegisters::MFC_ADDR_LAST));
}

std::size_t RFControl::PairLimit() const {
    const std::int64_t limit = _usb.GetMaxRegisterPairs();
    return limit > 0 ? static_cast<std::size_t>(limit) : static_cast<std::size_t>(kMaxWritePairsSmall);
}

const cControlRegisters& RFControl::GetRegisters() const {
    DSPL_ASSERT(_registers != nullptr);
    return *_registers;
}

void RFControl::SetSPITimeout(std::uint16_t timeout) {
    Guard lock(_mutex);
    _spiTimeout = timeout;
}

// ---- transactions ----

bool RFControl::OwnsOpenTransaction() const {
    return _transactionOpen && _transactionOwner == std::this_thread::get_id();
}

void RFControl::SendQueueOfOtherThread() {
    if (!_transactionOpen || OwnsOpenTransaction() || _transactionQueue.empty()) return;
    NoteWriteResult(_usb.WriteRegisters(_transactionQueue.data(), static_cast<int>(_transactionQueue.size())));
    _transactionQueue.clear();
}

void RFControl::openTransaction() {
    Guard lock(_mutex);
    if (_transactionOpen) return;  // this thread's already, or another thread's batch
    _transactionOpen = true;
    _transactionOwner = std::this_thread::get_id();
}

void RFControl::closeTransaction() {
    Guard lock(_mutex);
    if (_transactionOpen && !OwnsOpenTransaction()) return;  // another thread's batch stays open
    if (_transactionOpen && !_transactionQueue.empty()) {
        // The queue goes either way: a failed packet is counted (FailedWritePackets), and
        // whoever queued the writes re-sends the state they carried.
        NoteWriteResult(_usb.WriteRegisters(_transactionQueue.data(), static_cast<int>(_transactionQueue.size())));
    }
    _transactionQueue.clear();
    _transactionOpen = false;
}

void RFControl::NoteWriteResult(bool ok) {
    _writePackets.fetch_add(1);
    if (ok) return;
    _failedWrites.fetch_add(1);
    // The instrument may hold anything the lost packet carried.
    ForgetOwnCaches();
}

void RFControl::ForgetOwnCaches() {
    // The change-only caches of the trigger registers no longer say what the instrument holds,
    // so their next set writes and their next get reads; the front end's band registers and
    // its enable are written at the next band selection; every other cache (the chip drivers',
    // the hardware models') sees the generation move.
    _ifPowerTriggerLevelHigh.markAsDirty();
    _ifPowerTriggerLevelLow.markAsDirty();
    _triggerDelay.markAsDirty();
    _ifPowerComputation.markAsDirty();
    _mfcBandStateKnown = false;
    _mfcBandCacheKnown = false;
    _shadowGeneration.fetch_add(1);
}

void RFControl::ForgetShadows() {
    Guard lock(_mutex);
    ForgetOwnCaches();
}

void RFControl::CloseTransactionUnlessBusy() {
    const Guard lock(_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (OwnsOpenTransaction()) closeTransaction();
}

bool RFControl::isTransactionOpen() const {
    Guard lock(_mutex);
    return OwnsOpenTransaction();
}

void RFControl::discardTransaction() {
    Guard lock(_mutex);
    if (!OwnsOpenTransaction() || _transactionQueue.empty()) return;
    // The caches took the dropped writes as made.
    _transactionQueue.clear();
    ForgetOwnCaches();
}

// ---- single and multiple register access ----

void RFControl::writeRegister(std::uint32_t addr, std::uint32_t value) {
    Guard lock(_mutex);
    if (!AddressAllowed(addr)) return;  // the register does not exist on this instrument
    // Queued only into this thread's own transaction: a write of another thread while a batch
    // is open goes out in a packet of its own, never inside the batch.
    if (OwnsOpenTransaction()) {
        if (_transactionQueue.size() >= PairLimit()) {
            // A full packet goes out; the transaction stays open.
            closeTransaction();
            openTransaction();
        }
        _transactionQueue.push_back({addr, value});
        return;
    }
    SendQueueOfOtherThread();
    RegAddrValuePair pair{addr, value};
    NoteWriteResult(_usb.WriteRegisters(&pair, 1));
}

std::uint32_t RFControl::readRegister(std::uint32_t addr) {
    Guard lock(_mutex);
    if (!AddressAllowed(addr)) return 0;
    const bool wasOpen = OwnsOpenTransaction();
    if (wasOpen) closeTransaction();  // queued writes reach the hardware before the read
    SendQueueOfOtherThread();
    RegAddrValuePair pair{addr, 0};
    const bool ok = _usb.ReadRegisters(&pair, 1);
    if (wasOpen) openTransaction();
    return ok ? (pair.value & 0xFFFFu) : 0u;
}

bool RFControl::readRegisters(RegAddrValuePair* pairs, int count, bool keepQueued) {
    if (pairs == nullptr || count <= 0) return false;
    Guard lock(_mutex);
    for (int i = 0; i < count; ++i) {
        if (!AddressAllowed(pairs[i].addr)) return false;
    }
    const bool flush = OwnsOpenTransaction() && !keepQueued;
    if (flush) closeTransaction();
    SendQueueOfOtherThread();
    const bool ok = _usb.ReadRegisters(pairs, count);
    if (flush) openTransaction();
    return ok;
}

// ---- bit fields through the set and clear aliases ----

std::uint32_t RFControl::readRegisterBits(std::uint32_t addr, tRegValue field) {
    Guard lock(_mutex);
    return (readRegister(addr) & field.Mask()) >> (field.shift >= 32 ? 0 : field.shift);
}

void RFControl::writeRegisterBits(std::uint32_t addr, tRegValue field, std::uint32_t value) {
    Guard lock(_mutex);
    const std::uint32_t setFlag = Map() ? Reg(&cControlRegisters::SET_BITS_FLAG) : 0x8000u;
    const std::uint32_t clearFlag = Map() ? Reg(&cControlRegisters::CLEAR_BITS_FLAG) : 0x4000u;
    const std::uint32_t mask = field.Mask();
    const std::uint32_t v = value & field.Ones();
    if (v == 0) {
        writeRegister(addr | clearFlag, mask);
    } else if (v == field.Ones()) {
        writeRegister(addr | setFlag, mask);
    } else {
        writeRegister(addr | clearFlag, mask);
        writeRegister(addr | setFlag, (v << field.shift) & mask);
    }
}

void RFControl::writeRegisterQueue(std::uint32_t addr, std::uint32_t value) {
    Guard lock(_mutex);
    _pendingQueue.push_back({addr, value});
}

// ---- timing ----

void RFControl::Settle(std::uint32_t ms) {
    const auto start = std::chrono::steady_clock::now();
    auto elapsedMs = [&start] {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
    if (ms < kBusyPollLimitMs) {
        // Reading keeps the host in step with the hardware; at least one read is made. A read
        // that fails ends it: the host is out of step, and reading on would only spin.
        const std::uint32_t projectCode = Reg(&cControlRegisters::PROJECT_CODE_REG);
        const ExchangeFailureWatch reads;
        do {
            (void)readRegister(projectCode);
        } while (!reads.Failed() && elapsedMs() < ms);
    } else {
        while (elapsedMs() < ms) wait::Sleep(std::chrono::milliseconds(1));
    }
}

void RFControl::SynchronizedSleep(std::uint32_t ms) {
    bool wasOpen = false;
    {
        Guard lock(_mutex);
        wasOpen = OwnsOpenTransaction();
        SyncHardwareCommit();
        closeTransaction();
        if (!lock.Outermost()) {
            // The caller holds RF control around the call: the settle keeps it.
            Settle(ms);
            if (wasOpen) openTransaction();
            return;
        }
    }
    // Nothing of this thread's is queued or open: other threads' RF operations (a tuning, the
    // hardware lock's release) go on during the settle.
    Settle(ms);
    if (wasOpen) openTransaction();
}

void RFControl::PauseMicroseconds(std::uint32_t us) {
    Guard lock(_mutex);
    if (us == 0) return;
    if (us <= kPauseChunkUs) {
        if (GetProduct() == ProductOXV200) {
            WriteScratchPadU16(OXVScratchPad::Pause, static_cast<std::uint16_t>(us));
        } else {
            // One dummy write of the project-code register per started 50 us.
            openTransaction();
            const std::uint32_t projectCode = Reg(&cControlRegisters::PROJECT_CODE_REG);
            for (std::uint32_t i = 0; i < (us + kDummyWriteUs - 1) / kDummyWriteUs; ++i) writeRegister(projectCode, 0);
        }
        return;
    }
    std::uint32_t remaining = us;
    while (remaining > 0) {
        const std::uint32_t chunk = remaining < kPauseChunkUs ? remaining : kPauseChunkUs;
        PauseMicroseconds(chunk);
        closeTransaction();
        openTransaction();
        remaining -= chunk;
    }
}

void RFControl::SyncHardwareCommit() {
    Guard lock(_mutex);
    if (GetProduct() == ProductOXV200) WriteScratchPadU16(OXVScratchPad::HardwareCommit, 0);
}

void RFControl::SetFrameDescriptor(std::uint16_t id) {
    Guard lock(_mutex);
    writeRegister(Map() ? Reg(&cControlRegisters::FRAME_DESCRIPTOR_REG) : 0x43u, id);
}

void RFControl::Reset() { WriteField(&cControlRegisters::RESET_REG, &cControlRegisters::RESET, 1); }

}  // namespace OXV_API
