#pragma once

#include "dspl/infra/Export.h"

namespace DSPL {

// Empty private base of the classes that own engines, plans or tap sets through pointers and
// must not be copied: copy construction and assignment are deleted, moves are not declared.
class DSPL_EXPORT noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

}  // namespace DSPL
