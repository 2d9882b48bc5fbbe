#pragma once

#include "usb/DataManagerBase.h"

namespace OXV200_API {

// The bypass-reference-level-before-run state for the length of one calibration measurement:
// entered at construction, left at every exit (the measurements always leave it off, whatever
// it was before, so that a following user run applies the reference level again).
class BypassRefLevelScope {
public:
    explicit BypassRefLevelScope(OXV_API::DataManagerBase& device) : _device(device) {
        _device.SetBypassRefLevelBeforeRun(true);
    }
    ~BypassRefLevelScope() { _device.SetBypassRefLevelBeforeRun(false); }
    BypassRefLevelScope(const BypassRefLevelScope&) = delete;
    BypassRefLevelScope& operator=(const BypassRefLevelScope&) = delete;

private:
    OXV_API::DataManagerBase& _device;
};

}  // namespace OXV200_API
