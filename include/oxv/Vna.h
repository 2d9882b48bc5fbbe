/* VNA_ family: one-port vector network measurements with the tracking generator and
 * reflection bridge of the larger series. Calibrate with open, short and load standards over
 * a frequency list (or use the factory calibration), sweep the reflection coefficient
 * repeatedly, and read the distance-to-fault trace of every sweep. User calibrations are kept
 * by handle and stored in files.
 *
 * Unless marked ungated, a function gives 101 "Not Connected" without a connected instrument
 * and 9901 "Command is not supported by this instrument." on the compact series. A null
 * required pointer or a value out of range gives 302 "Parameter Error" and writes nothing.
 *
 * Callbacks run on the library's VNA thread, one at a time. Arrays handed to a callback are
 * valid only during the call. A callback may call VNA_StopMeasurement or
 * VNA_CancelCalibration: the thread then ends after the callback returns. Do not change or
 * destroy a calibration while a calibration or measurement runs with it. */
#pragma once

#include "oxv/Calibration.h"
#include "oxv/Types.h"

/* The calibration kit: offset delay (ps), offset impedance (ohm), offset loss and the
 * terminator polynomial of the short (L0-L3 in 1e-12 H, 1e-24 H/Hz, 1e-33 H/Hz^2, 1e-42 H/Hz^3)
 * and of the open (C0-C3 in 1e-15 F, 1e-27 F/Hz, 1e-36 F/Hz^2, 1e-45 F/Hz^3), a fifteenth value
 * and a tail carried unchanged (1144 bytes). */
struct VNA_OnePortCal_CalKitInfo {
    double shortOffsetDelay;
    double shortOffsetZ0;
    double shortOffsetLoss;
    double shortL0;
    double shortL1;
    double shortL2;
    double shortL3;
    double openOffsetDelay;
    double openOffsetZ0;
    double openOffsetLoss;
    double openC0;
    double openC1;
    double openC2;
    double openC3;
    double extra;
    unsigned char tail[1024];
};

/* Source power levels (0, 1), calibration standards and user-calibration types. */
enum { VNA_SRC_POWER_LEVEL_0 = 0, VNA_SRC_POWER_LEVEL_1 = 1 };
enum { VNA1P_STD_OPEN = 0, VNA1P_STD_SHORT = 1, VNA1P_STD_LOAD = 2 };
enum { VNA_USERCAL_FULL = 0, VNA_USERCAL_CUSTOM = 1 };
/* Distance-to-fault windows and resolutions. */
enum { VNA_DTF_WINDOW_RECT = 0, VNA_DTF_WINDOW_HANN = 1, VNA_DTF_WINDOW_HAMMING = 2, VNA_DTF_WINDOW_BLACKMANHARRIS = 3 };
enum { VNA_DTF_RES_FAST = 0, VNA_DTF_RES_NORMAL = 1, VNA_DTF_RES_HIGH = 2 };

/* A sweep or calibration request. The frequency list (Hz, ascending) is the caller's array: it
 * is rewritten in place, clamped to the hardware range and snapped to the tuning grid, and
 * numFreqs is updated. calType (VNA_USERCAL_*) is read by calibrations only. */
typedef struct VNASweepAcqInfo {
    int32_t srcPowerLevel;
    double ifBandwidth; /* Hz */
    uint32_t numFreqs;
    double* freqs;
    int32_t reserved;
    uint32_t calType;
} VNASweepAcqInfo;

/* Measurement settings in, and what the measurement uses out. */
typedef struct VNAMsmtCtrlResultStatus {
    uint64_t reserved;
    double velocityFactor;      /* in */
    double cableLossDbPer100m;  /* in: dB per 100 m at 1 GHz */
    int32_t dtfWindow;          /* in: VNA_DTF_WINDOW_* */
    int32_t calibrationUsed;    /* out: 0 none, 1 factory, 2 user */
    bool interpolated;          /* out: the user calibration's frequencies differ */
    bool tempOutOfRange;        /* out: more than VNA_GetCalDeltaTempLimit from the calibration */
    double temperature;         /* out: degrees C */
    double firstFreq;           /* out: Hz */
    double lastFreq;            /* out: Hz */
    double startDistance;       /* out: m (0) */
    double maxDistance;         /* out: m */
} VNAMsmtCtrlResultStatus;

