// Connecting, disconnecting and destroying a database object.
#include "TestSupport.h"

using namespace tavotest;

namespace {

class ConnectTest : public ::testing::Test
{
protected:
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(ConnectTest, MissingFileWithoutCreateIsRefusedAndCreatesNothing)
{
    EXPECT_FALSE(db.ConnectDB(DbPath(dir.path(), L"missing.db"), false));
    EXPECT_FALSE(fs::exists(dir / L"missing.db"));
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(ConnectTest, CreateMakesTheFileInItsFolder)
{
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"new.db"), true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / L"new.db"));
    db.DisconnectDB();
    EXPECT_TRUE(db.ConnectDB(DbPath(dir.path(), L"new.db"), false)) << "an existing file opens without create";
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
}

TEST_F(ConnectTest, PathWithoutSeparatorIsRefusedEvenWithCreate)
{
    ScopedCurrentDir here(dir.path());
    EXPECT_FALSE(db.ConnectDB(L"bare.db", true));
    EXPECT_FALSE(fs::exists(dir / L"bare.db"));
    // The connection object exists now, without a database.
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT 1"));
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 21);
    EXPECT_EQ(entries[0].msg, "");
}

#ifdef _WIN32
TEST_F(ConnectTest, ForwardSlashIsNoSeparatorOnWindows)
{
    fs::create_directory(dir / L"sub");
    ScopedCurrentDir here(dir.path());
    EXPECT_FALSE(db.ConnectDB(L"sub/fwd.db", true));
    EXPECT_FALSE(fs::exists(dir / L"sub" / ToPath(L"fwd.db")));
}
#else
TEST_F(ConnectTest, SlashSeparatesWhenThePathHoldsNoBackslash)
{
    ASSERT_TRUE(db.ConnectDB(ToWide(dir.path()) + L"/fwd.db", true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / L"fwd.db"));
}
#endif

TEST_F(ConnectTest, RelativeSubfolderPathOpensTheFileThere)
{
    fs::create_directory(dir / L"sub");
    ScopedCurrentDir here(dir.path());
    ASSERT_TRUE(db.ConnectDB(L"sub\\rel.db", true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / L"sub" / ToPath(L"rel.db")));
    EXPECT_EQ(fs::current_path(), dir.path());
    db.DisconnectDB();
    EXPECT_TRUE(db.ConnectDB(L"sub\\rel.db", false)) << "the existence test reads the same path";
}

TEST_F(ConnectTest, PathEndingInSeparatorOpensAPrivateTemporaryDatabase)
{
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L""), false));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES(1)"));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is created in the folder";
}

TEST_F(ConnectTest, ExistingDirectoryPassesTheExistenceTestThenFailsToOpen)
{
    fs::create_directory(dir / L"folder");
    try {
        db.ConnectDB(DbPath(dir.path(), L"folder"), false);
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_OK);
        EXPECT_EQ(e.GetMsg(), L"unable to open database file");
    }
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 14);
    // No handle is kept, and the next ConnectDB tries again.
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_TRUE(db.ConnectDB(DbPath(dir.path(), L"good.db"), true));
    EXPECT_EQ(db.BeginTransaction(), 0);
}

TEST_F(ConnectTest, SecondConnectKeepsTheFirstDatabase)
{
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"first.db"), true));
    EXPECT_TRUE(db.ConnectDB(DbPath(dir.path(), L"second.db"), true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_FALSE(fs::exists(dir / L"second.db"));
    RawDb first(dir / L"first.db");
    EXPECT_EQ(first.Scalar("SELECT count(*) FROM sqlite_master WHERE name='t'"), "1");
    // A path that fails the existence test is still refused.
    EXPECT_FALSE(db.ConnectDB(DbPath(dir.path(), L"missing.db"), false));
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
}

TEST_F(ConnectTest, CurrentDirectoryIsTheSameAfterSuccessSkipAndRaise)
{
    fs::create_directory(dir / L"work");
    fs::create_directory(dir / L"folder");
    ScopedCurrentDir here(dir / L"work");
    const fs::path before = fs::current_path();

    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    EXPECT_EQ(fs::current_path(), before);
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"b.db"), true));
    EXPECT_EQ(fs::current_path(), before);
    db.DisconnectDB();
    EXPECT_THROW(db.ConnectDB(DbPath(dir.path(), L"folder"), false), CTAVODBException);
    EXPECT_EQ(fs::current_path(), before);
}

TEST_F(ConnectTest, FolderThatCannotBeEnteredIsAFailedOpenAndCreatesNothingElsewhere)
{
    fs::create_directory(dir / L"work");
    ScopedCurrentDir here(dir / L"work");
    try {
        db.ConnectDB(DbPath(dir / L"no-such-folder", L"x.db"), true);
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_OK);
        EXPECT_EQ(e.GetMsg(), L"unable to open database file");
    }
    EXPECT_TRUE(fs::is_empty(dir / L"work")) << "no database in the current directory";
    EXPECT_EQ(fs::current_path(), dir / L"work");
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 14);
    EXPECT_EQ(entries[0].msg, "unable to open database file");
}

TEST_F(ConnectTest, NonAsciiFolderAndFileNames)
{
    const std::wstring folder = L"\u30C7\u30FC\u30BF \u00E9t\u00E9";
    const std::wstring file = L"\u00F1and\u00FA \U0001F600.db";
    fs::create_directory(dir / folder);
    ASSERT_TRUE(db.ConnectDB(DbPath(dir / folder, file), true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / folder / ToPath(file)));
    db.DisconnectDB();
    EXPECT_TRUE(db.ConnectDB(DbPath(dir / folder, file), false));
}

TEST_F(ConnectTest, DisconnectWithoutConnectionOrTwiceDoesNothing)
{
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    db.DisconnectDB();
    db.DisconnectDB();
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(ConnectTest, RowsSurviveDisconnectAndReconnect)
{
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    std::vector<std::vector<wchar_t*>>& table = db.GetTableValues();
    ASSERT_TRUE(db.ReadFromTable(L"SELECT 'kept', 2"));
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
    EXPECT_EQ(&db.GetTableValues(), &table) << "the same container for the object's life";
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(Texts(table[0]), (std::vector<std::wstring>{L"kept", L"2"}));
    ReleaseCells(table);
}

TEST(Destruction, ReleasesRowsButNotTheHostsCells)
{
    TempDir dir;
    std::vector<wchar_t*> cells;
    {
        CTAVODBOperation db;
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ReadFromTable(L"SELECT 'one', 'two'"));
        cells = db.GetTableValues().at(0);
    }
    EXPECT_EQ(Texts(cells), (std::vector<std::wstring>{L"one", L"two"}));
    ReleaseRow(cells);
}

} // namespace
