#pragma once

// The fault matrix's rows of the functions of Flash.h.

#include <vector>

#include <cstdint>
#include <string>
#include <utility>

#include "Helpers.h"
#include "dspl/files/WholeFile.h"
#include "emulator/DeviceModel.h"
#include "emulator/FlashFileSystemImage.h"
#include "emulator/NorFlash.h"
#include "emulator/Protocol.h"
#include "emulator/UsbBus.h"
#include "support/TempDir.h"

namespace fault_matrix {

// The main flash's file system as the unit holds it: two files, laid out afresh before every
// call (a call may add or remove a file) and mounted, so that every call starts from the same
// flash. The compact series keeps no file system.
inline constexpr const char* kFlashFile = "fm_cal.bin";
inline constexpr const char* kNoFileSystem = "the compact series keeps no flash file system";
inline constexpr const char* kNothingToMount = "the compact series keeps no flash file system: none is mounted";
struct FlashFiles {
    oxv_test::TempDir dir;  // the disk side of adds and retrieves
    std::wstring source = (dir.path() / "fm_source.bin").wstring();
    std::wstring retrieved = (dir.path() / "fm_retrieved.bin").wstring();
    std::wstring calSource = (dir.path() / "fm_cal_source.bin").wstring();
    std::string productInfoCopy = (dir.path() / "fm_product_info.bin").string();
    std::string productInfoSource = (dir.path() / "fm_product_info_source.bin").string();
    FlashFiles() {
        const std::string bytes(700, 'f');  // three pages
        (void)DSPL::ReplaceFileContents(dir.path() / "fm_source.bin", bytes.data(), bytes.size());
        const std::vector<std::uint8_t> cal = CalFileBytes();
        (void)DSPL::ReplaceFileContents(dir.path() / "fm_cal_source.bin", cal.data(), cal.size());
        const std::vector<std::uint8_t> info = oxv_emu::ProductInfoBlock("OXV", "fm", "C999999", "");
        (void)DSPL::ReplaceFileContents(productInfoSource, info.data(), info.size());
    }
    // The bytes of the file the laid-out file system holds.
    static std::vector<std::uint8_t> CalFileBytes() {
        std::vector<std::uint8_t> cal(1000);
        for (std::size_t i = 0; i < cal.size(); ++i) cal[i] = static_cast<std::uint8_t>(i * 7);
        return cal;
    }
};
// Made in the parent process before the rows run, so that it outlives them (the children
// leave without destructors) and is removed at the parent's end.
inline FlashFiles& FlashDisk() {
    static FlashFiles files;
    return files;
}
inline void FlashHoldsFiles() {
    if (ThisUnit().compact) return;
    oxv_emu::FlashFileSystemLayout layout;
    layout.startKiB = 1600;
    layout.sizeKiB = ThisUnit().frontEnd ? 8192 : 960;
    layout.files = {{kFlashFile, FlashFiles::CalFileBytes(), 0}, {"fm_other.bin", std::vector<std::uint8_t>(300, 0x3C), 0}};
    const oxv_emu::FlashImage image = oxv_emu::FlashFileSystemImage(layout);
    const auto units = oxv_emu::UsbBus::Instance().Present();
    if (units.empty()) return;
    units.front()->With([&](oxv_emu::DeviceModel& m) {
        for (std::uint32_t s = 1600 / 4; s < (1600 + 8192) / 4; ++s) m.MainFlash().EraseSubSector(s);
        m.MainFlash().Load(image.offset, image.bytes);
        return 0;
    });
    (void)MountFlash(SystemFlash, false);
    // A change whose write-back failed stays pending in the library and goes out at its next
    // operation (the mount above): a removal so kept is undone here, through the library.
    bool exists = false;
    if (ExistFlashFile(SystemFlash, kFlashFile, &exists) == 0 && !exists)
        (void)AddFlashFile(SystemFlash, FlashDisk().calSource.c_str(), kFlashFile, true);
}
// A faulted change into flash mode answers 3006, the change back (the last exchange) 3007, a
// flash read 3419, a page write or an erase 3418.
inline Row FlashCommandStatuses(Row row) {
    return std::move(row)
        .FailsWithStatusAt(0, 3006)
        .FailsWithStatusAt(-1, 3007)
        .FailsWithStatusFor(oxv_emu::kCmdReadFlashPage, 3419)
        .FailsWithStatusFor(oxv_emu::kCmdReadFlashPages, 3419)
        .FailsWithStatusFor(oxv_emu::kCmdWriteFlashPage, 3418)
        .FailsWithStatusFor(oxv_emu::kCmdEraseFlashSubSectors, 3418);
}
inline Row OnFlashFileSystem(Row row) {
    return FlashCommandStatuses(std::move(row).Before(FlashHoldsFiles))
        .CleanAnswersOn(Compact, 9901, kNoFileSystem)
        .SendsNothingOn(Compact, kNoFileSystem);
}

// The raw writes and erases act on pages no other row uses (past the larger series' file
// system, before the strongbox at the top of every unit's flash); the unit's main flash is
// put back as it was after every call, so that each call meets the same flash.
inline std::uint32_t ScratchSubSector() { return ThisUnit().compact ? 512 : 2560; }
inline std::uint32_t ScratchPage() { return ScratchSubSector() * 16; }
inline const char* ScratchPageBytes() {
    static const std::string bytes = [] {
        std::string b(2 * 256, '\0');
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(0x80 | (i % 61));
        return b;
    }();
    return bytes.data();
}
// The pages of a unit's flash that are not erased, kept before a call and put back after it.
struct FlashCopy {
    std::vector<std::pair<std::uint32_t, oxv_emu::NorFlash::Page>> pages;
};
inline FlashCopy& KeptFlash(bool frontEnd) {
    static FlashCopy copies[2];
    return copies[frontEnd ? 1 : 0];
}
inline void KeepFlash(bool frontEnd) {
    const auto units = oxv_emu::UsbBus::Instance().Present();
    if (units.empty()) return;
    units.front()->With([frontEnd](oxv_emu::DeviceModel& m) {
        FlashCopy& copy = KeptFlash(frontEnd);
        copy.pages.clear();
        const oxv_emu::NorFlash* flash = frontEnd ? m.FrontEndFlash() : &m.MainFlash();
        if (flash == nullptr) return 0;
        oxv_emu::NorFlash::Page page{};
        for (std::uint32_t p = 0; p < flash->PageCount(); ++p) {
            if (!flash->ReadPage(p, page)) break;
            for (std::uint8_t b : page)
                if (b != 0xFF) {
                    copy.pages.emplace_back(p, page);
                    break;
                }
        }
        return 0;
    });
}
inline void RestoreFlash(bool frontEnd) {
    const auto units = oxv_emu::UsbBus::Instance().Present();
    if (units.empty()) return;
    units.front()->With([frontEnd](oxv_emu::DeviceModel& m) {
        oxv_emu::NorFlash* flash = frontEnd ? m.FrontEndFlash() : &m.MainFlash();
        if (flash == nullptr) return 0;
        for (std::uint32_t s = 0; s < flash->SubSectorCount(); ++s) flash->EraseSubSector(s);
        for (const auto& [p, page] : KeptFlash(frontEnd).pages) flash->ProgramPage(p, page);
        return 0;
    });
}
inline void KeepMainFlash() { KeepFlash(false); }
inline void RestoreMainFlash() { RestoreFlash(false); }
inline void KeepFrontEndFlash() { KeepFlash(true); }
inline void RestoreFrontEndFlash() { RestoreFlash(true); }
// A raw flash command: faulted like the file system's, the unit's flash put back after it.
inline Row RewritesFlash(Row row) {
    return FlashCommandStatuses(std::move(row).Before(KeepMainFlash).After(RestoreMainFlash));
}

inline std::vector<Row> FlashRows() {
    FlashFiles& disk = FlashDisk();
    const wchar_t* source = disk.source.c_str();
    const wchar_t* retrieved = disk.retrieved.c_str();
    return {
        OnFlashFileSystem(FM_S(GetFlashDirectory, SystemFlash, _, 256)),
        OnFlashFileSystem(FM_S(GetFactoryCalFlashDirectory, _, 256)),
        FM_S(TestFlash).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007),
        FM_S(TestFactoryCalFlash).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007),
        OnFlashFileSystem(FM_S(MountFlash, SystemFlash, false)).CleanAnswersOn(Compact, 3402, kNothingToMount),
        OnFlashFileSystem(FM_S(MountFactoryCalFlash, false)).CleanAnswersOn(Compact, 3402, kNothingToMount),
        OnFlashFileSystem(FM_S(AddFlashFile, SystemFlash, source, "fm_added.bin", true)),
        OnFlashFileSystem(FM_S(AddFactoryCalFlashFile, source, "fm_added.bin", true)),
        OnFlashFileSystem(FM_S(RetrieveFlashFile, SystemFlash, retrieved, kFlashFile)),
        OnFlashFileSystem(FM_S(RetrieveFactoryCalFlashFile, retrieved, kFlashFile)),
        OnFlashFileSystem(FM_S(RetrievePathToFlashFile, SystemFlash, _, 256, kFlashFile)),
        OnFlashFileSystem(FM_S(RetrievePathToFactoryCalFlashFile, _, 256, kFlashFile)),
        OnFlashFileSystem(FM_S(DeleteFlashFile, SystemFlash, kFlashFile)),
        OnFlashFileSystem(FM_S(DeleteFactoryCalFlashFile, kFlashFile)),
        OnFlashFileSystem(FM_S(ExistFlashFile, SystemFlash, kFlashFile, _)),
        OnFlashFileSystem(FM_S(ExistFactoryCalFlashFile, kFlashFile, _)),
        FM_S(FlashGetSize).SendsNothing(kReadAtConnect),
        FM_S(FlashGetPageSize).SendsNothing(kReadAtConnect),
        FM_S(FlashGetSubSectorSize).SendsNothing(kReadAtConnect),
        FM_S(GetFlashUnprotectedRegionStartPage).SendsNothing(kReadAtConnect),
        FM_S(FlashSetOverrideProtectedRegion).SendsNothing(kLibraryOnly),
        FM_S(FlashGetOverrideProtectedRegion).SendsNothing(kPublishedGetter),
        FM_S(FlashReadPage).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3419),
        FM_S(FlashReadPages, _, _, _, 1).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3419),
        RewritesFlash(Row("FlashWritePage", [] { return StatusCall(&FlashWritePage, SystemFlash, ScratchPage(), ScratchPageBytes())(); })),
        RewritesFlash(Row("FlashWritePages", [] { return StatusCall(&FlashWritePages, SystemFlash, ScratchPage(), ScratchPageBytes(), 2)(); })),
        RewritesFlash(Row("FlashEraseSubSector", [] { return StatusCall(&FlashEraseSubSector, SystemFlash, ScratchSubSector())(); })),
        RewritesFlash(Row("FlashEraseSubSectorRange", [] { return StatusCall(&FlashEraseSubSectorRange, SystemFlash, ScratchSubSector(), ScratchSubSector() + 1)(); })),
        // The whole chip, the larger series' file-system region included: its protection lifted
        // for the call.
        RewritesFlash(FM_S(FlashEraseDevice, SystemFlash))
            .Before([] {
                KeepMainFlash();
                (void)FlashSetOverrideProtectedRegion(SystemFlash, true);
            })
            .After([] {
                (void)FlashSetOverrideProtectedRegion(SystemFlash, false);
                RestoreMainFlash();
            }),
        RewritesFlash(FM_S(UpdateStrongbox, "fault matrix blob", 17)),
        FM_S(ReadStrongbox).SendsNothing(kLibraryOnly).CleanAnswers(302, "an empty key names no strongbox entry"),
        RewritesFlash(FM_S(UpdateStrongboxTimestamp, std::uint64_t{0x0123456789ABCDEFull})),
        FM_S(ReadStrongboxTimestamp).FailsWithStatusAt(0, 3006).FailsWithStatusAt(-1, 3007).FailsWithStatus(3419),
        RewritesFlash(FM_S(ClearStrongbox)),
    };
}

}  // namespace fault_matrix
