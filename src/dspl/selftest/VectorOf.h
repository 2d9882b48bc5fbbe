#pragma once

// Vectors written out as lists, for the self tests and the unit tests alike:
// VectorOf<VecReal32>({1.0f, 2.0f}).

#include <initializer_list>

#include "dspl/infra/Types.h"

namespace DSPL::selftest {

// A vector of V's length constructor holding the listed values in order.
template <typename V, typename T>
V VectorOf(std::initializer_list<T> values) {
    V v(static_cast<Int32>(values.size()));
    Int32 i = 0;
    for (const T& x : values) v[i++] = x;
    return v;
}

}  // namespace DSPL::selftest
