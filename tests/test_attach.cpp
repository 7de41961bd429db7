// AttachDatabase and DetachDatabase: the file and the alias always go to
// SQLite as one string literal each, whatever they hold and however long.
#include "TestSupport.h"

using namespace tavotest;

namespace {

// |text| as an SQL string literal: in single quotes, inner quotes doubled.
std::wstring Literal(const std::wstring& text)
{
    // Both quotes around the text are part of the result, so empty text gives two quotes and
    // nothing else, and it's becomes 'it''s'.
    std::wstring out = L"'";
    for (const wchar_t c : text) {
        out += c;
        // The character itself is already appended above, so a quote only needs its second copy
        // here.
        if (c == L'\'')
            out += L'\'';
    }
    return out + L"'";
}

// Builds the text the library is expected to run and log. It is compared whole, so spacing,
// capitals and the closing semicolon all count: file a.db and alias o give ATTACH DATABASE 'a.db'
// AS 'o';
std::wstring AttachStatement(const std::wstring& file, const std::wstring& alias)
{
    return L"ATTACH DATABASE " + Literal(file) + L" AS " + Literal(alias) + L";";
}

// The counterpart for detaching, compared with the log in the same exact way.
std::wstring DetachStatement(const std::wstring& alias)
{
    return L"DETACH DATABASE " + Literal(alias) + L";";
}

// |alias| as a quoted identifier, for naming the schema in SQL.
std::wstring Schema(const std::wstring& alias)
{
    // Inner double quotes are not doubled, so the alias must hold none. Single quotes, semicolons
    // and spaces need no change inside a quoted identifier.
    return L"\"" + alias + L"\"";
}

class AttachTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a connected
    // object and on t holding the one row 'main'.
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"main.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES('main')"));
    }

    // A database file in the test's folder holding u(x) with one row; its
    // full path as AttachDatabase takes it.
    std::wstring MakeOther(const std::wstring& name, const std::string& value = "other")
    {
        // The value is pasted into the SQL as it is, so it must hold no single quote. The
        // connection goes out of scope on return, before the caller attaches the file.
        RawDb raw(dir / name);
        raw.Exec("CREATE TABLE u(x); INSERT INTO u VALUES('" + value + "')");
        return ToWide(dir / name);
    }

    // The first column of every row of |sql|, read through the object.
    std::vector<std::wstring> Column(const std::wstring& sql)
    {
        // The cells are copied into strings before ReleaseCells frees them, so the result stays
        // valid after the next read. A failed read is reported together with its SQL but does not
        // stop the test.
        std::vector<std::wstring> out;
        EXPECT_TRUE(db.ReadFromTable(sql)) << Utf8(sql);
        std::vector<std::vector<wchar_t*>>& table = db.GetTableValues();
        for (const auto& row : table)
            out.emplace_back(row.at(0));
        ReleaseCells(table);
        return out;
    }

    // SQLite numbers main 0, temp 1 and attached databases from 2, so ordering by seq puts main
    // first and the rest in the order they were attached. The temp schema is not listed until
    // something has used it.
    std::vector<std::wstring> Aliases() { return Column(L"SELECT name FROM pragma_database_list ORDER BY seq"); }

    // The entry just written: the log holds |count| entries, the last has these.
    static void ExpectLastEntry(std::size_t count, int code, const std::wstring& sql)
    {
        // The size check comes first and leaves the helper when it fails, so back() is not called
        // on an empty list. Callers pass the total number of entries, which also catches a call
        // that logs twice or not at all.
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), count);
        EXPECT_EQ(entries.back().code, code);
        EXPECT_EQ(entries.back().sql, Utf8(sql));
    }

    // Members are destroyed in reverse order, so db goes before dir and its files are closed by
    // the time the folder is removed. Swapping the two would break the removal where open files
    // cannot be deleted.
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(AttachTest, AttachedFileIsReadAndWrittenThroughItsAlias)
{
    const std::wstring file = MakeOther(L"other.db");
    ASSERT_TRUE(db.AttachDatabase(file, L"o"));
    EXPECT_EQ(Aliases(), (std::vector<std::wstring>{L"main", L"o"}));
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO o.u SELECT x FROM main.t"));
    EXPECT_EQ(Column(L"SELECT x FROM o.u ORDER BY x"), (std::vector<std::wstring>{L"main", L"other"}));
    EXPECT_TRUE(ReadLogEntries().empty());

    ASSERT_TRUE(db.DetachDatabase(L"o"));
    EXPECT_EQ(Aliases(), std::vector<std::wstring>{L"main"});
    // This must fail because the alias is gone. The log was empty until now, so its entry is the
    // first one.
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT * FROM o.u"));
    EXPECT_EQ(ReadLogEntries().at(0).msg, "no such table: o.u");
    RawDb raw(dir / L"other.db");
    // The rows come back in insertion order, 'other' from MakeOther and then 'main', while the
    // sorted query above gave them the other way round.
    EXPECT_EQ(raw.Scalar("SELECT group_concat(x) FROM u"), "other,main") << "the write reached the attached file";
}

