// Several stations (one halvane each, with its own folder and stand-in encoder) on one
// PostgreSQL database of the test cluster: concurrent new stays and copies on the same rooms,
// the server stopped and started mid-run, a station killed during a burst.
#include "reliability/HalvaneProcess.h"
#include "support/PgQuery.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace reliability {
namespace {

constexpr int Rooms = 4;

// One station: its folder, the program serving it, and the answers it gave.
struct TStation {
    explicit TStation(const std::string& url, const std::string& extra = "") : Process(Home) {
        Process.Configure("", "DatabaseUrl=" + url +
                                  "\nUseNativeDoorlockDb=1\nSaveDoorlockRecord=1\n" + extra);
    }
    TTempDir Home;
    THalvaneProcess Process;

    std::mutex Lock;
    std::map<std::string, std::string> Answers; // RegisterId -> answer ("" when none came)

    long Count(const std::string& code) {
        std::lock_guard guard(Lock);
        long n = 0;
        for (const auto& [id, answer] : Answers)
            n += answer.find("<ResultCode>" + code + "</ResultCode>") != std::string::npos;
        return n;
    }
    long CardsWritten() const {
        const std::string journal = ReadFile(Process.EncoderDir() + "/tarnel-calls.log");
        long n = 0;
        for (size_t at = journal.find("MakeGuestCard 1"); at != std::string::npos;
             at = journal.find("MakeGuestCard 1", at + 1))
            ++n;
        return n;
    }
};

// Clients of one station, each sending new stays and copies on rooms every station uses,
// until `stop`.
void Load(TStation& station, int stationNo, int clients, const std::atomic<bool>& stop,
          std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; !stop; ++i) {
                // Appended: GCC 12 warns falsely (-Wrestrict) on "S" + std::string.
                std::string id = "S";
                id += std::to_string(stationNo) + "C" + std::to_string(c) + "I" + std::to_string(i);
                const std::string room = std::to_string((i * 7 + c * 3 + stationNo) % Rooms);
                const bool copy = (i + c + stationNo) % 3 != 0;
                std::string answer;
                try {
                    answer = station.Process.Exchange(IssueXml(id, "1", room, copy));
                } catch (const std::exception&) {
                }
                {
                    std::lock_guard guard(station.Lock);
                    station.Answers[id] = answer;
                }
                // A station that is gone refuses at once; its clients need not spin.
                if (pause.count() || answer.empty())
                    std::this_thread::sleep_for(answer.empty() ? std::chrono::milliseconds(20)
                                                               : pause);
            }
        });
    for (auto& thread : threads)
        thread.join();
}

class SharedStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto url = TestDatabaseUrl();
        if (!url)
            GTEST_SKIP() << "the test cluster (fixture postgres) is not running";
        Url = *url;
        ResetTestDatabase(Url);
    }
    void TearDown() override {
        // A test that stopped the server leaves it running for the next one.
        PgCluster("start");
    }

    std::vector<std::string> Rows(const std::string& sql) const {
        std::vector<std::string> rows = PgQuery(Url, sql);
        if (!rows.empty() && rows.back().starts_with("error: "))
            ADD_FAILURE() << rows.back();
        return rows;
    }

    // Runs every station's load for `duration`, with `during` done on the way.
    void RunLoad(std::vector<std::unique_ptr<TStation>>& stations, int clients,
                 std::chrono::milliseconds duration, const std::function<void()>& during = {},
                 std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> loads;
        for (size_t s = 0; s < stations.size(); ++s)
            loads.emplace_back(
                [&, s] { Load(*stations[s], static_cast<int>(s), clients, stop, pause); });
        if (during)
            during();
        std::this_thread::sleep_for(duration);
        stop = true;
        for (auto& load : loads)
            load.join();
    }

    // The records in the order they were committed, room by room: every copy must carry the
    // start that the room's stay had when it was made, and the room's row the last stay.
    void ExpectEveryCopyCarriesTheCurrentStay() {
        const std::vector<std::string> records =
            Rows("select roomno, iscopy, lastcheckintime, registerid from t_issuecardrecord"
                 " order by roomno, pg_xact_commit_timestamp(xmin)");
        std::map<std::string, std::string> current;
        long copies = 0;
        for (const std::string& record : records) {
            std::vector<std::string> f;
            for (size_t from = 0, to;; from = to + 1) {
                to = record.find('|', from);
                f.push_back(record.substr(from, to - from));
                if (to == std::string::npos)
                    break;
            }
            auto& stay = current[f[0]];
            if (f[1] == "0" || stay.empty()) {
                stay = f[2]; // a new stay, or a copy that opened one
            } else {
                ++copies;
                EXPECT_EQ(f[2], stay) << "copy " << f[3] << " of room " << f[0];
            }
        }
        EXPECT_GT(copies, 0);
        std::vector<std::string> expected;
        for (const auto& [room, stay] : current)
            expected.push_back(room + "|" + stay);
        EXPECT_EQ(Rows("select roomno, lastcheckintime from t_room order by roomno"), expected);
    }

    // Every issue answered 200 has exactly one record with its card number; one the log names
    // as not saved (the server went away before it confirmed the commit) has at most one, to be
    // checked by the desk. Nothing else has a record, and the log names no other issue.
    void ExpectOneRecordPerAnsweredIssue(TStation& station, bool killed = false) {
        std::map<std::string, std::vector<std::string>> stored;
        for (const std::string& row : Rows("select registerid, cardno from t_issuecardrecord"))
            stored[row.substr(0, row.find('|'))].push_back(row.substr(row.find('|') + 1));
        const TLog log = station.Process.Log();
        long named = 0;
        std::lock_guard guard(station.Lock);
        for (const auto& [id, answer] : station.Answers) {
            const auto it = stored.find(id);
            const size_t records = it == stored.end() ? 0 : it->second.size();
            if (answer.find("<ResultCode>200</ResultCode>") != std::string::npos) {
                if (log.Contains("请补录：RegisterId=" + id + ",")) {
                    ++named;
                    EXPECT_LE(records, 1u) << id;
                } else {
                    EXPECT_EQ(records, 1u) << id;
                }
                if (records == 1) {
                    EXPECT_EQ(it->second[0], CardNoOf(answer)) << id;
                }
            } else if (!killed || !answer.empty()) {
                // A killed station may have committed an issue whose answer never left.
                EXPECT_EQ(records, 0u) << id << ": " << answer;
            } else {
                EXPECT_LE(records, 1u) << id;
            }
        }
        EXPECT_EQ(named, log.CountStarting("发卡记录未能保存，请补录："));
    }

    std::string Url;
};

TEST_F(SharedStoreTest, ThreeStationsShareStaysAndRecordsUnderLoad) {
    std::vector<std::unique_ptr<TStation>> stations;
    for (int s = 0; s < 3; ++s) {
        stations.push_back(std::make_unique<TStation>(Url));
        ASSERT_TRUE(stations.back()->Process.Start()) << stations.back()->Process.Output();
    }
    RunLoad(stations, 3, std::chrono::seconds(4));
    for (auto& station : stations) {
        EXPECT_EQ(station->Count("200"), static_cast<long>(station->Answers.size()));
        EXPECT_GT(station->Count("200"), 10);
        EXPECT_EQ(station->CardsWritten(), station->Count("200"));
        ExpectOneRecordPerAnsweredIssue(*station);
        EXPECT_EQ(station->Process.Stop(), 0);
    }
    ExpectEveryCopyCarriesTheCurrentStay();
}

// While the server is away, issues that need the store answer 500 with no card written and the
// reason logged once, not per request; once it is back, the stations serve again by themselves.
TEST_F(SharedStoreTest, AServerStoppedMidRunFailsCleanlyAndServiceResumes) {
    std::vector<std::unique_ptr<TStation>> stations;
    for (int s = 0; s < 2; ++s) {
        stations.push_back(std::make_unique<TStation>(Url));
        ASSERT_TRUE(stations.back()->Process.Start());
    }
    RunLoad(
        stations, 2, std::chrono::milliseconds(1500),
        [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            ASSERT_TRUE(PgCluster("stop"));
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ASSERT_TRUE(PgCluster("start"));
        },
        std::chrono::milliseconds(10));
    for (size_t s = 0; s < stations.size(); ++s) {
        TStation* station = stations[s].get();
        std::string after = "after";
        after += std::to_string(s);
        // Served again, without a restart of the station.
        const std::string answer = station->Process.Exchange(IssueXml(after, "1", "9", false));
        EXPECT_EQ(answer.substr(0, 70), Answer("200", "发卡成功", "").substr(0, 70));
        {
            std::lock_guard guard(station->Lock);
            station->Answers[after] = answer;
        }
        const long failed = station->Count("500");
        EXPECT_GT(failed, 0);
        EXPECT_EQ(station->Count("200") + failed, static_cast<long>(station->Answers.size()));
        // No card without its 200: every failure came before the encoder.
        EXPECT_EQ(station->CardsWritten(), station->Count("200"));
        ExpectOneRecordPerAnsweredIssue(*station);
        const TLog log = station->Process.Log();
        EXPECT_EQ(std::count_if(
                      log.Messages.begin(), log.Messages.end(),
                      [](const std::string& m) { return m.ends_with("记录库无法使用，未写卡"); }),
                  failed);
        // The reason once per change of reason, far fewer than the failed issues.
        const long reasons = log.CountStarting("connection to server on socket");
        EXPECT_GE(reasons, 1);
        EXPECT_LT(reasons * 5, failed);
        EXPECT_GE(log.Count("数据库已重新连接：" + Url), 1);
        EXPECT_EQ(station->Process.Stop(), 0);
    }
    ExpectEveryCopyCarriesTheCurrentStay();
}

