/* Firmware, FPGA and product-information programming (factory).
 *
 * The programming functions work without the device object, also on an instrument whose FPGA
 * or firmware is blank: each opens the instrument at `deviceIndex` (the numbering that
 * SearchAvailableFX3Devices reports) for the length of the call and closes it again. Do not
 * call them for an instrument that a connection holds. Flash layout: the USB controller's
 * firmware in sub-sectors 0 to 127 of the main flash (512 KiB from page 0), the FPGA
 * configuration in sub-sectors 128 to 383 (1 MiB from page 2048), the microwave front end's
 * FPGA configuration in sub-sectors 0 to 127 of the front end's flash. New contents take effect
 * when the instrument reloads them (ResetFPGA for the FPGA, a power cycle for the firmware).
 *
 * Common statuses: 302 "Parameter Error" for a null pointer or a value outside its range, also
 * for an image that does not fit its region (nothing is erased or written); 3003 "Opening
 * File" for an image that cannot be opened or is not a regular file (nothing is erased or
 * written); 3418 "errorFlashWriteFailure" when a mode change, an erase or a page write fails;
 * 4203 "MFC file format error encountered" for a front-end bit file whose header does not
 * check. */
#pragma once

#include "oxv/Types.h"

#define FX3_MAX_DEVICES 20
#define FX3_SERIAL_LEN 100  /* serial numbers: at most 99 characters */
#define FX3_PRODUCT_LEN 20  /* product strings: at most 15 characters, the rest zero */
#define FX3_MESSAGE_LEN 100 /* DownloadFW's message */

/* ---- programming (no device object) ---- */

/* Every attached device the USB configuration allows, instruments and bare controllers alike:
 * *count is the number found (it may exceed FX3_MAX_DEVICES); the first FX3_MAX_DEVICES
 * entries are filled. */
OXV_EXPORT ReturnStatus SearchAvailableFX3Devices(int deviceIndexes[FX3_MAX_DEVICES],
                                                  wchar_t serialNumbers[FX3_MAX_DEVICES][FX3_SERIAL_LEN],
                                                  wchar_t productStrings[FX3_MAX_DEVICES][FX3_PRODUCT_LEN],
                                                  int* count);
/* USB controllers attached that run only their boot loader. */
OXV_EXPORT ReturnStatus NumCypressBootLoadersRunning(int* count);
/* Loads the firmware image at `path` into the RAM of the one controller that runs its boot
 * loader and starts it. `message` (char[FX3_MESSAGE_LEN]) receives "SUCCESSFUL", "FAILED" or
 * the status text. 103 "Boot loader not running", 104 "Please connect only one boot loader". */
OXV_EXPORT ReturnStatus DownloadFW(const char* path, char* message);
/* Erase the controller's firmware region, the FPGA region (after entering flash mode and a
 * pause of 1 s) and the front end's FPGA region. */
OXV_EXPORT ReturnStatus EraseFX3(int deviceIndex);
OXV_EXPORT ReturnStatus EraseFPGA(int deviceIndex);
OXV_EXPORT ReturnStatus EraseFPGA_MFC(int deviceIndex);
/* Reloads the FPGA from flash: 3201 "Failure while configuring FPGA" on failure. */
OXV_EXPORT ReturnStatus ResetFPGA(int deviceIndex);
/* Writes the file byte for byte in 256-byte pages from `firstPage` of the main flash (the
 * pages must be erased); it must end before the end of the device. */
OXV_EXPORT ReturnStatus programFlashPages(int firstPage, const char* path, int deviceIndex);
/* Writes the configuration data of a bit file from `firstPage` of the front end's flash, the
 * two bytes of every 16-bit word exchanged (an odd last byte is paired with 0xFF). */
OXV_EXPORT ReturnStatus programFlashPages_MFC(int firstPage, const char* path, int deviceIndex);
/* Check the image, erase its region, write it. */
OXV_EXPORT ReturnStatus ProgramFX3(const char* path, int deviceIndex);
OXV_EXPORT ReturnStatus ProgramFPGA(const char* path, int deviceIndex);
OXV_EXPORT ReturnStatus ProgramFPGA_MFC(const char* path, int deviceIndex);
/* Checks a bit file's header in `contents[0 .. length)` and finds its configuration data: 0 or
 * 4203. */
OXV_EXPORT ReturnStatus decodeFPGABitFile(const char* contents, uint32_t length, uint32_t* dataOffset,
                                          int* dataLength);

/* ---- product information (calibration-config block 0; 101 without a device object) ---- */

/* A field of the product information (int32). */
typedef int32_t ProductInfoType;
enum { ProductInfoFamily = 0, ProductInfoProduct = 1, ProductInfoSerialNumber = 2, ProductInfoOptions = 3 };

/* Calibration-config blocks 0 to 19. 3305 "Cal Config Erase" when the erase fails. */
OXV_EXPORT ReturnStatus FlashEraseCalProductInfoData(int block);
/* Writes the block's data bytes into the file at `path` (3003 when it cannot be created). */
OXV_EXPORT ReturnStatus CopyCalProductInfoDataFromFlashToFile(int block, const char* path);
/* Stores the whole file at `path` as the block's data. */
OXV_EXPORT ReturnStatus CopyCalProductInfoDataFromFileToFlash(int block, const char* path);
/* Writes the 1024-byte block 0: four fields of 256 bytes, each text cut to 255 characters. */
OXV_EXPORT ReturnStatus SetFlashProductInfoData(const char* family, const char* product, const char* serialNumber,
                                                const char* options);
/* Each field cut to capacity - 1 characters and terminated. Without a readable block 0 the
 * fields are "oxv2xx", "noProduct", "noSerial" and "noOption" with status 0; a block whose CRC
 * does not check is copied and 3005 "CRC Error" returned. */
OXV_EXPORT ReturnStatus GetFlashProductInfoData(char* family, char* product, char* serialNumber, char* options,
                                                int capacity);
/* Replaces one field and writes the block back. */
OXV_EXPORT ReturnStatus SetFlashProductInfoString(ProductInfoType field, const char* text);
OXV_EXPORT ReturnStatus GetFlashProductInfoString(ProductInfoType field, char* text, int capacity);
