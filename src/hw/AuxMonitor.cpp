/*
 * Runs a background thread that periodically requests the auxiliary message over USB and offers
 * each reply to every decoder. Poll fills the decoder queues, while GetAuxData and PurgeAuxData
 * reach them by key through Decoder. Stopping sets the flag, wakes the sleeper, joins the thread
 * and only then clears the queues, so a restart begins without old items.
 */
#include "hw/AuxMonitor.h"

#include <stdexcept>
#include <vector>

#include "base/LockDiscipline.h"
#include "usb/USBControlBase.h"

namespace OXV_API {

AuxMonitor::AuxMonitor(cUSBControlBase* usb, std::chrono::milliseconds pollingPeriod)
    : _usb(usb), _pollingPeriod(pollingPeriod) {
    _decoders[AUX_DATA_GNSS_MESSAGE] = std::make_unique<GNSSDataDecoder>();
    _decoders[AUX_DATA_BATTERY] = std::make_unique<BatteryDecoder>();
    _decoders[AUX_DATA_TEMPERATURE] = std::make_unique<TemperatureDecoder>();
    _decoders[AUX_DATA_ADC_DIAGNOSTICS] = std::make_unique<ADCDiagnosticsDecoder>();
    _decoders[AUX_DATA_GNSS_TIMESTAMP] = std::make_unique<GNSSTimeStampDecoder>();
    _decoders[AUX_DATA_GNSS_MESSAGE_STREAM2] = std::make_unique<GNSSDataDecoder_Stream2>();
    _decoders[AUX_DATA_GNSS_TIMESTAMP_STREAM2] = std::make_unique<GNSSTimeStampDecoder_Stream2>();
}

AuxMonitor::~AuxMonitor() {
    // An exception leaving a destructor would end the program, so a failure while stopping is
    // swallowed.
    try {
        StopMonitoring();
    } catch (...) {
    }
}

void AuxMonitor::StartMonitoring() {
    std::lock_guard lock(_lifecycleMutex);
    if (_monitoring) return;
    // Must be cleared before the thread starts, or after an earlier stop Poll would leave at once.
    _stop = false;
    _thread = std::thread([this] { Poll(); });
    _monitoring = true;
}

void AuxMonitor::StopMonitoring() {
    std::lock_guard lock(_lifecycleMutex);
    if (!_monitoring) return;
    {
        // Setting the flag under the sleep mutex keeps it from changing between the sleeper's test
        // and its wait, where the notification would be lost.
        std::lock_guard sleep(_sleepMutex);
        _stop = true;
    }
    _wake.notify_all();
    // The lifecycle lock is still held here; this cannot deadlock because Poll never takes it.
    wait::Join(_thread);
    // Purging before the join would let a poll in progress refill the queues.
    PurgeAuxData();
    _monitoring = false;
}

bool AuxMonitor::Monitoring() const {
    std::lock_guard lock(_lifecycleMutex);
    return _monitoring;
}

unsigned short AuxMonitor::RequestMask() const {
    unsigned short mask = 0;
    // Events 0 to 4 give 1 + 2 + 4 + 8 + 16 = 0x1F.
    for (const AUX_DATA_Event e : _enabledEvents) mask = static_cast<unsigned short>(mask | (1u << e));
    return mask;
}

AuxDataDecoder& AuxMonitor::Decoder(AUX_DATA_Event event) {
    const auto it = _decoders.find(event);
    // find is used because operator[] would insert a null decoder for an unknown key.
    if (it == _decoders.end()) throw std::out_of_range("Auxilliary data not found in system monitor");
    return *it->second;
}

void AuxMonitor::PurgeAuxData(AUX_DATA_Event event) { Decoder(event).Purge(); }

void AuxMonitor::PurgeAuxData() {
    for (auto& [key, decoder] : _decoders) decoder->Purge();
}

std::unique_ptr<AuxDataMessage> AuxMonitor::GetAuxData(AUX_DATA_Event event) { return Decoder(event).GetAuxData(); }

void AuxMonitor::Poll() {
    while (!_stop) {
        {
            // The sleep comes first, so the first request goes out one period after the start. The
            // lock ends with this block and is not held during the USB exchange.
            std::unique_lock sleep(_sleepMutex);
            if (wait::For(_wake, sleep, _pollingPeriod, [this] { return _stop.load(); })) break;
        }
        if (_enabledEvents.empty() || _usb == nullptr) continue;
        std::vector<unsigned short> message;
        try {
            if (_usb->ReadAuxilliaryData(RequestMask(), 0, message) != 0) continue;  // no message this cycle
        } catch (...) {
            continue;  // costs one cycle
        }
        if (message.empty()) continue;
        const std::span<const std::uint16_t> words(message.data(), message.size());
        for (auto& [key, decoder] : _decoders) decoder->Decode(words);
    }
}

}  // namespace OXV_API
