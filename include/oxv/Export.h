/* Export and linkage macros shared by every public header. */
#pragma once

#ifdef __cplusplus
#define OXV_EXTERN extern "C"
#else
#define OXV_EXTERN extern
#endif

/* Marks a function or variable that the shared library exports. The linker version script is
 * generated from the declarations that carry this macro, so "declared in a public header" and
 * "exported" are one fact. */
#define OXV_EXPORT OXV_EXTERN __attribute__((visibility("default")))
