/* DEVICE_ family: search, connection, device information, power status, run control, frame
 * statistics and status texts, with the older unprefixed names of the same functions.
 *
 * Unless a comment says "ungated", a function returns 101 "Not Connected" and writes nothing
 * when no instrument is connected. A required output pointer that is null gives 302
 * "Parameter Error" and nothing is written. Texts are NUL-terminated and never exceed the
 * capacity given here (terminator included). */
#pragma once

#include "oxv/Types.h"

/* Capacities of the caller's arrays and texts. */
#define DEVICE_MAX_DEVICES 20   /* entries of every search array */
#define DEVICE_SERIAL_LEN 100   /* serial numbers: at most 99 characters */
#define DEVICE_TYPE_LEN 20      /* model names: at most 15 characters */
#define DEVICE_TEXT_LEN 100     /* identities and versions */
#define DEVICE_LOG_MIN_LEN 100  /* smallest buffer GetLog accepts */

/* What GetDeviceTemperature answers when it has no reading: no instrument connected, or the
 * instrument's sensor could not be read (a failed, lost or late USB exchange). No sensor of
 * the instruments gives it. */
#define DEVICE_TEMPERATURE_UNKNOWN (-999.9)

/* Identity texts of the connected instrument, six char[100] texts. */
typedef struct DEVICE_IDINFO {
    char nomenclature[DEVICE_TEXT_LEN];
    char serialNum[DEVICE_TEXT_LEN];
    char apiVersion[DEVICE_TEXT_LEN];
    char fwVersion[DEVICE_TEXT_LEN];
    char fpgaVersion[DEVICE_TEXT_LEN];
    char hwVersion[DEVICE_TEXT_LEN];
} DEVICE_IDINFO;

/* Battery and power state (larger series). */
typedef struct POWER_StatusInfo {
    bool externalPowerConnected;
    bool batteryPresent;
    double batteryChargeLevel;
    bool batteryCharging;
    bool batteryOverTemperature;
    bool batteryHardwareError;
} POWER_StatusInfo;

/* Run state of the USB controller (int32): 1 means running. */
typedef int32_t RunMode;
enum { RUNMODE_STOPPED = 0, RUNMODE_RUNNING = 1 };

/* Footer events of DEVICE_GetEventStatus. */
enum {
    DEVEVENT_OVERRANGE = 0, /* ADC overrange (footer flag 0x01) */
    DEVEVENT_TRIGGER = 1,   /* hardware trigger, with the trigger sample's time stamp */
    DEVEVENT_1PPS = 2,      /* time-sync (1PPS) event, with its sample's time stamp */
    DEVEVENT_USB = 3        /* the producer's fourth event record */
};

/* ---- search and connection (ungated) ---- */

/* Writes the number of instruments found (at most 20) and, into each array given (each may be
 * null): device index, serial number (wchar_t[20][100]), model name (wchar_t[20][20]). A null
 * count gives 302. */
OXV_EXPORT ReturnStatus DEVICE_SearchW(int* numDevicesFound, int deviceIDs[DEVICE_MAX_DEVICES],
                                       wchar_t deviceSerial[DEVICE_MAX_DEVICES][DEVICE_SERIAL_LEN],
                                       wchar_t deviceType[DEVICE_MAX_DEVICES][DEVICE_TYPE_LEN]);
/* The same with narrow texts. */
OXV_EXPORT ReturnStatus DEVICE_Search(int* numDevicesFound, int deviceIDs[DEVICE_MAX_DEVICES],
                                      char deviceSerial[DEVICE_MAX_DEVICES][DEVICE_SERIAL_LEN],
                                      char deviceType[DEVICE_MAX_DEVICES][DEVICE_TYPE_LEN]);
/* The same into library-owned arrays whose addresses are stored in the outputs given; they stay
 * valid until the next call of the same function. */
OXV_EXPORT ReturnStatus DEVICE_SearchInt(int* numDevicesFound, int** deviceIDs, const char*** deviceSerial,
                                         const char*** deviceType);
OXV_EXPORT ReturnStatus DEVICE_SearchIntW(int* numDevicesFound, int** deviceIDs, const wchar_t*** deviceSerial,
                                          const wchar_t*** deviceType);
