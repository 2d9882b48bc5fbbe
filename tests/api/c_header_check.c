/* Compiled as strict C11: the public headers must be valid C. */
#include <OXV_API.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* The records are plain C layout; bools are one byte. */
_Static_assert(sizeof(bool) == 1, "bool outputs are one byte");
_Static_assert(sizeof(DEVICE_IDINFO) == 600, "six char[100] texts");
_Static_assert(offsetof(IQHeader, acqFlags) == 16 && offsetof(IQHeader, timestamp) == 24 &&
                   offsetof(IQHeader, frameCounter) == 32 && offsetof(IQHeader, timeSyncIndex) == 40,
               "IQHeader in field order");
_Static_assert(sizeof(IQBLK_ACQINFO) == 32, "three u64 and a u32");
_Static_assert(sizeof(Cplx32) == 8, "two floats");
_Static_assert(sizeof(TriggerMode) == 4 && sizeof(RunMode) == 4 && sizeof(REFTIME_SRC) == 4, "32-bit enums");

int main(void) {
    char version[100];
    int count = -1;
    double cf = 0.0;
    if (DEVICE_GetAPIVersion(version) != 0) return 1;
    if (strcmp(version, "0.13.211.0") != 0) return 2;
    if (strcmp(DEVICE_GetErrorString(101), "Not Connected") != 0) return 3;
    if (DEVICE_GetAPIVersion(NULL) != 302) return 4;
    if (DEVICE_Search(NULL, NULL, NULL, NULL) != 302) return 5;
    if (CONFIG_GetCenterFreq(&cf) != 101) return 6;
    if (IQBLK_GetIQData(NULL, &count, 16) != 302 || count != 0) return 7;
    printf("%s\n", version);
    return 0;
}
