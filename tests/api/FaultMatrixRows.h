#pragma once

// The rows of the fault matrix: one per exported C function, one header per public header
// under faultmatrix/, their shared helpers and the twins' list in faultmatrix/Helpers.h.

#include "faultmatrix/AlignRows.h"
#include "faultmatrix/AudioRows.h"
#include "faultmatrix/AuxDataRows.h"
#include "faultmatrix/CalibrationRows.h"
#include "faultmatrix/ConfigRows.h"
#include "faultmatrix/DeviceRows.h"
#include "faultmatrix/FirmwareRows.h"
#include "faultmatrix/FlashRows.h"
#include "faultmatrix/GLQRows.h"
#include "faultmatrix/GLQBitmapRows.h"
#include "faultmatrix/GNSSRows.h"
#include "faultmatrix/HardwareAccessRows.h"
#include "faultmatrix/IFStreamRows.h"
#include "faultmatrix/IQBlockRows.h"
#include "faultmatrix/IQStreamRows.h"
#include "faultmatrix/PlaybackRows.h"
#include "faultmatrix/RefTimeRows.h"
#include "faultmatrix/SelfTestRows.h"
#include "faultmatrix/SynthesizerRows.h"
#include "faultmatrix/TraceRows.h"
#include "faultmatrix/TrackingGeneratorRows.h"
#include "faultmatrix/TriggerRows.h"
#include "faultmatrix/VnaRows.h"