TEST_F(AttachTest, AttachingAMissingFileCreatesIt)
{
    ASSERT_TRUE(db.AttachDatabase(ToWide(dir / L"new.db"), L"n"));
    // Creating a table forces a write to the attached file, so the check below does not depend on
    // when SQLite makes the file.
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE n.v(x)"));
    EXPECT_TRUE(fs::exists(dir / L"new.db"));
}

TEST_F(AttachTest, AliasInUseIsRefusedWithTheFormedStatementLogged)
{
    const std::wstring file = MakeOther(L"other.db");
    ASSERT_TRUE(db.AttachDatabase(file, L"o"));
    std::size_t count = 0;
    // The name temp is taken even though Aliases does not list it. Each refusal adds one entry, so
    // the count runs 1, 2, 3.
    for (const std::wstring alias : {L"o", L"main", L"temp"}) {
        SCOPED_TRACE(Utf8(alias));
        // Starts as true so that the check for false passes only when the call itself returned
        // false.
        bool result = true;
        EXPECT_NO_THROW(result = db.AttachDatabase(file, alias));
        EXPECT_FALSE(result);
        ExpectLastEntry(++count, 1, AttachStatement(file, alias));
        EXPECT_EQ(ReadLogEntries().back().msg, "database " + Utf8(alias) + " is already in use");
    }
    EXPECT_EQ(Aliases(), (std::vector<std::wstring>{L"main", L"o"}));
}

TEST_F(AttachTest, DetachOfAnAliasNotAttachedIsRefusedWithoutRaising)
{
    // An unknown alias and the main database give the same code, 1, so only the message tells the
    // two refusals apart.
    const struct
    {
        std::wstring alias;
        std::string msg;
    } cases[] = {
        {L"nope", "no such database: nope"},
        {L"main", "cannot detach database main"},
    };
    std::size_t count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.alias));
        bool result = true;
        EXPECT_NO_THROW(result = db.DetachDatabase(c.alias));
        EXPECT_FALSE(result);
        ExpectLastEntry(++count, 1, DetachStatement(c.alias));
        EXPECT_EQ(ReadLogEntries().back().msg, c.msg);
    }
    EXPECT_EQ(Column(L"SELECT x FROM t"), std::vector<std::wstring>{L"main"});
}

