// Replies to USB commands as a broken or hostile instrument might send them: the emulated
// instrument answers each command and the fuzz input bends its reply (words replaced, the
// reply cut short or lengthened, wrong status, sequence or command id) before it travels
// through the libusb stand-in to the library.

#include <algorithm>

#include "EmulatedUnit.h"

using namespace OXV_API;
using oxv_emu::ReplyFault;

namespace {

constexpr int kCommands = 10;

// Runs command `which` and checks what it hands back stays within what it promises.
void RunCommand(cUSBController& c, int which) {
    switch (which) {
        case 0: {
            unsigned short words[128];
            (void)c.ReadFlashPage(3, words, 128, SystemFlash);
            break;
        }
        case 1: {
            unsigned short words[128 * 4];
            (void)c.ReadFlashPages(8, words, 4);
            break;
        }
        case 2: {
            RegAddrValuePair pairs[8];
            for (int i = 0; i < 8; ++i) pairs[i].addr = static_cast<uint32_t>(0x0800 + i);
            (void)c.ReadRegisters(pairs, 8);
            for (const auto& p : pairs) FUZZ_CHECK(p.value <= 0xFFFF);
            break;
        }
        case 3: {
            std::vector<unsigned short> message;
            (void)c.ReadAuxilliaryData(0x000B, 0, message);
            FUZZ_CHECK(message.size() <= 1536);
            break;
        }
        case 4: {
            unsigned char major = 0, minor = 0;
            (void)c.GetVersion(&major, &minor);
            break;
        }
        case 5: {
            int count = -1;
            OXVPost::POSTFailure failures[4];
            if (c.GetPOST(&count, failures, 4)) FUZZ_CHECK(count >= 0 && count <= 4);
            break;
        }
        case 6: {
            uint16_t crc = 0;
            uint32_t length = 0;
            (void)c.ReadBlockDataHeader(2, &crc, &length);
            break;
        }
        case 7: {
            std::vector<char> log(2000, 'x');
            if (c.GetLog(log.data(), int(log.size()))) {
                FUZZ_CHECK(std::find(log.begin(), log.end(), '\0') != log.end());
            }
            break;
        }
        case 8: {
            const RegAddrValuePair pairs[2] = {{0x0030, 0x1234}, {0x10CE, 1}};  // a tracked write
            (void)c.WriteRegisters(pairs, 2);
            break;
        }
        default: (void)c.Echo(); break;
    }
}

constexpr uint16_t kCommandIds[kCommands] = {7, 29, 4, 25, 3, 23, 17, 22, 5, 22};

}  // namespace

// Input: up to 16 steps of 6 bytes: command, fault kind, word (16 bits), value (16 bits).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& rig = oxv_fuzz::Unit();
    // Sticky: queued once, it answers every input (queued per input it would pile up).
    static const bool queued = (rig.unit->QueueAux(1, {0x1111, 0x2222, 0x3333}, true), true);
    (void)queued;
    rig.Reset();
    oxv_fuzz::Input in(data, size);
    for (int step = 0; step < 16 && in.Left() >= 6; ++step) {
        const int which = in.U8() % kCommands;
        const int kind = in.U8() % 7;
        const std::size_t word = in.U16() % 1600;
        const uint16_t value = in.U16();
        rig.unit->Faults().Clear();
        ReplyFault fault;
        fault.command = kCommandIds[which];
        fault.count = 1;
        fault.word = word;
        fault.value = value;
        fault.status = value;
        switch (kind) {
            case 0: break;  // an honest reply
            case 1: fault.kind = ReplyFault::PatchWord; break;
            case 2: fault.kind = ReplyFault::Truncate; break;
            case 3: fault.kind = ReplyFault::ErrorStatus; break;
            case 4: fault.kind = ReplyFault::WrongSequence; break;
            case 5: fault.kind = ReplyFault::WrongCommand; break;
            default: fault.kind = ReplyFault::Timeout; break;
        }
        if (kind != 0) rig.unit->Faults().Add(fault);
        RunCommand(*rig.controller, which);
    }
    rig.unit->Faults().Clear();
    // Whatever came before, an honest exchange works again.
    unsigned char major = 0, minor = 0;
    FUZZ_CHECK(rig.controller->GetVersion(&major, &minor));
    // What this input logged is released within it: an input that ends holding more
    // allocations than it started with makes libFuzzer run a full leak scan after it.
    rig.Reset();
    return 0;
}

std::vector<std::vector<uint8_t>> OxvFuzzSeeds() {
    std::vector<std::vector<uint8_t>> seeds;
    for (int kind = 0; kind < 7; ++kind) {
        std::vector<uint8_t> seed;
        for (int which = 0; which < kCommands; ++which) {
            seed.push_back(static_cast<uint8_t>(which));
            seed.push_back(static_cast<uint8_t>(kind));
            oxv_fuzz::PutU16(seed, kind == 2 ? 5 : 1);  // cut after the status word, or the length word
            oxv_fuzz::PutU16(seed, 0x0200);
        }
        seeds.push_back(seed);
    }
    return seeds;
}
