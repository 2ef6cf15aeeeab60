// Serial port backend on Windows: COM1 to COM4 opened for exclusive overlapped I/O. Every
// transfer and wait runs on a manual-reset event and every wait on one is bounded, by the
// time-out it is given or by the bounds of line_bounds.h.
#include "line_bounds.h"
#include "serial_port.h"

#include <cstdio>
#include <windows.h>

namespace ostrel {
namespace {

// The driver's queues hold the largest transfer, the whole-card answer, with room to spare.
constexpr DWORD kQueueBytes = 2060;
constexpr DWORD kOpenReadTimeoutMs = 1000;
// What a parity line reports about a byte damaged on the way.
constexpr DWORD kDamage = CE_RXPARITY | CE_FRAME | CE_BREAK;

// The host's window puts its own cursor back when the mouse next moves.
void showWaitCursor() {
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

HANDLE newEvent() {
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

class Win32SerialPort final : public SerialPort {
public:
    OpenStatus open(int number, const LineSettings& line) override {
        char name[16];
        std::snprintf(name, sizeof name, "\\\\.\\COM%d", number);
        // No sharing: the port is this process's alone while it is open.
        HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return OpenStatus::NotOpened;
        readEvent_ = newEvent();
        writeEvent_ = newEvent();
        waitEvent_ = newEvent();
        port_ = h;
        if (readEvent_ == nullptr || writeEvent_ == nullptr || waitEvent_ == nullptr) {
            close();
            return OpenStatus::NotOpened;
        }
        line_ = line;
        checksParity_ = line.parity != Parity::None;
        lineDamaged_ = false;
        haveAhead_ = false;

        if (!SetupComm(port_, kQueueBytes, kQueueBytes))
            return OpenStatus::OpenedUnusable;
        appliedReadMs_ = 0;
        applyReadTimeout(kOpenReadTimeoutMs);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(port_, &dcb))
            return OpenStatus::OpenedUnusable;
        dcb.BaudRate = static_cast<DWORD>(line.baud);
        dcb.fBinary = TRUE;
        dcb.ByteSize = static_cast<BYTE>(line.dataBits);
        dcb.Parity = checksParity_ ? EVENPARITY : NOPARITY;
        dcb.StopBits = line.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
        dcb.fParity = checksParity_ ? TRUE : FALSE;
        // Raw: no flow control of either kind may hold a transfer (the devices have no
        // RTS/CTS), no byte is replaced or dropped, and DTR and RTS stay raised.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fTXContinueOnXoff = TRUE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        // Damaged bytes are found through ClearCommError, byte by byte, not by aborting I/O.
        dcb.fAbortOnError = FALSE;
        if (!SetCommState(port_, &dcb))
            return OpenStatus::OpenedUnusable;
        return OpenStatus::Opened;
    }

    bool isOpen() const override { return port_ != INVALID_HANDLE_VALUE; }

    void close() override {
        if (port_ != INVALID_HANDLE_VALUE)
            CloseHandle(port_);
        port_ = INVALID_HANDLE_VALUE;
        for (HANDLE* e : {&readEvent_, &writeEvent_, &waitEvent_}) {
            if (*e != nullptr)
                CloseHandle(*e);
            *e = nullptr;
        }
    }

    bool writeAll(const uint8_t* bytes, std::size_t count) override {
        showWaitCursor();
        writeRecord_ = OVERLAPPED{};
        writeRecord_.hEvent = writeEvent_;
        ResetEvent(writeEvent_);
        DWORD written = 0;
        const DWORD n = static_cast<DWORD>(count);
        if (WriteFile(port_, bytes, n, &written, &writeRecord_))
            return written == n;
        if (GetLastError() != ERROR_IO_PENDING)
            return false;
        if (finish(writeRecord_, static_cast<DWORD>(writeBoundMs(line_, count)), written) !=
            IoStatus::Ok) {
            // What was not sent of a failed request must not go out later, ahead of the next.
            PurgeComm(port_, PURGE_TXABORT | PURGE_TXCLEAR);
            return false;
        }
        return written == n;
    }

    void discardInput() override {
        // Only the input side: a completed write has left the driver, and a request must
        // never be cut short by the wait for its answer.
        PurgeComm(port_, PURGE_RXABORT | PURGE_RXCLEAR);
        DWORD errors = 0;
        ClearCommError(port_, &errors, nullptr);
        lineDamaged_ = false;
        haveAhead_ = false;
    }

    IoStatus waitForInput(int timeoutMs) override {
        showWaitCursor();
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
        // A byte that came between the purge and this wait raises no event of its own.
        if (haveAhead_ || bytesWaiting())
            return IoStatus::Ok;
        SetCommMask(port_, EV_RXCHAR);
        waitRecord_ = OVERLAPPED{};
        waitRecord_.hEvent = waitEvent_;
        ResetEvent(waitEvent_);
        waitEvents_ = 0;
        if (WaitCommEvent(port_, &waitEvents_, &waitRecord_)) {
            if ((waitEvents_ & EV_RXCHAR) != 0)
                return IoStatus::Ok;
        } else if (GetLastError() == ERROR_IO_PENDING) {
            DWORD got = 0;
            switch (finish(waitRecord_, static_cast<DWORD>(timeoutMs), got)) {
            case IoStatus::Ok:
                if ((waitEvents_ & EV_RXCHAR) != 0)
                    return IoStatus::Ok;
                break;
            case IoStatus::TimedOut:
                return bytesWaiting() ? IoStatus::Ok : IoStatus::TimedOut;
            case IoStatus::Failed:
                break;
            }
        }
        // The driver cannot report received characters (a port without modem status does
        // not): wait for the first byte by reading it, within what is left of the time.
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return bytesWaiting() ? IoStatus::Ok : IoStatus::TimedOut;
        IoStatus r = readRaw(ahead_, static_cast<int>(deadline - now));
        haveAhead_ = r == IoStatus::Ok;
        return r;
    }

    IoStatus readByte(uint8_t& byte, int timeoutMs) override {
        if (haveAhead_) {
            haveAhead_ = false;
            byte = ahead_;
            return IoStatus::Ok;
        }
        return readRaw(byte, timeoutMs);
    }

    void pause(int ms) override { Sleep(static_cast<DWORD>(ms)); }

private:
    // Waits up to boundMs for an overlapped transfer; cancels it when the time has passed,
    // so that the record is free again whatever the outcome.
    IoStatus finish(OVERLAPPED& record, DWORD boundMs, DWORD& transferred) {
        DWORD w = WaitForSingleObject(record.hEvent, boundMs);
        if (w == WAIT_OBJECT_0) {
            if (GetOverlappedResult(port_, &record, &transferred, FALSE))
                return IoStatus::Ok;
            // Some drivers end a read at its total time-out with an error rather than with
            // no bytes; it is a time-out all the same.
            const DWORD error = GetLastError();
            return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT ? IoStatus::TimedOut
                                                                        : IoStatus::Failed;
        }
        CancelIoEx(port_, &record);
        if (GetOverlappedResult(port_, &record, &transferred, TRUE))
            return IoStatus::Ok; // it completed while being cancelled
        return w == WAIT_TIMEOUT ? IoStatus::TimedOut : IoStatus::Failed;
    }

    // Whether received bytes wait in the driver's queue. Notes a damaged byte on the way.
    bool bytesWaiting() {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(port_, &errors, &status))
            return false;
        noteDamage(errors);
        return status.cbInQue > 0;
    }

    void noteDamage(DWORD errors) {
        if (checksParity_ && (errors & kDamage) != 0)
            lineDamaged_ = true;
    }

    void applyReadTimeout(DWORD ms) {
        if (ms == appliedReadMs_)
            return;
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = 0;
        t.ReadTotalTimeoutMultiplier = 0;
        t.ReadTotalTimeoutConstant = ms;
        t.WriteTotalTimeoutMultiplier = 0;
        t.WriteTotalTimeoutConstant = 0;
        SetCommTimeouts(port_, &t);
        appliedReadMs_ = ms;
    }

    // One byte from the driver within timeoutMs: the read total time-out ends the read, and
    // the wait on its event is bounded by the same time.
    IoStatus readRaw(uint8_t& byte, int timeoutMs) {
        if (timeoutMs <= 0)
            timeoutMs = 1;
        applyReadTimeout(static_cast<DWORD>(timeoutMs));
        readRecord_ = OVERLAPPED{};
        readRecord_.hEvent = readEvent_;
        ResetEvent(readEvent_);
        DWORD got = 0;
        IoStatus r = IoStatus::Ok;
        if (!ReadFile(port_, &readBuffer_, 1, &got, &readRecord_)) {
            if (GetLastError() == ERROR_IO_PENDING)
                r = finish(readRecord_, static_cast<DWORD>(timeoutMs), got);
            else
                r = IoStatus::Failed;
        }
        DWORD errors = 0;
        if (r == IoStatus::Failed) {
            ClearCommError(port_, &errors, nullptr);
            return IoStatus::Failed;
        }
        if (got != 1)
            return IoStatus::TimedOut;
        if (checksParity_) {
            ClearCommError(port_, &errors, nullptr);
            noteDamage(errors);
        }
        if (lineDamaged_) {
            lineDamaged_ = false;
            return IoStatus::Failed;
        }
        byte = readBuffer_;
        return IoStatus::Ok;
    }

    HANDLE port_ = INVALID_HANDLE_VALUE;
    HANDLE readEvent_ = nullptr;
    HANDLE writeEvent_ = nullptr;
    HANDLE waitEvent_ = nullptr;
    // The records outlive every call that starts a transfer on them.
    OVERLAPPED readRecord_{};
    OVERLAPPED writeRecord_{};
    OVERLAPPED waitRecord_{};
    DWORD waitEvents_ = 0; // filled in by the driver when the wait completes
    uint8_t readBuffer_ = 0;
    DWORD appliedReadMs_ = 0;
    LineSettings line_{9600, 8, Parity::None, 1};
    bool checksParity_ = false;
    bool lineDamaged_ = false;
    // A byte read while waiting for input, handed out by the next read.
    uint8_t ahead_ = 0;
    bool haveAhead_ = false;
};

Win32SerialPort thePort;

} // namespace

SerialPort& platformSerialPort() {
    return thePort;
}

} // namespace ostrel