// A station killed in the middle of a burst holds no room and leaves no half issue: the other
// stations keep answering every request, and the database stays consistent.
TEST_F(SharedStoreTest, AStationKilledDuringABurstLeavesTheOthersAndTheDatabaseSound) {
    std::vector<std::unique_ptr<TStation>> stations;
    for (int s = 0; s < 3; ++s) {
        stations.push_back(std::make_unique<TStation>(Url));
        ASSERT_TRUE(stations.back()->Process.Start());
    }
    RunLoad(stations, 3, std::chrono::milliseconds(2000), [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        stations[2]->Process.Kill();
    });
    for (int s = 0; s < 2; ++s) {
        TStation& station = *stations[static_cast<size_t>(s)];
        EXPECT_EQ(station.Count("200"), static_cast<long>(station.Answers.size()));
        ExpectOneRecordPerAnsweredIssue(station);
    }
    ExpectOneRecordPerAnsweredIssue(*stations[2], true);
    ExpectEveryCopyCarriesTheCurrentStay();
    // The killed station starts again and serves; its rooms were not left locked.
    ASSERT_TRUE(stations[2]->Process.Start());
    EXPECT_EQ(stations[2]->Process.Exchange(IssueXml("again", "1", "0", true)).substr(0, 70),
              Answer("200", "发卡成功", "").substr(0, 70));
    for (auto& station : stations)
        EXPECT_EQ(station->Process.Stop(), 0);
}

// Another program's session that holds what it took until the test lets it go (its transaction
// then ends without a commit).
class THolder {
public:
    THolder(const std::string& url, const std::string& sql) : Conn_(PQconnectdb(url.c_str())) {
        PGresult* result = PQexec(Conn_, ("begin; " + sql).c_str());
        const ExecStatusType status = PQresultStatus(result);
        Held_ = status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
        Error_ = PQresultErrorMessage(result);
        PQclear(result);
    }
    ~THolder() { PQfinish(Conn_); }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;
    bool Held() const { return Held_; }
    const std::string& Error() const { return Error_; }

private:
    PGconn* Conn_;
    bool Held_ = false;
    std::string Error_;
};

