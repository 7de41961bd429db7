// ConnectReadOnly: ConnectDB(path, false)'s rules with the file opened for
// reading only. Every write is refused with 8 through the usual policy, the
// file's bytes stay as they were, and a missing file is never created.
#include "TestSupport.h"

#include <functional>
#include <string>

using namespace tavotest;

namespace {

class ReadOnlyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RawDb raw(dir / L"ro.db");
        raw.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v); INSERT INTO t VALUES(1, '\xC3\xA9t\xC3\xA9')");
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(ReadOnlyTest, EveryWriteIsRefusedWith8AndTheFileStaysByteForByte)
{
    const std::string before = ReadBytes(dir / L"ro.db");
    ASSERT_TRUE(db.ConnectReadOnly(DbPath(dir.path(), L"ro.db")));
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    const std::wstring file = ToWide(dir / L"blob.bin");
    WriteBytes(dir / L"blob.bin", "bytes");
    const unsigned char bytes[] = {1, 2};
    struct Case
    {
        const char* name;
        std::function<bool()> write;
        bool logs;
    };
    const Case cases[] = {
        {"ExecuteSQL insert", [&] { return db.ExecuteSQL(L"INSERT INTO t(v) VALUES('x')"); }, true},
        {"ExecuteSQL create", [&] { return db.ExecuteSQL(L"CREATE TABLE u(x)"); }, true},
        {"ExecuteSQL pragma", [&] { return db.ExecuteSQL(L"PRAGMA user_version = 7"); }, true},
        {"ExecuteSQL vacuum", [&] { return db.ExecuteSQL(L"VACUUM"); }, true},
        {"SaveDataToDBEx", [&] { db.SaveDataToDBEx(L"DELETE FROM t"); return db.GetLastErrorCode() == 0; }, true},
        {"ReadFromTable of an update",
         [&] { return db.ReadFromTable(L"UPDATE t SET v = 'y' RETURNING id"); }, true},
        {"ForEachRow", [&] { return db.ForEachRow(L"INSERT INTO t(v) VALUES(?)", {L"z"}, nullptr); }, true},
        {"SaveBlobSQL", [&] { return db.SaveBlobSQL(L"INSERT INTO t(v) VALUES(?)", bytes, 2); }, false},
        {"SaveBinaryFile", [&] { return db.SaveBinaryFile(file.c_str(), L"INSERT INTO t(v) VALUES(?)"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t entriesBefore = ReadLogEntries().size();
        bool ok = true;
        EXPECT_NO_THROW(ok = c.write());
        EXPECT_FALSE(ok);
        EXPECT_EQ(db.GetLastErrorCode(), TAVODB_READONLY);
        EXPECT_EQ(db.GetLastErrorMessage(), L"attempt to write a readonly database");
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), entriesBefore + (c.logs ? 1 : 0));
        if (c.logs) {
            EXPECT_EQ(entries.back().code, 8);
        }
    }
    ReleaseCells(db.GetTableValues());

    // A deferred transaction that only reads is no write.
    EXPECT_EQ(db.BeginTransaction(), 0);
    EXPECT_TRUE(db.ReadFromTable(L"SELECT id, v FROM t"));
    EXPECT_EQ(db.CommitTransaction(), 0);
    ASSERT_EQ(db.GetTableValues().size(), 1u);
    EXPECT_EQ(Texts(db.GetTableValues()[0]), (std::vector<std::wstring>{L"1", L"\u00E9t\u00E9"}));
    ReleaseCells(db.GetTableValues());
    db.DisconnectDB();
    EXPECT_EQ(ReadBytes(dir / L"ro.db"), before);

    // The same object connects for writing again afterwards.
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"ro.db"), false));
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t(v) VALUES('now')"));
}

TEST_F(ReadOnlyTest, AMissingFileIsRefusedAndNeverCreated)
{
    fs::create_directory(dir / L"sub");
    const std::wstring paths[] = {DbPath(dir.path(), L"missing.db"), DbPath(dir / L"nowhere", L"missing.db"),
                                  DbPath(dir.path(), L"file:missing.db")};
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(Utf8(path));
        EXPECT_FALSE(db.ConnectReadOnly(path));
        EXPECT_EQ(db.GetLastErrorCode(), 14);
        EXPECT_NE(db.GetLastErrorMessage().find(L"nothing exists"), std::wstring::npos);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2)
        << "only ro.db and sub";
    EXPECT_TRUE(ReadLogEntries().empty());
    EXPECT_EQ(db.BeginTransaction(), -1);
}