/* Older form: indexes widened to 64 bits and pointers to library-owned serial numbers (valid
 * until the next call); all three outputs are required. */
OXV_EXPORT ReturnStatus Search(int64_t deviceIDs[DEVICE_MAX_DEVICES], const wchar_t* deviceSerial[DEVICE_MAX_DEVICES],
                               int* numDevicesFound);

/* Disconnects any instrument, then connects to the one at deviceID (an index of the search)
 * and presets it. After a failure the gated functions return 101 until the next connect. */
OXV_EXPORT ReturnStatus DEVICE_Connect(int deviceID);
OXV_EXPORT ReturnStatus Connect(int deviceID);
OXV_EXPORT ReturnStatus ConnectAndInitialize(int deviceID, bool preset);
/* Stops everything and closes the instrument; 0 when nothing is connected. The unit is
 * released whatever the stops sent on the way answer (those of a lost unit all fail): the
 * status says only whether it was released (9999 when the device would not close). */
OXV_EXPORT ReturnStatus DEVICE_Disconnect(void);
OXV_EXPORT ReturnStatus Disconnect(void);
/* Reboots the instrument at deviceID (105 when that fails). */
OXV_EXPORT ReturnStatus DEVICE_Reset(int deviceID);
OXV_EXPORT ReturnStatus ResetDevice(int deviceID);
/* Opens the instrument (resetting it when the open fails) and writes whether its product
 * requires a reset on connect. */
OXV_EXPORT ReturnStatus ResetDeviceOnConnect(int deviceID, bool* resetDone);
/* Creates a simulated device object when none exists; 0 always. */
OXV_EXPORT ReturnStatus SetSimMode(void);
OXV_EXPORT ReturnStatus POST_QueryStatus(void);
/* Process-wide power-on self-test switch (default off). */
OXV_EXPORT ReturnStatus DEVICE_POST_SetEnable(bool enable);
OXV_EXPORT ReturnStatus DEVICE_POST_GetEnable(bool* enabled);
/* Gated: false for the compact series, true for the larger series. */
OXV_EXPORT ReturnStatus DEVICE_AllowResetOnError(bool* allowed);
/* Gated: whether the consumers allocate their buffers when they are built. */
OXV_EXPORT ReturnStatus DEVICE_SetAllocateConsumerBuffersAtConstruction(bool enable);

/* ---- status texts and log ---- */

/* Ungated. Writes the library's version text into apiVersion (char[100]). */
OXV_EXPORT ReturnStatus DEVICE_GetAPIVersion(char* apiVersion);
OXV_EXPORT ReturnStatus GetAPIVersion(char* apiVersion);
/* Fixed English text of a status code; never null, never to be freed. Ungated. */
OXV_EXPORT const char* DEVICE_GetErrorString(ReturnStatus status);
OXV_EXPORT const char* GetErrorString(ReturnStatus status);
/* A null buffer or a size below 100 gives 302; unconnected, the buffer receives
 * "Not connected" and 101 is returned; connected, nothing is written. */
OXV_EXPORT ReturnStatus GetLog(char* buffer, int bufferSize);
/* Does nothing (logging is not kept). */
OXV_EXPORT void EnableLogging(bool enable);

/* ---- device information (texts char[100] unless stated) ---- */

OXV_EXPORT ReturnStatus DEVICE_GetNomenclatureW(wchar_t* nomenclature);
OXV_EXPORT ReturnStatus DEVICE_GetNomenclature(char* nomenclature);
OXV_EXPORT ReturnStatus GetDeviceNomenclature(char* nomenclature);
/* "V<major>.<minor>". A version the instrument did not answer gives 3002 "Transfer Error" and
 * an empty text (never "V0.0" with 0). */
OXV_EXPORT ReturnStatus DEVICE_GetFWVersion(char* fwVersion);
OXV_EXPORT ReturnStatus GetFirmwareVersion(char* fwVersion);
OXV_EXPORT ReturnStatus DEVICE_GetFPGAVersion(char* fpgaVersion);
OXV_EXPORT ReturnStatus GetFPGAVersion(char* fpgaVersion);
/* "V<version>", the board version read at connection; a failure is returned with an empty
 * text. */
