// BackupTo: a consistent copy of the main database through SQLite's online
// backup, also while a second process writes; false with the last error on
// any failure, never a log entry or an exception, and never a file left
// behind that could be taken for a database.
#include "FailingVfs.h"
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

using namespace tavotest;

namespace {

// SQLite's verdict on a database file: "ok" for a sound one.
std::string IntegrityOf(const fs::path& file)
{
    // A damaged file gives the first problem found instead of "ok", so a failed comparison shows
    // what is wrong.
    RawDb raw(file);
    return raw.Scalar("PRAGMA integrity_check");
}

// True when |file| opens as a database holding at least one table: what a
// half-written copy must never be taken for.
bool OpensAsADatabase(const fs::path& file)
{
    if (!fs::exists(file))
        return false;
    sqlite3* db = nullptr;
    bool tables = false;
    // Opened read-only, so that looking at the file can neither create nor change it.
    if (sqlite3_open_v2(file.u8string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // SQLite reads the header and the schema only when a statement needs them. A file that is
        // no database therefore passes the open and fails here.
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            tables = sqlite3_column_int(statement, 0) > 0;
        // The statement is still null when preparing failed, which sqlite3_finalize accepts.
        sqlite3_finalize(statement);
    }
    // Closed after a failed open too, since SQLite normally hands out a handle even then.
    sqlite3_close(db);
    // An empty file is a valid database without tables, so opening alone proves nothing and the
    // count has to be above 0.
    return tables;
}

// The files of |dir|, by name.
class BackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The source has a folder of its own, so its journal files do not turn up in a listing of
        // dir.
        fs::create_directory(dir / L"src");
        ASSERT_TRUE(db.ConnectDB(DbPath(dir / L"src", L"source.db"), true));
        // The query counts x from 1 to 300 and stores 1000 random bytes per row. That makes about
        // 300 kB, several times the 100000 bytes the disk-full test allows.
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT, b BLOB);"
                                  L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 300) "
                                  L"INSERT INTO t(v, b) SELECT '\u00E9t\u00E9 ' || x, randomblob(1000) FROM c"));
    }
    // The source's content, as one text, to compare copies with.
    static std::string Content(const fs::path& file)
    {
        // The blobs are turned into hex so that they can be joined as text. The row count comes
        // first, so a copy that lacks rows differs from the start.
        RawDb raw(file);
        return raw.Scalar("SELECT count(*) || ' ' || group_concat(id || v || hex(b), ',') FROM t");
    }
    void ExpectNoLogEntries() { EXPECT_TRUE(ReadLogEntries().empty()); }

    // Declared before db and so destroyed after it, when the source is closed and the folder can
    // be removed.
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(BackupTest, CopiesTheWholeDatabaseByAbsoluteAndRelativePaths)
{
    const fs::path source = dir / L"src" / ToPath(L"source.db");
    const std::string expected = Content(source);

    ASSERT_TRUE(db.BackupTo(ToWide(dir / L"copy \u4E2D.db")));
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    EXPECT_EQ(IntegrityOf(dir / L"copy \u4E2D.db"), "ok");
    EXPECT_EQ(Content(dir / L"copy \u4E2D.db"), expected);

    // Relative to the current directory, which stays as it was.
    ScopedCurrentDir here(dir.path());
    ASSERT_TRUE(db.BackupTo(L"relative.db"));
    EXPECT_EQ(fs::current_path(), dir.path());
    EXPECT_EQ(Content(dir / L"relative.db"), expected);
    // Needed by both branches below, because a backup does not make missing folders.
    fs::create_directory(dir / L"sub");
#ifdef _WIN32
    ASSERT_TRUE(db.BackupTo(L"sub\\in sub.db"));
    EXPECT_EQ(Content(dir / L"sub" / ToPath(L"in sub.db")), expected);
    ASSERT_TRUE(db.BackupTo(L"sub/slash.db"));
    EXPECT_EQ(Content(dir / L"sub" / ToPath(L"slash.db")), expected);
#else
    // As SQLite takes a name here: a backslash is part of it.
    ASSERT_TRUE(db.BackupTo(L"sub\\in sub.db"));
    // The whole text is one file name in dir, not a file in the folder sub.
    EXPECT_TRUE(fs::exists(dir / L"sub\\in sub.db"));
    ASSERT_TRUE(db.BackupTo(L"sub/slash.db"));
    EXPECT_EQ(Content(dir / L"sub" / ToPath(L"slash.db")), expected);
#endif
    // The source is untouched and still in use.
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t(v) VALUES('after')"));
    EXPECT_EQ(IntegrityOf(source), "ok");
    ExpectNoLogEntries();
}

