#include "api/CallClasses.h"

namespace OXV_API {

std::optional<CallClass> FindCallClass(std::string_view name) noexcept {
    const callclasses::Row* row = callclasses::Find(name);
    if (row == nullptr) return std::nullopt;
    return row->callClass;
}

void ForEachCallClass(void (*visit)(std::string_view, CallClass, void*), void* context) {
    for (const callclasses::Row& row : callclasses::kTable) visit(row.name, row.callClass, context);
}

}  // namespace OXV_API
