/*
 * Defines the two global mutexes and a guard that calls Lock when built and Unlock when destroyed.
 */
#include "shared/GlobalMutex.h"

#include <cstring>

namespace OXV_API {

GlobalMutex deviceMutex(L"VLM_USB_CAPTURE");
GlobalMutex flashMutex(L"VLM_USB_CAPTURE_FLASH");

GlobalMutex::GlobalMutex(const wchar_t* /*name*/) {}

void GlobalMutex::Lock(const char* /*label*/) {}

void GlobalMutex::Unlock(const char* /*label*/) {}

ScopedGlobalMutex::ScopedGlobalMutex(GlobalMutex& mutex, const char* label)
    : m_callerLabel(label), m_label{}, m_mutex(mutex) {
    const char* text = label != nullptr ? label : "unnamed";
    // Copied so that Unlock gets the same text as Lock even if the caller's string has gone by
    // then.
    std::strncpy(m_label, text, kLabelCapacity - 1);
    m_label[kLabelCapacity - 1] = '\0';
    m_mutex.Lock(m_label);
}

ScopedGlobalMutex::~ScopedGlobalMutex() { m_mutex.Unlock(m_label); }

}  // namespace OXV_API