OXV_EXPORT ReturnStatus DEVICE_GetHWVersion(char* hwVersion);
OXV_EXPORT ReturnStatus GetHWVersion(char* hwVersion);
OXV_EXPORT ReturnStatus DEVICE_GetSerialNumber(char* serialNum);
OXV_EXPORT ReturnStatus GetDeviceSerialNumber(char* serialNum);
/* The six texts in order, stopping at the first failure. */
OXV_EXPORT ReturnStatus DEVICE_GetInfo(DEVICE_IDINFO* devInfo);
/* Microwave front end: "V%1.3f" (empty and 0 without the front end; 3002 and empty when the
 * version register could not be read). */
OXV_EXPORT ReturnStatus DEVICE_GetMFCFPGAVersion(char* version);
OXV_EXPORT ReturnStatus GetMFCFPGAVersion(char* version);
/* "V<revision>"; 4200 without the front end; 3002 and empty when the read failed. */
OXV_EXPORT ReturnStatus DEVICE_GetMFCHWVersion(char* version);
OXV_EXPORT ReturnStatus GetMFCHWVersion(char* version);
OXV_EXPORT ReturnStatus DEVICE_GetMFCSerialNumber(char* serialNum);
OXV_EXPORT ReturnStatus GetMFCSerialNumber(char* serialNum);
/* serialNum is a NUL-terminated text (302 when null). */
OXV_EXPORT ReturnStatus SetMFCSerialNumber(const char* serialNum);
/* Degrees Celsius; DEVICE_TEMPERATURE_UNKNOWN (-999.9) when not connected or when the sensor
 * could not be read. */
OXV_EXPORT double GetDeviceTemperature(void);
/* true at or above 70.0 degrees Celsius; 3002 "Transfer Error" (and nothing written) when the
 * temperature could not be read. */
OXV_EXPORT ReturnStatus DEVICE_GetOverTemperatureStatus(bool* overTemperature);
/* Ungated; does nothing without a device object. */
OXV_EXPORT void SetHwConfigFileEnable(bool enable);
/* 3501 on instruments without monitoring (the compact series). */
OXV_EXPORT ReturnStatus POWER_GetStatus(POWER_StatusInfo* powerInfo);

/* ---- frame statistics (ungated; 101 without a device object) ---- */

OXV_EXPORT ReturnStatus FrameStatsEnable(int control);
OXV_EXPORT ReturnStatus FrameStatsReset(void);
/* counts int[3], counters uint32[7], timeStamps uint64[2], times int64[4]; all required. */
OXV_EXPORT ReturnStatus FrameStatsGetData(int* counts, uint32_t* counters, uint64_t* timeStamps, int64_t* times);
/* Stores the address of a library-owned text of at most 999 characters. */
OXV_EXPORT ReturnStatus FrameStatsGetString(const char** text);

/* ---- run control ---- */

OXV_EXPORT ReturnStatus DEVICE_Run(void);
OXV_EXPORT ReturnStatus Run(void);
OXV_EXPORT ReturnStatus DEVICE_Stop(void);
OXV_EXPORT ReturnStatus Stop(void);
OXV_EXPORT ReturnStatus DEVICE_PrepareForRun(void);
OXV_EXPORT ReturnStatus PrepareForRun(void);
OXV_EXPORT ReturnStatus DEVICE_StartFrameTransfer(void);
OXV_EXPORT ReturnStatus StartFrameTransfer(void);
OXV_EXPORT ReturnStatus GetRunState(RunMode* runMode);
/* true exactly while running. */
OXV_EXPORT ReturnStatus DEVICE_GetEnable(bool* enable);
/* eventID one of DEVEVENT_*; reading clears the event. Another value gives 302 with false and
 * 0 written. Either output may be null. */
OXV_EXPORT ReturnStatus DEVICE_GetEventStatus(int eventID, bool* eventOccurred, uint64_t* eventTimestamp);
/* The GNSS characters that the frames carried since the last call: a library-owned text valid
 * until the next call. Both outputs required. */
OXV_EXPORT ReturnStatus DEVICE_GetGnssRxMessageDataFromDataStream(int* msgLen, const char** message);
