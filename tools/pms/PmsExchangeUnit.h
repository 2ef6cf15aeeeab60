#pragma once

#include <cstddef>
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
    TooLong,             // the answer passed MaxAnswerBytes without its NUL; the rest is not read
};

// The most of an answer that is read. The server's answers are well under a kilobyte; an answer
// that goes on past this is no answer of Halvane's, and keeping it would fill the memory.
inline constexpr size_t MaxAnswerBytes = 1024 * 1024;

struct TExchangeResult {
    TExchangeOutcome Outcome = TExchangeOutcome::NoConnection;
    std::string Answer; // Answered: the answer; CutOff: what came; TooLong: nothing
    std::string Detail;
    bool Refused = false; // NoConnection because nothing listens on the port
    std::string Peer;     // "host:port" as the messages name it
};

// timeoutSeconds 0 waits without limit.
TExchangeResult ExchangeRequest(const std::string& host, uint16_t port, const std::string& request,
                                double timeoutSeconds);