TEST_F(ReadOnlyTest, ConnectDBsPathRulesAndFailureReporting)
{
    fs::create_directory(dir / L"sub");
    RawDb(dir / L"sub" / ToPath(L"rel.db")).Exec("CREATE TABLE r(x)");
    ScopedCurrentDir here(dir.path());

    // A relative path with a folder opens that file; the directory is as before.
    ASSERT_TRUE(db.ConnectReadOnly(L"sub\\rel.db"));
    EXPECT_EQ(fs::current_path(), dir.path());
    EXPECT_TRUE(db.ExecuteSQL(L"SELECT * FROM r"));
    db.DisconnectDB();

    // No separator, a NUL, no file name: plain false with 14, nothing logged.
    const std::wstring refused[] = {L"ro.db", std::wstring(L"sub\\rel.db") + L'\0' + L"x", L"sub\\"};
    for (const std::wstring& path : refused) {
        SCOPED_TRACE(Utf8(path));
        EXPECT_FALSE(db.ConnectReadOnly(path));
        EXPECT_EQ(db.GetLastErrorCode(), 14);
        EXPECT_EQ(fs::current_path(), dir.path());
    }
    EXPECT_TRUE(ReadLogEntries().empty());

    // A folder where the file should be: a failed open, logged and raised with 0.
    try {
        db.ConnectReadOnly(L"sub\\..\\sub");
        ADD_FAILURE() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_OK);
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, db.GetLastErrorCode());
        EXPECT_EQ(entries[0].sql, "");
        EXPECT_EQ(Utf8(e.GetMsg()), entries[0].msg);
    }
    EXPECT_EQ(fs::current_path(), dir.path());
    EXPECT_EQ(db.BeginTransaction(), -1) << "no database after the failed open";
    EXPECT_TRUE(db.ConnectReadOnly(L"sub\\rel.db"));
}

TEST_F(ReadOnlyTest, WithADatabaseAlreadyOpen)
{
    // Open for reading only: true, the new path ignored, as ConnectDB does.
    ASSERT_TRUE(db.ConnectReadOnly(DbPath(dir.path(), L"ro.db")));
    RawDb(dir / L"other.db").Exec("CREATE TABLE o(x)");
    EXPECT_TRUE(db.ConnectReadOnly(DbPath(dir.path(), L"other.db")));
    EXPECT_TRUE(db.ExecuteSQL(L"SELECT * FROM t"));
    db.DisconnectDB();

    // Open for writing: a read-only connect cannot make it read-only.
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"ro.db"), false));
    EXPECT_FALSE(db.ConnectReadOnly(DbPath(dir.path(), L"ro.db")));
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t(v) VALUES('still open for writing')"));
    // ConnectDB on a read-only database keeps it, and its writes fail.
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectReadOnly(DbPath(dir.path(), L"ro.db")));
    EXPECT_TRUE(db.ConnectDB(DbPath(dir.path(), L"ro.db"), true));
    EXPECT_FALSE(db.ExecuteSQL(L"DELETE FROM t"));
    EXPECT_EQ(db.GetLastErrorCode(), 8);
}

TEST_F(ReadOnlyTest, AWalDatabaseIsReadAndItsFileNotWritten)
{
    {
        RawDb raw(dir / L"wal.db");
        raw.Exec("PRAGMA journal_mode=WAL; CREATE TABLE w(x); INSERT INTO w VALUES(42)");
    }
    const std::string before = ReadBytes(dir / L"wal.db");
    ASSERT_TRUE(db.ConnectReadOnly(DbPath(dir.path(), L"wal.db")));
    EXPECT_TRUE(db.ReadFromTable(L"SELECT x FROM w"));
    ASSERT_EQ(db.GetTableValues().size(), 1u);
    EXPECT_EQ(std::wstring(db.GetTableValues()[0][0]), L"42");
    ReleaseCells(db.GetTableValues());
    EXPECT_FALSE(db.ExecuteSQL(L"INSERT INTO w VALUES(1)"));
    EXPECT_EQ(db.GetLastErrorCode(), 8);
    db.DisconnectDB();
    EXPECT_EQ(ReadBytes(dir / L"wal.db"), before);
}

#ifndef _WIN32
// Where file names may hold a colon: a name that begins with "file:" is a
// file name, never a URI (which would open another file, or memory).
TEST_F(ReadOnlyTest, ANameThatLooksLikeAURIOpensThatFile)
{
    RawDb(dir / L"file:uri.db").Exec("CREATE TABLE literal(x); INSERT INTO literal VALUES('the file itself')");
    RawDb(dir / L"uri.db").Exec("CREATE TABLE other(x)");
    ASSERT_TRUE(db.ConnectReadOnly(DbPath(dir.path(), L"file:uri.db")));
    EXPECT_TRUE(db.ReadFromTable(L"SELECT x FROM literal"));
    ASSERT_EQ(db.GetTableValues().size(), 1u);
    EXPECT_EQ(std::wstring(db.GetTableValues()[0][0]), L"the file itself");
    ReleaseCells(db.GetTableValues());
}
#endif

} // namespace
