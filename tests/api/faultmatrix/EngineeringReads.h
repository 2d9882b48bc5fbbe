#pragma once

// What the engineering rows (hardware access, synthesizers, tracking generator) share: the
// units their answers depend on, why a clean call of theirs sends nothing, and how a value they
// read from the unit is judged.

#include "Helpers.h"

namespace fault_matrix {

// The larger units by board.
inline bool Board8(const UnitTraits& u) { return !u.compact && u.board == 8; }
inline bool Board9(const UnitTraits& u) { return !u.compact && u.board == 9; }

// Why an engineering call sends nothing, by design.
inline constexpr const char* kNoFieldOnUnit =
    "a field this unit's register map does not define: the read answers false (0) without a transfer";
inline constexpr const char* kNoFrontEndRegister =
    "a front-end register on a unit without front end: the address does not exist, nothing is sent";
inline constexpr const char* kNoChipOnUnit = "this unit lacks the chip: the call does nothing and answers 0";
inline constexpr const char* kDriverShadow =
    "answers the chip driver's record of what it last wrote (the chip is read back only in the read-back mode)";
inline constexpr const char* kDriverTable = "answers the chip driver's own table of supported settings";
inline constexpr const char* kSupplySwitchKept = "answers the supply switch's last setting, which RF control keeps";
inline constexpr const char* kTriggerCache =
    "answers the trigger value its setter keeps (the register is read only while that value is not known)";
inline constexpr const char* kNot18GHzModule =
    "a switch of the 32 GHz front end: with the 18 GHz module it answers its neutral value without a transfer";
inline constexpr const char* kCopiesTakenRecord = "copies samples of the record taken before it";
inline constexpr const char* kHardwareModelSetting = "a setting the hardware model keeps for its next tuning";
inline constexpr const char* kLegacyNoOp = "a legacy logging or option call that does nothing";
inline constexpr const char* kNoGenerator = "a unit without tracking generator: not supported, answered at once";
inline constexpr const char* kGeneratorNotEnabled =
    "a unit without tracking generator never has one enabled: the call answers 3004 at once";
inline constexpr const char* kNoGeneratorAccessor =
    "a unit without tracking generator: the engineering accessor does nothing and answers 0";
inline constexpr const char* kNoLO1Clock =
    "no first-LO clock synthesizer on this unit's LO hardware: answered without a read";

// A value read from the unit by a call that returns it: after a failed exchange the library asks
// again, so a call with one faulted exchange gives the clean call's answer, whatever the fault.
inline Row AsksAgain(Row row) {
    for (const auto kind : {oxv_emu::ReplyFault::Timeout, oxv_emu::ReplyFault::Lost, oxv_emu::ReplyFault::ErrorStatus,
                            oxv_emu::ReplyFault::WrongSequence, oxv_emu::ReplyFault::WrongCommand,
                            oxv_emu::ReplyFault::Delayed, oxv_emu::ReplyFault::TruncateTail})
        row.kindStatus.emplace_back(kind, 0);
    return row;
}

}  // namespace fault_matrix
