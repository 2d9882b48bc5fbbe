/* Compiled as strict C11: the public headers must be valid C. */
#include <OXV_API.h>

#include <stdio.h>
#include <string.h>

int main(void) {
    char version[100];
    if (DEVICE_GetAPIVersion(version) != 0) return 1;
    if (strcmp(version, "0.13.211.0") != 0) return 2;
    if (strcmp(DEVICE_GetErrorString(101), "Not Connected") != 0) return 3;
    if (DEVICE_GetAPIVersion(NULL) != 302) return 4;
    printf("%s\n", version);
    return 0;
}
