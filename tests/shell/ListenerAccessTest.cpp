// Who may reach the listener: the address filter, the settings that feed it, and the real
// listener over loopback, where 127.0.0.1 and 127.0.0.2 are two local addresses.

#include "shell/AddressFilterUnit.h"
#include "shell/ListenerSettingsUnit.h"
#include "shell/LogFileUnit.h"
#include "shell/RequestListenerUnit.h"
#include "shell/SysOptionUnit.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Turns dotted text into the numeric address, in host byte order as the htonl calls in ConnectFrom
// show; every caller here passes well-formed text, so the parse result is dereferenced without a
// check.
uint32_t Ip(const char* text) {
    return *ParseIpv4Address(text);
}

TEST(AddressFilter, ParsesAddressesAndRanges) {
    struct {
        const char* List;
        std::vector<const char*> Allowed, Refused;
    } cases[] = {
        {"", {"1.2.3.4", "127.0.0.1"}, {}},
        {" \t ", {"1.2.3.4"}, {}},
        {"192.168.1.20", {"192.168.1.20"}, {"192.168.1.21", "10.0.0.1"}},
        {"192.168.1.20, 10.0.0.0/24", {"192.168.1.20", "10.0.0.0", "10.0.0.255"}, {"10.0.1.0"}},
        {"10.0.0.5/24", {"10.0.0.1", "10.0.0.200"}, {"10.0.1.5"}}, // host bits: its network
        {" 172.16.0.0 / 12 ", {"172.31.255.255"}, {"172.32.0.0"}},
        {"0.0.0.0/0", {"8.8.8.8", "127.0.0.1"}, {}},
        {"127.0.0.2/32", {"127.0.0.2"}, {"127.0.0.1", "127.0.0.3"}},
    };
    for (const auto& c : cases) {
        // Names the list in any failure, since one loop runs every case.
        SCOPED_TRACE(c.List);
        const TAddressFilter filter = TAddressFilter::Parse(c.List);
        for (const char* address : c.Allowed)
            EXPECT_TRUE(filter.Allows(Ip(address))) << address;
        for (const char* address : c.Refused)
            EXPECT_FALSE(filter.Allows(Ip(address))) << address;
    }
}

TEST(AddressFilter, RefusesWhatIsNoAddressOrRange) {
    for (const char* list : {"192.168.1", "192.168.1.256", "10.0.0.0/33", "10.0.0.0/", "/24",
                             "10.0.0.0/-1", "10.0.0.0/8x", "host.example", "1.2.3.4;5.6.7.8",
                             "10.0.0.1 10.0.0.2", "010.0.0.1", "1.2.3.4.5", "::1", "*",
                             // A host written with /0 would admit every address.
                             "192.168.1.20/0", "0.0.0.1/0"}) {
        SCOPED_TRACE(list);
        try {
            // Only the second entry is bad, so the error must come from parsing past the first.
            TAddressFilter::Parse(std::string("10.1.1.1, ") + list);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            // The message must quote the offending entry itself, which is how a misconfigured list
            // is traced back to its text.
            EXPECT_NE(std::string(error.what()).find(list), std::string::npos) << error.what();
        }
    }
    // Skipping an empty entry would make "," a list of nothing, which admits everyone.
    for (const char* list : {",", " , ,", "10.0.0.1,", ", 10.0.0.1", "10.0.0.1,,10.0.0.2"}) {
        SCOPED_TRACE(list);
        // An empty entry at the start, at the end or between two commas throws rather than being
        // skipped.
        EXPECT_THROW(TAddressFilter::Parse(list), std::invalid_argument);
    }
}

