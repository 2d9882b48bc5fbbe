#include "rf/SimUSBController.h"

#include "acquisition/Producer.h"
#include "base/StatusCodes.h"

namespace OXV_API {

namespace {
// The aux message of a unit without events: word 6 (the events present) is 0.
constexpr unsigned short kQuietAuxMessage[] = {0, 0, 0, 0, 0, 0, 0, 255, 255};
wchar_t kSimSerial[] = L"SIM";
constexpr int kSimDeviceId = 99;
}  // namespace

cSimUSBController::cSimUSBController(cDataManager* deviceObject, const StreamingParameters* parameters,
                                     ProducerHost* host)
    : cUSBController(deviceObject, parameters, host) {
    // The base constructor's Echo and nomenclature read ran before this class existed; they
    // found no instrument and left the nomenclature "OXVxxx", as the simulated exchange does.
    _lastWaitForLockStatus = true;
}

cSimUSBController::~cSimUSBController() = default;

ReturnStatus cSimUSBController::ReadAuxilliaryData(unsigned short, unsigned short,
                                                   std::vector<unsigned short>& message) {
    message.assign(std::begin(kQuietAuxMessage), std::end(kQuietAuxMessage));
    return Status::kOk;
}

int cSimUSBController::Connect(int) {
    if (Producer* producer = GetProducer()) {
        producer->SetDisconnected(false, 0);
        producer->ClearErrors();
    }
    return 0;
}

bool cSimUSBController::Disconnect() {
    if (Producer* producer = GetProducer()) producer->Disconnect();
    return false;
}

bool cSimUSBController::GetPOST(int* count, OXVPost::POSTFailure*, int) {
    if (count != nullptr) *count = 0;
    return true;
}

bool cSimUSBController::GetVersion(unsigned char* major, unsigned char* minor) {
    if (major != nullptr) *major = 1;
    if (minor != nullptr) *minor = 1;
    return true;
}

bool cSimUSBController::xferPacket(ControlPacket*, bool) { return true; }

ReturnStatus cSimUSBController::_lCalConfigRead(OXVBlock::BlockID, int*, unsigned char**) {
    return Status::kIncompatibleFirmware;
}

bool cSimUSBController::GetLog(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return false;
    buffer[0] = '\0';
    return true;
}

ReturnStatus cSimUSBController::Search(int* id, wchar_t** serial, int* count) {
    if (id != nullptr) *id = kSimDeviceId;
    if (serial != nullptr) *serial = kSimSerial;
    if (count != nullptr) *count = 1;
    return Status::kOk;
}

}  // namespace OXV_API
