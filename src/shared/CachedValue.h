#pragma once

#include <atomic>
#include <vector>

namespace OXV_API {

// A dirty flag: the owner writes its value to the hardware only while the flag is set, then
// marks it valid. Not thread-safe: each cache belongs to one owner, which serialises access.
class CachedValueBase {
public:
    CachedValueBase() = default;
    virtual ~CachedValueBase() = default;

    virtual bool isDirty() const { return m_dirty; }
    virtual void markAsValid() { m_dirty = false; }
    virtual void markAsDirty() { m_dirty = true; }

private:
    bool m_dirty = true;
};

// A setting that remembers whether it changed since it was last written to the hardware.
// Assigning a different value (for floating point also any NaN, whose comparison is unordered)
// marks it dirty; assigning the value it already holds leaves the flag alone.
template <typename T>
class CachedValue : public CachedValueBase {
public:
    CachedValue() : m_value() {}
    explicit CachedValue(const T& initial) : m_value(initial) {}

    CachedValue& operator=(const T& value) {
        Set(value);
        return *this;
    }

    void Set(const T& value) {
        // !(a == b) rather than a != b: written this way NaN is "different" for any T.
        if (!(value == m_value)) {
            markAsDirty();
        }
        m_value = value;
    }

    const T& Get() const { return m_value; }
    operator T() const { return m_value; }

private:
    T m_value;
};

// A group of caches seen as one: dirty when any member is, and marking passes to every member.
// The members are not owned and must outlive the container.
class CachedValueContainer : public CachedValueBase {
public:
    void Add(CachedValueBase* member) { m_members.push_back(member); }

    bool isDirty() const override {
        bool dirty = false;
        for (const CachedValueBase* member : m_members) {
            dirty = member->isDirty() || dirty;  // ask every member, no early stop
        }
        return dirty;
    }
    void markAsValid() override {
        for (CachedValueBase* member : m_members) {
            member->markAsValid();
        }
    }
    void markAsDirty() override {
        for (CachedValueBase* member : m_members) {
            member->markAsDirty();
        }
    }

private:
    std::vector<CachedValueBase*> m_members;
};

}  // namespace OXV_API
