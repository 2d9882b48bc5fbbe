/*
 * Gives run-time access to the compile-time table of exported names: a binary search that answers
 * nullopt for unlisted names, and an in-order walk.
 */
#include "api/CallClasses.h"

namespace OXV_API {

std::optional<CallClass> FindCallClass(std::string_view name) noexcept {
    const std::size_t row = callclasses::Find(name);
    if (row == callclasses::kNotInTable) return std::nullopt;
    return callclasses::kTable[row].callClass;
}

void ForEachCallClass(void (*visit)(std::string_view, CallClass, void*), void* context) {
    for (const callclasses::Row& row : callclasses::kTable) visit(row.name, row.callClass, context);
}

}  // namespace OXV_API
