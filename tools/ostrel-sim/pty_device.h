// A card device on the far end of a pseudo-terminal. The host opens the slave as its serial
// port; the device reads whole requests from the master, records them, and answers like
// hardware: only after the request has arrived, after a pause, one byte at a time. Answers
// come from a queue of scripted ones first, then from a responder.
//
// Paced, the device models the line: a byte counts as received one byte time after the line
// became free for it, however early the pseudo-terminal delivered it, and every byte of an
// answer leaves at the moment its last bit would have.
#pragma once

#include "frames.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel_sim {

// One burst of an answer: a pause, then the bytes.
struct Chunk {
    Bytes bytes;
    // Long enough that the host has finished sending and purged its input before the
    // answer arrives even on a busy machine, as a device on a slow line would be.
    int delayMs = 25;
    int gapUs = 0; // an extra pause after each byte
};

using Answer = std::vector<Chunk>;
using Responder = std::function<Answer(const Bytes& request)>;

// Microseconds one byte takes at this rate with a start, 8 data bits and a stop bit.
inline int byteTimeUs(int baud) {
    return 10 * 1000000 / baud;
}

struct Line {
    int baud = 0;         // 0: bytes go as fast as the pseudo-terminal takes them
    int bitsPerByte = 10; // start, data, parity and stop bits
    int64_t byteNs() const { return baud > 0 ? int64_t(bitsPerByte) * 1000000000 / baud : 0; }
};

// Bytes both ways and pauses since the last count.
struct WireCount {
    int64_t bytes = 0;
    int64_t pauseNs = 0;
};

class PtyDevice {
public:
    struct Options {
        int comPort = 1; // points $OSTREL_COM<comPort> at the slave; 0 leaves it alone
        Line line;       // unpaced by default
    };

    explicit PtyDevice(int comPort = 1);
    explicit PtyDevice(const Options& options);
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // Queues the answer to the next request that has none yet; an empty answer is silence.
    void answer(Answer a);
    void answer(Bytes b, int delayMs = 25) { answer(Answer{Chunk{std::move(b), delayMs, 0}}); }
    void silence() { answer(Answer{}); }
    // Answers every request that finds the queue empty.
    void answerAlways(Responder responder);

    // Complete requests received so far, in order.
    std::vector<Bytes> requests() const;
    // Every byte the host sent.
    Bytes received() const;
    std::size_t answersLeft() const;
    WireCount takeWireCount();

    // Sends bytes at once, unasked.
    void inject(const Bytes& b);

    // Closes the master: the host's writes and reads on the slave fail from now on.
    void hangUp();

    const std::string& path() const { return slavePath_; }
    const Line& line() const { return line_; }

private:
    void run();
    // Plays an answer from the moment `from` (monotonic ns); returns when the line is free.
    int64_t play(const Answer& a, int64_t from);

    Line line_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    mutable std::mutex mutex_;
    std::deque<Answer> answers_;
    Responder responder_;
    std::vector<Bytes> requests_;
    Bytes received_;
    WireCount count_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace ostrel_sim