TEST(ListenerSettings, NameTheKeyAndTheValueThatDoNotParse) {
    TSysOption options("");
    EXPECT_EQ(ListenerAccess(options).ListenAddress, 0u);
    EXPECT_TRUE(ListenerAccess(options).AllowedClients.AllowsEveryone());
    options.ListenAddress = "192.168.7.9";
    EXPECT_EQ(ListenerAccess(options).ListenAddress, Ip("192.168.7.9"));

    struct {
        const char* Address;
        const char* Clients;
        const char* Expected;
    } cases[] = {
        {"192.168.7", "", "Option.ini [SysOption] ListenAddress=\"192.168.7\" is not valid"},
        {"", "10.0.0.0/24, 10.1.0.0/40",
         "Option.ini [SysOption] AllowedClients=\"10.0.0.0/24, 10.1.0.0/40\" is not valid: "
         "\"10.1.0.0/40\""},
    };
    for (const auto& c : cases) {
        // Both fields are set in every case, so only one of them holds a bad value at a time.
        options.ListenAddress = c.Address;
        options.AllowedClients = c.Clients;
        try {
            ListenerAccess(options);
            ADD_FAILURE() << "accepted " << c.Address << c.Clients;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.Expected), std::string::npos)
                << error.what();
        }
    }
}

