// Paths that cannot reach SQLite as they are written: a lone surrogate (and on
// POSIX a surrogate code point or a value above U+10FFFF) has no UTF-8 form
// and would arrive as U+FFFD, naming another file. Every member that hands a
// path to SQLite refuses such a path with 14 before opening or creating
// anything.
#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace tavotest;

namespace {

std::wstring Unit(unsigned value)
{
    return std::wstring(1, static_cast<wchar_t>(value));
}

class UnencodablePathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RawDb(dir / L"source.db").Exec("CREATE TABLE t(x); INSERT INTO t VALUES('source')");
        // What each refused name would have become: it must stay as it is.
        RawDb(dir / L"x\uFFFD.db").Exec("CREATE TABLE decoy(x); INSERT INTO decoy VALUES('untouched')");
        decoyBytes = ReadBytes(dir / L"x\uFFFD.db");
    }

    TempDir dir;
    std::string decoyBytes;
};

TEST_F(UnencodablePathTest, EveryMemberThatHandsAPathToSQLiteRefusesItWith14)
{
    std::vector<std::wstring> names = {
        L"x" + Unit(0xD800) + L".db",                  // a lone high surrogate
        L"x" + Unit(0xDFFF) + L".db",                  // a lone low surrogate
        L"x" + Unit(0xDBFF) + L"a" + Unit(0xDC00) + L".db",  // a high one not followed by its pair
        L"x" + Unit(0xDC00) + Unit(0xD800) + L".db",   // a pair in the wrong order
    };
#ifndef _WIN32
    names.push_back(L"x" + Unit(0x110000) + L".db");  // beyond Unicode
#endif
    CTAVODBOperation source;
    ASSERT_TRUE(source.ConnectDB(DbPath(dir.path(), L"source.db"), false));
    const std::vector<std::wstring> before = Entries(dir.path());

    for (const std::wstring& name : names) {
        const std::wstring path = DbPath(dir.path(), name);
        struct Case
        {
            const char* member;
            std::function<bool(CTAVODBOperation&)> run;
            bool onSource;  // run on the connected object, not on the fresh one
            bool logged;
        };
        const Case cases[] = {
            {"ConnectDB without create", [&](CTAVODBOperation& db) { return db.ConnectDB(path, false); }, false, false},
            {"ConnectDB with create", [&](CTAVODBOperation& db) { return db.ConnectDB(path, true); }, false, false},
            {"ConnectReadOnly", [&](CTAVODBOperation& db) { return db.ConnectReadOnly(path); }, false, false},
            {"BackupTo", [&](CTAVODBOperation&) { return source.BackupTo(path); }, true, false},
            // The statement members log every failure, with the formed statement.
            {"AttachDatabase", [&](CTAVODBOperation&) { return source.AttachDatabase(path, L"other"); }, true, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.member);
            CTAVODBOperation db;  // a fresh object (which starts a fresh log)
            bool ok = true;
            EXPECT_NO_THROW(ok = c.run(db));
            EXPECT_FALSE(ok);
            CTAVODBOperation& answered = c.onSource ? source : db;
            EXPECT_EQ(answered.GetLastErrorCode(), 14);
            EXPECT_FALSE(answered.GetLastErrorMessage().empty());
            EXPECT_EQ(Entries(dir.path()), before) << "a file made";
            EXPECT_EQ(ReadBytes(dir / L"x\uFFFD.db"), decoyBytes);
            const std::vector<LogEntry> entries = ReadLogEntries();
            if (c.logged) {
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0].code, 14);
            } else {
                EXPECT_TRUE(entries.empty());
            }
            if (!c.onSource) {
                EXPECT_EQ(db.BeginTransaction(), -1) << "no database was opened";
            }
        }
    }
    // Nothing was attached, and the source is still open and itself.
    EXPECT_FALSE(source.ExecuteSQL(L"SELECT * FROM other.decoy"));
    EXPECT_TRUE(source.ReadFromTable(L"SELECT x FROM t"));
    ASSERT_EQ(source.GetTableValues().size(), 1u);
    EXPECT_EQ(std::wstring(source.GetTableValues()[0][0]), L"source");
    ReleaseCells(source.GetTableValues());
}

// A character beyond U+FFFF (a surrogate pair on Windows) is a character
// like any other: the file of that name is opened, copied to and attached.
TEST_F(UnencodablePathTest, ACharacterBeyondTheBasicPlaneIsAccepted)
{
    const std::wstring name = L"x\U0001F600.db";
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"source.db"), false));
    ASSERT_TRUE(db.BackupTo(ToWide(dir / name)));
    EXPECT_EQ(RawDb(dir / name).Scalar("SELECT x FROM t"), "source");
    ASSERT_TRUE(db.AttachDatabase(ToWide(dir / name), L"copy"));
    EXPECT_TRUE(db.ExecuteSQL(L"SELECT * FROM copy.t"));
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectReadOnly(DbPath(dir.path(), name)));
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), name), false));
    EXPECT_EQ(ReadBytes(dir / L"x\uFFFD.db"), decoyBytes);
}

} // namespace
