/*
 * Runs one whole exchange on a TClientSocket under a single TDeadline made before connecting, so
 * connecting, sending and reading all share one time limit. The request goes out with one NUL
 * added, and the answer is read until its first NUL or until the server closes. Each early return
 * leaves Outcome, Detail and Answer as they stand at that step. Peer is set first, so every
 * outcome can name the server.
 */
#include "PmsExchangeUnit.h"

#include "PmsSocketUnit.h"

#include <cstring>

namespace {

// A host with a colon is taken as an IPv6 literal and bracketed: "::1" and 8886 give "[::1]:8886".
std::string PeerName(const std::string& host, uint16_t port) {
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

} // namespace

TExchangeResult ExchangeRequest(const std::string& host, uint16_t port, const std::string& request,
                                double timeoutSeconds) {
    TExchangeResult result;
    result.Peer = PeerName(host, port);
    const TDeadline deadline(timeoutSeconds);

    TClientSocket socket;
    switch (socket.Connect(host, port, deadline)) {
    case TSocketStatus::Ok:
        break;
    case TSocketStatus::TimedOut:
        result.Outcome = TExchangeOutcome::TimedOut;
        result.Detail = "no connection to";
        return result;
    case TSocketStatus::Failed:
        // Outcome keeps its default NoConnection here; Refused and the socket's text tell why.
        result.Refused = socket.Refused();
        result.Detail = socket.ErrorText();
        return result;
    }

    std::string bytes = request;
    bytes += '\0';
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!socket.WaitWritable(deadline)) {
            result.Outcome = TExchangeOutcome::TimedOut;
            result.Detail = "the request could not all be sent to";
            return result;
        }
        // A return of 0 means nothing could go now, so the loop waits and tries again.
        const long n = socket.Send(bytes.data() + sent, bytes.size() - sent);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0)
            break; // the server has gone; what it sent before going is read below
    }

    std::string answer;
    for (;;) {
        if (!socket.WaitReadable(deadline)) {
            result.Outcome = TExchangeOutcome::TimedOut;
            result.Detail = answer.empty() ? "no answer from" : "only part of an answer from";
            return result;
        }
        char buffer[4096];
        const long n = socket.Receive(buffer, sizeof buffer);
        // -2 means nothing has arrived yet, so the loop waits again under the same deadline.
        if (n == -2)
            continue;
        if (n <= 0)
            break; // closed, or reset by a server that closed with our request unread
        // Only the bytes before the first NUL in a chunk are kept; anything after it is dropped.
        const char* end = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(n)));
        const size_t kept = end ? static_cast<size_t>(end - buffer) : static_cast<size_t>(n);
        // Only kept bytes are counted. For example, 1048570 held plus 10 kept gives 1048580, which
        // is over 1048576, so the result is TooLong and Answer stays empty.
        if (answer.size() + kept > MaxAnswerBytes) {
            result.Outcome = TExchangeOutcome::TooLong;
            return result;
        }
        answer.append(buffer, kept);
        if (end) {
            result.Outcome = TExchangeOutcome::Answered;
            result.Answer = std::move(answer);
            return result;
        }
    }
    result.Outcome =
        answer.empty() ? TExchangeOutcome::ClosedWithoutAnswer : TExchangeOutcome::CutOff;
    result.Answer = std::move(answer);
    return result;
}