TEST_F(AttachTest, PathHoldingQuotesAttachesThatFile)
{
    const std::wstring file = MakeOther(L"it's 'quoted'.db");
    ASSERT_TRUE(db.AttachDatabase(file, L"q"));
    EXPECT_EQ(Column(L"SELECT x FROM q.u"), std::vector<std::wstring>{L"other"});
    EXPECT_TRUE(ReadLogEntries().empty());

    // The logged statement shows each quote doubled.
    EXPECT_FALSE(db.AttachDatabase(file, L"q"));
    ExpectLastEntry(1, 1, AttachStatement(file, L"q"));
    // Only the end of the statement is searched for, because the path of the temporary folder
    // differs between runs.
    EXPECT_NE(ReadLogEntries().back().sql.find("it''s ''quoted''.db' AS 'q';"), std::string::npos);

    // A file that cannot be opened is an ordinary failure: 14, not raised.
    const std::wstring missing = ToWide(dir / L"no such'folder" / L"x.db");
    // SQLite creates a missing file but not a missing folder, hence 14 (SQLITE_CANTOPEN). The
    // quote in the folder's name takes the doubling through this failure path as well.
    bool result = true;
    EXPECT_NO_THROW(result = db.AttachDatabase(missing, L"m"));
    EXPECT_FALSE(result);
    ExpectLastEntry(2, 14, AttachStatement(missing, L"m"));
}

TEST_F(AttachTest, SqlInTheAliasOrPathIsTakenAsText)
{
    // Pasted in undoubled, this alias would end the literal, drop t and comment out the rest. That
    // is why the row in t is read again after each step.
    const std::wstring alias = L"x'; DROP TABLE t; --";
    const std::wstring file = MakeOther(L"a'; DROP TABLE t; --.db");
    ASSERT_TRUE(db.AttachDatabase(file, alias));
    EXPECT_EQ(Aliases(), (std::vector<std::wstring>{L"main", alias}));
    EXPECT_EQ(Column(L"SELECT x FROM " + Schema(alias) + L".u"), std::vector<std::wstring>{L"other"});
    EXPECT_EQ(Column(L"SELECT x FROM t"), std::vector<std::wstring>{L"main"}) << "nothing else ran";

    EXPECT_FALSE(db.DetachDatabase(L"t'; DROP TABLE t; --"));
    // The expected text is spelled out instead of built by DetachStatement, so the doubling is
    // also checked without the help of Literal.
    ExpectLastEntry(1, 1, L"DETACH DATABASE 't''; DROP TABLE t; --';");
    ASSERT_TRUE(db.DetachDatabase(alias));
    EXPECT_EQ(Aliases(), std::vector<std::wstring>{L"main"});
    EXPECT_EQ(Column(L"SELECT x FROM t"), std::vector<std::wstring>{L"main"});
}

TEST_F(AttachTest, StatementOf771CharactersAndLongerOnesRun)
{
    const std::wstring file = MakeOther(L"other.db");
    // The length of everything but the alias. Each letter a adds exactly one character, so with a
    // fixed part of 100 the length 771 takes 671 letters. The limit of 700 keeps the subtraction
    // below from wrapping around.
    const std::size_t fixed = AttachStatement(file, L"").size();
    ASSERT_LT(fixed, 700u);
    for (const std::size_t length : {std::size_t{771}, std::size_t{772}, std::size_t{5000}}) {
        SCOPED_TRACE(length);
        const std::wstring alias(length - fixed, L'a');
        ASSERT_EQ(AttachStatement(file, alias).size(), length);
        ASSERT_TRUE(db.AttachDatabase(file, alias));
        EXPECT_EQ(Column(L"SELECT x FROM " + Schema(alias) + L".u"), std::vector<std::wstring>{L"other"});

        // Refused under the same alias, the whole statement is in the log.
        EXPECT_FALSE(db.AttachDatabase(file, alias));
        // The count is 1 in each round only because the object made at the end of the previous
        // round emptied the log.
        ExpectLastEntry(1, 1, AttachStatement(file, alias));
        ASSERT_TRUE(db.DetachDatabase(alias));
        CTAVODBOperation fresh;  // empties the log for the next round
    }
}

