/* A Windows host program of Ostrel, for the behaviour tests under wine64. It loads Ostrel.dll
 * with LoadLibraryA, finds the exports by name with GetProcAddress, as host programs do, and
 * drives one device family that ostrel-sim plays on a COM port (between them, the exports and the
 * three families call every export):
 *
 *   ostrel_host.exe DLL exports DEF   every name and ordinal of the def file resolves, and the
 *                                     calls that need no device answer as documented
 *   ostrel_host.exe DLL rf N          the RF reader/writer on COMN
 *   ostrel_host.exe DLL mg N          the magnetic-card encoder on COMN
 *   ostrel_host.exe DLL zt2330 N      the ZT2330 on COMN
 *   ostrel_host.exe DLL silent N      a device on COMN that never answers
 *   ostrel_host.exe DLL stuck N       a line on COMN on which nothing written can leave
 *
 * One line per check; the exit code is the number of failed checks (at most 100).
 */
#include "ostrel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* Handle of the DLL under test, set by main before any family runs; find and exportsResolve look
   exports up in it. */
static HMODULE dll;
/* Failed checks so far, raised by the EXPECT macros and by exportsResolve; main returns it, capped
   at 100. */
static int failures;

/* Ends the program with 100 rather than counting a failure, since the caller would otherwise call
   through a null pointer. */
static FARPROC find(const char* name) {
    FARPROC p = GetProcAddress(dll, name);
    if (p == NULL) {
        printf("FAIL %s is not exported\n", name);
        exit(100);
    }
    return p;
}

/* The export's address, typed from the header's prototype. */
#define FN(name) ((__typeof__(&name))(void (*)(void))find(#name))

/* Both values are widened to long before comparing, so a signed return, a byte or a character like
   'R' compare as numbers and print with %ld. The do-while makes the macro a single statement. */
#define EXPECT(what, got, expected)                                                                \
    do {                                                                                           \
        long got_ = (long)(got);                                                                   \
        long want_ = (long)(expected);                                                             \
        if (got_ != want_) {                                                                       \
            printf("FAIL %s: %ld, expected %ld\n", what, got_, want_);                             \
            ++failures;                                                                            \
        } else {                                                                                   \
            printf("ok   %s: %ld\n", what, got_);                                                  \
        }                                                                                          \
    } while (0)

/* Compares only the first n bytes, so bytes after them in the buffer are not checked; no values
   are printed on a mismatch. */
#define EXPECT_BYTES(what, got, expected, n)                                                       \
    do {                                                                                           \
        if (memcmp((got), (expected), (n)) != 0) {                                                 \
            printf("FAIL %s: bytes differ\n", what);                                               \
            ++failures;                                                                            \
        } else {                                                                                   \
            printf("ok   %s\n", what);                                                             \
        }                                                                                          \
    } while (0)

#define EXPECT_MS(what, ms, low, high)                                                             \
    do {                                                                                           \
        ULONGLONG ms_ = (ms);                                                                      \
        if (ms_ < (low) || ms_ > (high)) {                                                         \
            printf("FAIL %s: %llu ms, expected %d to %d\n", what, ms_, (low), (high));             \
            ++failures;                                                                            \
        } else {                                                                                   \
            printf("ok   %s: %llu ms\n", what, ms_);                                               \
        }                                                                                          \
    } while (0)

/* Every NAME @ORDINAL line after EXPORTS in the def file must resolve to one address by name and
   by ordinal. Then the calls that need no device are checked with no port open. */
