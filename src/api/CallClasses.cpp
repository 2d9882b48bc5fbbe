#include "api/CallClasses.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace OXV_API {
namespace {

struct Entry {
    std::string_view name;
    CallClass callClass;
};

constexpr Entry kTable[] = {
#define OXV_CALL(name, cls) {#name, CallClass::cls},
#include "api/CallClasses.inc"
#undef OXV_CALL
};

constexpr bool Sorted() {
    for (std::size_t i = 1; i < std::size(kTable); ++i) {
        if (!(kTable[i - 1].name < kTable[i].name)) return false;
    }
    return true;
}
static_assert(Sorted(), "api/CallClasses.inc must be sorted by name, each name once");

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::optional<CallClass> FindCallClass(std::string_view name) noexcept {
    const auto* end = std::end(kTable);
    const auto* it = std::lower_bound(std::begin(kTable), end, name,
                                      [](const Entry& entry, std::string_view key) { return entry.name < key; });
    if (it == end || it->name != name) return std::nullopt;
    return it->callClass;
}

std::string_view ExportedNameOf(const std::source_location& site) noexcept {
    const std::string_view full = site.function_name();
    const std::size_t open = full.find('(');
    if (open == std::string_view::npos) return full;
    std::size_t begin = open;
    while (begin > 0 && IsNameChar(full[begin - 1])) --begin;
    return full.substr(begin, open - begin);
}

CallClass CallClassOf(const std::source_location& site) noexcept {
    const std::string_view name = ExportedNameOf(site);
    if (const auto found = FindCallClass(name)) return *found;
    if (lockdiscipline::ChecksEnabled()) {
        std::fprintf(stderr, "boundary: %.*s (%s:%u) is not in the table of exported names\n",
                     static_cast<int>(name.size()), name.data(), site.file_name(),
                     static_cast<unsigned>(site.line()));
        std::fflush(stderr);
        std::abort();
    }
    return CallClass::Control;
}

void ForEachCallClass(void (*visit)(std::string_view, CallClass, void*), void* context) {
    for (const Entry& entry : kTable) visit(entry.name, entry.callClass, context);
}

}  // namespace OXV_API
