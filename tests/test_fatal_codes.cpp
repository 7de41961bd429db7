// The raised codes 7, 10, 11, 13 and 18, each made for real: the entry is
// written first, the exception carries the entry's code and message, and no
// statement member returns. The transaction members never raise.
//
// The heap limit and the VFS are process-wide SQLite settings: they are set
// only here and undone after each test.
#include "FailingVfs.h"
#include "TestSupport.h"

#include <functional>

using namespace tavotest;

namespace {

// A statement member of the database object, run on |sql|.
struct Member
{
    const char* name;
    std::function<void(CTAVODBOperation&, const std::wstring&)> run;
};

const Member kMembers[] = {
    {"ExecuteSQL", [](CTAVODBOperation& db, const std::wstring& sql) { db.ExecuteSQL(sql); }},
    {"SaveDataToDBEx", [](CTAVODBOperation& db, const std::wstring& sql) { db.SaveDataToDBEx(sql); }},
    {"ReadFromTable", [](CTAVODBOperation& db, const std::wstring& sql) { db.ReadFromTable(sql); }},
    {"ReadListFromTable", [](CTAVODBOperation& db, const std::wstring& sql) { db.ReadListFromTable(sql); }},
    {"ReadMapFromTable", [](CTAVODBOperation& db, const std::wstring& sql) { db.ReadMapFromTable(sql); }},
};

// Runs |run|, which must raise |code|, and checks, inside the handler, the
// entry it wrote before raising: the next one in the log, with |sql| and |msg|.
void ExpectRaised(const std::function<void()>& run, int code, const std::wstring& sql, const std::string& msg)
{
    const std::size_t before = ReadLogEntries().size();
    try {
        run();
    } catch (CTAVODBException& e) {
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), before + 1) << "exactly one entry, already written";
        const LogEntry& entry = entries.back();
        EXPECT_EQ(entry.code, code);
        EXPECT_EQ(entry.sql, Utf8(sql));
        EXPECT_EQ(entry.msg, msg);
        EXPECT_EQ(static_cast<int>(e.GetID()), entry.code);
        EXPECT_EQ(Utf8(e.GetMsg()), entry.msg);
        return;
    }
    ADD_FAILURE() << "returned instead of raising " << code;
}

// Every statement member raises |code| for |sql|.
void ExpectEveryMemberRaises(CTAVODBOperation& db, const std::wstring& sql, int code, const std::string& msg)
{
    for (const Member& member : kMembers) {
        SCOPED_TRACE(member.name);
        ExpectRaised([&] { member.run(db, sql); }, code, sql, msg);
    }
    // Nothing was captured before the failures.
    EXPECT_TRUE(db.GetTableValues().empty());
    EXPECT_TRUE(db.GetListTableValues().empty());
    EXPECT_TRUE(db.GetMapTableValues().empty());
}

class FatalCodeTest : public ::testing::Test
{
protected:
    void TearDown() override { sqlite3_hard_heap_limit64(0); }

    void Connect(const std::wstring& name, bool create = true)
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), name), create));
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(FatalCodeTest, FullDatabaseRaises13)
{
    Connect(L"a.db");
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES(1); PRAGMA max_page_count=5"));
    ExpectEveryMemberRaises(db, L"INSERT INTO t VALUES(randomblob(100000))", 13, "database or disk is full");

    // One text: the statements before the full insert stay done.
    const std::wstring sql =
        L"INSERT INTO t VALUES(2); INSERT INTO t VALUES(randomblob(100000)); INSERT INTO t VALUES(3)";
    ExpectRaised([&] { db.ExecuteSQL(sql); }, 13, sql, "database or disk is full");
    RawDb raw(dir / L"a.db");
    EXPECT_EQ(raw.Scalar("SELECT group_concat(x) FROM t"), "1,2");
}

TEST_F(FatalCodeTest, ValueAboveTheLengthLimitRaises18)
{
    Connect(L"a.db");
    ExpectEveryMemberRaises(db, L"SELECT zeroblob(1000000001)", 18, "string or blob too big");
}

TEST_F(FatalCodeTest, DamagedPageRaises11)
{
    {
        RawDb raw(dir / L"bad.db");
        raw.Exec("PRAGMA page_size=4096; CREATE TABLE t(x); INSERT INTO t VALUES(1), (2), (3)");
        ASSERT_EQ(raw.Scalar("SELECT rootpage FROM sqlite_master WHERE name='t'"), "2");
    }
    std::string bytes = ReadBytes(dir / L"bad.db");
    ASSERT_GT(bytes.size(), 4096u);
    bytes[4096] = '\xFF';  // the page type of t's root page
    WriteBytes(dir / L"bad.db", bytes);

    Connect(L"bad.db", false);
    ExpectEveryMemberRaises(db, L"SELECT * FROM t", 11, "database disk image is malformed");
}