TEST_F(BackupTest, ADatabaseOpenForReadingOnlyIsCopiedToo)
{
    CTAVODBOperation reader;
    ASSERT_TRUE(reader.ConnectReadOnly(DbPath(dir / L"src", L"source.db")));
    ASSERT_TRUE(reader.BackupTo(ToWide(dir / L"copy.db")));
    EXPECT_EQ(Content(dir / L"copy.db"), Content(dir / L"src" / ToPath(L"source.db")));
    // The copy is a database of its own, open for writing.
    RawDb copy(dir / L"copy.db");
    copy.Exec("INSERT INTO t(v) VALUES('written to the copy')");
}

TEST_F(BackupTest, ReplacesAnExistingDatabase)
{
    {
        // The page size has to be set before the first table is made. At 512 bytes a page, the
        // blob alone takes more than 195 pages, so the backup has to replace a file with a layout
        // and content of its own.
        RawDb old(dir / L"old.db");
        old.Exec("PRAGMA page_size=512; CREATE TABLE other(x); INSERT INTO other VALUES(randomblob(100000))");
    }
    ASSERT_TRUE(db.BackupTo(ToWide(dir / L"old.db")));
    EXPECT_EQ(IntegrityOf(dir / L"old.db"), "ok");
    EXPECT_EQ(Content(dir / L"old.db"), Content(dir / L"src" / ToPath(L"source.db")));
    // The old table must be gone: the copy replaces the database and is not merged into it.
    EXPECT_EQ(RawDb(dir / L"old.db").Scalar("SELECT count(*) FROM sqlite_master WHERE name = 'other'"), "0");
}

TEST_F(BackupTest, FailuresGiveFalseAndTheLastErrorAndLeaveNoFile)
{
    WriteBytes(dir / L"text.txt", std::string(5000, 'x'));
    {
        RawDb existing(dir / L"busy.db");
        existing.Exec("CREATE TABLE kept(x); INSERT INTO kept VALUES('as it was')");
    }
    RawDb reader(dir / L"busy.db");
    const std::string busyBefore = ReadBytes(dir / L"busy.db");
    // Two ways to have no database: bare was never connected, closed was connected and then
    // disconnected.
    CTAVODBOperation bare;
    CTAVODBOperation closed;
    ASSERT_TRUE(closed.ConnectDB(DbPath(dir / L"src", L"source.db"), false));
    closed.DisconnectDB();
    // Each case names its object because the last error is read from the object that failed. The
    // call is stored and run later in the loop, after the listing to compare with has been taken.
    struct Case
    {
        const char* name;
        std::function<bool()> run;
        CTAVODBOperation* object;
        int code;
    };
    const std::wstring source = DbPath(dir / L"src", L"source.db");
    // The codes are SQLite's: 21 is SQLITE_MISUSE, 14 SQLITE_CANTOPEN, 26 SQLITE_NOTADB and 5
    // SQLITE_BUSY.
    const Case cases[] = {
        {"no database (bare)", [&] { return bare.BackupTo(ToWide(dir / L"a.db")); }, &bare, 21},
        {"no database (closed)", [&] { return closed.BackupTo(ToWide(dir / L"a.db")); }, &closed, 21},
        {"a folder", [&] { return db.BackupTo(ToWide(dir / L"src")); }, &db, 14},
        {"a missing folder", [&] { return db.BackupTo(ToWide(dir / L"nowhere" / ToPath(L"a.db"))); }, &db, 14},
        {"a NUL", [&] { return db.BackupTo(ToWide(dir / L"a.db") + L'\0' + L"x"); }, &db, 14},
        {"a file that is no database", [&] { return db.BackupTo(ToWide(dir / L"text.txt")); }, &db, 26},
        {"the database's own file", [&] { return db.BackupTo(ToWide(dir / L"src" / ToPath(L"source.db"))); }, &db,
         21},
        {"a destination another connection reads",
         [&] {
             // BEGIN alone takes no lock; the SELECT takes a shared one that lasts until COMMIT,
             // and the backup cannot overwrite the file while it is held. The result is kept in a
             // variable so that the reader lets go before the case returns.
             reader.Exec("BEGIN; SELECT * FROM kept");
             const bool ok = db.BackupTo(ToWide(dir / L"busy.db"));
             reader.Exec("COMMIT");
             return ok;
         },
         &db, 5},
        {"inside a write transaction (the last case: rolled back after them)",
         [&] {
             // The transaction stays open after the case ends. A case placed after this one would
             // meet it and could fail for the wrong reason.
             EXPECT_EQ(db.BeginTransaction(), 0);
             EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t(v) VALUES('pending')"));
             return db.BackupTo(ToWide(dir / L"a.db"));
         },
         &db, 5},
    };
    const std::vector<std::string> before = Listing(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        EXPECT_NO_THROW(ok = c.run());
        EXPECT_FALSE(ok);
        EXPECT_EQ(c.object->GetLastErrorCode(), c.code);
        EXPECT_FALSE(c.object->GetLastErrorMessage().empty());
        EXPECT_EQ(Listing(dir.path()), before) << "a file made or removed";
    }
    // Ends the transaction left open by the last case; the backup that must succeed below depends
    // on it.
    EXPECT_EQ(db.RollbackTransaction(), 0);
    EXPECT_EQ(ReadBytes(dir / L"text.txt"), std::string(5000, 'x'));
    EXPECT_EQ(ReadBytes(dir / L"busy.db"), busyBefore);
    EXPECT_EQ(IntegrityOf(dir / L"src" / ToPath(L"source.db")), "ok");
    ExpectNoLogEntries();
    // A success clears the last error.
    EXPECT_TRUE(db.BackupTo(ToWide(dir / L"a.db")));
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    EXPECT_EQ(db.GetLastErrorMessage(), L"");
}