TEST_F(AttachTest, LongPathAttaches)
{
    // More than 5000 characters that name an ordinary file: the path walks
    // through "." again and again.
    MakeOther(L"other.db");
    const wchar_t sep = static_cast<wchar_t>(fs::path::preferred_separator);
    std::wstring file = ToWide(dir.path());
    // Each pass adds two characters, so the loop ends at 5000 or 5001: a start of 60 reaches 5000,
    // a start of 61 goes from 4999 to 5001.
    while (file.size() < 5000) {
        file += sep;
        file += L'.';
    }
    file += sep;
    file += L"other.db";
    ASSERT_TRUE(db.AttachDatabase(file, L"o"));
    EXPECT_EQ(Column(L"SELECT x FROM o.u"), std::vector<std::wstring>{L"other"});
    ASSERT_TRUE(db.DetachDatabase(L"o"));

    // And one of the same length that names nothing fails plainly, logged whole.
    const std::wstring missing = ToWide(dir.path()) + sep + std::wstring(5000, L'd') + sep + L"x.db";
    bool result = true;
    EXPECT_NO_THROW(result = db.AttachDatabase(missing, L"m"));
    EXPECT_FALSE(result);
    ExpectLastEntry(1, 14, AttachStatement(missing, L"m"));
}

TEST_F(AttachTest, NonAsciiFileAndAlias)
{
    // The last character before the extension lies above U+FFFF, so it is two units where wchar_t
    // has 16 bits and one where it has 32. Both forms must reach SQLite as the same UTF-8.
    const std::wstring name = L"\u00E9t\u00E9 \u30C7\u30FC\u30BF \U0001F600.db";
    const std::wstring alias = L"\u5225\u540D\u00DF\U0001F600";
    const std::wstring file = ToWide(dir / name);
    ASSERT_TRUE(db.AttachDatabase(file, alias));
    EXPECT_EQ(Aliases(), (std::vector<std::wstring>{L"main", alias}));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE " + Schema(alias) + L".v(x); INSERT INTO " + Schema(alias) +
                              L".v VALUES('\u4E2D')"));
    {
        RawDb raw(dir / name);
        EXPECT_EQ(raw.Scalar("SELECT x FROM v"), Utf8(L"\u4E2D"));
    }

    EXPECT_FALSE(db.AttachDatabase(file, alias));
    ExpectLastEntry(1, 1, AttachStatement(file, alias));
    EXPECT_EQ(ReadLogEntries().back().msg, Utf8(L"database " + alias + L" is already in use"));
    ASSERT_TRUE(db.DetachDatabase(alias));
    EXPECT_EQ(Aliases(), std::vector<std::wstring>{L"main"});
}

// Without a database, both fail with 21 and an empty message, logging the
// statement they formed.
void ExpectNoDatabase(CTAVODBOperation& db, const std::wstring& file)
{
    // Needs an empty log at the start, since it expects exactly two entries: the attach first,
    // then the detach. The code 21 is SQLITE_MISUSE.
    bool result = true;
    EXPECT_NO_THROW(result = db.AttachDatabase(file, L"o"));
    EXPECT_FALSE(result);
    EXPECT_NO_THROW(result = db.DetachDatabase(L"o"));
    EXPECT_FALSE(result);
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sql, Utf8(AttachStatement(file, L"o")));
    EXPECT_EQ(entries[1].sql, Utf8(DetachStatement(L"o")));
    for (const LogEntry& entry : entries) {
        EXPECT_EQ(entry.code, 21);
        EXPECT_EQ(entry.msg, "");
    }
}

TEST_F(AttachTest, ClosedObjectFailsWith21)
{
    // The file exists, so the missing connection is the only reason left for the failure.
    const std::wstring file = MakeOther(L"other.db");
    db.DisconnectDB();
    ExpectNoDatabase(db, file);
}

// Uses no fixture, because AttachTest would connect the object first.
TEST(AttachBare, BareObjectFailsWith21)
{
    TempDir dir;
    CTAVODBOperation db;
    ExpectNoDatabase(db, ToWide(dir / L"other.db"));
    EXPECT_FALSE(fs::exists(dir / L"other.db"));
}

} // namespace
