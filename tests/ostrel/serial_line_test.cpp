// The serial line under the protocols: raw settings without flow control, parity checking on
// the 7E2 line, and the bounds that keep a write or the hunt for a start byte from lasting for
// ever. Each test opens its own pseudo-terminal; the far end is played here byte by byte.
//
// What a pseudo-terminal cannot show: it has no modem lines (CTS is never low, so a write
// held by flow control is played by a peer that never reads), it forces 8 data bits without
// parity (the 7E2 line's CS7 and PARENB do not stick, its INPCK and PARMRK do), and it never
// damages a byte (the marks of a parity error are checked on the decoder itself).
#include "line_bounds.h"
#include "ostrel.h"
#include "parity_marks.h"
#include "serial_link.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A pseudo-terminal whose slave is port n of the library; the test holds both ends.
class Pty {
public:
    explicit Pty(int port) {
        char name[256];
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        path = name;
        ::setenv(("OSTREL_COM" + std::to_string(port)).c_str(), name, 1);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Reads what the library sent within ms; empty when nothing came.
    Bytes take(int ms) {
        Bytes got;
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            uint8_t buf[256];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.insert(got.end(), buf, buf + n);
            ms = 5;
        }
        return got;
    }

    void send(const Bytes& b) const {
        for (std::size_t done = 0; done < b.size();) {
            ssize_t n = ::write(master, b.data() + done, b.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (errno != EINTR && errno != EAGAIN)
                return;
        }
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

// Runs call on a thread. When it has not returned after limitMs, unstick() is called until it
// does, so that a library that hangs fails the test instead of hanging it.
int16_t callWithWatchdog(const std::function<int16_t()>& call, int limitMs,
                         const std::function<void()>& unstick, long long& elapsedMs) {
    std::atomic<bool> done{false};
    int16_t result = 0;
    const auto start = Clock::now();
    std::thread worker([&] {
        result = call();
        elapsedMs = msSince(start);
        done = true;
    });
    while (!done && msSince(start) < limitMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!done) {
        unstick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    return result;
}

class SerialLine : public ::testing::Test {
protected:
    void SetUp() override { AT88RF256_12_CloseCommPort(); }
    void TearDown() override { AT88RF256_12_CloseCommPort(); }
};

// ---- Line settings ----

TEST_F(SerialLine, OpenClearsFlowControlAndChecksParityOnlyOnTheParityLine) {
    struct Case {
        const char* name;
        std::function<int16_t()> open;
        bool checksParity;
    };
    const Case cases[] = {
        {"RF reader/writer, 8N1", [] { return AT88RF256_12_OpenCommPort(1); }, false},
        {"encoder, 8N1", [] { return MG_OpenCommPort(1); }, false},
        {"ZT2330, 7E2", [] { return MG_ZT2330_OpenCommPort(1); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty(1);
        // Start from a line left with hardware flow control and the opposite parity handling.
        termios before{};
        ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
        before.c_cflag |= CRTSCTS;
        before.c_iflag |= IGNPAR;
        if (c.checksParity)
            before.c_iflag &= ~(INPCK | PARMRK);
        else
            before.c_iflag |= INPCK | PARMRK;
        ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &before), 0);

        ASSERT_EQ(c.open(), 1);
        termios t{};
        ASSERT_EQ(::tcgetattr(pty.slave, &t), 0);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_iflag & IGNPAR, 0u) << "a damaged byte must not vanish unseen";
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.checksParity);
        EXPECT_EQ((t.c_iflag & PARMRK) != 0, c.checksParity);
        AT88RF256_12_CloseCommPort();
    }
}

TEST_F(SerialLine, DataByteFFPassesTheParityLine) {
    // With parity marks on, the line discipline doubles a received FF; it is one byte of data.
    Pty pty(1);
    ASSERT_EQ(MG_ZT2330_OpenCommPort(1), 1);
    std::thread device([&] {
        for (int command = 0; command < 2; ++command) {
            if (pty.take(2000).empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            pty.send({0x06});
        }
        // The card data come once the library has thrown away the answer to the read command.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pty.send({0x02, 'A', 0xFF, 'B', 0x0D});
    });
    uint8_t out[64] = {};
    EXPECT_EQ(MG_ZT2330_CardRead(out, 0), 1);
    device.join();
    EXPECT_EQ(Bytes(out, out + 5), (Bytes{'A', 0xFF, 'B', 0x0D, 0x00}));
}

TEST(ParityMarks, DamagedBytesFailAndDataPasses) {
    struct Case {
        const char* name;
        Bytes in;
        std::string out; // data bytes in hex, '!' for a failed byte
    };
    const Case cases[] = {
        {"plain bytes", {0x41, 0x00, 0x7F}, "41 00 7F"},
        {"doubled FF is one data byte", {0xFF, 0xFF, 0x42}, "FF 42"},
        {"parity error", {0x41, 0xFF, 0x00, 0x43, 0x44}, "41 ! 44"},
        {"break", {0xFF, 0x00, 0x00, 0x45}, "! 45"},
        {"damaged FF", {0xFF, 0x00, 0xFF, 0xFF, 0xFF}, "! FF"},
        {"lone FF", {0xFF, 0x41, 0x42}, "! 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ostrel::ParityMarks marks;
        std::string out;
        for (uint8_t in : c.in) {
            uint8_t byte = 0;
            switch (marks.take(in, byte)) {
            case ostrel::ParityMarks::Step::Byte: {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X", byte);
                if (!out.empty())
                    out += ' ';
                out += hex;
                break;
            }
            case ostrel::ParityMarks::Step::Failed:
                out += out.empty() ? "!" : " !";
                break;
            case ostrel::ParityMarks::Step::More:
                break;
            }
        }
        EXPECT_EQ(out, c.out);
    }
    // A mark cut off by a purge does not swallow the next byte.
    ostrel::ParityMarks marks;
    uint8_t byte = 0;
    EXPECT_EQ(marks.take(0xFF, byte), ostrel::ParityMarks::Step::More);
    marks.reset();
    EXPECT_EQ(marks.take(0x41, byte), ostrel::ParityMarks::Step::Byte);
    EXPECT_EQ(byte, 0x41);
}

// ---- Bounds ----

TEST_F(SerialLine, WriteThatCannotLeaveFailsAfterItsBound) {
    Pty pty(1);
    ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
    // The peer never reads: fill everything between the ends, as a line held by CTS would.
    ASSERT_EQ(::fcntl(pty.slave, F_SETFL, O_NONBLOCK), 0);
    // The pty moves bytes on to the master's side behind the writer's back, so it is full only
    // once a pause has freed no more room.
    const uint8_t filler[256] = {};
    for (bool wrote = true; wrote;) {
        wrote = false;
        while (::write(pty.slave, filler, sizeof filler) > 0)
            wrote = true;
        ASSERT_EQ(errno, EAGAIN);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    const int bound = ostrel::writeBoundMs(ostrel::kRfLine, 5); // Beep's frame: 53 02 0B v sum
    long long ms = 0;
    int16_t r = callWithWatchdog([] { return AT88RF256_12_Beep(0x01); }, bound + 3000,
                                 [&] { pty.take(1); }, ms);
    EXPECT_EQ(r, -12);
    EXPECT_GE(ms, bound - 50);
    EXPECT_LE(ms, bound + 1000);

    // Once the peer reads again the line works: nothing of the failed request is left over.
    while (!pty.take(50).empty()) {
    }
    std::thread device([&] {
        Bytes request = pty.take(2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        pty.send({0x53, 0x01, 0x01, 0x01});
        EXPECT_EQ(request, (Bytes{0x53, 0x02, 0x0B, 0x02, 0x0D}));
    });
    EXPECT_EQ(AT88RF256_12_Beep(0x02), 1);
    device.join();
}

TEST_F(SerialLine, HuntForTheStartByteIsBounded) {
    struct Case {
        const char* name;
        std::size_t junk; // bytes before the reply, 0 for junk without end
        int gapMs;        // pause between junk bytes
        int16_t expected;
        long long maxMs;
    };
    const std::size_t most = ostrel::kStartByteSearchBytes;
    const int searchMs = ostrel::startByteSearchMs(ostrel::kRfLine, 1000);
    const Case cases[] = {
        {"reply after the most junk passed over", most, 0, 1, 1500},
        {"reply after one byte too many", most + 1, 0, -12, 1500},
        {"junk without end, at once", 0, 0, -12, 1500},
        // Each byte well within the per-byte time-out: only the overall bound ends it.
        {"junk without end, trickling", 0, 100, -12, searchMs + 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty(1);
        // The device must never block on a full line, or it would not see the stop.
        ASSERT_EQ(::fcntl(pty.master, F_SETFL, O_NONBLOCK), 0);
        ASSERT_EQ(AT88RF256_12_OpenCommPort(1), 1);
        std::atomic<bool> stop{false};
        std::thread device([&] {
            if (pty.take(2000).empty())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (c.junk > 0) {
                Bytes answer(c.junk, 0x00);
                answer.insert(answer.end(), {0x53, 0x01, 0x01, 0x01});
                pty.send(answer);
                return;
            }
            const uint8_t noise[64] = {};
            while (!stop) {
                if (c.gapMs > 0) {
                    pty.send({0x00});
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
                } else if (::write(pty.master, noise, sizeof noise) < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
        long long ms = 0;
        int16_t r = callWithWatchdog([] { return AT88RF256_12_Beep(0x01); },
                                     static_cast<int>(c.maxMs) + 3000, [&] { stop = true; }, ms);
        stop = true;
        device.join();
        EXPECT_EQ(r, c.expected);
        EXPECT_LE(ms, c.maxMs);
        if (c.gapMs > 0) {
            EXPECT_GE(ms, searchMs - 200);
        }
        AT88RF256_12_CloseCommPort();
    }
}

} // namespace
