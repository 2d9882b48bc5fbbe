/* Process-wide tuning values of the VNA one-port calibration and its engineering test steps
 * (larger series). A host may write them between calls; the library reads each once per
 * measurement or sweep. */
#pragma once

#include "oxv/Export.h"

/* Samples per point of the calibration sweeps (112000 at load). */
OXV_EXPORT int GlobalVna_AcqNumSamples;
/* Extra settling delay before each point, microseconds (0 at load; 2000 after a single
 * reflection measurement). */
OXV_EXPORT int GlobalVna_InitialAcquisitionDelayInUsec;
/* Acquisition window of the sweeps: 0 none, 1, 2 or 3 (0 at load). */
OXV_EXPORT int GlobalVna_WindowType;
/* Calibration-frequency count of the last engineering test list (-1 until one is made). */
OXV_EXPORT int GlobalVna_StdNumPts;
/* Device-under-test frequency count of the last engineering test list (-1 until one is made). */
OXV_EXPORT int GlobalVna_DutNumPts;
