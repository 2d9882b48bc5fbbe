/*
 * Builds instrument descriptions for the emulator. Each factory sets only what distinguishes its
 * device and passes the result through Resolve, which fills the fields still at 0, empty or unset
 * and then makes calibration block 0 from the finished names.
 */
#include "emulator/Description.h"

#include <algorithm>

#include "usb/UsbIds.h"
#include "emulator/Protocol.h"

namespace oxv_emu {

namespace ids = OXV_API::UsbIds;

InstrumentDescription Compact(std::string serial) {
    InstrumentDescription d;
    d.series = Series::Compact;
    d.serialNumber = std::move(serial);
    return Resolve(std::move(d));
}

InstrumentDescription Larger(std::string serial) {
    InstrumentDescription d;
    d.series = Series::Larger;
    d.serialNumber = std::move(serial);
    d.options.hfHardware = true;
    d.options.trackingGenerator = true;
    return Resolve(std::move(d));
}

InstrumentDescription LargerUnit(LargerRange range, bool trackingGenerator, std::uint8_t boardVersion, std::string serial) {
    InstrumentDescription d;
    d.series = Series::Larger;
    d.serialNumber = std::move(serial);
    d.boardVersion = boardVersion;
    d.options.trackingGenerator = trackingGenerator;
    // The comparisons below rely on the LargerRange enumerators standing in ascending order of
    // range. Max18GHz, for example, gets HF hardware, a front end and the 18 GHz flag, but still
    // revision code 1.
    d.options.hfHardware = range != LargerRange::Max3GHz;
    d.options.frontEnd = range >= LargerRange::Max13_6GHz;
    // The front end's board register: the 18 GHz module flag with revision code 1 is the 18 GHz
    // band plan, with code 2 the 32 GHz plan; without the flag code 1 is the 32 GHz plan too.
    d.options.frontEnd18GHz = range >= LargerRange::Max18GHz;
    d.frontEndBoardRevision = range >= LargerRange::Max26_5GHz ? 2 : 1;
    switch (range) {
        case LargerRange::Max3GHz: d.model = "OXV211A"; break;
        case LargerRange::Max7_5GHz: d.model = "OXV212A"; break;
        case LargerRange::Max13_6GHz: d.model = trackingGenerator ? "OXV241A" : "OXV231A"; break;
        case LargerRange::Max18GHz: d.model = trackingGenerator ? "OXV242A" : "OXV232A"; break;
        case LargerRange::Max26_5GHz: d.model = trackingGenerator ? "OXV243A" : "OXV233A"; break;
        case LargerRange::Max31_8GHz: d.model = trackingGenerator ? "OXV244A" : "OXV234A"; break;
    }
    return Resolve(std::move(d));
}

InstrumentDescription BootDevice() {
    InstrumentDescription d;
    d.bootDevice = true;
    d.vendorId = ids::kBootVendorId;
    d.productId = ids::kBootProductId;
    d.usbManufacturer = "Cypress";
    d.usbProduct = "WestBridge";
    d.serialNumber = "0000000004BE";
    return Resolve(std::move(d));
}

InstrumentDescription Foreign(std::uint16_t vendorId, std::uint16_t productId) {
    InstrumentDescription d;
    d.foreign = true;
    d.vendorId = vendorId;
    d.productId = productId;
    d.usbManufacturer = "Other";
    d.usbProduct = "Other device";
    d.serialNumber = "X1";
    return Resolve(std::move(d));
}

// Only fields that still hold their "not given" value are touched, so explicit settings survive
// and a second call changes nothing. DeviceModel's constructor relies on this, since it resolves
// descriptions that the factories have already resolved.
InstrumentDescription Resolve(InstrumentDescription d) {
    const bool larger = d.series == Series::Larger;
    if (d.vendorId == 0) {
        d.vendorId = d.bootDevice ? ids::kBootVendorId : ids::kMakerVendorId;
    }
    if (d.productId == 0) {
        d.productId = d.bootDevice ? ids::kBootProductId
                                   : (larger ? ids::kLargerProductId : ids::kCompactProductId);
    }
    if (d.model.empty()) {
        d.model = larger ? "OXV211A" : "OXV110";
    }
    // Must follow the model default, because an empty product string copies the model name.
    if (d.usbProduct.empty()) {
        d.usbProduct = d.model;
    }
    if (d.projectCode == 0) {
        d.projectCode = larger ? 0x0200 : 0x0110;
    }
    // These are optionals, so an explicit false is kept and only an unset one takes the series'
    // value.
    if (!d.largePackets) d.largePackets = larger;
    if (!d.overlappedWrite) d.overlappedWrite = larger;
    if (!d.waitForFrames) d.waitForFrames = larger;
    if (!d.bulkWrite) d.bulkWrite = larger;
    if (d.mainFlashBytes == 0) {
        d.mainFlashBytes = larger ? (16u << 20) : (4u << 20);
    }
    // Comes last because the block copies the model name settled above. A block 0 supplied by the
    // caller is kept as it is, even if it disagrees with the description's own fields.
    if (!d.bootDevice && !d.foreign && d.calibrationBlocks.find(0) == d.calibrationBlocks.end()) {
        d.calibrationBlocks[0] = ProductInfoBlock(d.model, d.productText, d.serialNumber, d.optionsText);
    }
    return d;
}

std::vector<std::uint8_t> ProductInfoBlock(const std::string& model, const std::string& product,
                                           const std::string& serial, const std::string& options) {
    // The zero fill supplies the terminators and the padding of the slots.
    std::vector<std::uint8_t> block(kProductInfoBytes, 0);
    const std::string* fields[] = {&model, &product, &serial, &options};
    for (std::size_t i = 0; i < 4; ++i) {
        // At most 255 characters are copied, so the last byte of each 256-byte slot stays zero.
        // The serial, field 2, starts at offset 512.
        const std::size_t n = std::min<std::size_t>(fields[i]->size(), 255);
        std::copy_n(fields[i]->begin(), n, block.begin() + static_cast<std::ptrdiff_t>(i * 256));
    }
    return block;
}

}  // namespace oxv_emu