// An issue that cannot have every lock its writes need within the store's 5 s writes no card,
// answers 500 and stores nothing; once the holder lets go, the same issue is served and stored.
TEST_F(SharedStoreTest, AnIssueThatCannotHaveItsLocksWritesNoCard) {
    struct TCase {
        const char* Name;
        const char* Holder;
        const char* Floor;
        bool Copy;
        // The reason the log gives.
        const char* Logged;
        // Issues sent while it holds: a second one asks a store the first found stalled.
        int Tries = 1;
    };
    const std::string importLock =
        "lock table t_room, t_issuecardrecord in share row exclusive mode";
    const TCase cases[] = {
        // Another desk's issue in progress (or frozen) on room 111: the stations' room lock.
        {"new check-in, room held by another desk",
         "select pg_advisory_xact_lock(1212238934, hashtext('111'))", "1", false,
         "房间111正由另一次发卡占用"},
        // A program outside the stations that locked the room's row.
        {"new check-in, room's row locked", "select 1 from t_room where roomno = '111' for update",
         "1", false, "房间111正由另一次发卡占用"},
        // What --import-db holds while it writes: every room, not only those it imports.
        {"new check-in, tables held by an import", importLock.c_str(), "2", false,
         "记录表被另一程序锁定", 2},
        {"copy of a stay, tables held by an import", importLock.c_str(), "1", true,
         "记录表被另一程序锁定", 2},
    };
    TStation station(Url);
    ASSERT_TRUE(station.Process.Start());
    ASSERT_EQ(station.Process.Exchange(IssueXml("open", "1", "1", false)).substr(0, 70),
              Answer("200", "发卡成功", "").substr(0, 70));
    const std::string cardFile = station.Process.EncoderDir() + "/tarnel-card.txt";
    int n = 0;
    long refused = 0;
    std::map<std::string, long> reasons;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string id = "L";
        id += std::to_string(++n);
        const std::string roomRow = "select roomno, lastcheckintime from t_room order by roomno";
        const std::vector<std::string> rooms = Rows(roomRow);
        const std::string card = ReadFile(cardFile);
        const long cards = station.CardsWritten();
        {
            THolder holder(Url, c.Holder);
            ASSERT_TRUE(holder.Held()) << holder.Error();
            for (int t = 0; t < c.Tries; ++t)
                EXPECT_EQ(station.Process.Exchange(IssueXml(id, c.Floor, "1", c.Copy)),
                          Answer("500", "发卡失败", "0"));
            EXPECT_EQ(station.CardsWritten(), cards);
            EXPECT_EQ(ReadFile(cardFile), card);
        }
        const TLog log = station.Process.Log();
        reasons[c.Logged] += c.Tries;
        refused += c.Tries;
        EXPECT_EQ(log.CountStarting(c.Logged), reasons[c.Logged]) << station.Process.LogText();
        EXPECT_EQ(log.Count("房间(1)记录库无法使用，未写卡"), refused);
        EXPECT_EQ(Rows("select count(*) from t_issuecardrecord where registerid = '" + id + "'"),
                  std::vector<std::string>{"0"});
        EXPECT_EQ(Rows(roomRow), rooms);
        // Let go, the store serves again: the issue after the one that timed out is served.
        id += "again";
        EXPECT_EQ(station.Process.Exchange(IssueXml(id, c.Floor, "1", c.Copy)).substr(0, 70),
                  Answer("200", "发卡成功", "").substr(0, 70));
        EXPECT_EQ(station.CardsWritten(), cards + 1);
        EXPECT_EQ(Rows("select count(*) from t_issuecardrecord where registerid = '" + id + "'"),
                  std::vector<std::string>{"1"});
    }
    const TLog log = station.Process.Log();
    EXPECT_FALSE(log.Contains("请补录")) << station.Process.LogText();
    // Tables an import holds stall the store once per import, however many issues ask it
    // meanwhile; a room another desk holds stalls nothing.
    EXPECT_EQ(log.CountStarting("记录库未按时应答"), 2) << station.Process.LogText();
    EXPECT_EQ(log.CountStarting("记录库已恢复应答"), 2) << station.Process.LogText();
    EXPECT_EQ(station.Process.Stop(), 0);
}

TEST_F(SharedStoreTest, ADatabaseUrlLibpqCannotReadStopsTheStart) {
    TStation station("host=/run/pg password Pa55word");
    TChildProcess process(HALVANE_BIN, {"--headless"},
                          {{"HALVANE_HOME", station.Home.Path().string()},
                           {"TARNEL_SIM_DIR", station.Process.EncoderDir()}});
    EXPECT_EQ(process.Wait(std::chrono::seconds(10)), 78);
    const std::string output = process.Output();
    EXPECT_NE(output.find("halvane: Option.ini [DoorlockOption] DatabaseUrl is not valid: "),
              std::string::npos)
        << output;
    EXPECT_TRUE(station.Process.Log().Contains("DatabaseUrl is not valid"));
    EXPECT_EQ(output.find("Pa55word"), std::string::npos) << output;
    EXPECT_EQ(station.Process.LogText().find("Pa55word"), std::string::npos);

    // A server that merely cannot be reached does not stop it: issues wait for the store.
    const std::string nowhere = station.Home.File("nowhere");
    TStation away("host=" + nowhere + " dbname=halvane");
    ASSERT_TRUE(away.Process.Start());
    EXPECT_EQ(away.Process.Exchange(IssueXml("X", "1", "0", false)),
              Answer("500", "发卡失败", "0"));
    EXPECT_EQ(away.Process.Stop(), 0);
}

} // namespace
} // namespace reliability
