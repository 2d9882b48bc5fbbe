#pragma once

// Marks the C++ entry points that the shared library exports (the DSP self tests, the
// self-test recorder and a few debug variables). The linker version script lists the same
// names; everything else stays internal.
#define DSPL_EXPORT __attribute__((visibility("default")))