TEST_F(BackupTest, ASourceLockedByAWriterFailsWith5WithoutATimeout)
{
    // The exclusive lock keeps other connections from reading the source. No busy timeout is set
    // on db, so the call gives up instead of waiting for the COMMIT.
    RawDb writer(dir / L"src" / ToPath(L"source.db"));
    writer.Exec("BEGIN EXCLUSIVE");
    EXPECT_FALSE(db.BackupTo(ToWide(dir / L"a.db")));
    EXPECT_EQ(db.GetLastErrorCode(), 5);
    EXPECT_FALSE(fs::exists(dir / L"a.db"));
    writer.Exec("COMMIT");
    // The same call on the same object now succeeds, so the failed attempt left nothing in the
    // way.
    EXPECT_TRUE(db.BackupTo(ToWide(dir / L"a.db")));
}

TEST_F(BackupTest, AFullDiskGivesFalseAndNoFileThatOpensAsADatabase)
{
    // The source is open already: only the copy's files go through the shim.
    FailingVfs vfs;
    const std::string expected = Content(dir / L"src" / ToPath(L"source.db"));
    {
        RawDb old(dir / L"old.db");
        old.Exec("CREATE TABLE earlier(x); INSERT INTO earlier VALUES('the earlier copy')");
    }
    const std::string oldBytes = ReadBytes(dir / L"old.db");
    struct Case
    {
        const char* name;
        long long room;  // bytes the disk takes; -1: I/O errors instead
        int code;
    };
    // 13 is SQLITE_FULL and 10 is SQLITE_IOERR. With 100000 bytes of room the copy of about 300 kB
    // stops partway, while with 0 it cannot write at all.
    const Case cases[] = {
        {"full after 100 kB", 100000, 13},
        {"full at once", 0, 13},
        {"I/O errors", -1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared with the counter after the round, to prove that the shim really refused a write
        // and the backups did not fail for another reason.
        const int failuresBefore = vfs.Failures();
        // The room is set again before the second backup because the first one uses it up. Failing
        // writes stay switched on for both.
        if (c.room >= 0)
            vfs.FillDiskAfter(c.room);
        else
            vfs.FailWrites(true);
        EXPECT_FALSE(db.BackupTo(ToWide(dir / L"new.db")));
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        EXPECT_FALSE(OpensAsADatabase(dir / L"new.db"));
        EXPECT_FALSE(fs::exists(dir / L"new.db"));
        EXPECT_FALSE(fs::exists(dir / L"new.db-journal"));
        // An earlier copy in the way stays whole.
        if (c.room >= 0)
            vfs.FillDiskAfter(c.room);
        EXPECT_FALSE(db.BackupTo(ToWide(dir / L"old.db")));
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        // Both faults are switched off before old.db is opened again, since SQLite may have to
        // write when it rolls back a leftover journal.
        vfs.FillDiskAfter(-1);
        vfs.FailWrites(false);
        EXPECT_GT(vfs.Failures(), failuresBefore);
        EXPECT_EQ(IntegrityOf(dir / L"old.db"), "ok");
        EXPECT_EQ(RawDb(dir / L"old.db").Scalar("SELECT x FROM earlier"), "the earlier copy");
    }
    // Compared after all three rounds, so no failed attempt changed a single byte of the earlier
    // copy.
    EXPECT_EQ(ReadBytes(dir / L"old.db"), oldBytes);
    // With room again, the copy is made.
    ASSERT_TRUE(db.BackupTo(ToWide(dir / L"new.db")));
    EXPECT_EQ(Content(dir / L"new.db"), expected);
    ExpectNoLogEntries();
}

// A second process commits in a loop while copies are made: each copy is
// sound and holds one state that the writer committed.
TEST(BackupWhileWriting, EachCopyIsAStateTheWriterCommitted)
{
    // With DELETE, a commit and a reader of the file shut each other out; with WAL, reading goes
    // on during a commit. The backup has to give a consistent copy either way.
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        {
            RawDb setup(dir / L"live.db");
            // The ballast of 2000 rows of 4000 bytes adds about 8 MB, so a copy takes long enough
            // for commits to fall into it. The summary starts as 0 and 0, which agrees with the
            // empty table rows.
            setup.Exec(std::string("PRAGMA journal_mode=") + mode +
                       "; CREATE TABLE rows(n INTEGER PRIMARY KEY, pad BLOB);"
                       "CREATE TABLE summary(n INTEGER, total INTEGER); INSERT INTO summary VALUES(0, 0);"
                       "CREATE TABLE ballast(b BLOB);"
                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 2000) "
                       "INSERT INTO ballast SELECT randomblob(4000) FROM c");
        }
        CTAVODBOperation db;
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"live.db"), false));
        // Without a timeout, a backup that meets the lock of a commit would fail with 5.
        EXPECT_EQ(db.SetBusyTimeout(600000), 0);  // the writer's commits are short

        const fs::path started = dir / L"started";
        const fs::path stop = dir / L"stop";
        // Atomic because the writer's thread stores the exit status while this thread polls it.
        std::atomic<int> writerStatus{-1};
        // RunProgram returns only when the process has ended, so it needs a thread of its own. The
        // lambda refers to local variables, so the thread has to be joined before they go out of
        // scope.
        std::thread writer([&] {
            writerStatus = RunProgram(BuildProgram(TAVODB_BACKUP_WRITER_HOST),
                                      {ToWide(dir / L"live.db"), ToWide(started), ToWide(stop)}, dir.path());
        });
        // Copying starts only once the writer has reported that it is running; otherwise the first
        // copies could be made with nothing going on beside them.
        while (!fs::exists(started) && writerStatus < 0)
            std::this_thread::yield();
        std::vector<long long> states;
        for (int copy = 0; copy < 4 && writerStatus < 0; ++copy) {
            const fs::path file = dir / (L"copy" + std::to_wstring(copy) + L".db");
            if (!db.BackupTo(ToWide(file))) {
                // Leaves the loop instead of the test: returning here would destroy a thread that
                // is still joinable, which ends the whole program.
                ADD_FAILURE() << db.GetLastErrorCode() << " " << Utf8(db.GetLastErrorMessage());
                break;
            }
            EXPECT_EQ(IntegrityOf(file), "ok");
            RawDb raw(file);
            const std::string summary = raw.Scalar("SELECT n || ' ' || total FROM summary");
            const std::string rows = raw.Scalar("SELECT count(*) || ' ' || coalesce(sum(n), 0) FROM rows");
            // With rows 1, 2 and 3 both texts read "3 6": the count and the sum. A copy that mixed
            // pages from before and after a commit could hold a new row beside an old summary.
            EXPECT_EQ(summary, rows) << "a state no commit left";
            EXPECT_EQ(raw.Scalar("SELECT count(*) = max(n) FROM rows"), "1");
            // Parsing stops at the space, so "3 6" gives 3, the number of rows in that copy.
            states.push_back(std::stoll(summary));
        }
        // The stop file has to be there before the join, which otherwise waits for a writer that
        // was never told to end.
        WriteBytes(stop, "");
        writer.join();
        EXPECT_EQ(writerStatus, 0);
        std::printf("%s: copies of the states after commits", mode);
        for (const long long state : states)
            std::printf(" %lld", state);
        std::printf("\n");
        // A fatal check, since front() below needs at least one state.
        ASSERT_EQ(states.size(), 4u);
        EXPECT_GE(states.front(), 1);
        // Equal neighbours are allowed, because no commit need fall between two copies.
        for (std::size_t i = 1; i < states.size(); ++i)
            EXPECT_LE(states[i - 1], states[i]) << "a later copy holds an earlier state";
        EXPECT_TRUE(ReadLogEntries().empty());
    }
}


