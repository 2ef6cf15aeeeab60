/*
 * Reads an AT88RF256-12 card through the RF reader/writer on port 1: the chip's ROM, then its
 * seven data pages. Port 1 is the device named by OSTREL_COM1, else /dev/ttyS0.
 *
 *   ostrel-sim --device rf --link /tmp/ttyRF &
 *   OSTREL_COM1=/tmp/ttyRF read_rf_card
 */
#include "ostrel.h"

#include <stdio.h>

/* What a failed call's result code means to the user. */
static const char* describe(int16_t r) {
    switch (r) {
    case -2:
        return "the reader did not answer";
    case -6:
        return "no port is open";
    case -8:
        return "an argument is out of range";
    case -11:
        return "the port cannot be opened (wrong device, or in use)";
    case -12:
        return "the line failed or the reply was damaged";
    default:
        return "the reader refused (its status, negated)";
    }
}

static void print_bytes(const char* label, const uint8_t* b, int n) {
    printf("%-8s", label);
    for (int i = 0; i < n; ++i)
        printf(" %02X", b[i]);
    printf("\n");
}

int main(void) {
    uint8_t rom[8];
    uint8_t pages[7 * 4];
    int16_t r = AT88RF256_12_OpenCommPort(1);
    if (r != 1) {
        fprintf(stderr, "open port 1: %d, %s\n", r, describe(r));
        return 1;
    }
    r = AT88RF256_12_ReadRom(rom);
    if (r != 1) {
        fprintf(stderr, "read ROM: %d, %s\n", r, describe(r));
        AT88RF256_12_CloseCommPort();
        return 1;
    }
    print_bytes("ROM", rom, 4);
    r = AT88RF256_12_ReadData(pages, 0, sizeof pages);
    if (r != 1) {
        fprintf(stderr, "read pages: %d, %s\n", r, describe(r));
        AT88RF256_12_CloseCommPort();
        return 1;
    }
    for (int page = 0; page < 7; ++page) {
        char label[16];
        snprintf(label, sizeof label, "page %d", page);
        print_bytes(label, pages + 4 * page, 4);
    }
    AT88RF256_12_CloseCommPort();
    return 0;
}
