/* Product self tests of the connected instrument. A test is numbered by its id; its status is
 * 0 pass, 1 fail, 2 not available. The compact series knows tests 1 (supply voltages),
 * 2 (temperature), 4 (data-ADC serial port), 5 (ADC test pattern), 8 and 9 (first- and
 * second-LO lock), 13 (noise source), 14 (preamplifier), 15 (RF attenuator), 17 (mid-engine
 * amplifier), 19 (IF VGA) and 20 (LF VGA); other ids are not available. Each run appends one
 * line to the log "diagnostic_<serial>.txt" in the engineering directory (the working
 * directory unless set otherwise).
 *
 * Ungated: the functions need a device object with a product (101 "Not Connected" without
 * one; the other results their neutral value). Tests drive the hardware and run
 * acquisitions: keep other acquisitions stopped (a test that acquires stops one left running).
 * A test leaves the caller's settings as it found them: centre, reference level, record length
 * and the signal path are the caller's again when it returns. A test that runs (EST_RunTest,
 * EST_RunPOST, EST_readADCPower) while a spectrum trace runs waits for that trace's end and runs
 * between two traces; 3004 (EST_readADCPower: NaN) with nothing run when the trace applies no
 * step for 10 s. */
#pragma once

#include "oxv/Types.h"

/* Longest test text EST_QueryStatus writes, terminator included (the compact series writes
 * at most 256, the larger series at most 300). */
#define EST_TEXT_CAPACITY 300

/* Runs one test: 0, or 3004 "Failed" when the test failed; `status` may be null. */
OXV_EXPORT ReturnStatus EST_RunTest(int32_t testId, int32_t* status);
/* The status and text of the last run of a test since connect (text[EST_TEXT_CAPACITY]; the
 * text is cut to fit). A test not run yet: status 2 and an empty text. 302 for null pointers. */
OXV_EXPORT ReturnStatus EST_QueryStatus(int32_t testId, int32_t* status, char* text);
OXV_EXPORT ReturnStatus EST_StartNewTestSet(const char* name);
OXV_EXPORT ReturnStatus EST_RunPOST(int32_t mode);
OXV_EXPORT bool EST_GetPOSTSuccess(void);
/* Power in dBm of a fresh record of `count` samples. NaN, with nothing run, for a count below
 * 1 or above the longest IQ record. `ok` may be null.
 * Compact series: the mean power of `count` raw ADC samples; minus infinity when no samples
 * arrive or they carry no power (a single sample, less its mean, has none). `ok` is set to
 * false.
 * Larger series: the power of the strongest tone in `count` IQ samples, channel-response
 * correction off; -1000 when fewer than two samples are asked for (a count of 1), when no
 * record arrives or when no tone is found. `ok` is set to true when the ADC was over range
 * during the record, else to false. */
OXV_EXPORT double EST_readADCPower(long count, bool* ok);
OXV_EXPORT ReturnStatus EST_SetAllDefaultLimits(void);
/* Five limits per test, index 0-4; any other index gives 302 and touches nothing. */
OXV_EXPORT ReturnStatus EST_SetTestLimit(int32_t testId, int index, double value);
OXV_EXPORT ReturnStatus EST_GetTestLimit(int32_t testId, int index, double* value);
OXV_EXPORT ReturnStatus EST_SaveTestLimits(const char* path);
OXV_EXPORT ReturnStatus EST_LoadTestLimits(const char* path);
/* The test's name padded with blanks to 16 characters; for an id without a test "NA" and 14
 * blanks (compact series) or "NA" (larger series). */
OXV_EXPORT const char* EST_GetTestName(int32_t testId);
