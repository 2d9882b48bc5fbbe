#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "rf/RFControl.h"
#include "usb/USBController.h"

namespace OXV_API {

// The USB controller of a device object in simulation mode (playback of a recorded IF file, or
// the simulation mode without a recording): no instrument answers, so every command exchange
// succeeds without sending anything and leaves the packet as it was. The whole device object,
// the hardware model and RF control therefore run unchanged and talk to nobody; the producer
// the controller builds reads the recording (a file-mode producer).
//
// What the simulated exchange means for the inherited commands: every command succeeds;
// operations that read reply words read their own request (meaningless register values); a
// calibration-config write of a valid block returns 0 and stores nothing, a read returns 102
// "Incompatible Firmware" (so the nomenclature is "OXVxxx"); the ADC capture fails with 3004;
// Run and Stop start and end the producer as usual.
//
// Threads and locks: as cUSBController. The simulated path gain is an atomic, written by the
// device object's run preparation and read by its data getters.
class cSimUSBController : public cUSBController {
public:
    cSimUSBController(cDataManager* deviceObject, const StreamingParameters* parameters, ProducerHost* host = nullptr);
    ~cSimUSBController() override;

    ReturnStatus ReadAuxilliaryData(unsigned short mask, unsigned short second,
                                    std::vector<unsigned short>& message) override;
    int Connect(int index) override;
    bool Disconnect() override;
    bool CheckConnection() override { return true; }
    bool Reboot(int) override { return true; }
    int NumBootLoadersRunning() override { return 1; }
    bool GET_DEBUG_DATA(short*, int) override { return false; }
    bool GetPOST(int* count, OXVPost::POSTFailure* failures, int capacity) override;
    bool GetVersion(unsigned char* major, unsigned char* minor) override;
    double GetSimPathGain() override { return _simPathGain.load(); }
    void SetSimPathGain(double gain) override { _simPathGain = gain; }
    bool xferPacket(ControlPacket* packet, bool tracked) override;
    ReturnStatus _lCalConfigRead(OXVBlock::BlockID id, int* length, unsigned char** data) override;

    // These hide the controller's own (non-virtual) forms.
    // False for a size of 0 or less; otherwise an empty text.
    bool GetLog(char* buffer, int size);
    // One device: id 99, serial number "SIM".
    ReturnStatus Search(int* id, wchar_t** serial, int* count);
    using cUSBController::Search;

private:
    std::atomic<double> _simPathGain{1.0};
};

// RF control over the simulated controller: everything inherited, nothing reaches hardware.
class SimRFControl : public RFControl {
public:
    SimRFControl(DataManagerBase& dataManager, cUSBController& usb) : RFControl(&dataManager, usb) {}
    ~SimRFControl() override = default;
};

}  // namespace OXV_API
