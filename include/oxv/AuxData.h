/* AUX_DATA_ family: the larger series' auxiliary status (battery, temperatures, ADC
 * diagnostics, GNSS receiver text and 1PPS time stamps), polled by the library's aux monitor.
 *
 * Gated functions return 101 "Not Connected" without an instrument and 3501 "Monitoring not
 * available on this device" on the compact series. A null output pointer gives 302 "Parameter
 * Error" and nothing is written. Reading an item takes it: a second read without a new
 * message from the instrument finds none. */
#pragma once

#include "oxv/Types.h"

/* Item kinds; also the bit numbers of the request and present masks. */
typedef int32_t AUX_DATA_Event;
enum {
    AUX_DATA_GNSS_MESSAGE = 0,
    AUX_DATA_BATTERY = 1,
    AUX_DATA_TEMPERATURE = 2,
    AUX_DATA_ADC_DIAGNOSTICS = 3,
    AUX_DATA_GNSS_TIMESTAMP = 4,
    AUX_DATA_GNSS_MESSAGE_STREAM2 = 5,  /* internal readers only */
    AUX_DATA_GNSS_TIMESTAMP_STREAM2 = 6 /* internal readers only */
};

#define AUX_DATA_GNSS_TEXT_LEN 1024
#define AUX_DATA_ADC_COUNT 20

/* A GNSS receiver text, NUL-terminated. */
typedef struct AUX_DATA_GNSSMessage {
    char message[AUX_DATA_GNSS_TEXT_LEN];
} AUX_DATA_GNSSMessage;

/* statusFlags: bit 0 external power, bit 1 battery present, bit 2 battery hardware error.
 * batteryStatus: the battery's own status word (bit 5 fully charged, bit 12 over-temperature). */
typedef struct AUX_DATA_BatteryStatus {
    uint16_t statusFlags;
    uint16_t chargeLevel;
    uint16_t batteryStatus;
    uint16_t reserved[4];
} AUX_DATA_BatteryStatus;

/* Four raw temperature words. */
typedef struct AUX_DATA_Temperature {
    uint16_t raw[4];
} AUX_DATA_Temperature;

/* count raw ADC readings (at most 20). */
typedef struct AUX_DATA_ADCDataBlock {
    uint16_t count;
    uint16_t readings[AUX_DATA_ADC_COUNT];
} AUX_DATA_ADCDataBlock;

/* The receiver's last 1PPS pulse as a device time stamp. */
typedef struct AUX_DATA_GNSSTimeStamp {
    bool valid;
    uint64_t timestamp;
} AUX_DATA_GNSSTimeStamp;

/* The latest battery item; 3502 when there is none. */
OXV_EXPORT ReturnStatus AUX_DATA_ReadBattery(AUX_DATA_BatteryStatus* battery);
/* The latest temperature item; 3502 when there is none. */
OXV_EXPORT ReturnStatus AUX_DATA_ReadTemperature(AUX_DATA_Temperature* temperature);
/* The latest ADC item; 3502 when there is none. */
OXV_EXPORT ReturnStatus AUX_DATA_ReadADC(AUX_DATA_ADCDataBlock* adc);
/* The oldest queued GNSS text; an empty text (status 0) when none is queued. */
OXV_EXPORT ReturnStatus AUX_DATA_ReadGNSSMessage(AUX_DATA_GNSSMessage* message);
/* The latest 1PPS stamp; valid false and stamp 0 (status 0) when there is none. */
OXV_EXPORT ReturnStatus AUX_DATA_ReadGNSSTimeStamp(AUX_DATA_GNSSTimeStamp* timestamp);
/* A battery item must be there (else 3502, nothing read); then the GNSS text, the 1PPS stamp,
 * the temperature and the ADC item, each record left as passed when there is no such item. */
OXV_EXPORT ReturnStatus AUX_DATA_ReadAllItems(AUX_DATA_BatteryStatus* battery, AUX_DATA_GNSSMessage* message,
                                              AUX_DATA_GNSSTimeStamp* timestamp,
                                              AUX_DATA_Temperature* temperature, AUX_DATA_ADCDataBlock* adc);
/* Ungated: whether connecting starts the aux monitor (default true). */
OXV_EXPORT ReturnStatus AUX_DATA_SetEnableOnConnect(bool enable);
OXV_EXPORT ReturnStatus AUX_DATA_GetEnableOnConnect(bool* enable);
/* Starts or stops polling; starting twice runs one poller, stopping empties every queue. */
OXV_EXPORT ReturnStatus AUX_DATA_StartMonitoring(void);
OXV_EXPORT ReturnStatus AUX_DATA_StopMonitoring(void);
