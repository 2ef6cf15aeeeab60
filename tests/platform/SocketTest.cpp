/*
 * Checks the socket and thread wrappers over loopback. A listen socket takes a free port, a
 * TLoopbackClient connects to it, and the accepted TAcceptedClient is then checked for its peer
 * address, timed waits, wake-ups, shutdown from another thread and send failures. TConnected sets
 * up the listener, the client and the accepted side in that order, so each test starts with one
 * live connection. The last test checks the stack size a TThread runs on.
 */
#include "platform/SocketUnit.h"
#include "platform/ThreadUnit.h"
#include "support/LoopbackClient.h"

#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr uint32_t Loopback = 0x7F000001;

// A listen socket on a free loopback port and one client accepted from it.
struct TConnected {
    // Members are initialised in declaration order: Listening binds first, Client connects to its
    // Port, and Server's Accept runs last. Port 0 lets the system pick a free port.
    TListenSocket Listening{Loopback, 0, 4};
    std::unique_ptr<TLoopbackClient> Client =
        std::make_unique<TLoopbackClient>(Listening.Port(), "127.0.0.2");
    TAcceptedClient Server = Accept();

    TAcceptedClient Accept() {
        // Waits up to 5 s for the pending client before accepting it; on success the out-parameter
        // must read None.
        EXPECT_EQ(Listening.Wait(5s), TListenSocket::TWait::Acceptable);
        TListenSocket::TAcceptFailure failure;
        auto accepted = Listening.Accept(failure);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(failure, TListenSocket::TAcceptFailure::None);
        return std::move(*accepted);
    }
};

} // namespace

TEST(TListenSocket, AcceptsWithThePeersAddressAndIsWokenForGood) {
    TConnected link;
    EXPECT_EQ(link.Server.Address, 0x7F000002u);
    // The only client is already accepted, so the wait runs its 10 ms out.
    EXPECT_EQ(link.Listening.Wait(10ms), TListenSocket::TWait::TimedOut);
    TListenSocket::TAcceptFailure failure;
    EXPECT_FALSE(link.Listening.Accept(failure)) << "nothing pending";
    // An Accept with nothing pending returns empty and reports ClientGone.
    EXPECT_EQ(failure, TListenSocket::TAcceptFailure::ClientGone);

    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        link.Listening.Wake();
    });
    // Wait has no deadline here; only the other thread's Wake ends it.
    EXPECT_EQ(link.Listening.Wait(), TListenSocket::TWait::Woken);
    waker.join();
    // Stays woken, also with a client pending.
    TLoopbackClient pending(link.Listening.Port());
    EXPECT_EQ(link.Listening.Wait(), TListenSocket::TWait::Woken);
    // The woken state persists, so this reports true.
    EXPECT_TRUE(link.Listening.PauseUnlessWoken(5s));
}

TEST(TListenSocket, APortInUseIsABindError) {
    TListenSocket first(Loopback, 0, 4);
    try {
        // Asks for the port the first socket holds; the constructor throws a TListenError that
        // names the Bind step and carries the system's message.
        TListenSocket second(Loopback, first.Port(), 4);
        FAIL() << "bound twice";
    } catch (const TListenError& error) {
        EXPECT_EQ(error.Step, TListenError::TStep::Bind);
        EXPECT_STREQ(error.what(), "Address already in use");
    }
}

TEST(TSocket, ReceivesWithADeadlineAndIsEndedByShutdownFromAnotherThread) {
    TConnected link;
    char buffer[16];
    size_t got = 0;
    EXPECT_EQ(link.Server.Socket.Receive(buffer, sizeof buffer, 20ms, got),
              TSocket::TReceive::TimedOut);
    // The payload ends in a NUL, so 4 bytes must arrive, not 3.
    link.Client->Send(std::string("abc\0", 4));
    ASSERT_EQ(link.Server.Socket.Receive(buffer, sizeof buffer, 5s, got), TSocket::TReceive::Data);
    EXPECT_EQ(std::string(buffer, got), std::string("abc\0", 4));

    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        link.Server.Socket.Shutdown();
    });
    // The -1ms deadline does not run out before the Shutdown 20 ms later, which ends the receive
    // as Closed.
    EXPECT_EQ(link.Server.Socket.Receive(buffer, sizeof buffer, -1ms, got),
              TSocket::TReceive::Closed);
    stopper.join();
}

TEST(TSocket, SendingToAPeerThatHasGoneThrowsAndTheProcessLivesOn) {
    TConnected link;
    link.Server.Socket.SendAll("answer");
    EXPECT_EQ(link.Client->ReadAll(100ms), "answer");
    // Dropping the client closes its end of the connection.
    link.Client.reset();
    // The first send may still be taken; a reset peer then fails the next one.
    EXPECT_THROW(
        for (int i = 0; i < 100; ++i) {
            // 64 KiB blocks fill the buffers fast, and the 1 ms pause lets the reset arrive; the
            // throw must come within 100 rounds.
            link.Server.Socket.SendAll(std::string(65536, 'x'));
            std::this_thread::sleep_for(1ms);
        },
        std::system_error);
}

TEST(WaitReadable, TellsDataFromTimeOut) {
    TConnected link;
    EXPECT_EQ(WaitReadable(link.Server.Socket.Native(), 10ms), TSocketWait::TimedOut);
    link.Client->Send("x");
    EXPECT_EQ(WaitReadable(link.Server.Socket.Native(), 5s), TSocketWait::Ready);
}

TEST(TThread, RunsOnAStackOfTheSizeAsked) {
    size_t stack = 0;
    // 512 KiB is asked for, and the thread reads its own stack size back through
    // pthread_getattr_np.
    TThread thread = TThread::Start(512 * 1024, [&] {
        pthread_attr_t attributes;
        ::pthread_getattr_np(::pthread_self(), &attributes);
        ::pthread_attr_getstacksize(&attributes, &stack);
        ::pthread_attr_destroy(&attributes);
    });
    ASSERT_TRUE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    // The size may be rounded up, but it must stay at least the request and below twice it.
    EXPECT_GE(stack, 512u * 1024);
    EXPECT_LT(stack, 1024u * 1024);
}
