/* Drives the stand-in Tarnel.dll as the server does, through the import library (so the four
 * plain names are bound when the program loads): open the port, issue a card, read it back, a
 * fault forced through tarnel-result, erase, read the blank card. Its state folder is
 * TARNEL_SIM_DIR, else the folder of the program (where Tarnel.dll lies beside it). Prints one
 * line per check; exit status 0 when all hold. */
#include "tarnel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static int failures;

static void check(int ok, const char* what, int got) {
    printf("%s %s (%d)\n", ok ? "ok  " : "FAIL", what, got);
    if (!ok)
        ++failures;
}

static void put_word(uint8_t* area, int index, int value) {
    area[2 * index] = (uint8_t)(value & 0xFF);
    area[2 * index + 1] = (uint8_t)((value >> 8) & 0xFF);
}

static int word(const uint8_t* area, int index) {
    return (int16_t)(area[2 * index] | (area[2 * index + 1] << 8));
}

static wchar_t folder[1024];

/* Writes text into the state folder's tarnel-result, or removes it when text is NULL. */
static void force_result(const char* text) {
    wchar_t path[1100];
    swprintf(path, 1100, L"%ls\\tarnel-result", folder);
    if (!text) {
        DeleteFileW(path);
        return;
    }
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written = 0;
    WriteFile(file, text, (DWORD)strlen(text), &written, NULL);
    CloseHandle(file);
}

static int16_t read_card(uint8_t (*areas)[18]) {
    memset(areas, 0xEE, 11 * 18);
    return ReadCard(areas[0], areas[1], areas[2], areas[3], areas[4], areas[5], areas[6], areas[7],
                    areas[8], areas[9], areas[10]);
}

int main(void) {
    const wchar_t* sim_dir = _wgetenv(L"TARNEL_SIM_DIR");
    if (sim_dir && *sim_dir) {
        wcsncpy(folder, sim_dir, 1023);
    } else {
        GetModuleFileNameW(NULL, folder, 1023);
        wchar_t* slash = wcsrchr(folder, L'\\');
        if (slash)
            *slash = 0;
    }
    uint8_t area1[18] = {0}, area2[10] = {0}, floor18[18] = {0}, area5[10] = {0};
    uint8_t room14[14] = {0}, area8[18] = {0}, area9[10] = {0}, start12[12] = {0};
    uint8_t end12[12] = {0}, clear18[18] = {0}, areas[11][18];
    const int start[5] = {2008, 5, 6, 14, 35}, end[5] = {2008, 5, 8, 12, 0};
    int16_t r;

    r = MakeCardOpenPort(1);
    check(r == 1, "MakeCardOpenPort(1) opens the port", r);
    r = read_card(areas);
    check(r == -3, "ReadCard of the blank card answers -3", r);

    put_word(area1, 0, 11);
    put_word(area1, 1, 22);
    put_word(floor18, 0, 12);
    put_word(room14, 0, 5);
    for (int i = 0; i < 5; ++i) {
        put_word(start12, i, start[i]);
        put_word(end12, i, end[i]);
    }
    r = MakeGuestCard(area1, area2, 1, floor18, area5, room14, 0, area8, area9, start12, end12);
    check(r == 1, "MakeGuestCard writes building 1, floor 12, room 5", r);

    r = read_card(areas);
    check(r == 1, "ReadCard reads the card", r);
    check(word(areas[2], 0) == 1 && word(areas[3], 0) == 12 && word(areas[5], 0) == 5,
          "the codes come back", word(areas[5], 0));
    int same = 1;
    for (int i = 0; i < 5; ++i)
        same &= word(areas[9], i) == start[i] && word(areas[10], i) == end[i];
    check(same, "the start and end times come back", word(areas[9], 0));

    force_result("-6\r\n");
    r = MakeCardOpenPort(1);
    check(r == -6, "a forced -6 is what MakeCardOpenPort answers", r);
    r = ClearCardData(clear18);
    check(r == -6, "a forced -6 is what ClearCardData answers, erasing nothing", r);
    force_result(NULL);
    r = read_card(areas);
    check(r == 1 && word(areas[5], 0) == 5, "the card is still there after the fault", r);

    r = ClearCardData(clear18);
    check(r == 1, "ClearCardData erases the card", r);
    r = read_card(areas);
    check(r == -3, "ReadCard of the erased card answers -3", r);

    r = MakeGuestCard(area1, area2, 1, floor18, area5, room14, 2, area8, area9, start12, end12);
    check(r == -8, "a copy flag other than 0 or 1 is an invalid argument", r);

    printf("%s\n", failures ? "FAILED" : "all checks hold");
    return failures ? 1 : 0;
}
