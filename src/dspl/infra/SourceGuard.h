#pragma once

#include <optional>

namespace DSPL {

// Lets an operation accept a destination that is also its source: when the two are the same
// object, the source is read from a copy, so resizing or overwriting the destination cannot
// change what is read. Otherwise it is a plain reference to the source.
template <typename V>
class SourceGuard {
public:
    template <typename D>
    SourceGuard(const D& dst, const V& src) : m_src(&src) {
        if (static_cast<const void*>(&dst) == static_cast<const void*>(&src)) m_src = &m_copy.emplace(src);
    }
    const V& get() const { return *m_src; }

private:
    std::optional<V> m_copy;
    const V* m_src;
};

}  // namespace DSPL
