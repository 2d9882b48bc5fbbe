/* Smallest host program: prints the library version and a status text. */
#include <OXV_API.h>

#include <stdio.h>

int main(void) {
    char version[100];
    ReturnStatus rs = DEVICE_GetAPIVersion(version);
    if (rs != 0) {
        fprintf(stderr, "DEVICE_GetAPIVersion: %s\n", DEVICE_GetErrorString(rs));
        return 1;
    }
    printf("OXV_API %s\n", version);
    printf("status 101 reads \"%s\"\n", DEVICE_GetErrorString(101));
    return 0;
}
