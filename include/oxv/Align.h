/* ALIGN_ family: whether the instrument is warmed up and due for an alignment, and running
 * one, with the older unprefixed names. Gated: 101 "Not Connected" and nothing written when no
 * instrument is connected; a null output gives 302 and writes nothing. */
#pragma once

#include "oxv/Types.h"

/* True when the temperature has moved past the alignment limits since the last alignment, the
 * time for the next one has come, or the last one failed (or none ran since connecting). */
OXV_EXPORT ReturnStatus ALIGN_GetAlignmentNeeded(bool* needed);
OXV_EXPORT ReturnStatus IsAlignmentNeeded(bool* needed);
/* Aligns against the internal references; 1207 during playback. Afterwards the centre frequency
 * and reference level, the narrow filter and the IQ record length and bandwidth are the
 * caller's again; what else the alignment moved on the instrument the next start applies. A failure keeps the previous alignment's temperature and time. While a
 * spectrum trace runs (SPECTRUM_AcquireTrace), a call from another thread waits for that
 * trace's end and aligns between two traces: the alignment retunes and takes records of its
 * own, which no trace may take as its steps. 3004, with nothing done, when the trace applies
 * no step for 10 s (it waits for a trigger that does not come): stop it first. The tracking
 * generator's output is off while it runs and on again after it (no enable-change callback), and
 * a running VNA measurement is stopped for its length and started again after it (a VNA
 * calibration under way ends first); what cannot be put back fails it with that status. */
OXV_EXPORT ReturnStatus ALIGN_RunAlignment(void);
OXV_EXPORT ReturnStatus RunAlignment(void);
/* True once the warm-up time has passed since connecting. */
OXV_EXPORT ReturnStatus ALIGN_GetWarmupStatus(bool* warmedUp);
OXV_EXPORT ReturnStatus IsWarmedUp(bool* warmedUp);
/* True when the last alignment succeeded. */
OXV_EXPORT ReturnStatus IsAligned(bool* aligned);
/* Minutes of warm-up before the first alignment, and between later alignments; 302 when the
 * instrument has no calibration. */
OXV_EXPORT ReturnStatus GetMinutesForFirstAlignment(int* minutes);
OXV_EXPORT ReturnStatus GetMinutesForOtherAlignment(int* minutes);