static void exportsResolve(const char* defPath) {
    FILE* def = fopen(defPath, "r");
    if (def == NULL) {
        printf("FAIL cannot read %s\n", defPath);
        ++failures;
        return;
    }
    char line[256];
    int inExports = 0;
    int count = 0;
    while (fgets(line, sizeof line, def) != NULL) {
        char name[128];
        int ordinal = 0;
        /* Lines before the one starting with EXPORTS, such as a LIBRARY line, are ignored; from it
           on, every line is tried as an export entry. */
        if (strncmp(line, "EXPORTS", 7) == 0) {
            inExports = 1;
        } else if (inExports && sscanf(line, " %127s @%d", name, &ordinal) == 2) {
            FARPROC byName = GetProcAddress(dll, name);
            /* MAKEINTRESOURCEA puts the ordinal in the low word of a pointer, which GetProcAddress
               reads as an ordinal instead of a name. */
            FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
            /* A name that does not resolve fails even when the ordinal also finds nothing, since
               two nulls would otherwise compare equal. */
            if (byName == NULL || byName != byOrdinal) {
                printf("FAIL %s @%d: by name %p, by ordinal %p\n", name, ordinal, (void*)byName,
                       (void*)byOrdinal);
                ++failures;
            }
            ++count;
        }
    }
    fclose(def);
    /* The def file must list exactly 37 entries with ordinals, and each one was counted whether or
       not it resolved. */
    EXPECT("exports of the def file found by name and by ordinal", count, 37);

    uint8_t area[2049] = {0};
    uint8_t one = 0, two = 0;
    char version[64] = {0};
    /* No port is open here, so each call that needs the device is expected to answer -6. The other
       expected codes depend only on the arguments named in each label. */
    EXPECT("GetRfDllVersion_0", FN(GetRfDllVersion_0)(version), 1);
    EXPECT("its text", strcmp(version, "V1.01 5/5/2002 (Pelvor.dll)"), 0);
    EXPECT("AT88RF256_12_OpenCommPort(0)", FN(AT88RF256_12_OpenCommPort)(0), -8);
    EXPECT("MG_OpenCommPort(5)", FN(MG_OpenCommPort)(5), -8);
    EXPECT("MG_ZT2330_OpenCommPort(-1)", FN(MG_ZT2330_OpenCommPort)(-1), -8);
    EXPECT("InitCommDev(4)", FN(InitCommDev)(4), 0);
    EXPECT("AT88RF256_12_Beep without a port", FN(AT88RF256_12_Beep)(1), -6);
    EXPECT("AT88RF256_12_ReadPage(page 8)", FN(AT88RF256_12_ReadPage)(area, 8), -8);
    EXPECT("AT88RF256_12_ReadDataCard without a port", FN(AT88RF256_12_ReadDataCard)(area), -6);
    EXPECT("TI0036_Read without a port", FN(TI0036_Read)(area, &one), -6);
    EXPECT("TI0036_CalCRC16(17 bytes)", FN(TI0036_CalCRC16)(area, 17, &one, &two), -8);
    EXPECT("Command57(type 9)", FN(Command57)(0, 0, 0, 0, 9, 0, area), -9);
    EXPECT("Command57(block 8)", FN(Command57)(0, 0, 0, 0, 3, 8, area), -8);
    EXPECT("MG_CardRead without a port", FN(MG_CardRead)(area, 0), -6);
    EXPECT("MG_CardWrite(58 bytes)", FN(MG_CardWrite)(area, 58), -8);
    EXPECT("MG_CLE", FN(MG_CLE)(), 1);
    EXPECT("MG_ZT2330_CardWrite(61 bytes)", FN(MG_ZT2330_CardWrite)(area, 61), -8);
    /* Closing with no port open is expected to succeed: 0 from CloseCommDev and 1 from
       AT88RF256_12_CloseCommPort. */
    EXPECT("CloseCommDev", FN(CloseCommDev)(0), 0);
    EXPECT("AT88RF256_12_CloseCommPort", FN(AT88RF256_12_CloseCommPort)(), 1);
}

/* The order is fixed because later checks rest on earlier state. The port is opened first, and
   page 2 is written before it is read. The lock byte is set before page 3 is refused, and the
   field is switched off and the chip disabled last. */
