#pragma once

#include <cstdint>
#include <string>

// One exchange of the protocol from the client's side: connect, send the request and one NUL,
// read the answer up to its NUL. The time limit covers the whole exchange.

enum class TExchangeOutcome {
    Answered,            // Answer holds the answer without its NUL
    NoConnection,        // the server could not be reached; Detail says why
    TimedOut,            // no whole answer within the time limit; Detail says at which step
    ClosedWithoutAnswer, // the server closed the connection without sending a byte
    CutOff,              // the server closed in the middle of an answer
};

struct TExchangeResult {
    TExchangeOutcome Outcome = TExchangeOutcome::NoConnection;
    std::string Answer;
    std::string Detail;
    bool Refused = false; // NoConnection because nothing listens on the port
    std::string Peer;     // "host:port" as the messages name it
};

// timeoutSeconds 0 waits without limit.
TExchangeResult ExchangeRequest(const std::string& host, uint16_t port, const std::string& request,
                                double timeoutSeconds);