TEST(ListenerSettings, AreReadAtStartUpAndNeverWrittenBySave) {
    TTempDir dir;
    const std::string file = dir.File("Option.ini");
    WriteFile(file,
              "[SysOption]\nlistenaddress= 127.0.0.2 \nALLOWEDCLIENTS=10.0.0.0/8, 127.0.0.1\n");
    TSysOption options(file);
    options.Load();
    EXPECT_EQ(ListenerAccess(options).ListenAddress, Ip("127.0.0.2"));
    EXPECT_TRUE(ListenerAccess(options).AllowedClients.Allows(Ip("10.9.8.7")));
    EXPECT_FALSE(ListenerAccess(options).AllowedClients.Allows(Ip("127.0.0.2")));

    // A password change rewrites the settings it owns and leaves these as the hotel wrote them.
    options.ListenAddress = "192.0.2.1";
    options.AllowedClients.clear();
    // Both fields were changed in memory before Save, yet the file must keep the original
    // AllowedClients line, key case included, and never gain the new address.
    options.Save();
    const std::string saved = ReadFile(file);
    EXPECT_NE(saved.find("ALLOWEDCLIENTS=10.0.0.0/8, 127.0.0.1"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("192.0.2.1"), std::string::npos) << saved;

    TTempDir fresh;
    TSysOption defaults(fresh.File("Option.ini"));
    // Saving into a fresh file writes neither key, so the defaults stay unwritten.
    defaults.Save();
    EXPECT_EQ(ReadFile(fresh.File("Option.ini")).find("ListenAddress"), std::string::npos);
    EXPECT_EQ(ReadFile(fresh.File("Option.ini")).find("AllowedClients"), std::string::npos);
}

// Counts every handler made in the shared atomic, so a test can prove that no handler ran for a
// refused client. It answers each message with the text in brackets.
class TCountingHandler : public TMessageHandler {
public:
    explicit TCountingHandler(std::atomic<int>& created) { ++created; }
    void HandleMessage(TConnection& connection, const std::string& text) override {
        // The trailing NUL ends the answer, matching the NUL that ends each request.
        connection.Write("[" + text + "]" + std::string(1, '\0'));
    }
};

// A client socket connected from `source` to `target`:`port`; -1 when the connect fails.
int ConnectFrom(const char* source, const char* target, uint16_t port) {
    // Binding the local end to a chosen 127.x address lets one machine appear as several clients.
    // Port 0 stays in the local address, so the system picks the source port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(Ip(source));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = htonl(Ip(target));
    remote.sin_port = htons(port);
    // On either failure the socket is closed, and -1 tells the caller the connection never formed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` and reads until the server closes; `closed` tells whether it did in time.
std::string Exchange(int fd, const std::string& request, bool& closed) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    closed = false;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 5000 ms for each read. A timeout or a poll error ends the loop with
        // `closed` still false.
        if (::poll(&p, 1, 5000) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the server closed its end. An error is counted as closed too.
        if (n <= 0) {
            closed = true;
            break;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

// Start builds options with the given address, list and connection limit, then starts the listener
// on port 0 so the system picks a free port, which Port() reads back.
class AccessOverLoopback : public testing::Test {
protected:
    void Start(const char* listenAddress, const char* allowedClients, int maxConnections = 64) {
        TSysOption options("");
        options.ListenAddress = listenAddress;
        options.AllowedClients = allowedClients;
        options.MaxConnections = maxConnections;
        Listener = std::make_unique<TRequestListener>(
            [this] { return std::make_unique<TCountingHandler>(Created); }, ListenerLimits(options),
            ::ListenerAccess(options));
        Listener->Start(0);
    }
    // Points the global log at this fixture's file, so the listener's refusal lines can be read
    // back through LogText.
    void SetUp() override { LogFile = &Log; }
    void TearDown() override {
        // The listener is destroyed while LogFile still points at Log, so any entry it writes up
        // to its end still lands there.
        Listener.reset();
        LogFile = nullptr;
    }
    std::string LogText() { return ReadFile(Log.FileName()); }

    TTempDir Dir;
    // Declared after Dir and before Listener, so Log is destroyed after the listener and before
    // its folder.
    TLogFile Log{Dir.File("x.LOG")};
    std::atomic<int> Created{0};
    std::unique_ptr<TRequestListener> Listener;
};

// With a limit of one connection, three refused clients in a row and then an allowed one must all
// be handled. A refused client that kept its place would starve the allowed one.
TEST_F(AccessOverLoopback, ClientOutsideTheListIsClosedUnreadAndLoggedOnceAMinute) {
    // One connection place, taken by nobody: a refused client must not hold it.
    Start("", "127.0.0.2, 10.0.0.0/8", 1);
    const std::string request("<x/>\0", 5);
    for (int i = 0; i < 3; ++i) {
        bool closed = false;
        const int fd = ConnectFrom("127.0.0.1", "127.0.0.1", Listener->Port());
        ASSERT_GE(fd, 0);
        // An empty answer and a seen close mean the server shut the connection without reading or
        // answering.
        EXPECT_EQ(Exchange(fd, request, closed), "");
        EXPECT_TRUE(closed);
    }
    bool closed = false;
    const int refusedToo = ConnectFrom("127.0.0.3", "127.0.0.1", Listener->Port());
    EXPECT_EQ(Exchange(refusedToo, request, closed), "");
    EXPECT_EQ(Created, 0); // nothing was read: no handler ever ran

    const int allowed = ConnectFrom("127.0.0.2", "127.0.0.1", Listener->Port());
    // The allowed client gets 7 bytes, '[' plus the 4 request bytes plus ']' plus NUL, and then
    // the server closes.
    EXPECT_EQ(Exchange(allowed, request, closed), std::string("[<x/>]\0", 7));
    EXPECT_TRUE(closed);
    EXPECT_EQ(Created, 1);

    const std::string log = LogText();
    const std::string line = "Refused a connection from 127.0.0.1: not in AllowedClients\r\n";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << log; // once, not three times
    EXPECT_NE(log.find("Refused a connection from 127.0.0.3"), std::string::npos) << log;
    // An admitted client leaves no refusal line.
    EXPECT_EQ(log.find("127.0.0.2"), std::string::npos) << log;
}

TEST_F(AccessOverLoopback, ListenAddressBindsOneAddressOnly) {
    // An empty list admits everyone, so only the listen address decides who connects.
    Start("127.0.0.2", "");
    EXPECT_EQ(ConnectFrom("127.0.0.1", "127.0.0.1", Listener->Port()), -1);
    bool closed = false;
    const int fd = ConnectFrom("127.0.0.1", "127.0.0.2", Listener->Port());
    ASSERT_GE(fd, 0);
    // "a" plus NUL comes back as "[a]" plus NUL, 4 bytes.
    EXPECT_EQ(Exchange(fd, std::string("a\0", 2), closed), std::string("[a]\0", 4));
}

TEST_F(AccessOverLoopback, AnAddressOfNoLocalInterfaceFailsToStartWithTheAddressNamed) {
    TSysOption options("");
    options.ListenAddress = "192.0.2.1"; // TEST-NET-1, on no interface here
    TRequestListener listener([this] { return std::make_unique<TCountingHandler>(Created); },
                              ListenerLimits(options), ::ListenerAccess(options));
    try {
        // Binding to an address that no interface holds fails, and Start reports it as a
        // runtime_error.
        listener.Start(0);
        ADD_FAILURE() << "bound";
    } catch (const std::runtime_error& error) {
        // The message must name the address, so the setting at fault can be found from it.
        EXPECT_NE(std::string(error.what()).find("192.0.2.1"), std::string::npos) << error.what();
    }
}

} // namespace