static void rfReader(int port) {
    uint8_t out[2049];
    const uint8_t page[4] = {0x11, 0x22, 0x33, 0x44};
    uint8_t type = 0;
    /* -6 marks the state with no port, both here before opening and again after closing below. */
    EXPECT("AT88RF256_12_Beep before opening", FN(AT88RF256_12_Beep)(1), -6);
    EXPECT("AT88RF256_12_OpenCommPort", FN(AT88RF256_12_OpenCommPort)((int16_t)port), 1);
    EXPECT("AT88RF256_12_Beep", FN(AT88RF256_12_Beep)(1), 1);
    EXPECT("AT88RF256_12_PowerOn", FN(AT88RF256_12_PowerOn)(), 1);
    EXPECT("AT88RF256_12_WritePage(page 2)", FN(AT88RF256_12_WritePage)(page, 2), 1);
    /* Filling with 0xEE first means a read that writes nothing cannot pass on bytes left over from
       earlier calls. */
    memset(out, 0xEE, sizeof out);
    EXPECT("AT88RF256_12_ReadPage(page 2)", FN(AT88RF256_12_ReadPage)(out, 2), 1);
    EXPECT_BYTES("page 2 read back", out, page, 4);
    EXPECT("AT88RF256_12_ReadRom", FN(AT88RF256_12_ReadRom)(out), 1);
    memset(out, 0, sizeof out);
    EXPECT("GetRfRwVersion_1", FN(GetRfRwVersion_1)(out), 1);
    EXPECT_BYTES("reader's version", out, "V1.00", 5);
    EXPECT("EM4100_ReadRom", FN(EM4100_ReadRom)(out), 1);
    EXPECT("TI0036_Read", FN(TI0036_Read)(out, &type), 1);
    /* TI0036_Read reports the tag's type through its second argument, and the simulated device is
       expected to give 'R'. */
    EXPECT("its type", type, 'R');
    EXPECT("TI0034_ReadRom", FN(TI0034_ReadRom)(out, 3), 1);
    const uint8_t value = 0x5A;
    /* A byte written at address 0x01, 0x23 must come back from the same address; eeReadByte puts
       it in out[0]. */
    EXPECT("eeWriteByte", FN(eeWriteByte)(0x01, 0x23, &value), 1);
    EXPECT("eeReadByte", FN(eeReadByte)(0x01, 0x23, out), 1);
    EXPECT("EEPROM byte read back", out[0], 0x5A);
    uint8_t block[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    /* Command57 answers 0 on success, unlike the 1 of the other calls. Type 2 writes a block and
       type 3 reads it, with the block number as the sixth argument. */
    EXPECT("Command57 write block 3", FN(Command57)(0, 0, 0, 0, 2, 3, block), 0);
    memset(out, 0, 4);
    EXPECT("Command57 read block 3", FN(Command57)(0, 0, 0, 0, 3, 3, out), 0);
    EXPECT_BYTES("block 3 read back", out, block, 4);
    EXPECT("AT88RF256_12_ReadDataCard", FN(AT88RF256_12_ReadDataCard)(out), 1);

    /* Wine does not keep a device handle opened without sharing to itself: a second
     * CreateFileA of the open port succeeds there, so neither the refused second handle nor
     * -11 for a port held elsewhere can be shown under Wine. */
    EXPECT("AT88RF256_12_CloseCommPort", FN(AT88RF256_12_CloseCommPort)(), 1);
    /* -6 again shows that closing gave up the port. */
    EXPECT("AT88RF256_12_Beep after closing", FN(AT88RF256_12_Beep)(1), -6);
    /* InitCommDev takes the port number one lower than OpenCommPort does: COM3 gives 2 here. */
    EXPECT("InitCommDev", FN(InitCommDev)((uint8_t)(port - 1)), 0);
    EXPECT("AT88RF256_12_Beep through it", FN(AT88RF256_12_Beep)(1), 1);
    /* The rest of the chip's calls, through the port InitCommDev opened. */
    uint8_t data[28];
    /* Fills data with 0x10 to 0x2B, so each of the 28 bytes differs and a shifted read-back fails. */
    for (int i = 0; i < 28; ++i)
        data[i] = (uint8_t)(0x10 + i);
    EXPECT("AT88RF256_12_WriteData(28 bytes)", FN(AT88RF256_12_WriteData)(data, 0, 28), 1);
    memset(out, 0, 28);
    EXPECT("AT88RF256_12_ReadData(28 bytes)", FN(AT88RF256_12_ReadData)(out, 0, 28), 1);
    EXPECT_BYTES("data read back", out, data, 28);
    /* A wrong password is expected to give -4 after the right one, just written, gives 1. */
    const uint8_t password[4] = {1, 2, 3, 4}, wrong[4] = {9, 9, 9, 9}, config[3] = {7, 8, 9};
    EXPECT("AT88RF256_12_WritePassword", FN(AT88RF256_12_WritePassword)(password), 1);
    EXPECT("AT88RF256_12_CheckPassword", FN(AT88RF256_12_CheckPassword)(password), 1);
    EXPECT("AT88RF256_12_CheckPassword(wrong)", FN(AT88RF256_12_CheckPassword)(wrong), -4);
    EXPECT("AT88RF256_12_WriteConfigurationBits", FN(AT88RF256_12_WriteConfigurationBits)(config),
           1);
    uint8_t ti[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT("TI0036_Write", FN(TI0036_Write)(ti, &type), 1);
    /* Bit 3 locks page 3: a write there is refused from now on. */
    EXPECT("AT88RF256_12_WriteLockByte", FN(AT88RF256_12_WriteLockByte)(0x08), 1);
    /* -5 is the expected refusal for a locked page; page 2, written earlier, was not locked by
       0x08. */
    EXPECT("AT88RF256_12_WritePage(locked page 3)", FN(AT88RF256_12_WritePage)(page, 3), -5);
    EXPECT("AT88RF256_12_PowerOff", FN(AT88RF256_12_PowerOff)(), 1);
    /* -3 is expected both with the field off and, after PowerOn, with the chip disabled, so the
       second refusal comes from disabling alone. */
    EXPECT("AT88RF256_12_ReadPage with the field off", FN(AT88RF256_12_ReadPage)(out, 4), -3);
    EXPECT("AT88RF256_12_PowerOn again", FN(AT88RF256_12_PowerOn)(), 1);
    EXPECT("AT88RF256_12_DisableChip", FN(AT88RF256_12_DisableChip)(), 1);
    EXPECT("AT88RF256_12_ReadPage of a disabled chip", FN(AT88RF256_12_ReadPage)(out, 4), -3);
    /* CloseCommDev releases the port InitCommDev opened and is expected to answer 0. */
    EXPECT("CloseCommDev", FN(CloseCommDev)(0), 0);
}

/* Writes a track through the magnetic-card encoder and reads it back; n is 23, the track without
   its terminating NUL. */
static void encoder(int port) {
    const char track[] = ";6012345678901234=2512?";
    const size_t n = sizeof track - 1;
    uint8_t out[64];
    EXPECT("MG_OpenCommPort", FN(MG_OpenCommPort)((int16_t)port), 1);
    EXPECT("MG_CardWrite", FN(MG_CardWrite)((const uint8_t*)track, (uint8_t)n), 1);
    memset(out, 0xEE, sizeof out);
    /* After the 0xEE fill, the read is expected to return the track followed by a carriage return. */
    EXPECT("MG_CardRead", FN(MG_CardRead)(out, 0), 1);
    EXPECT_BYTES("track read back", out, track, n);
    EXPECT("followed by CR", out[n], 0x0D);
    EXPECT("MG_CloseCommPort", FN(MG_CloseCommPort)(), 1);
}

/* Same round trip on the ZT2330 with a 15-character track, plus one more check. The byte after the
   CR must still hold the 0xEE fill, so the read writes exactly n + 1 bytes. */
static void zt2330(int port) {
    const char track[] = ";0123456789=99?";
    const size_t n = sizeof track - 1;
    uint8_t out[64];
    EXPECT("MG_ZT2330_OpenCommPort", FN(MG_ZT2330_OpenCommPort)((int16_t)port), 1);
    EXPECT("MG_ZT2330_CardWrite", FN(MG_ZT2330_CardWrite)((const uint8_t*)track, (uint8_t)n), 1);
    memset(out, 0xEE, sizeof out);
    EXPECT("MG_ZT2330_CardRead", FN(MG_ZT2330_CardRead)(out, 0), 1);
    EXPECT_BYTES("track read back", out, track, n);
    EXPECT("followed by CR", out[n], 0x0D);
    EXPECT("nothing after it", out[n + 1], 0xEE);
    EXPECT("MG_ZT2330_CloseCommPort", FN(MG_ZT2330_CloseCommPort)(), 1);
}

/* Against a device that never answers, each call must give up within a window. The RF Beep returns
   -2 after about a second of waiting for its first reply byte, and the encoder's read returns -1
   after about three. */
static void silentDevice(int port) {
    uint8_t out[64];
    ULONGLONG start;
    EXPECT("AT88RF256_12_OpenCommPort", FN(AT88RF256_12_OpenCommPort)((int16_t)port), 1);
    start = GetTickCount64();
    EXPECT("AT88RF256_12_Beep, no answer", FN(AT88RF256_12_Beep)(1), -2);
    EXPECT_MS("first reply byte awaited", GetTickCount64() - start, 900, 2500);
    EXPECT("MG_OpenCommPort", FN(MG_OpenCommPort)((int16_t)port), 1);
    start = GetTickCount64();
    EXPECT("MG_CardRead, no answer", FN(MG_CardRead)(out, 0), -1);
    EXPECT_MS("answer awaited", GetTickCount64() - start, 2900, 4500);
    EXPECT("MG_CloseCommPort", FN(MG_CloseCommPort)(), 1);
}

/* On a line where written bytes cannot leave, Beep is expected to give up with -12 within the
   window rather than block. */
static void stuckLine(int port) {
    ULONGLONG start;
    EXPECT("AT88RF256_12_OpenCommPort", FN(AT88RF256_12_OpenCommPort)((int16_t)port), 1);
    /* Wine empties the line's buffers when it sets the line up; they fill again meanwhile. */
    Sleep(300);
    start = GetTickCount64();
    EXPECT("AT88RF256_12_Beep, request cannot leave", FN(AT88RF256_12_Beep)(1), -12);
    /* Five bytes at 2400 baud and a second of slack. */
    EXPECT_MS("write given up", GetTickCount64() - start, 900, 2500);
    EXPECT("AT88RF256_12_CloseCommPort", FN(AT88RF256_12_CloseCommPort)(), 1);
}

/* argv[1] is the DLL path and argv[2] the family. argv[3] is either the def file or the COM
   number, read with atoi, so text that is not a number becomes port 0. */
int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr,
                "usage: ostrel_host DLL exports DEF | DLL rf|mg|zt2330|silent|stuck PORT\n");
        return 100;
    }
    dll = LoadLibraryA(argv[1]);
    if (dll == NULL) {
        printf("FAIL LoadLibraryA(%s): error %lu\n", argv[1], GetLastError());
        return 100;
    }
    const char* what = argv[2];
    if (strcmp(what, "exports") == 0)
        exportsResolve(argv[3]);
    else if (strcmp(what, "rf") == 0)
        rfReader(atoi(argv[3]));
    else if (strcmp(what, "mg") == 0)
        encoder(atoi(argv[3]));
    else if (strcmp(what, "zt2330") == 0)
        zt2330(atoi(argv[3]));
    else if (strcmp(what, "silent") == 0)
        silentDevice(atoi(argv[3]));
    else if (strcmp(what, "stuck") == 0)
        stuckLine(atoi(argv[3]));
    else {
        fprintf(stderr, "unknown family %s\n", what);
        return 100;
    }
    fflush(stdout);
    FreeLibrary(dll);
    /* Exit codes are capped at 100: 120 failed checks return 100, the same code as a setup
       failure. */
    return failures > 100 ? 100 : failures;
}