typedef void (*VNA_CalibrationStatusCallback)(ReturnStatus status, unsigned short flags, float percent);
typedef void (*VNA_CalibrationCompleteCallback)(void);
/* count results from the last delivery on: actual frequencies, real and imaginary parts. A
 * frequency with an error flag (any bit of 0x0C3F) reads NaN. */
typedef void (*VNA_MeasurementFrequencyCallback)(ReturnStatus status, unsigned short flags, float percent,
                                                 unsigned int count, double* frequencies, double* real,
                                                 double* imaginary);
/* Once per sweep: distances (m) and magnitudes (NaN after a sweep with errors), and zeros. */
typedef void (*VNA_MeasurementDistanceCallback)(ReturnStatus status, unsigned int count, double* distances,
                                                double* values, double* unused);
/* Once per sweep: true when the temperature is within the calibration's limit. */
typedef void (*VNA_MeasurementCompleteCallback)(bool temperatureInRange);

OXV_EXPORT ReturnStatus VNA_RegisterCalibrationStatusCallback(VNA_CalibrationStatusCallback callback);
OXV_EXPORT ReturnStatus VNA_RegisterCalibrationCompleteCallback(VNA_CalibrationCompleteCallback callback);
OXV_EXPORT ReturnStatus VNA_RegisterMeasurementFrequencyCallback(VNA_MeasurementFrequencyCallback callback);
OXV_EXPORT ReturnStatus VNA_RegisterMeasurementDistanceCallback(VNA_MeasurementDistanceCallback callback);
OXV_EXPORT ReturnStatus VNA_RegisterMeasurementCompleteCallback(VNA_MeasurementCompleteCallback callback);

OXV_EXPORT ReturnStatus VNA_GetFreqResolution(double* resolution);
OXV_EXPORT ReturnStatus VNA_GetMinMaxFreq(double* minFreq, double* maxFreq);
OXV_EXPORT ReturnStatus VNA_GetCalDeltaTempLimit(double* degreesC);

/* Distance-to-fault sweep proposals. Distance, velocity factor and bandwidth must be positive
 * and finite (302). Outputs: the resolution used, 2.5 (0 when no mode fits), resolution (m),
 * cover distance (m), start and stop frequency (Hz), points and the number of usable modes. */
OXV_EXPORT ReturnStatus VNA_DTFSetup_GetResultsByDistanceReq(double distance, double centre, double velocityFactor,
                                                             double bandwidth, int32_t wanted, int32_t* used,
                                                             double* first, double* resolution, double* cover,
                                                             double* startFreq, double* stopFreq, int* points,
                                                             int* modes);
OXV_EXPORT ReturnStatus VNA_DTFSetup_GetResultsByBandwidthLimit(double distance, double centre, double velocityFactor,
                                                                double bandwidth, int32_t wanted, int32_t* used,
                                                                double* first, double* resolution, double* cover,
                                                                double* startFreq, double* stopFreq, int* points,
                                                                int* modes);
OXV_EXPORT ReturnStatus VNA_DTFSetup_GetMinMaxValuesReq(double* minDist, double* maxDist, double* minSpan,
                                                        double* maxSpan, double* minCentre, double* maxCentre);
OXV_EXPORT ReturnStatus VNA_DTFSetup_SetMinMaxDistValues(double minDist, double maxDist);
OXV_EXPORT ReturnStatus VNA_DTFSetup_SetMinMaxBandwidthValues(double minFreq, double maxFreq);

/* User calibration: standards is the number of standards (1 to 3; checked before the gate,
 * as are a zero handle and a null request). VNA_CalibrateStandard measures one standard
 * (0 open, 1 short, 2 load) on the VNA thread. */
OXV_EXPORT ReturnStatus VNA_InitializeCalibration(uint64_t handle, VNASweepAcqInfo* request,
                                                  VNA_OnePortCal_CalKitInfo* kit, uint32_t standards);
