/*
 * Writes a magnetic card through the magnetic-card encoder on port 1, then reads it back.
 * The card's data are the first argument (at most 57 bytes), or a sample track.
 * Port 1 is the device named by OSTREL_COM1, else /dev/ttyS0.
 *
 *   ostrel-sim --device mg --link /tmp/ttyMG &
 *   OSTREL_COM1=/tmp/ttyMG mag_card_write_read ';6012345678901234=2512?'
 */
#include "ostrel.h"

#include <stdio.h>
#include <string.h>

/* What a failed call's result code means to the user. */
static const char* describe(int16_t r) {
    switch (r) {
    case -1:
        return "no answer in time, or no card in the encoder";
    case -5:
        return "the encoder refused the command";
    case -6:
        return "no port is open";
    case -8:
        return "the data are too long";
    case -11:
        return "the port cannot be opened (wrong device, or in use)";
    default:
        return "the line failed";
    }
}

int main(int argc, char** argv) {
    const char* track = argc > 1 ? argv[1] : ";6012345678901234=2512?";
    uint8_t card[64];
    size_t n = strlen(track);
    if (n > 57) {
        fprintf(stderr, "at most 57 bytes fit a card, not %zu\n", n);
        return 2;
    }
    int16_t r = MG_OpenCommPort(1);
    if (r != 1) {
        fprintf(stderr, "open port 1: %d, %s\n", r, describe(r));
        return 1;
    }
    r = MG_CardWrite((const uint8_t*)track, (uint8_t)n);
    if (r != 1) {
        fprintf(stderr, "write: %d, %s\n", r, describe(r));
        MG_CloseCommPort();
        return 1;
    }
    printf("written: %s\n", track);
    memset(card, 0, sizeof card);
    r = MG_CardRead(card, 0);
    MG_CloseCommPort();
    if (r != 1) {
        fprintf(stderr, "read: %d, %s\n", r, describe(r));
        return 1;
    }
    /* The card's data end at the first CR. */
    size_t len = 0;
    while (len < sizeof card && card[len] != 0x0D)
        ++len;
    printf("read:    %.*s\n", (int)len, (const char*)card);
    if (len != n || memcmp(card, track, n) != 0) {
        fprintf(stderr, "the card does not hold what was written\n");
        return 1;
    }
    return 0;
}
