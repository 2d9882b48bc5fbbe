/* Flash and Strongbox entry points (factory and service): the flash file systems that hold the
 * larger series' calibration files, raw page and sub-sector access to the instrument's two
 * flash devices, and the Strongbox, a small store for one blob and one 64-bit time stamp in the
 * main flash.
 *
 * None of these functions waits for a connected instrument, but each needs the device object:
 * without one it returns 101 "Not Connected". A null pointer, a capacity or page count of 0 and
 * a range whose last element lies before its first give 302 "Parameter Error" and nothing is
 * done. The read, write and erase functions switch the instrument's USB controller to flash
 * mode around the access: 3006 "Changing to Flash Mode" when that fails (nothing is done), 3007
 * "Changing to Run Mode" in place of the access's status when switching back fails. Keep
 * acquisitions stopped while using them.
 *
 * Flash geometry: pages of 256 bytes, sub-sectors of 4096 bytes (16 pages). */
#pragma once

#include "oxv/Types.h"

/* The flash a function acts on (int32): any value other than MFCFlash is the main flash. The
 * front end's flash (MFCFlash) exists on larger-series instruments with a microwave front end
 * only; without it the functions give 4200 "MFC HW Not Present". */
typedef int32_t FlashDeviceType;
enum { SystemFlash = 0, MFCFlash = 1 };

#define FLASH_PAGE_SIZE 256

/* ---- flash file systems (the FactoryCal forms act on the main flash) ---- */

/* The file list as text lines, at most capacity - 1 characters and the terminator. */
OXV_EXPORT ReturnStatus GetFlashDirectory(FlashDeviceType device, char* text, int capacity);
OXV_EXPORT ReturnStatus GetFactoryCalFlashDirectory(char* text, int capacity);
/* Factory flash tests, run in flash mode: 100 writes the front end's CSO calibration data, 101
 * copies the front end's adjustment data, 102 stores one first-LO level point, 200 archives the
 * calibration files into the engineering directory; another code does nothing and gives 0. */
OXV_EXPORT ReturnStatus TestFlash(FlashDeviceType device, int test);
OXV_EXPORT ReturnStatus TestFactoryCalFlash(int test);
/* Mounts the file system for the connected instrument, or formats it (its files are lost).
 * 3402 "errorFlashFileSystemNotMounted" for an instrument without one. */
OXV_EXPORT ReturnStatus MountFlash(FlashDeviceType device, bool format);
OXV_EXPORT ReturnStatus MountFactoryCalFlash(bool format);
/* Copies the disk file at `path` into the file system under `name`; `persist` writes the table
 * of contents to flash at once. */
OXV_EXPORT ReturnStatus AddFlashFile(FlashDeviceType device, const wchar_t* path, const char* name, bool persist);
OXV_EXPORT ReturnStatus AddFactoryCalFlashFile(const wchar_t* path, const char* name, bool persist);
/* Copies flash file `name` to the disk file at `path`. */
OXV_EXPORT ReturnStatus RetrieveFlashFile(FlashDeviceType device, const wchar_t* path, const char* name);
OXV_EXPORT ReturnStatus RetrieveFactoryCalFlashFile(const wchar_t* path, const char* name);
/* The path of the file's copy in the on-disk cache, at most capacity - 1 characters. */
OXV_EXPORT ReturnStatus RetrievePathToFlashFile(FlashDeviceType device, wchar_t* path, int capacity, const char* name);
OXV_EXPORT ReturnStatus RetrievePathToFactoryCalFlashFile(wchar_t* path, int capacity, const char* name);
/* Removes the file and stores the table of contents (3416 when there is no such file). */
OXV_EXPORT ReturnStatus DeleteFlashFile(FlashDeviceType device, const char* name);
OXV_EXPORT ReturnStatus DeleteFactoryCalFlashFile(const char* name);
OXV_EXPORT ReturnStatus ExistFlashFile(FlashDeviceType device, const char* name, bool* exists);
OXV_EXPORT ReturnStatus ExistFactoryCalFlashFile(const char* name, bool* exists);

/* ---- raw flash access ---- */

/* Size, geometry and protection: no flash-mode change. */
OXV_EXPORT ReturnStatus FlashGetSize(FlashDeviceType device, uint32_t* bytes);
OXV_EXPORT ReturnStatus FlashGetPageSize(FlashDeviceType device, uint32_t* bytes);
OXV_EXPORT ReturnStatus FlashGetSubSectorSize(FlashDeviceType device, uint32_t* bytes);
/* The first page outside the protected region (writes and erases below it are refused with
 * 3403 unless the override is set). */
OXV_EXPORT ReturnStatus GetFlashUnprotectedRegionStartPage(FlashDeviceType device, uint32_t* page);
OXV_EXPORT ReturnStatus FlashSetOverrideProtectedRegion(FlashDeviceType device, bool allow);
OXV_EXPORT ReturnStatus FlashGetOverrideProtectedRegion(FlashDeviceType device, bool* allowed);
/* One page into data[FLASH_PAGE_SIZE]; `count` pages into data[count * FLASH_PAGE_SIZE]. Pages
 * beyond the device give 3403 "errorFlashFileSystemOutOfRange". */
OXV_EXPORT ReturnStatus FlashReadPage(FlashDeviceType device, uint32_t page, char* data);
OXV_EXPORT ReturnStatus FlashReadPages(FlashDeviceType device, uint32_t firstPage, char* data, uint32_t count);
/* NOR flash: a write only clears bits, so erase the sub-sector first. */
OXV_EXPORT ReturnStatus FlashWritePage(FlashDeviceType device, uint32_t page, const char* data);
OXV_EXPORT ReturnStatus FlashWritePages(FlashDeviceType device, uint32_t firstPage, const char* data, uint32_t count);
OXV_EXPORT ReturnStatus FlashEraseSubSector(FlashDeviceType device, uint32_t subSector);
/* Sub-sectors first to last, both included. */
OXV_EXPORT ReturnStatus FlashEraseSubSectorRange(FlashDeviceType device, uint32_t first, uint32_t last);
OXV_EXPORT ReturnStatus FlashEraseDevice(FlashDeviceType device);

/* ---- Strongbox (main flash); 9901 while a recording is replayed ---- */

#define STRONGBOX_MAX_BLOB_LEN 65280

/* Writes the blob (at most STRONGBOX_MAX_BLOB_LEN bytes) into the older of the two banks. */
OXV_EXPORT ReturnStatus UpdateStrongbox(const char* data, uint32_t length);
/* The newest valid blob: *length is the capacity of `data` on entry (at least
 * STRONGBOX_MAX_BLOB_LEN, else 302) and the blob's length on return (0 when there is none). */
OXV_EXPORT ReturnStatus ReadStrongbox(char* data, uint32_t* length);
OXV_EXPORT ReturnStatus UpdateStrongboxTimestamp(uint64_t timestamp);
OXV_EXPORT ReturnStatus ReadStrongboxTimestamp(uint64_t* timestamp);
/* Erases both banks. */
OXV_EXPORT ReturnStatus ClearStrongbox(void);
