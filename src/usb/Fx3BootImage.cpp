/*
 * Turns the bytes of a firmware file into a checked list of load sections and an entry address.
 * Load reads the file under a size cap and hands the buffer to Parse, which walks the sections
 * once, bounding each against the file before reading its data and summing its words as it goes.
 * The output image is cleared first, and its bytes and sections are filled only after the checksum
 * matches.
 */
#include "usb/Fx3BootImage.h"

#include "base/StatusCodes.h"
#include "dspl/files/WholeFile.h"

namespace OXV_API {

namespace {

constexpr ReturnStatus kMalformed = 3013;  // "Failed to read file"
constexpr std::uint8_t kNormalFirmwareWithChecksum = 0xB0;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

}  // namespace

ReturnStatus Fx3BootImage::Parse(std::vector<std::uint8_t> bytes, Fx3BootImage& image) {
    image = Fx3BootImage{};
    const std::uint64_t size = bytes.size();
    if (size < 4 || bytes[0] != 'C' || bytes[1] != 'Y') return kMalformed;
    if ((bytes[2] & 0x01) != 0) return kMalformed;  // no executable code
    if (bytes[3] != kNormalFirmwareWithChecksum) return kMalformed;

    std::vector<Section> sections;
    std::uint32_t sum = 0;
    std::uint64_t at = 4;
    for (;;) {
        if (size - at < 8) return kMalformed;  // no terminating section
        // Held in 64 bits so that words * 4 and address + length cannot wrap: a count of
        // 0xFFFFFFFF gives 17179869180 bytes and fails the limit instead of passing as a small
        // number.
        const std::uint64_t words = Le32(bytes, static_cast<std::size_t>(at));
        const std::uint64_t address = Le32(bytes, static_cast<std::size_t>(at + 4));
        at += 8;
        if (words == 0) {
            image.entryAddress = static_cast<std::uint32_t>(address);
            break;
        }
        const std::uint64_t length = words * 4;
        if (length > kMaxSectionBytes || length > size - at) return kMalformed;
        // The end may touch 2^32 but not pass it: at address 0xFFFFFFFC a section of 4 bytes is
        // taken and one of 8 is refused.
        if (address + length > (std::uint64_t{1} << 32)) return kMalformed;
        for (std::uint64_t i = 0; i < length; i += 4) {
            sum += Le32(bytes, static_cast<std::size_t>(at + i));
        }
        // Records an offset, not a pointer, so the entry stays right when the buffer is moved into
        // the image.
        sections.push_back({static_cast<std::uint32_t>(address), static_cast<std::size_t>(at),
                            static_cast<std::size_t>(length)});
        at += length;
    }
    if (size - at < 4) return kMalformed;  // no checksum
    if (Le32(bytes, static_cast<std::size_t>(at)) != sum) return Status::kCrcError;
    image.bytes = std::move(bytes);
    image.sections = std::move(sections);
    return Status::kOk;
}

ReturnStatus Fx3BootImage::Load(const char* path, Fx3BootImage& image) {
    image = Fx3BootImage{};
    if (path == nullptr) return Status::kOpeningFile;
    std::vector<std::uint8_t> bytes;
    switch (DSPL::ReadRegularFile(path, kMaxFileBytes, bytes)) {
        case DSPL::ReadFileResult::kOk: break;
        // A FIFO, device or directory is refused at once, as a file that cannot be opened.
        case DSPL::ReadFileResult::kCannotOpen: return Status::kOpeningFile;
        case DSPL::ReadFileResult::kTooLarge:
        case DSPL::ReadFileResult::kReadFailed: return kMalformed;
    }
    return Parse(std::move(bytes), image);
}

}  // namespace OXV_API
