// The client socket over Winsock 2. Waits use select(): WSAPoll of Windows 7 never reports a
// connection that was refused, so an exchange with a stopped server would last its whole
// time limit.
#include "PmsSocketUnit.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

namespace {

std::string Utf8(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring Wide(const std::string& text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                            size);
    return result;
}

// The system's text for a Winsock or resolver error, in UTF-8, without its line break.
std::string ErrorMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? Utf8(text, static_cast<int>(length)) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "Winsock error " + std::to_string(code) : message;
}

// Winsock is started once for the process and stays up until it ends.
int StartWinsock() {
    static const int result = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

// Waits for the socket to be ready for writing (connected), reading, or to fail. A wait is at
// most LeftMs() long, so a longer time limit takes several.
bool Wait(SOCKET socket, bool forWriting, const TDeadline& deadline) {
    for (;;) {
        const int waitMs = deadline.LeftMs();
        if (waitMs == 0)
            return false;
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket, &ready);
        FD_SET(socket, &failed);
        timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
        const int n = select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr,
                             &failed, waitMs < 0 ? nullptr : &limit);
        if (n != 0)
            return true; // ready, failed, or select's own fault: the next call tells
    }
}

// Connects to one address; answers the socket, or INVALID_SOCKET with the Winsock error in
// error (WSAETIMEDOUT for the deadline).
SOCKET ConnectOne(const ADDRINFOW& address, const TDeadline& deadline, int& error) {
    const SOCKET socket = WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol,
                                     nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        error = WSAGetLastError();
        return INVALID_SOCKET;
    }
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0 ||
        (connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0 &&
         WSAGetLastError() != WSAEWOULDBLOCK)) {
        error = WSAGetLastError();
        closesocket(socket);
        return INVALID_SOCKET;
    }
    // Both a connection made and one refused end the wait; SO_ERROR tells them apart.
    if (!Wait(socket, true, deadline)) {
        closesocket(socket);
        error = WSAETIMEDOUT;
        return INVALID_SOCKET;
    }
    int result = 0;
    int length = sizeof result;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) != 0)
        result = WSAGetLastError();
    if (result != 0) {
        closesocket(socket);
        error = result;
        return INVALID_SOCKET;
    }
    return socket;
}

} // namespace

TClientSocket::~TClientSocket() {
    if (Handle_ != -1)
        closesocket(static_cast<SOCKET>(Handle_));
}

TSocketStatus TClientSocket::Connect(const std::string& host, uint16_t port,
                                     const TDeadline& deadline) {
    if (const int started = StartWinsock(); started != 0) {
        ErrorText_ = ErrorMessage(started);
        return TSocketStatus::Failed;
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* addresses = nullptr;
    if (const int resolved =
            GetAddrInfoW(Wide(host).c_str(), std::to_wstring(port).c_str(), &hints, &addresses);
        resolved != 0) {
        ErrorText_ = ErrorMessage(resolved);
        return TSocketStatus::Failed;
    }
    SOCKET socket = INVALID_SOCKET;
    int lastError = WSAECONNREFUSED;
    for (const ADDRINFOW* address = addresses; address && socket == INVALID_SOCKET;
         address = address->ai_next) {
        socket = ConnectOne(*address, deadline, lastError);
        if (socket == INVALID_SOCKET && lastError == WSAETIMEDOUT)
            break;
    }
    FreeAddrInfoW(addresses);
    if (socket != INVALID_SOCKET) {
        Handle_ = static_cast<intptr_t>(socket);
        return TSocketStatus::Ok;
    }
    if (lastError == WSAETIMEDOUT)
        return TSocketStatus::TimedOut;
    Refused_ = lastError == WSAECONNREFUSED;
    ErrorText_ = ErrorMessage(lastError);
    return TSocketStatus::Failed;
}

bool TClientSocket::WaitWritable(const TDeadline& deadline) const {
    return Wait(static_cast<SOCKET>(Handle_), true, deadline);
}

bool TClientSocket::WaitReadable(const TDeadline& deadline) const {
    return Wait(static_cast<SOCKET>(Handle_), false, deadline);
}

long TClientSocket::Send(const char* data, size_t size) {
    const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
    const int n = send(static_cast<SOCKET>(Handle_), data, chunk, 0);
    if (n != SOCKET_ERROR)
        return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

long TClientSocket::Receive(char* buffer, size_t size) {
    const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
    const int n = recv(static_cast<SOCKET>(Handle_), buffer, chunk, 0);
    if (n != SOCKET_ERROR)
        return n;
    return WSAGetLastError() == WSAEWOULDBLOCK ? -2 : -1;
}
