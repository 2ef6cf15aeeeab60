/* An encoder library that lacks two of the four functions, as a wrong or cut-down build of the
 * vendor's would: the server must treat it as an encoder that failed to open. */
#include <stdint.h>

__attribute__((visibility("default"))) int16_t MakeCardOpenPort(int32_t port) {
    return port == 1 ? 1 : -8;
}

__attribute__((visibility("default"))) int16_t ClearCardData(uint8_t* area) {
    return area ? 1 : -8;
}
