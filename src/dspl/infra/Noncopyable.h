#pragma once

namespace DSPL {

// Private base of the classes whose objects own files, plans or work state that must not be
// duplicated: copy construction and copy assignment are not available.
class noncopyable {
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

}  // namespace DSPL
