// Compiled (syntax only) by CTest three times: as it is, it compiles; with
// OXV_CASE_UnclassedExport a function the table does not hold takes a call class, and with
// OXV_CASE_DisagreeingTwins a forwarder states the class of a partner whose row differs; neither
// compiles.

#include "api/CallClasses.h"

// A getter row and its twin, bound as an export's body binds them.
constexpr OXV_API::CallClass CONFIG_GetCenterFreq() { return OXV_API::ExportClass{}.Class(); }
static_assert(CONFIG_GetCenterFreq() == OXV_API::CallClass::Getter);
OXV_FORWARDER(GetCenterFreq, CONFIG_GetCenterFreq)

#if defined(OXV_CASE_UnclassedExport)
constexpr OXV_API::CallClass NoSuchExport() { return OXV_API::ExportClass{}.Class(); }
static_assert(NoSuchExport() == OXV_API::CallClass::Control);
#endif

#if defined(OXV_CASE_DisagreeingTwins)
OXV_FORWARDER(CONFIG_GetCenterFreq, CONFIG_SetCenterFreq)
#endif

int main() { return 0; }