OXV_EXPORT ReturnStatus VNA_CalibrateStandard(uint64_t handle, int32_t standard);
OXV_EXPORT ReturnStatus VNA_CancelCalibration(void);
/* The frequencies of the calibration being made, in an array allocated with malloc that the
 * caller releases with free() (NULL and 0 when there are none). */
OXV_EXPORT ReturnStatus VNA_Calibration_GetCalFreqs(double** frequencies, int* count);

/* Measurement: handle 0 uses the factory calibration. */
OXV_EXPORT ReturnStatus VNA_InitializeMeasurement(VNAMsmtCtrlResultStatus* status, VNASweepAcqInfo* request,
                                                  uint64_t handle);
OXV_EXPORT ReturnStatus VNA_StartMeasureReflectionCoef(void);
OXV_EXPORT ReturnStatus VNA_StopMeasurement(void);

/* Ungated (101 without a device object). The date text needs 26 bytes; no factory
 * calibration date is known, so it gives 302 and an empty text. */
OXV_EXPORT ReturnStatus VNA_FactoryCalibration_Exists(int32_t srcPowerLevel, bool* exists);
OXV_EXPORT ReturnStatus VNA_FactoryCalibration_GetDateTime(int32_t srcPowerLevel, char* text);

/* Calibration handles and files. Ungated except VNA_CreateCalibration and
 * VNA_DestroyCalibration; a null pointer gives 302; a handle that is not held does nothing and
 * gives 0. VNA_CreateCalibration releases the handle the variable holds first.
 * VNA_ReadCalibration gives 0 and handle 0 when the file does not read. */
OXV_EXPORT ReturnStatus VNA_CreateCalibration(uint64_t* handle);
OXV_EXPORT ReturnStatus VNA_DestroyCalibration(uint64_t* handle);
OXV_EXPORT ReturnStatus VNA_ReadCalibration(uint64_t* handle, const char* fileName);
OXV_EXPORT ReturnStatus VNA_WriteCalibration(uint64_t handle, const char* fileName);
/* Texts: software version, nomenclature and serial number into char[100]; user into
 * char[32]; notes into char[1280]; type ("Full", "Custom" or empty) and date into 26 bytes. */
OXV_EXPORT ReturnStatus VNA_Calibration_GetSoftwareVersion(uint64_t handle, char* text);
OXV_EXPORT ReturnStatus VNA_Calibration_GetNomenclature(uint64_t handle, char* text);
OXV_EXPORT ReturnStatus VNA_Calibration_GetSerialNumber(uint64_t handle, char* text);
OXV_EXPORT ReturnStatus VNA_Calibration_GetUser(uint64_t handle, char* text);
OXV_EXPORT ReturnStatus VNA_Calibration_SetUser(uint64_t handle, const char* text);
OXV_EXPORT ReturnStatus VNA_Calibration_GetNotes(uint64_t handle, char* text);
OXV_EXPORT ReturnStatus VNA_Calibration_SetNotes(uint64_t handle, const char* text);
OXV_EXPORT ReturnStatus VNA_Calibration_GetType(uint64_t handle, char* text);
/* The local time of the calibration, as "Wed Jun 30 21:49:08 1993\n"; 302 and an empty text
 * for a time that does not fit. */
OXV_EXPORT ReturnStatus VNA_Calibration_GetDateTime(uint64_t handle, char* text);
/* Written only when the calibration holds a temperature. */
OXV_EXPORT ReturnStatus VNA_Calibration_GetTemperature(uint64_t handle, double* degreesC);
OXV_EXPORT ReturnStatus VNA_Calibration_GetSourcePowerLevel(uint64_t handle, int* level);
/* First and last calibration frequency (0.0 without any); count: the custom frequency count
 * minus one, 0 for a full calibration. */
OXV_EXPORT ReturnStatus VNA_Calibration_GetFrequencyInfo(uint64_t handle, double* firstFreq, double* lastFreq,
                                                         int* count);
OXV_EXPORT ReturnStatus VNA_Calibration_GetCalKitData(uint64_t handle, VNA_OnePortCal_CalKitInfo* kit);
OXV_EXPORT ReturnStatus VNA_Calibration_SetCalKitData(uint64_t handle, VNA_OnePortCal_CalKitInfo* kit);
