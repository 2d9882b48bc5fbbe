/* TRIG_ family: how acquisitions are triggered. Gated: 101 "Not Connected" and nothing
 * changed or written when no instrument is connected; a null output gives 302. */
#pragma once

#include "oxv/Types.h"

typedef int32_t TriggerMode;       /* 0 free run, 1 triggered */
typedef int32_t TriggerSource;     /* 0 external, 1 IF power level, 2 time */
typedef int32_t TriggerTransition; /* edge code: 1 rising, 2 falling, 3 either */
enum { TriggerModeFreeRun = 0, TriggerModeTriggered = 1 };
enum { TriggerSourceExternal = 0, TriggerSourceIFPowerLevel = 1, TriggerSourceTime = 2 };
enum { TriggerTransitionLH = 1, TriggerTransitionHL = 2, TriggerTransitionEither = 3 };

OXV_EXPORT ReturnStatus TRIG_SetTriggerMode(TriggerMode mode);
OXV_EXPORT ReturnStatus SetTriggerMode(TriggerMode mode);
OXV_EXPORT ReturnStatus TRIG_GetTriggerMode(TriggerMode* mode);
OXV_EXPORT ReturnStatus GetTriggerMode(TriggerMode* mode);
OXV_EXPORT ReturnStatus TRIG_SetTriggerSource(TriggerSource source);
OXV_EXPORT ReturnStatus SetTriggerSource(TriggerSource source);
OXV_EXPORT ReturnStatus TRIG_GetTriggerSource(TriggerSource* source);
OXV_EXPORT ReturnStatus GetTriggerSource(TriggerSource* source);
OXV_EXPORT ReturnStatus TRIG_SetTriggerTransition(TriggerTransition transition);
OXV_EXPORT ReturnStatus SetTriggerTransition(TriggerTransition transition);
OXV_EXPORT ReturnStatus TRIG_GetTriggerTransition(TriggerTransition* transition);
OXV_EXPORT ReturnStatus GetTriggerTransition(TriggerTransition* transition);
OXV_EXPORT ReturnStatus TRIG_SetIFPowerTriggerLevel(double level);
OXV_EXPORT ReturnStatus SetIFPowerTriggerLevel(double level);
OXV_EXPORT ReturnStatus TRIG_GetIFPowerTriggerLevel(double* level);
OXV_EXPORT ReturnStatus GetIFPowerTriggerLevel(double* level);
OXV_EXPORT ReturnStatus TRIG_SetTriggerPositionPercent(double trigPosPercent);
OXV_EXPORT ReturnStatus SetTriggerPositionPercent(double trigPosPercent);
OXV_EXPORT ReturnStatus TRIG_GetTriggerPositionPercent(double* trigPosPercent);
OXV_EXPORT ReturnStatus GetTriggerPositionPercent(double* trigPosPercent);
OXV_EXPORT ReturnStatus TRIG_ForceTrigger(void);
OXV_EXPORT ReturnStatus ForceTrigger(void);
/* seconds 0 arms at the current second; repeatPeriodNsec 0 for a single trigger. */
OXV_EXPORT ReturnStatus TRIG_SetTriggerTime(int64_t startTimeSec, uint64_t startTimeNsec, uint64_t repeatPeriodNsec);
/* Each output may be null. */
OXV_EXPORT ReturnStatus TRIG_GetTriggerTime(int64_t* startTimeSec, uint64_t* startTimeNsec, uint64_t* repeatPeriodNsec);
/* Only passes the gate. */
OXV_EXPORT ReturnStatus TRIG_SetTriggerEachStitch(bool enable);
