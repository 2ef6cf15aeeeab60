/* Sends a console control event to a running program the way the console host of Windows does:
 * a thread of the program's own, started at kernelbase's CtrlRoutine with the event as its
 * argument, runs the handlers the program registered with SetConsoleCtrlHandler.
 *
 *   console_event.exe c|break|close PROGRAM_PATH
 *
 * Every process whose image is PROGRAM_PATH (compared without regard to case) gets the event.
 * Under an emulator SIGINT, which is how wine turns Ctrl+C into a console event, reaches no
 * 32-bit program; this way does. Build it for the bitness of the program it stops: the routine's
 * address is taken from this process's own kernelbase, which lies at the same address in every
 * process of that bitness. Exit status: 0 when at least one process got the event, 1 when none
 * was found, 2 on a usage or system error.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <tlhelp32.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fwprintf(stderr, L"usage: console_event.exe c|break|close PROGRAM_PATH\n");
        return 2;
    }
    DWORD event;
    if (wcscmp(argv[1], L"c") == 0)
        event = CTRL_C_EVENT;
    else if (wcscmp(argv[1], L"break") == 0)
        event = CTRL_BREAK_EVENT;
    else if (wcscmp(argv[1], L"close") == 0)
        event = CTRL_CLOSE_EVENT;
    else {
        fwprintf(stderr, L"console_event: unknown event %ls\n", argv[1]);
        return 2;
    }
    HMODULE base = GetModuleHandleW(L"kernelbase.dll");
    FARPROC routine = base ? GetProcAddress(base, "CtrlRoutine") : NULL;
    if (!routine) {
        fwprintf(stderr, L"console_event: kernelbase has no CtrlRoutine (%lu)\n", GetLastError());
        return 2;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        fwprintf(stderr, L"console_event: no process list (%lu)\n", GetLastError());
        return 2;
    }
    int reached = 0;
    PROCESSENTRY32W entry = {.dwSize = sizeof entry};
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                         PROCESS_VM_OPERATION | PROCESS_VM_WRITE | PROCESS_VM_READ,
                                     FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        wchar_t image[MAX_PATH * 4];
        DWORD size = sizeof image / sizeof image[0];
        if (QueryFullProcessImageNameW(process, 0, image, &size) && _wcsicmp(image, argv[2]) == 0) {
            HANDLE thread = CreateRemoteThread(process, NULL, 0, (LPTHREAD_START_ROUTINE)routine,
                                               (LPVOID)(ULONG_PTR)event, 0, NULL);
            if (thread) {
                wprintf(L"event %ls sent to process %lu\n", argv[1], entry.th32ProcessID);
                CloseHandle(thread);
                ++reached;
            } else {
                fwprintf(stderr, L"console_event: no thread in process %lu (%lu)\n",
                         entry.th32ProcessID, GetLastError());
            }
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    if (!reached) {
        fwprintf(stderr, L"console_event: no process runs %ls\n", argv[2]);
        return 1;
    }
    return 0;
}
