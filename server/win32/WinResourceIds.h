#pragma once

// Identifiers shared by Halvane.rc and the window program's sources.
#define IDI_HALVANE 1 // the program's icon: a key card
#define IDI_OPTION 101
#define IDI_KEY 102
#define IDI_ABOUT 103
#define IDI_EXIT 104
#define IDI_PADLOCK 105
#define IDI_CHECK 106
#define IDI_CROSS 107
