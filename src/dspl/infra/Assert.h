#pragma once

#include <assert.h>

// The C library's assertion report; declared here because <assert.h> hides it under NDEBUG.
extern "C" void __assert_fail(const char* assertion, const char* file, unsigned int line,
                              const char* function) noexcept __attribute__((__noreturn__));

// Precondition check of the DSP library that is never compiled out (NDEBUG has no effect).
// It writes the C library's standard assertion report (condition, file, line, enclosing
// function) and aborts. The condition goes through one extra macro level on purpose, so that
// NULL is reported as the compiler spells it (__null), like every quoted condition text.
#define DSPL_ASSERT(cond) DSPL_ASSERT_EXPANDED_(cond)
#define DSPL_ASSERT_EXPANDED_(cond) \
    ((cond) ? static_cast<void>(0) : __assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
