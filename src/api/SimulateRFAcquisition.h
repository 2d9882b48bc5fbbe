#pragma once

// SimulateGLQOgramTraces, the synthetic spectrogram-line generator, is declared in the public
// header.
#include "oxv/GLQBitmap.h"
