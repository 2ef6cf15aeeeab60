// halvane-pms as an integrator runs it: against a real `halvane --headless` in each mode, against
// loopback servers that misbehave, and with command lines that are wrong. Its exit statuses and
// the messages on standard error are what scripts rely on.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/LoopbackClient.h"
#include "support/SqliteQuery.h"
#include "support/TempDir.h"
#include "support/WaitUntilAccepting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Status is the exit code, or 128 plus the signal number when a signal ended the child, or -1 when
// the child was killed for running past the deadline.
struct TPmsRun {
    int Status = -1;
    std::string Out, Err;
};

// Runs halvane-pms with its standard input from `input` and its two outputs kept apart.
TPmsRun RunPms(const std::vector<std::string>& args, const std::string& input = "") {
    TTempDir files;
    // The input goes into a file before the spawn, so the child reads it to end of file; an empty
    // input gives end of file at once.
    WriteFile(files.File("in"), input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These file actions run in the child before exec and replace descriptors 0, 1 and 2. Keeping
    // standard output and standard error in separate files lets each one be compared exactly.
    posix_spawn_file_actions_addopen(&actions, 0, files.File("in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, files.File("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, files.File("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv[0] is the binary's own path, followed by the arguments. The char pointers point into
    // store, so store must outlive posix_spawn.
    std::vector<std::string> store{PMS_BIN};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : store)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and the child gets this
    // process's environment.
    const int spawned = posix_spawn(&pid, PMS_BIN, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start halvane-pms");

    TPmsRun run;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    // Polls with WNOHANG every 5 ms instead of blocking, so a hung child can be killed after 60 s;
    // the blocking waitpid then reaps it.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "halvane-pms did not end";
            return run;
        }
        std::this_thread::sleep_for(5ms);
    }
    // For example, a child killed by SIGKILL (9) gets 137, as a shell would report.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The files are read only after the child has exited, so they hold its complete output.
    run.Out = ReadFile(files.File("out"));
    run.Err = ReadFile(files.File("err"));
    return run;
}

// A guest of the XML specials, Chinese and characters beyond 16 bits (four-byte UTF-8).
const std::string AwkwardName = "<&>\"' 张三 \xF0\x9F\x98\x80\xF0\x9D\x84\x9E";

// A real halvane --headless in a program folder of its own, on a free port.
class PmsAgainstHalvane : public testing::Test {
protected:
    void Start(const std::string& mode, const std::string& portKey,
               const std::string& moreOptions = "") {
        // Option.ini gets the port under the key this mode reads, and moreOptions is appended
        // after that line. HALVANE_HOME and TARNEL_SIM_DIR both point at Home, so the files the
        // tests write there and the database they query are the server's own.
        Port = FreePort();
        WriteFile(Home.File("Option.ini"),
                  "[SysOption]\n" + portKey + "=" + std::to_string(Port) + "\n" + moreOptions);
        Server = std::make_unique<TChildProcess>(
            HALVANE_BIN, std::vector<std::string>{"--headless", "--mode", mode},
            std::map<std::string, std::string>{{"HALVANE_HOME", Home.Path().string()},
                                               {"TARNEL_SIM_DIR", Home.Path().string()}});
        // An ASSERT in a void function ends only Start; a gtest fixture then skips the test body.
        // The server's output is shown on failure.
        ASSERT_TRUE(WaitUntilAccepting(Port, *Server)) << Server->Output();
    }
    TPmsRun Pms(std::vector<std::string> args, const std::string& input = "") {
        // Puts --port first, so every command reaches this server and not the mode's default port.
        args.insert(args.begin(), {"--port", std::to_string(Port)});
        return RunPms(args, input);
    }
    void TearDown() override {
        if (Server) {
            // SIGTERM must lead to exit 0, so a server that ends badly during a test fails that
            // test.
            Server->Signal(SIGTERM);
            EXPECT_EQ(Server->Wait(), 0) << Server->Output();
        }
    }

    TTempDir Home;
    uint16_t Port = 0;
    std::unique_ptr<TChildProcess> Server;
};

} // namespace

// The door-lock card itself holds no name, so the guest name is followed into the issue record
// that SaveDoorlockRecord keeps in Client.db: that is where it round-trips.
TEST_F(PmsAgainstHalvane, DoorlockIssueReadEraseAndTheGuestNameReachesTheRecordIntact) {
    Start("doorlock", "DoorlockPortNo", "[DoorlockOption]\nSaveDoorlockRecord=1\n");

    // The simulated card is blank before any issue. The read answers 500, which gives exit 1 with
    // nothing on standard error: exit 1 is a failure answer, and exit 2 below means no answer at
    // all.
    TPmsRun run = Pms({"read"});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Out, "ResultCode:    500\nResultMessage: 读卡失败\nCardNo:        0\n");
    EXPECT_EQ(run.Err, "");

    // Room 1-12-5 is stored as 1125. The card number joins the check-in date, its hour and those
    // room digits: 20080506 + 14 + 1125 gives 20080506141125. The register id carries XML specials
    // as well.
    run = Pms({"issue", "--room", "1-12-5", "--guest", AwkwardName, "--in", "2008-05-06 14:35:00",
               "--out", "2008-05-08 12:00:00", "--register", "R&<1>"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out,
              "ResultCode:    200\nResultMessage: 发卡成功\nCardNo:        20080506141125\n");
    EXPECT_EQ(run.Err, "");

    // With --copy and no --register, the record gets IsCopy 1 and an empty RegisterId; hour 18
    // gives 20080506181125.
    run = Pms({"issue", "--room", "1-12-5", "--guest", "李四", "--in", "2008-05-06 18:00:00",
               "--out", "2008-05-08 12:00:00", "--copy"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // Each row comes back as its fields joined by '|', in insertion order through rowid.
    EXPECT_EQ(
        Query(Home.File("Client.db"),
              "SELECT RegisterId, RoomNo, GuestName, IsCopy, CheckInTime, CheckOutTime, CardNo "
              "FROM T_IssueCardRecord ORDER BY rowid"),
        (std::vector<std::string>{
            "R&<1>|1125|" + AwkwardName +
                "|0|2008-05-06 14:35:00|2008-05-08 12:00:00|20080506141125",
            "|1125|李四|1|2008-05-06 18:00:00|2008-05-08 12:00:00|20080506181125"}));

    // The read returns the card written last, the copy.
    run = Pms({"read"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out,
              "ResultCode:    200\nResultMessage: 读卡成功\nCardNo:        20080506181125\n");
    // --xml prints the server's answer as it came, on one line; the exit status still follows the
    // result code.
    run = Pms({"--xml", "read"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                       "<ResultMessage>读卡成功</ResultMessage><CardNo>20080506181125</CardNo>"
                       "</DoorResponse>\n");

    run = Pms({"erase"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // The space after the message belongs to the server's text; the send test below shows it in
    // the raw XML too.
    EXPECT_EQ(run.Out, "ResultCode:    200\nResultMessage: 注销卡成功 \nCardNo:        0\n");
    // After the erase the card reads as blank again.
    EXPECT_EQ(Pms({"read"}).Status, 1);

    // An encoder that fails is an answer, not a missing one.
    WriteFile(Home.File("tarnel-result"), "-2");
    // With tarnel-result written, the erase gets a 500 answer: exit 1 and the failure fields on
    // standard output.
    run = Pms({"erase"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "ResultCode:    500\nResultMessage: 注销卡失败 \nCardNo:        0\n");
}

// The member card's number goes out in a write and comes back in a read over the wire; the
// card's guest name, set on the simulated card, comes back the same way.
TEST_F(PmsAgainstHalvane, MemberCardWrittenAndReadBackOverTheWire) {
    // The simulated member card is key=value lines and must exist before the server starts.
    WriteFile(Home.File("member-card.txt"), "CardNo=1\nPassword=p&w\nExpireDate=2027-12-31\n"
                                            "GuestName=" +
                                                AwkwardName + "\nScore=120\n");
    Start("member", "MemberPortNo");
    // The card number carries XML specials and a four-byte character, so escaping is checked in
    // both directions.
    const std::string cardNo = "<8001&\xF0\x9F\x98\x80>";

    TPmsRun run = Pms({"member", "write", "--card", cardNo, "--second", "a<b", "--third",
                       "2027-12-31", "--fourth", "\"q\"", "--channel", "11"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // A write answer echoes the card number and leaves the other member fields empty.
    EXPECT_EQ(run.Out,
              "ResultCode:    200\nResultMessage: 写卡成功\nCardNo:        " + cardNo +
                  "\nExpireDate:    \nGuestName:     \nScore:         \nPassword:      \n");
    const std::string card = ReadFile(Home.File("member-card.txt"));
    // The values land in the card file unescaped, with < and quotes as given, so the server
    // decoded what the client encoded.
    EXPECT_NE(card.find("\nSecondValue=a<b\nThirdValue=2027-12-31\nFourthValue=\"q\"\nChannel=11"),
              std::string::npos)
        << card;

    run = Pms({"member", "read", "--flag", "1", "--channel", "11"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "ResultCode:    200\nResultMessage: 读卡成功\nCardNo:        " + cardNo +
                           "\nExpireDate:    2027-12-31\nGuestName:     " + AwkwardName +
                           "\nScore:         120\nPassword:      p&w\n");
    // Inside element text the name's <, & and > become entities, while the quotes stay literal.
    run = Pms({"--xml", "member", "read"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_NE(run.Out.find("<GuestName>&lt;&amp;&gt;\"' 张三 \xF0\x9F\x98\x80\xF0\x9D\x84\x9E"
                           "</GuestName>"),
              std::string::npos)
        << run.Out;

    // With member-result written, both the write and the read fail as answers. The failed read's
    // CardNo is empty, where the doorlock answers give 0.
    WriteFile(Home.File("member-result"), "0");
    run = Pms({"member", "write", "--card", "9"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Out.find("ResultMessage: 写卡失败\nCardNo:        9\n"), std::string::npos);
    run = Pms({"member", "read"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Out.find("ResultCode:    500\nResultMessage: 读卡失败\nCardNo:        \n"),
              std::string::npos);
}

TEST_F(PmsAgainstHalvane, PoliceGuestRecordFieldByField) {
    WriteFile(Home.File("police-guest.txt"),
              "RoomNo=0101\nEnterTime=2008-05-06 14:35:00\nIdCardNo=110\nName=" + AwkwardName +
                  "\nNationality=CHN\nGenderID=1\nCountryCode=86\nProvinceCode=11\n"
                  "Address=北京 & 天津\nBirthday=1980-01-01\n");
    Start("police", "PolicePortNo");

    TPmsRun run = Pms({"police"});
    EXPECT_EQ(run.Status, 0) << run.Err;
    // Labels are padded to one column. IdCardTypeID 11 and SalutationID 2 are absent from the
    // guest file, so they come from the server.
    EXPECT_EQ(run.Out, "RoomNo:       0101\n"
                       "EnterTime:    2008-05-06 14:35:00\n"
                       "IdCardTypeID: 11\n"
                       "IdCardNo:     110\n"
                       "Name:         " +
                           AwkwardName +
                           "\n"
                           "Nationality:  CHN\n"
                           "GenderID:     1\n"
                           "SalutationID: 2\n"
                           "CountryCode:  86\n"
                           "ProvinceCode: 11\n"
                           "Address:      北京 & 天津\n"
                           "Birthday:     1980-01-01\n");

    // Without the guest file the device holds no guest: exit 1, a sentence on standard output, and
    // an empty PoliceResponse with --xml.
    std::filesystem::remove(Home.File("police-guest.txt"));
    run = Pms({"police"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "No guest record: the police device holds none at present.\n");
    run = Pms({"--xml", "police"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "<PoliceResponse></PoliceResponse>\n");
}

TEST_F(PmsAgainstHalvane, SendPassesARequestAsWrittenAndTellsWhenNoAnswerComes) {
    Start("doorlock", "DoorlockPortNo");
    // The root element is x, not Request. send passes the file on unchanged, and the doorlock
    // server answers it by its type.
    WriteFile(Home.File("read.xml"), "<x type=\"ReadCard\"/>\n");

    TPmsRun run = Pms({"send", Home.File("read.xml")});
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_NE(run.Out.find("ResultMessage: 读卡失败"), std::string::npos);
    // "-" reads the request from standard input; even with blanks around EraseCard the server
    // serves it as an erase.
    run = Pms({"--xml", "send", "-"}, "<x type=\" EraseCard \"/>");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                       "<ResultMessage>注销卡成功 </ResultMessage><CardNo>0</CardNo>"
                       "</DoorResponse>\n");

    // Not XML, and a request of another mode: the server closes without a byte.
    for (const char* request : {"<x type=\"ReadCard\"", "<Request type=\"ReadMemberCard\"/>"}) {
        SCOPED_TRACE(request);
        // Status 2 with nothing on standard output; the message lists the reasons a server
        // refuses.
        run = Pms({"send"}, request);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "halvane-pms: 127.0.0.1:" + std::to_string(Port) +
                               " closed the connection without answering: the server refused "
                               "the request (not well-formed, a type its mode does not serve, "
                               "or a field it cannot read) or refused this client; its log "
                               "tells which\n");
    }
    // A member request sent to a doorlock server is refused in the same way.
    run = Pms({"member", "read"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("closed the connection without answering"), std::string::npos);

    // One byte beyond what the server reads, and exactly as much: both well-formed.
    const auto padded = [](size_t total) {
        // The tags take 23 bytes, 19 for the opening tag and 4 for the closing one, so padded(n)
        // is exactly n bytes; padded(16385) holds 16362 blanks.
        return "<x type=\"ReadCard\">" + std::string(total - 23, ' ') + "</x>";
    };
    run = Pms({"send"}, padded(16385));
    EXPECT_EQ(run.Status, 2);
    EXPECT_NE(run.Err.find("halvane-pms: the request has 16385 bytes; the server reads at most "
                           "16384\n"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(Pms({"send"}, padded(16384)).Status, 1); // served: the blank card's 500
}

TEST_F(PmsAgainstHalvane, ClientTheServerRefusesGetsNoAnswer) {
    Start("doorlock", "DoorlockPortNo", "AllowedClients=192.0.2.1\n");
    const TPmsRun run = Pms({"read"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("closed the connection without answering"), std::string::npos)
        << run.Err;
}

// Without --port each command goes to the default port of its mode, as a fresh install serves.
TEST(PmsDefaultPorts, EachCommandReachesTheModeThatServesIt) {
    // Each case names the mode to start, the arguments to run without --port, and text the answer
    // must contain.
    struct {
        const char* Mode;
        std::vector<std::string> Args;
        const char* Answer;
    } cases[] = {
        {"doorlock", {"read"}, "ResultMessage: 读卡失败"},
        {"doorlock", {"send", "-"}, "ResultMessage: 读卡失败"},
        {"member", {"member", "read"}, "ResultMessage: 读卡失败"},
        {"police", {"police"}, "No guest record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front());
        TTempDir home;
        TChildProcess server(
            HALVANE_BIN, {"--headless", "--mode", c.Mode},
            {{"HALVANE_HOME", home.Path().string()}, {"TARNEL_SIM_DIR", home.Path().string()}});
        // With no Option.ini in the fresh home, the server listens on its mode's default: 8886 for
        // doorlock, 8883 for member, 8885 for police.
        const uint16_t port = std::string(c.Mode) == "doorlock" ? 8886
                              : std::string(c.Mode) == "member" ? 8883
                                                                : 8885;
        ASSERT_TRUE(WaitUntilAccepting(port, server)) << server.Output();
        // Every case gets the same standard input; only send - reads it.
        const TPmsRun run = RunPms(c.Args, "<Request type=\"ReadCard\"/>");
        EXPECT_EQ(run.Status, 1) << run.Err;
        EXPECT_NE(run.Out.find(c.Answer), std::string::npos) << run.Out;
        // Each case ends its own server and home before the next one starts.
        server.Signal(SIGTERM);
        EXPECT_EQ(server.Wait(), 0);
    }
}

namespace {

// A loopback server that accepts one connection, keeps what it receives and then does what the
// test asks: never answer, answer part of an answer (or a hostile one) and close, or send an
// answer that never ends.
class TMisbehavingServer {
public:
    explicit TMisbehavingServer(std::string partialAnswer = "", bool answer = false,
                                bool flood = false) {
        // Binds loopback port 0 and reads the port it got back through getsockname. The backlog of
        // 1 fits the single connection it serves.
        Fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(Fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(Fd_, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
        ::listen(Fd_, 1);
        // The lambda captures the arguments by value, so they outlive the constructor.
        Thread_ = std::thread([this, partialAnswer, answer, flood] {
            const int client = ::accept(Fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char buffer[4096];
            std::string received;
            // Reads until a NUL has arrived, since halvane-pms ends its request with one, or until
            // the peer closes or an error occurs.
            while (received.find('\0') == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                received.append(buffer, static_cast<size_t>(n));
            }
            {
                // The test thread reads Received_ through Received, so both sides take Lock_.
                std::lock_guard guard(Lock_);
                Received_ = received;
            }
            if (answer) {
                ::send(client, partialAnswer.data(), partialAnswer.size(), MSG_NOSIGNAL);
            } else if (flood) {
                // Until the client closes: a send that fails ends it.
                const std::string block(65536, 'x');
                // Each block sent adds 65536 to Flooded_; the loop ends when Stop_ is set or a
                // send fails.
                while (!Stop_ && ::send(client, block.data(), block.size(), MSG_NOSIGNAL) > 0)
                    Flooded_ += block.size();
            } else {
                while (!Stop_) // holds the connection, as a server that hangs would
                    std::this_thread::sleep_for(10ms);
            }
            ::close(client);
        });
    }
    ~TMisbehavingServer() {
        // Stop_ ends the hold and flood loops. On Linux, shutdown of the listening socket makes an
        // accept still waiting return an error, so the thread returns even when no client came.
        Stop_ = true;
        ::shutdown(Fd_, SHUT_RDWR);
        // The join comes before close, so the thread never uses a closed descriptor.
        Thread_.join();
        ::close(Fd_);
    }
    // Returns the bytes read up to and including the read that brought the NUL.
    std::string Received() {
        std::lock_guard guard(Lock_);
        return Received_;
    }

    uint16_t Port = 0;
    // Atomic because the flood thread writes it while others may read it.
    std::atomic<size_t> Flooded_{0};

private:
    int Fd_ = -1;
    std::atomic<bool> Stop_{false};
    std::mutex Lock_;
    std::string Received_;
    std::thread Thread_;
};

} // namespace

TEST(PmsWithoutAnAnswer, RefusedConnection) {
    // Nothing listens on a free port, so the connect is refused; the message names the address and
    // hints at the likely cause.
    const uint16_t port = FreePort();
    const TPmsRun run = RunPms({"--port", std::to_string(port), "erase"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "halvane-pms: cannot connect to 127.0.0.1:" + std::to_string(port) +
                           ": Connection refused (is halvane running there, in the mode of this "
                           "command?)\n");
}

TEST(PmsWithoutAnAnswer, ServerThatNeverAnswersTimesOutAfterTheRequestWentOut) {
    TMisbehavingServer server;
    const auto started = std::chrono::steady_clock::now();
    // --timeout is in seconds, and the message repeats the value as given: 0.3 s.
    const TPmsRun run = RunPms({"--port", std::to_string(server.Port), "--timeout", "0.3", "read"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "halvane-pms: time-out: no answer from 127.0.0.1:" +
                           std::to_string(server.Port) + " within 0.3 s\n");
    // A wide bound that shows the time-out did end the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    // What went out is the request and its NUL, nothing more.
    EXPECT_EQ(server.Received(), std::string("<Request type=\"ReadCard\"/>") + '\0');
}

TEST(PmsWithoutAnAnswer, AnswerCutOffBeforeItsNul) {
    // With answer true the text goes out without a NUL, then the connection closes.
    // "<DoorResponse>" is 14 bytes and "<RequestID>" is 11, hence the 25 bytes in the message.
    TMisbehavingServer server("<DoorResponse><RequestID>", true);
    const TPmsRun run = RunPms({"--port", std::to_string(server.Port), "read"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "halvane-pms: 127.0.0.1:" + std::to_string(server.Port) +
                           " closed the connection in the middle of its answer, after 25 bytes\n");
}

// A server can put anything in its answer: nothing it sends reaches the terminal as a control
// or an invisible character, with --xml or without.
TEST(PmsHostileAnswer, ControlsAndFormatCharactersArePrintedEscaped) {
    // The message holds raw control and format bytes, and CardNo holds the XML character
    // references for line feed and carriage return.
    const std::string answer = "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                               "<ResultMessage>\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                               "1m</ResultMessage>"
                               "<CardNo>1&#10;Forged: 2\u202E3&#13;</CardNo></DoorResponse>";
    for (const bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "--xml" : "fields");
        // The server sends exactly what it is given, so the answer's NUL is appended here.
        TMisbehavingServer server(answer + '\0', true);
        std::vector<std::string> args{"--port", std::to_string(server.Port), "read"};
        if (xml)
            args.insert(args.begin(), "--xml");
        const TPmsRun run = RunPms(args);
        EXPECT_EQ(run.Status, 0) << run.Err;
        for (const char* raw : {"\x1b", "\x07", "\xc2\x9b", "\r", "\u202E"})
            EXPECT_EQ(run.Out.find(raw), std::string::npos) << run.Out;
        if (xml) {
            EXPECT_EQ(run.Out, "<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                               "<ResultMessage>\\x1B]0;owned\\x07\\x1B[2J\\x9B1m"
                               "</ResultMessage><CardNo>1&#10;Forged: 2\\u202E3&#13;</CardNo>"
                               "</DoorResponse>\n");
        } else {
            // In fields mode the references are decoded first and then escaped: &#10; prints as
            // \x0A and &#13; as \x0D.
            EXPECT_EQ(run.Out, "ResultCode:    200\n"
                               "ResultMessage: \\x1B]0;owned\\x07\\x1B[2J\\x9B1m\n"
                               "CardNo:        1\\x0AForged: 2\\u202E3\\x0D\n");
        }
    }
    // An answer that is no XML is shown as it came, escaped all the same.
    TMisbehavingServer server(std::string("\x1b[31mnot xml\r\n") + '\0', true);
    // Exit 1 with the raw text shown. The carriage return becomes \x0D, the line feed is kept, and
    // one more newline ends the output.
    const TPmsRun run = RunPms({"--port", std::to_string(server.Port), "read"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "\\x1B[31mnot xml\\x0D\n\n");
}

TEST(PmsHostileAnswer, AFieldHeldTwiceMakesTheAnswerMalformed) {
    // Each answer repeats one field or element; it is printed as received, standard error names
    // the repetition, and the exit status is 1.
    const struct {
        std::string Answer, Fault;
    } cases[] = {
        {"<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
         "<ResultCode>200</ResultCode><ResultMessage>ok</ResultMessage><CardNo>1</CardNo>"
         "</DoorResponse>",
         "DoorResponse holds ResultCode twice"},
        {"<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><CardNo>1</CardNo>"
         "<CardNo>2</CardNo></DoorResponse>",
         "DoorResponse holds CardNo twice"},
        {"<PoliceResponse><Guest><RoomNo>1</RoomNo><Name>a</Name><Name>b</Name></Guest>"
         "</PoliceResponse>",
         "Guest holds Name twice"},
        {"<PoliceResponse><Guest><Name>a</Name></Guest><Guest><Name>b</Name></Guest>"
         "</PoliceResponse>",
         "PoliceResponse holds Guest twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault);
        TMisbehavingServer server(c.Answer + '\0', true);
        const TPmsRun run = RunPms({"--port", std::to_string(server.Port), "read"});
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, c.Answer + "\n");
        EXPECT_EQ(run.Err, "halvane-pms: the answer from 127.0.0.1:" + std::to_string(server.Port) +
                               " is malformed: " + c.Fault + "\n");
    }
}

TEST(PmsHostileAnswer, AnAnswerThatNeverEndsIsCutAtOneMegabyte) {
    // The flood sends 64 KiB blocks until halvane-pms stops at 1048576 bytes and closes; its exit
    // status is then 2.
    TMisbehavingServer server("", false, true);
    const TPmsRun run = RunPms({"--port", std::to_string(server.Port), "read"});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "halvane-pms: the answer from 127.0.0.1:" + std::to_string(server.Port) +
                           " went on past 1048576 bytes without its end; halvane's answers are "
                           "far shorter, so the rest was not read\n");
}

TEST(PmsCommandLine, UsageErrorsEndWith64AndSayWhatIsWrong) {
    const std::vector<std::string> issue = {"--room",  "1-12-5",
                                            "--guest", "x",
                                            "--in",    "2008-05-06 14:35:00",
                                            "--out",   "2008-05-08 12:00:00"};
    // Builds a valid issue command with option given value, or with option left out when value is
    // empty: issueWith("--room", "") drops the room and gives "issue needs --room".
    const auto issueWith = [&](const std::string& option, const std::string& value) {
        std::vector<std::string> args{"issue"};
        for (size_t i = 0; i < issue.size(); i += 2)
            if (issue[i] != option) {
                args.push_back(issue[i]);
                args.push_back(issue[i + 1]);
            }
        if (!value.empty()) {
            args.push_back(option);
            args.push_back(value);
        }
        return args;
    };
    struct {
        std::vector<std::string> Args;
        const char* Message;
    } cases[] = {
        {{}, "no command given"},
        {{"frob"}, "unknown command 'frob'"},
        {{"member"}, "member takes read or write"},
        {{"member", "delete"}, "member takes read or write"},
        {issueWith("--room", ""), "issue needs --room"},
        {issueWith("--guest", ""), "issue needs --guest"},
        {issueWith("--room", "1-12"), "--room takes building, floor and room codes as B-F-R"},
        {issueWith("--room", "1-12-40000"), "--room: the code 40000 is larger than 32767"},
        {issueWith("--in", "2008-02-30 10:00:00"),
         "--in: '2008-02-30 10:00:00' is no date and time of the calendar"},
        {issueWith("--in", "2008-05-06"), "--in takes 'YYYY-MM-DD HH:MM:SS'"},
        {issueWith("--out", "2008-05-06 14:00:00"), "--out must come after --in"},
        {issueWith("--guest", "\xFF"), "--guest is not valid UTF-8"},
        {{"member", "write", "--card", "1", "--second", "a\rb"},
         "--second holds a carriage return, which XML turns into a line feed"},
        {{"member", "read", "--flag", "abc"}, "--flag takes a whole number, not 'abc'"},
        {{"member", "write", "--channel", "11"}, "member write needs --card"},
        {{"--port", "0", "read"}, "--port takes a port number from 1 to 65535"},
        {{"--port", "70000", "read"}, "--port takes a port number from 1 to 65535"},
        {{"--timeout", "-1", "read"}, "--timeout takes seconds"},
        {{"read", "--guest", "x"}, "read takes no --guest"},
        {{"read", "extra"}, "read takes no argument 'extra'"},
        {{"--bogus", "read"}, "unknown option '--bogus'"},
        {{"read", "--port"}, "--port needs a value"},
        {{"--xml", "read", "--xml"}, "--xml is given twice"},
        {{"send", "a.xml", "b.xml"}, "send takes no argument 'b.xml'"},
        {{"send", "/nonexistent/request.xml"}, "cannot read '/nonexistent/request.xml'"},
        {{"send", "/"}, "cannot read '/': it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        // Every usage error exits 64 with empty standard output; standard error holds the message
        // and the pointer to --help.
        const TPmsRun run = RunPms(c.Args);
        EXPECT_EQ(run.Status, 64);
        EXPECT_EQ(run.Out, "");
        EXPECT_NE(run.Err.find(std::string("halvane-pms: ") + c.Message), std::string::npos)
            << run.Err;
        EXPECT_NE(run.Err.find("Try 'halvane-pms --help'"), std::string::npos);
    }
}

TEST(PmsCommandLine, HelpShowsAWorkedExampleOfEachCommand) {
    // --help exits 0, and its text must include an example of each command and a sample card
    // number line.
    const TPmsRun run = RunPms({"--help"});
    EXPECT_EQ(run.Status, 0);
    for (const char* example :
         {"halvane-pms issue --room 1-12-5", "halvane-pms read", "halvane-pms erase",
          "halvane-pms member read --flag", "halvane-pms member write --card", "halvane-pms police",
          "halvane-pms --xml send -", "CardNo:        20080506141125"})
        EXPECT_NE(run.Out.find(example), std::string::npos) << example;
    // --version prints the name and version on one line.
    EXPECT_EQ(RunPms({"--version"}).Out, "halvane-pms 1.0.0.0\n");
}
