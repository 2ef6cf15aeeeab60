/* Linked against an import library of Ostrel.dll through ostrel.h alone: the link resolves
 * every one of the 37 exports as a host compiled with the header names them (decorated for
 * the 32-bit standard calling convention), and, where it can run, calls made through the
 * import library reach the DLL. */
#include "ostrel.h"

#include <stdio.h>

typedef void (*Any)(void);

/* Every export, so that the link needs each import. */
static const Any everyExport[] = {
    (Any)AT88RF256_12_Beep,
    (Any)AT88RF256_12_CheckPassword,
    (Any)AT88RF256_12_CloseCommPort,
    (Any)AT88RF256_12_DisableChip,
    (Any)AT88RF256_12_OpenCommPort,
    (Any)AT88RF256_12_PowerOff,
    (Any)AT88RF256_12_PowerOn,
    (Any)AT88RF256_12_ReadData,
    (Any)AT88RF256_12_ReadDataCard,
    (Any)AT88RF256_12_ReadPage,
    (Any)AT88RF256_12_ReadRom,
    (Any)AT88RF256_12_WriteConfigurationBits,
    (Any)AT88RF256_12_WriteData,
    (Any)AT88RF256_12_WriteLockByte,
    (Any)AT88RF256_12_WritePage,
    (Any)AT88RF256_12_WritePassword,
    (Any)CloseCommDev,
    (Any)Command57,
    (Any)EM4100_ReadRom,
    (Any)GetRfDllVersion_0,
    (Any)GetRfRwVersion_1,
    (Any)InitCommDev,
    (Any)MG_CLE,
    (Any)MG_CardRead,
    (Any)MG_CardWrite,
    (Any)MG_CloseCommPort,
    (Any)MG_OpenCommPort,
    (Any)MG_ZT2330_CardRead,
    (Any)MG_ZT2330_CardWrite,
    (Any)MG_ZT2330_CloseCommPort,
    (Any)MG_ZT2330_OpenCommPort,
    (Any)TI0034_ReadRom,
    (Any)TI0036_CalCRC16,
    (Any)TI0036_Read,
    (Any)TI0036_Write,
    (Any)eeReadByte,
    (Any)eeWriteByte,
};

int main(void) {
    char version[64] = {0};
    uint8_t area[8] = {0};
    int failures = 0;
    for (size_t i = 0; i < sizeof everyExport / sizeof everyExport[0]; ++i)
        failures += everyExport[i] == NULL;
    failures += sizeof everyExport / sizeof everyExport[0] != 37;
    failures += GetRfDllVersion_0(version) != 1;
    failures += MG_CLE() != 1;
    failures += AT88RF256_12_OpenCommPort(0) != -8;
    failures += AT88RF256_12_ReadPage(area, 1) != -6;
    failures += Command57(1, 2, 3, 4, 9, 0, area) != -9;
    printf("%s: %d failures\n", version, failures);
    return failures;
}
