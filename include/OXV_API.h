/* Public interface of libOXV_API: includes every function family. */
#pragma once

#include "oxv/AuxData.h"
#include "oxv/Types.h"
#include "oxv/Device.h"
#include "oxv/Config.h"
#include "oxv/RefTime.h"
#include "oxv/Trigger.h"
#include "oxv/IQBlock.h"
#include "oxv/GLQBitmap.h"
#include "oxv/Align.h"
#include "oxv/GLQ.h"
#include "oxv/Calibration.h"
#include "oxv/Playback.h"
#include "oxv/GNSS.h"
#include "oxv/Audio.h"
