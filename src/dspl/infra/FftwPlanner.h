#pragma once

#include <mutex>

namespace DSPL {

// FFTW's planner is not thread-safe: creating or destroying any plan (in either precision)
// while another thread does the same corrupts its internal tables. Every piece of the library
// that creates or destroys FFTW plans holds this one process-wide lock while doing so.
// Executing an existing plan (including the new-array execute functions) needs no lock.
// Lock order: this lock is a leaf; hold no other lock of the library while taking it.
class FftwPlanner {
public:
    static std::mutex& Lock();
};

}  // namespace DSPL
