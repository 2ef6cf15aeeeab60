// A record is on disk before its issue is answered: SQLite itself syncs the write-ahead log it
// really writes at each commit. Seen through a VFS that wraps the system's and notes every sync.
#include "DoorlockFixture.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

using namespace std::chrono_literals;

std::mutex SyncLock;
std::map<std::string, int> Syncs; // file name as SQLite opened it -> syncs so far

sqlite3_vfs* Base = nullptr;

struct TCountingFile {
    sqlite3_file Base; // must come first: SQLite hands this struct to the methods below
    sqlite3_file* Real;
    std::string Name;
};

sqlite3_file* RealOf(sqlite3_file* f) {
    return reinterpret_cast<TCountingFile*>(f)->Real;
}

sqlite3_io_methods CountingMethods() {
    sqlite3_io_methods m{};
    m.iVersion = 3;
    m.xClose = [](sqlite3_file* f) {
        auto* file = reinterpret_cast<TCountingFile*>(f);
        const int rc = file->Real->pMethods ? file->Real->pMethods->xClose(file->Real) : SQLITE_OK;
        sqlite3_free(file->Real);
        file->Name.~basic_string();
        return rc;
    };
    m.xRead = [](sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
        return RealOf(f)->pMethods->xRead(RealOf(f), p, n, o);
    };
    m.xWrite = [](sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
        return RealOf(f)->pMethods->xWrite(RealOf(f), p, n, o);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return RealOf(f)->pMethods->xTruncate(RealOf(f), size);
    };
    m.xSync = [](sqlite3_file* f, int flags) {
        {
            std::lock_guard guard(SyncLock);
            ++Syncs[reinterpret_cast<TCountingFile*>(f)->Name];
        }
        return RealOf(f)->pMethods->xSync(RealOf(f), flags);
    };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return RealOf(f)->pMethods->xFileSize(RealOf(f), size);
    };
    m.xLock = [](sqlite3_file* f, int l) { return RealOf(f)->pMethods->xLock(RealOf(f), l); };
    m.xUnlock = [](sqlite3_file* f, int l) { return RealOf(f)->pMethods->xUnlock(RealOf(f), l); };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return RealOf(f)->pMethods->xCheckReservedLock(RealOf(f), out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return RealOf(f)->pMethods->xFileControl(RealOf(f), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) { return RealOf(f)->pMethods->xSectorSize(RealOf(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
        return RealOf(f)->pMethods->xDeviceCharacteristics(RealOf(f));
    };
    m.xShmMap = [](sqlite3_file* f, int pg, int sz, int extend, void volatile** out) {
        return RealOf(f)->pMethods->xShmMap(RealOf(f), pg, sz, extend, out);
    };
    m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return RealOf(f)->pMethods->xShmLock(RealOf(f), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file* f) { RealOf(f)->pMethods->xShmBarrier(RealOf(f)); };
    m.xShmUnmap = [](sqlite3_file* f, int del) {
        return RealOf(f)->pMethods->xShmUnmap(RealOf(f), del);
    };
    m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
        return RealOf(f)->pMethods->xFetch(RealOf(f), o, n, out);
    };
    m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
        return RealOf(f)->pMethods->xUnfetch(RealOf(f), o, p);
    };
    return m;
}

const sqlite3_io_methods Methods = CountingMethods();

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* file = reinterpret_cast<TCountingFile*>(f);
    file->Base.pMethods = nullptr;
    file->Real = static_cast<sqlite3_file*>(sqlite3_malloc(Base->szOsFile));
    if (!file->Real)
        return SQLITE_NOMEM;
    std::memset(file->Real, 0, static_cast<size_t>(Base->szOsFile));
    const int rc = Base->xOpen(Base, name, file->Real, flags, outFlags);
    if (rc != SQLITE_OK) {
        sqlite3_free(file->Real);
        return rc;
    }
    new (&file->Name) std::string(name ? name : "");
    file->Base.pMethods = &Methods;
    return SQLITE_OK;
}

// The counting VFS becomes the default for every connection opened while it is installed.
class TCountingVfs {
public:
    TCountingVfs() {
        Base = sqlite3_vfs_find(nullptr);
        Vfs_ = *Base;
        Vfs_.zName = "counting";
        Vfs_.szOsFile = sizeof(TCountingFile);
        Vfs_.xOpen = &Open;
        sqlite3_vfs_register(&Vfs_, 1);
    }
    ~TCountingVfs() {
        sqlite3_vfs_unregister(&Vfs_);
        sqlite3_vfs_register(Base, 1);
    }

private:
    sqlite3_vfs Vfs_;
};

int SyncsOf(const std::string& name) {
    std::lock_guard guard(SyncLock);
    return Syncs[name];
}

using DurabilityTest = TDoorlockFixture;

// Client.db reached through a link, with a stale log file beside the link: the log SQLite
// writes is the one beside the real file, and that one is synced before the answer.
TEST_F(DurabilityTest, EachIssueIsSyncedBeforeItIsAnsweredThroughALinkToo) {
    TCountingVfs vfs;
    std::filesystem::create_directory(Dir.File("real"));
    const std::string target = Dir.File("real/records.db");
    std::filesystem::create_symlink(target, Dir.File("linked.db"));
    WriteFile(Dir.File("linked.db-wal"), "stale");
    Store.reset();
    Store = std::make_unique<TDoorlockSqliteStore>(Dir.File("linked.db"));
    Store->Open();
    DoorlockRecordManager = Store.get();
    Options->SaveDoorlockRecord = true;

    for (int i = 1; i <= 3; ++i) {
        const int before = SyncsOf(target + "-wal");
        ASSERT_EQ(Exchange(TIssueFields{}.Xml()).substr(0, 70),
                  Answer("200", "发卡成功", "").substr(0, 70));
        EXPECT_GT(SyncsOf(target + "-wal"), before) << "issue " << i;
    }
    EXPECT_EQ(Query(target, "select count(*) from T_IssueCardRecord"),
              std::vector<std::string>{"3"});
    EXPECT_EQ(ReadFile(Dir.File("linked.db-wal")), "stale");
    Store.reset();
    DoorlockRecordManager = nullptr;
}

} // namespace