// The database's own file under another name: refused with 21 before
// anything is opened, as for the same spelling, in both journal modes, with
// nothing made beside the other name. (Without it, SQLite opened the file a
// second time: 5 after the whole busy timeout, or an I/O error and an empty
// -wal beside a hard link, or with WAL under Wine a copy onto itself.)
TEST(BackupOntoItsOwnFile, AnotherNameOfTheSameFileIsRefusedWith21)
{
    for (const char* mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        fs::create_directory(dir / L"src");
        fs::create_directory(dir / L"other");
        const fs::path source = dir / L"src" / ToPath(L"source.db");
        RawDb(source).Exec(std::string("PRAGMA journal_mode=") + mode +
                           "; CREATE TABLE t(x); INSERT INTO t VALUES('the source')");
        CTAVODBOperation db;
        ASSERT_TRUE(db.ConnectDB(DbPath(dir / L"src", L"source.db"), false));
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('open')"));
        EXPECT_EQ(db.SetBusyTimeout(2000), 0);

        struct Name
        {
            const char* what;
            fs::path path;
        };
        std::vector<Name> names;
        std::error_code failed;
        fs::create_hard_link(source, dir / L"other" / ToPath(L"hard link.db"), failed);
        if (!failed)
            names.push_back({"a hard link", dir / L"other" / ToPath(L"hard link.db")});
        else
            ADD_FAILURE() << "no hard link: " << failed.message();
        fs::create_symlink(source, dir / L"other" / ToPath(L"symlink.db"), failed);
        // Wine's CreateSymbolicLinkW may report success and make nothing.
        if (!failed && !fs::exists(dir / L"other" / ToPath(L"symlink.db")))
            failed = std::make_error_code(std::errc::function_not_supported);
        if (!failed)
            names.push_back({"a symbolic link", dir / L"other" / ToPath(L"symlink.db")});
#ifndef _WIN32
        else
            ADD_FAILURE() << "no symbolic link: " << failed.message();
#else
        else
            std::printf("%s: no symbolic link here (%s)\n", mode, failed.message().c_str());
        // File names ignore letter case on Windows.
        names.push_back({"another letter case", dir / L"src" / ToPath(L"SOURCE.DB")});
        names.push_back({"a dotted path", dir / L"src" / ToPath(L".") / ToPath(L"..") / ToPath(L"src") /
                                              ToPath(L"Source.db")});
#endif
        const std::vector<std::string> srcBefore = Listing(dir / L"src");
        const std::vector<std::string> otherBefore = Listing(dir / L"other");
        for (const Name& name : names) {
            SCOPED_TRACE(name.what);
            bool ok = true;
            EXPECT_NO_THROW(ok = db.BackupTo(ToWide(name.path)));
            EXPECT_FALSE(ok);
            EXPECT_EQ(db.GetLastErrorCode(), 21);
            EXPECT_EQ(db.GetLastErrorMessage(), L"the destination is this database's own file");
            EXPECT_EQ(Listing(dir / L"src"), srcBefore) << "a file made beside the source";
            EXPECT_EQ(Listing(dir / L"other"), otherBefore) << "a file made beside the other name";
        }
        // The database is whole and still in use.
        EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('after')"));
        EXPECT_EQ(db.GetLastErrorCode(), 0);
        db.DisconnectDB();
        EXPECT_EQ(IntegrityOf(source), "ok");
        EXPECT_EQ(RawDb(source).Scalar("SELECT group_concat(x, ',') FROM t"), "the source,open,after");
        EXPECT_TRUE(ReadLogEntries().empty());
    }
}

} // namespace