TEST_F(FatalCodeTest, AttachingADamagedFileRaises11)
{
    {
        RawDb raw(dir / L"bad.db");
        raw.Exec("CREATE TABLE t(x); INSERT INTO t VALUES(1)");
    }
    std::string bytes = ReadBytes(dir / L"bad.db");
    bytes[100] = '\xFF';  // the page type of the schema page, after the file header
    WriteBytes(dir / L"bad.db", bytes);

    Connect(L"a.db");
    const std::wstring file = ToWide(dir / L"bad.db");
    const std::wstring statement = L"ATTACH DATABASE '" + file + L"' AS 'bad';";
    const std::size_t before = ReadLogEntries().size();
    try {
        db.AttachDatabase(file, L"bad");
        ADD_FAILURE() << "returned instead of raising";
    } catch (CTAVODBException& e) {
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries.back().code, 11);
        EXPECT_EQ(entries.back().sql, Utf8(statement)) << "the formed statement is logged";
        EXPECT_EQ(static_cast<int>(e.GetID()), 11);
        EXPECT_EQ(Utf8(e.GetMsg()), entries.back().msg);
    }
}

TEST_F(FatalCodeTest, HeapLimitRaises7)
{
    Connect(L"a.db");
    // Set through the library's own SQLite; the test reads it back through its
    // link, which shows that both are one copy.
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA hard_heap_limit=1000000"));
    ASSERT_EQ(sqlite3_hard_heap_limit64(-1), 1000000);
    ExpectEveryMemberRaises(db, L"SELECT length(randomblob(2000000))", 7, "out of memory");

    sqlite3_hard_heap_limit64(0);
    EXPECT_TRUE(db.ExecuteSQL(L"SELECT length(randomblob(2000000))")) << "the object works on without the limit";
}

// A database opened through the failing VFS. The object is destroyed before
// the VFS is unregistered.
class IoErrorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES('kept')"));
        ASSERT_GE(vfs.Opens(), 1) << "the database is opened through the shim";
    }

    std::string Rows()
    {
        RawDb raw(dir / L"a.db");
        return raw.Scalar("SELECT group_concat(x) FROM t");
    }

    TempDir dir;
    FailingVfs vfs;
    CTAVODBOperation db;
};

TEST_F(IoErrorTest, FailedWriteRaises10)
{
    vfs.FailWrites(true);
    ExpectEveryMemberRaises(db, L"INSERT INTO t VALUES('lost')", 10, "disk I/O error");
    EXPECT_GT(vfs.Failures(), 0);
    vfs.FailWrites(false);
    EXPECT_EQ(Rows(), "kept");
}

TEST_F(IoErrorTest, FailedReadRaises10)
{
    vfs.FailReads(true);
    ExpectEveryMemberRaises(db, L"SELECT * FROM t", 10, "disk I/O error");
    EXPECT_GT(vfs.Failures(), 0);
    vfs.FailReads(false);
    ASSERT_TRUE(db.ReadFromTable(L"SELECT * FROM t"));
    std::vector<std::vector<wchar_t*>>& table = db.GetTableValues();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(Texts(table[0]), std::vector<std::wstring>{L"kept"});
    ReleaseCells(table);
}

TEST_F(IoErrorTest, FailedCommitReturns10WithoutRaising)
{
    ASSERT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES('lost')"));
    vfs.FailWrites(true);
    int code = -2;
    EXPECT_NO_THROW(code = db.CommitTransaction());
    EXPECT_EQ(code, 10);
    EXPECT_GT(vfs.Failures(), 0);
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 10);
    EXPECT_EQ(entries[0].sql, "commit transaction;");
    EXPECT_EQ(entries[0].msg, "disk I/O error");

    vfs.FailWrites(false);
    EXPECT_NO_THROW(db.RollbackTransaction());
    EXPECT_EQ(Rows(), "kept");
}

TEST_F(IoErrorTest, FailedAttachRaises10)
{
    {
        RawDb other(dir / L"b.db");
        other.Exec("CREATE TABLE u(x)");
    }
    vfs.FailReads(true);
    const std::wstring file = ToWide(dir / L"b.db");
    const std::wstring statement = L"ATTACH DATABASE '" + file + L"' AS 'b';";
    // SQLite names the file it could not read.
    ExpectRaised([&] { db.AttachDatabase(file, L"b"); }, 10, statement, "unable to open database: " + Utf8(file));
    vfs.FailReads(false);
    EXPECT_TRUE(db.AttachDatabase(file, L"b")) << "the alias was not taken";
}

} // namespace
