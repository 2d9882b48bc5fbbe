#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emulator/RfScene.h"
#include "emulator/Scene.h"

namespace oxv_emu {

enum class Series { Compact, Larger };

// How bulk data reach the host: as fast as the host takes them, or at the instrument's real
// rate (one frame of 8178 samples every 73.0 us), with frames lost when the host falls behind.
enum class Pacing { Unpaced, RealTime };

// Hardware fitted to an instrument (board identity register and front-end probe).
struct Options {
    bool hfHardware = false;         // register 1 bit 8
    bool trackingGenerator = false;  // register 1 bit 9
    bool frontEnd = false;           // microwave front end fitted (probe answers, flash exists)
    bool frontEnd18GHz = false;      // front-end board register bit 8
};

struct FlashImage {
    bool frontEnd = false;
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct Endpoints {
    std::uint8_t interruptOut = 0x01;
    std::uint8_t interruptIn = 0x81;
    std::uint8_t bulkIn = 0x82;
    std::uint8_t bulkOut = 0x02;
};

// Everything a test says about one emulated instrument. Fields left at 0 or empty take the
// series' defaults when the instrument is built (see Resolve).
struct InstrumentDescription {
    Series series = Series::Compact;
    bool bootDevice = false;  // the bare USB controller (no firmware): control requests only
    bool foreign = false;     // some other USB device: descriptors only
    bool usb2Link = false;    // plugged into a USB 2 port: the link runs at high speed

    std::uint16_t vendorId = 0;   // 0: the maker's id (or the boot device's)
    std::uint16_t productId = 0;  // 0: the series' id (or the boot device's)
    std::string usbManufacturer = "Velmorant";
    std::string usbProduct;       // empty: the model name
    std::string serialNumber = "B000001";
    Endpoints endpoints;
    bool claimedElsewhere = false;  // another program holds interface 0

    // Product information (calibration-config block 0), unless block 0 is given explicitly.
    std::string model;  // empty: OXV110 (compact) or OXV211A (larger)
    std::string productText = "OXV";
    std::string optionsText;

    std::uint8_t boardVersion = 3;  // PCB revision, register 1 bits 0-3
    std::uint16_t projectCode = 0;  // 0: 0x0110 (compact) or 0x0200 (larger)
    std::uint8_t fpgaMajor = 3, fpgaMinor = 7;  // register 2
    std::uint8_t fx3Major = 2, fx3Minor = 4;    // GetVersion reply
    std::uint64_t fpgaSerial = 0x0123456789ABull;
    Options options;

    // Firmware capabilities announced in the scratch pad; unset: by series (the larger series
    // has all four, the compact series none).
    std::optional<bool> largePackets;     // scratch pad 232
    std::optional<bool> overlappedWrite;  // scratch pad 248
    std::optional<bool> waitForFrames;    // scratch pad 238
    std::optional<bool> bulkWrite;        // scratch pad 246

    std::uint16_t lockStatus = 0x041F;  // register 0x16: every lock bit set, no sticky loss
    std::uint16_t frontEndIdentity = 0xA526;  // register 0x2800, the value the register map names
    std::uint8_t frontEndBoardRevision = 1;
    std::uint16_t frontEndFpgaVersion = 0x0203;

    std::vector<std::uint16_t> postFailures;  // GetPOST codes
    std::string controllerLog;                // debug-data log text

    std::map<int, std::vector<std::uint8_t>> calibrationBlocks;  // id -> data (valid header)
    std::uint32_t mainFlashBytes = 0;      // 0: 4 MiB (compact) or 16 MiB (larger)
    std::uint32_t frontEndFlashBytes = 2u << 20;
    std::vector<FlashImage> flashImages;

    Scene scene;
    // When set, the ADC sees this RF scene through the signal path the host has set up
    // (CompactRf, LargerRf), and `scene` gives only the trigger and time-sync events.
    std::optional<RfScene> rfScene;
    std::uint64_t initialTimestamp = 0;
    std::uint32_t initialFrameCounter = 0;
    Pacing pacing = Pacing::Unpaced;
    double pacingSpeed = 1.0;  // with real-time pacing: multiple of the real frame rate

    bool requireFlashMode = true;   // flash and block commands only between mode changes
    bool checkPageCrc = true;       // page writes whose CRC does not match are refused
    bool flashPagesSwapped = false; // multi-page reads answer in the other byte order
};

// Ready-made descriptions.
InstrumentDescription Compact(std::string serial = "B000001");
InstrumentDescription Larger(std::string serial = "C000001");
// Larger-series units by frequency range, each with the model name, options and front end
// that give the library that range: 3 GHz ("OXV211A", no HF hardware), 7.5 GHz (HF hardware),
// 13.6 GHz and 18 GHz (MFC; the 18 GHz models "OXV232A"/"OXV242A" on the 18 GHz band plan,
// which the library calls MFC board revision 10: the 18 GHz module flag with revision code 1),
// 26.5 and 31.8 GHz (the 18 GHz module, revision code 2: the 32 GHz band plan). The front-end
// models are "OXV23xA", with a tracking generator "OXV24xA" (x = 1 to 4 by range). The board
// version picks the LO hardware: 9 revision 2, above 5 revision 1, else revision 0.
enum class LargerRange { Max3GHz, Max7_5GHz, Max13_6GHz, Max18GHz, Max26_5GHz, Max31_8GHz };
InstrumentDescription LargerUnit(LargerRange range, bool trackingGenerator, std::uint8_t boardVersion,
                                 std::string serial = "C000001");
InstrumentDescription BootDevice();
InstrumentDescription Foreign(std::uint16_t vendorId, std::uint16_t productId);

// Fills the defaults that depend on the series. Idempotent.
InstrumentDescription Resolve(InstrumentDescription description);

// The 1024-byte product-information block: model, product, serial, options, each a
// zero-terminated string in a 256-byte slot.
std::vector<std::uint8_t> ProductInfoBlock(const std::string& model, const std::string& product,
                                           const std::string& serial, const std::string& options);

}  // namespace oxv_emu
