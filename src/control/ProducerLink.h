#pragma once

#include "acquisition/usb/UsbDevice.h"

namespace OXV_API {

// What the USB controller asks of the producer that buffers a run's frames: the seam between
// the command channel and the acquisition pipeline. The producer implements it; the
// controller owns it (cUSBController::SetProducer) and calls it from Connect, Disconnect, Run,
// Stop and IQDataRequired, on the callers' threads with the controller's exchange lock held
// (lock order: exchange lock, then whatever the producer locks). The producer's own thread
// never calls the controller's commands.
//
// The producer's remaining forwards (RegisterConsumer, GetRunState,
// SetDataTransferEventCallbacks) come with the producer, which adds them to this interface
// and to cUSBController.
class ProducerLink {
public:
    virtual ~ProducerLink() = default;

    // Before the Run command: prepare the frame batches on the bulk-in endpoint.
    virtual void InitializeBuffer(tUsbEndpoint bulkIn) = 0;
    // After a successful Run / Stop command.
    virtual void StartBuffering() = 0;
    virtual void EndBuffering() = 0;
    // Connect clears the disconnected state and the errors of the previous connection.
    virtual void SetDisconnected(bool disconnected, int reason) = 0;
    virtual void ClearErrors() = 0;
    // Disconnect: stop and join the producer thread.
    virtual void Disconnect() = 0;
    virtual void IQDataRequired(bool required) = 0;
};

}  // namespace OXV_API
