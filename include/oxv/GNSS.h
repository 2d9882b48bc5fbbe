/* GNSS_ family: the larger series' GNSS receiver (enable, antenna power, satellite systems,
 * output sentences, raw commands and output), the receiver text and 1PPS time stamps the aux
 * monitor collects, and the library's GNSS handler (lock status; on the compact series the
 * host feeds it NMEA text through GNSS_SetDataExternalNavMessage).
 *
 * Every function is gated: 101 "Not Connected" without an instrument. A null output pointer
 * gives 302 "Parameter Error". Functions marked "installed" give 106 "GNSS Not Installed"
 * where the instrument has no receiver; "enabled" functions also 107 "GNSS Not Enabled" while
 * the receiver is off. Handler functions give 107 without a GNSS handler. A receiver setting
 * that fails gives 3004 "Failed"; a command that cannot be sent in time 3001 "Timeout
 * Error". */
#pragma once

#include "oxv/Types.h"

/* 1 GPS+GLONASS, 2 GPS+BeiDou, 3 GPS, 4 GLONASS, 5 BeiDou. */
typedef int32_t GNSS_SATSYS;
enum { GNSS_GPS_GLONASS = 1, GNSS_GPS_BEIDOU = 2, GNSS_GPS = 3, GNSS_GLONASS = 4, GNSS_BEIDOU = 5 };

/* Output-sentence mask bits of GNSS_SetEnableOutputNavMessages; 0x4000 alone selects the
 * receiver's default output. */
enum {
    GNSS_NMEA_GLL = 0x01, GNSS_NMEA_RMC = 0x02, GNSS_NMEA_VTG = 0x04, GNSS_NMEA_GGA = 0x08,
    GNSS_NMEA_GSA = 0x10, GNSS_NMEA_GSV = 0x20, GNSS_NMEA_ZDA = 0x40, GNSS_NMEA_DEFAULT = 0x4000
};

OXV_EXPORT ReturnStatus GNSS_GetHwInstalled(bool* installed);
/* installed; false is written before the installed check. */
OXV_EXPORT ReturnStatus GNSS_GetEnable(bool* enable);
/* installed; clears the navigation text first; enabling then selects satellite system 1. */
OXV_EXPORT ReturnStatus GNSS_SetEnable(bool enable);
OXV_EXPORT ReturnStatus GNSS_ResetIO(bool reset);                   /* installed */
OXV_EXPORT ReturnStatus GNSS_SetAntennaPower(bool powered);         /* installed */
OXV_EXPORT ReturnStatus GNSS_GetAntennaPower(bool* powered);        /* installed */
/* installed: pulses the receiver's I/O reset and empties the host's GNSS text queue. */
OXV_EXPORT ReturnStatus GNSS_ClearNavMessageData(void);
/* enabled. `message` is NUL-terminated and sent as it is (no checksum or line end added);
 * `timeoutUsec` budgets the whole send in microseconds (0 writes without waiting). */
OXV_EXPORT ReturnStatus GNSS_SendControlMessage(char* message, uint32_t timeoutUsec);
/* enabled. One line of receiver output (without its line end) or what arrived within
 * `timeoutUsec` microseconds, NUL-terminated in `bufferSize` characters (at least 1). */
OXV_EXPORT ReturnStatus GNSS_RetrieveDataMessage(char* buffer, int bufferSize, uint32_t timeoutUsec);
OXV_EXPORT ReturnStatus GNSS_SetSatSystem(GNSS_SATSYS satSystem);   /* enabled; 1..5 */
OXV_EXPORT ReturnStatus GNSS_GetSatSystem(GNSS_SATSYS* satSystem);  /* enabled; 0 written first */
/* enabled. The oldest queued receiver text: `*message` points into a library buffer valid
 * until the next call, `*msgLen` its length (0 and an empty text when none is queued). */
OXV_EXPORT ReturnStatus GNSS_GetNavMessageData(int* msgLen, const char** message);
/* enabled. The latest 1PPS time stamp; valid false and 0 when there is none. */
OXV_EXPORT ReturnStatus GNSS_Get1PPSTimestamp(bool* isValid, uint64_t* timestamp1PPS);
OXV_EXPORT ReturnStatus GNSS_GetStatusRxLock(bool* locked);
/* NMEA 0183 text for the GNSS handler (compact series: the host's receiver). */
OXV_EXPORT ReturnStatus GNSS_SetDataExternalNavMessage(const char* message);
/* The handler's debug log: level bits 1 1PPS, 2 raw text, 4 timed raw text, 8 checksums,
 * 16 reference time, 32 frequency discipline; written to `outputPath` (standard output when
 * null or empty). */
OXV_EXPORT ReturnStatus GNSS_SetEnableDebugOutput(int level, const char* outputPath);
OXV_EXPORT ReturnStatus GNSS_SetEnableOutputNavMessages(int mask);
OXV_EXPORT ReturnStatus GNSS_GetEnableOutputNavMessages(int* mask);
OXV_EXPORT ReturnStatus GNSS_SetEnableAllNavMessagesInDataStream(bool enable);
OXV_EXPORT ReturnStatus GNSS_GetEnableAllNavMessagesInDataStream(bool* enable);
OXV_EXPORT ReturnStatus GNSS_QueryRxFirmwareVersion(void);
OXV_EXPORT ReturnStatus GNSS_SetSyncPPSNMEA(bool enable);
