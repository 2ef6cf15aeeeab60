// A record is on disk before its issue is answered: the store syncs the write-ahead log that
// SQLite really writes through a descriptor of its own, so it must hold one on that file, also
// when Client.db is a link to a file elsewhere.
#include "DoorlockFixture.h"

#include <filesystem>

namespace {

// How many descriptors of this process are open on the file.
int DescriptorsOn(const std::filesystem::path& file) {
    const auto wanted = std::filesystem::weakly_canonical(file);
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target == wanted)
            ++count;
    }
    return count;
}

using DurabilityTest = TDoorlockFixture;

// Client.db reached through a link, with a stale log file beside the link: the log SQLite
// writes is the one beside the real file, and that is the one the store holds for its flushes.
TEST_F(DurabilityTest, TheLogSyncedIsTheOneSqliteWritesThroughALinkToo) {
    std::filesystem::create_directory(Dir.File("real"));
    const std::string target = Dir.File("real/records.db");
    std::filesystem::create_symlink(target, Dir.File("linked.db"));
    WriteFile(Dir.File("linked.db-wal"), "stale");
    Store.reset();
    Store = std::make_unique<TDoorlockSqliteStore>(Dir.File("linked.db"));
    Store->Open();
    DoorlockRecordManager = Store.get();
    Options->SaveDoorlockRecord = true;

    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(Exchange(TIssueFields{}.Xml()).substr(0, 70),
                  Answer("200", "发卡成功", "").substr(0, 70));
    // SQLite's own descriptor and the store's.
    EXPECT_EQ(DescriptorsOn(target + "-wal"), 2);
    EXPECT_EQ(DescriptorsOn(Dir.File("linked.db-wal")), 0);
    EXPECT_EQ(Query(target, "select count(*) from T_IssueCardRecord"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(ReadFile(Dir.File("linked.db-wal")), "stale");

    // The store's descriptor goes with its connection.
    Store.reset();
    DoorlockRecordManager = nullptr;
    EXPECT_EQ(DescriptorsOn(target + "-wal"), 0);
}

} // namespace
