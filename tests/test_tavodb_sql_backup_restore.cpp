// .backup and .restore (BackupDatabase, RestoreDatabase): the main and an
// attached database copied to a file and back; the connection sees a
// restored database at once; the refusals and messages.
#include "BackupRestore.h"

#include "TestSupport.h"

using namespace tavotest;

namespace {

class BackupRestoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            // The inner blocks end each RawDb before db connects, so no second connection stays on
            // the files during a test.
            RawDb raw(dir / L"main.db");
            raw.Exec("CREATE TABLE t(x); INSERT INTO t VALUES('main 1'), ('main 2');");
        }
        {
            RawDb raw(dir / L"other.db");
            raw.Exec("CREATE TABLE o(y); INSERT INTO o VALUES('other');");
        }
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"main.db"), false));
    }

    // The rows of |sql| on the connection, one text per row ("|" between values).
    std::string Rows(const std::wstring& sql)
    {
        std::string rows;
        const bool ok = db.ForEachRow(sql, {}, [&rows](const std::vector<const wchar_t*>& cells) {
            // A row (1, NULL) becomes "1|NULL\n", so a result without rows is the empty string.
            for (std::size_t i = 0; i < cells.size(); ++i)
                rows += (i != 0 ? "|" : "") + (cells[i] != nullptr ? Utf8(cells[i]) : std::string("NULL"));
            rows += "\n";
            return true;
        });
        // A failed query comes back as text too, so it cannot pass for an empty result and the
        // message shows in the failed comparison.
        return ok ? rows : "failed: " + Utf8(db.GetLastErrorMessage());
    }

    std::wstring Path(const wchar_t* name) { return ToWide(dir / name); }

    // Declared before db because members are destroyed in reverse order: the connection goes
    // first, then the folder holding its files.
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(BackupRestoreTest, TheMainDatabaseIsCopiedAndRestored)
{
    std::string error;
    // The empty name stands for main, and the name is matched without regard to case.
    for (const wchar_t* schema : {L"", L"main", L"MAIN"}) {
        // Without this, the file left by the round before could satisfy the check even if this
        // backup wrote nothing.
        fs::remove(dir / L"copy.db");
        ASSERT_TRUE(tavosql::BackupDatabase(db, schema, Path(L"copy.db"), error)) << error;
        EXPECT_EQ(RawDb(dir / L"copy.db").Scalar("SELECT group_concat(x) FROM t"), "main 1,main 2");
    }
    // Changed, then restored: the kept statement of the same text reads the restored rows.
    EXPECT_EQ(Rows(L"SELECT x FROM t"), "main 1\nmain 2\n");
    // Changes both rows and schema: the restore has to bring two rows back and also make the added
    // table disappear.
    ASSERT_TRUE(db.ExecuteSQL(L"DELETE FROM t; CREATE TABLE later(z);"));
    EXPECT_EQ(Rows(L"SELECT x FROM t"), "");
    ASSERT_TRUE(tavosql::RestoreDatabase(db, L"", Path(L"copy.db"), error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(Rows(L"SELECT x FROM t"), "main 1\nmain 2\n");
    EXPECT_EQ(Rows(L"SELECT count(*) FROM sqlite_schema WHERE name = 'later'"), "0\n");
    // Another database entirely.
    ASSERT_TRUE(tavosql::RestoreDatabase(db, L"main", Path(L"other.db"), error)) << error;
    // Only o is listed: a restore replaces the whole content, it does not merge into it.
    EXPECT_EQ(Rows(L"SELECT name FROM sqlite_schema"), "o\n");
    EXPECT_EQ(Rows(L"SELECT y FROM o"), "other\n");
}

TEST_F(BackupRestoreTest, AnAttachedDatabaseIsCopiedFromItsFileAndRestoredIntoIt)
{
    ASSERT_TRUE(db.AttachDatabase(Path(L"other.db"), L"aux"));
    std::string error;
    ASSERT_TRUE(tavosql::BackupDatabase(db, L"aux", Path(L"aux-copy.db"), error)) << error;
    EXPECT_EQ(RawDb(dir / L"aux-copy.db").Scalar("SELECT group_concat(y) FROM o"), "other");
    ASSERT_TRUE(tavosql::RestoreDatabase(db, L"aux", Path(L"main.db"), error)) << error;
    // The aux prefix matters: a plain t would be found in main, which holds the same two rows.
    EXPECT_EQ(Rows(L"SELECT x FROM aux.t"), "main 1\nmain 2\n");
    // Read from the file by a separate connection, so the restored rows are in other.db and not
    // just visible to db.
    EXPECT_EQ(RawDb(dir / L"other.db").Scalar("SELECT count(*) FROM t"), "2");
}

TEST_F(BackupRestoreTest, RefusalsSayWhyAndTouchNoFile)
{
    std::string error;
    // As sqlite3 words them.
    EXPECT_FALSE(tavosql::BackupDatabase(db, L"nope", Path(L"x.db"), error));
    EXPECT_EQ(error, "Error: unknown database nope");
    EXPECT_FALSE(tavosql::RestoreDatabase(db, L"nope", Path(L"other.db"), error));
    EXPECT_EQ(error, "Error: unknown database nope");
    const std::wstring unreachable = ToWide(dir / L"no such folder" / L"x.db");
    EXPECT_FALSE(tavosql::BackupDatabase(db, L"", unreachable, error));
    EXPECT_EQ(error, "Error: cannot open \"" + Utf8(unreachable) + "\"");
    // x.db was the target of the backup refused for its unknown schema name.
    EXPECT_FALSE(fs::exists(dir / L"x.db"));
    // A missing file restores nothing (sqlite3 would create it and restore
    // an empty database over this one).
    EXPECT_FALSE(tavosql::RestoreDatabase(db, L"", Path(L"missing.db"), error));
    EXPECT_EQ(error, "Error: cannot open \"" + Utf8(Path(L"missing.db")) + "\"");
    EXPECT_FALSE(fs::exists(dir / L"missing.db"));
    EXPECT_EQ(Rows(L"SELECT x FROM t"), "main 1\nmain 2\n");
    // A file that is no database.
    WriteBytes(dir / L"text.db", std::string(4096, 'x'));
    EXPECT_FALSE(tavosql::RestoreDatabase(db, L"", Path(L"text.db"), error));
    EXPECT_EQ(error, "Error: file is not a database");
    EXPECT_EQ(Rows(L"SELECT x FROM t"), "main 1\nmain 2\n");
    // temp has no file to copy from or into.
    EXPECT_FALSE(tavosql::BackupDatabase(db, L"temp", Path(L"t.db"), error));
    EXPECT_EQ(error, "Error: the database temp has no file to copy from");
    EXPECT_FALSE(tavosql::RestoreDatabase(db, L"temp", Path(L"other.db"), error));
    EXPECT_EQ(error, "Error: the database temp has no file to restore into");
    EXPECT_FALSE(fs::exists(dir / L"t.db"));
}

TEST_F(BackupRestoreTest, APrivateTemporaryDatabaseIsBackedUpButNotRestored)
{
    CTAVODBOperation memory;
    ASSERT_TRUE(memory.ConnectDB(DbPath(dir.path(), L""), true));
    ASSERT_TRUE(memory.ExecuteSQL(L"CREATE TABLE m(v); INSERT INTO m VALUES(42);"));
    std::string error;
    ASSERT_TRUE(tavosql::BackupDatabase(memory, L"", Path(L"from-memory.db"), error)) << error;
    EXPECT_EQ(RawDb(dir / L"from-memory.db").Scalar("SELECT v FROM m"), "42");
    EXPECT_FALSE(tavosql::RestoreDatabase(memory, L"", Path(L"other.db"), error));
    // The schema was passed as an empty name, and the message calls it main.
    EXPECT_EQ(error, "Error: the database main has no file to restore into");
}

TEST_F(BackupRestoreTest, ADatabaseOpenForReadingOnlyIsNotReplaced)
{
    CTAVODBOperation reader;
    ASSERT_TRUE(reader.ConnectReadOnly(DbPath(dir.path(), L"main.db")));
    std::string error;
    // other.db is a good source, so the refusal comes from the target alone.
    EXPECT_FALSE(tavosql::RestoreDatabase(reader, L"", Path(L"other.db"), error));
    EXPECT_EQ(error, "Error: attempt to write a readonly database");
    EXPECT_EQ(RawDb(dir / L"main.db").Scalar("SELECT group_concat(x) FROM t"), "main 1,main 2");
    // Copying it out is reading.
    EXPECT_TRUE(tavosql::BackupDatabase(reader, L"", Path(L"copy.db"), error)) << error;
}

TEST_F(BackupRestoreTest, ALockHeldElsewhereMakesTheRestoreWaitThenFail)
{
    std::string error;
    {
        RawDb other(dir / L"main.db");
        // IMMEDIATE takes the write lock at once, on the very file the restore has to write.
        other.Exec("BEGIN IMMEDIATE; INSERT INTO t VALUES('uncommitted');");
        EXPECT_FALSE(tavosql::RestoreDatabase(db, L"", Path(L"other.db"), error));
        EXPECT_EQ(error, "Error: source database is busy");
        // Committing shows that the failed restore left the other connection's transaction whole:
        // its row appears as the third below.
        other.Exec("COMMIT");
    }
    EXPECT_EQ(Rows(L"SELECT x FROM t"), "main 1\nmain 2\nuncommitted\n");
    // The same call now succeeds, so the earlier failure did not leave db unusable.
    ASSERT_TRUE(tavosql::RestoreDatabase(db, L"", Path(L"other.db"), error)) << error;
    EXPECT_EQ(Rows(L"SELECT y FROM o"), "other\n");
}

// POSIX only: on Windows a ':' cannot be part of a file name.
#ifndef _WIN32
TEST_F(BackupRestoreTest, AFileNameThatLooksLikeAUriIsAFileName)
{
    // The names have to be relative to begin with "file:", hence the change of current folder.
    ScopedCurrentDir inside(dir.path());
    std::string error;
    ASSERT_TRUE(tavosql::BackupDatabase(db, L"", L"file:copy.db", error)) << error;
    EXPECT_TRUE(fs::exists(dir / L"file:copy.db"));
    ASSERT_TRUE(db.ExecuteSQL(L"DELETE FROM t"));
    // Read as a URI, this would open an empty in-memory database and succeed; as a plain name it
    // is a file that does not exist.
    ASSERT_TRUE(tavosql::RestoreDatabase(db, L"", L"file:copy.db?mode=memory", error) == false);
    ASSERT_TRUE(tavosql::RestoreDatabase(db, L"", L"file:copy.db", error)) << error;
    EXPECT_EQ(Rows(L"SELECT x FROM t"), "main 1\nmain 2\n");
}
#endif

} // namespace
