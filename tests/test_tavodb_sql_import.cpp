// .import (ImportFile): the table a csv or delimited file gives, its new
// table's columns and the warnings, as the sqlite3 shell's .import gives them
// for the same file (recorded from sqlite3 3.40.1; compared with the shell
// itself where it is installed).
#include "Import.h"

#include "TestSupport.h"

#include <sqlite3.h>

#include <cstdlib>

using namespace tavotest;

namespace {

// The schema and rows of |table| in |file|: the CREATE text, then one line
// per row, each value in SQL's quote() form with its type.
std::string Table(const fs::path& file, const std::string& table)
{
    RawDb raw(file);
    // The coalesce around the subquery makes the query give one row even when the name is not in
    // the schema, so a missing table reads as empty text. The name is spliced in as it stands, so
    // it must hold no quote characters.
    const std::string sql = raw.Scalar("SELECT coalesce((SELECT sql FROM sqlite_schema WHERE name = '" + table + "'), '')");
    if (sql.empty())
        return "no table\n";
    std::string out = sql + "\n";
    sqlite3_stmt* rows = nullptr;
    // Prepared for its column count and names alone and never stepped. On an error SQLite's
    // message becomes part of the returned text, so the caller's comparison fails and shows it.
    if (sqlite3_prepare_v2(raw.get(), ("SELECT * FROM \"" + table + "\"").c_str(), -1, &rows, nullptr) != SQLITE_OK)
        return out + sqlite3_errmsg(raw.get());
    const int columns = sqlite3_column_count(rows);
    // Builds one text expression for the whole row. Columns a and b give typeof("a") || ':' ||
    // quote("a") || '|' || typeof("b") || ':' || quote("b"), so a row of 1 and NULL reads
    // integer:1|null:NULL. Both functions return text for NULL too, which keeps a NULL cell from
    // turning the whole concatenation into NULL.
    std::string select = "SELECT ";
    for (int i = 0; i < columns; ++i)
        select += std::string(i != 0 ? " || '|' || " : "") + "typeof(\"" + sqlite3_column_name(rows, i) +
                  "\") || ':' || quote(\"" + sqlite3_column_name(rows, i) + "\")";
    sqlite3_finalize(rows);
    select += " FROM \"" + table + "\"";
    sqlite3_stmt* values = nullptr;
    // EXPECT, because ASSERT cannot be used in a function that returns a value. If the prepare
    // fails, the statement stays null, the loop below ends at once and finalizing null does
    // nothing.
    EXPECT_EQ(sqlite3_prepare_v2(raw.get(), select.c_str(), -1, &values, nullptr), SQLITE_OK) << select;
    while (sqlite3_step(values) == SQLITE_ROW)
        out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(values, 0))) + "\n";
    sqlite3_finalize(values);
    return out;
}

// The shell counts as present when the lookup exits with 0; its output is thrown away. On Windows
// the answer is fixed, so the cases there are checked against the recorded outcomes only.
bool HaveShell()
{
#ifndef _WIN32
    return std::system("command -v sqlite3 >/dev/null 2>&1") == 0;
#else
    return false;
#endif
}

// One import, described for both programs: the options go to ImportFile, and the shell text must
// ask sqlite3 for the same thing, because both runs are held to the same outcome, messages and
// table.
struct Case
{
    const char* what;
    std::string file;       // the file's bytes
    // Runs in both databases. Left empty where the import has to create the table itself, in which
    // case the first record names the columns.
    std::string before;     // SQL run first
    std::string table;
    tavosql::ImportOptions options;
    // Either whole dot commands, each ended by its own line break, or bare .import options such as
    // --csv --skip 1. The first character tells the two apart.
    std::string shell;      // the shell's commands before .import, and its .import options
    // Checked against ImportFile's return value and the shell's exit status. It may be true
    // although messages were written, as with rows of the wrong length.
    bool ok;
    std::string messages;   // what the shell writes to standard error
    std::string result;     // Table() afterwards
};

// Turns csv off and sets both separators. Quoted fields can still be read this way, as the list
// mode case with "x|y" shows.
tavosql::ImportOptions Separated(const wchar_t* col, const wchar_t* row)
{
    tavosql::ImportOptions options;
    options.csv = false;
    options.colSeparator = col;
    options.rowSeparator = row;
    return options;
}

tavosql::ImportOptions Skipping(unsigned long skip)
{
    tavosql::ImportOptions options;
    options.skip = skip;
    return options;
}

// Must stand before kCases: objects in one file are initialized in the order they are defined, and
// the table copies this one.
const tavosql::ImportOptions kCsv;

const Case kCases[] = {
    {"a new table: the first record names the columns; quotes, doubled quotes, line breaks, CR LF, empty fields",
     "id,name,note\r\n1,\"it\"\"s\",\"two\nlines\"\r\n2,,\"\"\r\n\"3\",\"a,b\",x\n4,5,",
     "", "t", kCsv, "--csv", true, "",
     "CREATE TABLE \"t\"(\n\"id\" TEXT, \"name\" TEXT, \"note\" TEXT)\n"
     "text:'1'|text:'it\"s'|text:'two\nlines'\n"
     "text:'2'|text:''|text:''\n"
     "text:'3'|text:'a,b'|text:'x'\n"
     "text:'4'|text:'5'|null:NULL\n"},
    {"an existing table: every record is a row, converted by the columns' affinity; --skip",
     "skipped,line\n1,2.5,x\n-7,,\n", "CREATE TABLE t(a INTEGER, b REAL, c);", "t", Skipping(1), "--csv --skip 1",
     true, "",
     "CREATE TABLE t(a INTEGER, b REAL, c)\n"
     "integer:1|real:2.5|text:'x'\n"
     "integer:-7|text:''|text:''\n"},
    {"records of the wrong length: filled with NULL, extras ignored",
     "a,b,c\n1\n1,2,3,4,5\n1,2\n", "", "t", kCsv, "--csv", true,
     "F:2: expected 3 columns but found 1 - filling the rest with NULL\n"
     "F:3: expected 3 columns but found 5 - extras ignored\n"
     "F:4: expected 3 columns but found 2 - filling the rest with NULL\n",
     "CREATE TABLE \"t\"(\n\"a\" TEXT, \"b\" TEXT, \"c\" TEXT)\n"
     "text:'1'|null:NULL|null:NULL\n"
     "text:'1'|text:'2'|text:'3'\n"
     "text:'1'|text:'2'|null:NULL\n"},
    {"names repeated in any letter case and empty names; five columns on two lines",
     "a,b,A,,,a_1\n1,2,3,4,5,6\n", "", "t", kCsv, "--csv", true,
     "Columns renamed during .import F due to duplicates:\n"
     "\"a\" to \"a_01\",\n\"A\" to \"A_03\",\n\"?\" to \"?_04\",\n\"?\" to \"?_05\"\n",
     "CREATE TABLE \"t\"(\n\"a_01\" TEXT, \"b\" TEXT, \"A_03\" TEXT, \"?_04\" TEXT,\n \"?_05\" TEXT, \"a_1\" TEXT)\n"
     "text:'1'|text:'2'|text:'3'|text:'4'|text:'5'|text:'6'\n"},
    {"a byte-order mark and quotes out of place",
     "\xEF\xBB\xBFk,v\n\"x\"y,\"q\"\n\"open,end\n", "", "t", kCsv, "--csv", true,
     "F:2: unescaped \" character\n"
     "F:2: unescaped \" character\n"
     "F:2: expected 2 columns but found 1 - filling the rest with NULL\n"
     "F:3: unterminated \"-quoted field\n"
     "F:3: expected 2 columns but found 1 - filling the rest with NULL\n",
     "CREATE TABLE \"t\"(\n\"k\" TEXT, \"v\" TEXT)\n"
     "text:'x\"y,\"q'|null:NULL\n"
     "text:'open,end\n'|null:NULL\n"},
    {"the separators of the list mode, with csv quoting", "a|b\n1|\"x|y\"\n", "", "t", Separated(L"|", L"\n"),
     ".separator |\n", true, "",
     "CREATE TABLE \"t\"(\n\"a\" TEXT, \"b\" TEXT)\ntext:'1'|text:'x|y'\n"},
    {"the csv mode's CR LF row separator reads as LF", "a;b\r\n1;2\r\n", "", "t", Separated(L";", L"\r\n"),
     ".mode csv\n.separator ;\n", true, "", "CREATE TABLE \"t\"(\n\"a\" TEXT, \"b\" TEXT)\ntext:'1'|text:'2'\n"},
    {"the ascii mode: no quoting, empty records skipped", "a\x1f" "b\x1e" "1\x1f\"2\x1e\x1e" "3\x1f" "4", "", "t",
     Separated(L"\x1f", L"\x1e"), ".mode ascii\n", true, "",
     "CREATE TABLE \"t\"(\n\"a\" TEXT, \"b\" TEXT)\ntext:'1'|text:'\"2'\ntext:'3'|text:'4'\n"},
    {"a failing row is reported and the rest go in", "1\n1\n2\n", "CREATE TABLE t(x UNIQUE);", "t", kCsv, "--csv",
     true, "F:2: INSERT failed: UNIQUE constraint failed: t.x\n",
     "CREATE TABLE t(x UNIQUE)\ntext:'1'\ntext:'2'\n"},
    {"a failing last row fails the import, as in sqlite3", "1\n1\n", "CREATE TABLE t(x UNIQUE);", "t", kCsv,
     "--csv", false, "F:2: INSERT failed: UNIQUE constraint failed: t.x\n",
     "CREATE TABLE t(x UNIQUE)\ntext:'1'\n"},
    {"an empty file cannot name the columns", "", "", "t", kCsv, "--csv", false, "F: empty file\n", "no table\n"},
    {"a separator of two characters", "a\n", "", "t", Separated(L"ab", L"\n"), ".separator ab\n", false,
     "Error: multi-character column separators not allowed for import\n", "no table\n"},
};

class ImportTest : public ::testing::Test
{
protected:
    TempDir dir;
};

// Each case gets a folder of its own, where ImportFile and, if installed, the shell read the same
// file into separate databases. The recorded values are checked against both, so a wrong record
// shows up as well as a wrong import.
TEST_F(ImportTest, EachFileGivesTheTableAndTheMessagesOfTheSqlite3Shell)
{
    const bool shell = HaveShell();
    if (!shell)
        std::cout << "[   NOTE   ] no sqlite3 shell on the search path: the recorded outcomes stand alone\n";
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string number = std::to_string(++n);
        // The file is named F in its folder, as the messages show it.
        const fs::path folder = dir / Wide("case" + number);
        fs::create_directories(folder);
        WriteBytes(folder / "F", c.file);
        // Lets both programs open the file by the bare name F, which the expected messages
        // contain, and lets the shell command below use relative names.
        ScopedCurrentDir inside(folder);
        {
            // The inner block ends this connection before the import opens the same database file.
            RawDb raw(folder / "ours.db");
            raw.Exec(c.before);
        }
        {
            CTAVODBOperation db;
            // A failure here leaves the test function, so the remaining cases do not run. The
            // EXPECT checks below let the loop go on.
            ASSERT_TRUE(db.ConnectDB(DbPath(folder, L"ours.db"), false));
            std::string error;
            EXPECT_EQ(tavosql::ImportFile(db, L"F", Wide(c.table), c.options, error), c.ok);
            // The recorded messages end in a line break as the shell writes them, while
            // ImportFile's text does not, so one is added unless the text is empty.
            EXPECT_EQ(error.empty() ? error : error + "\n", c.messages);
        }
        // Read through a new connection after the importing one has gone out of scope, so only
        // what reached the file counts.
        EXPECT_EQ(Table(folder / "ours.db", c.table), c.result);
        if (shell) {
            {
                RawDb raw(folder / "shell.db");
                raw.Exec(c.before);
            }
            // Searching for the dot from position 0 backwards tests whether the text starts with
            // it. The options --csv give the line ".import --csv F t"; ".mode ascii" gives that
            // command on its own line, followed by ".import F t".
            WriteBytes(folder / "script", c.shell.rfind('.', 0) == 0 ? c.shell + ".import F " + c.table + "\n"
                                                                      : ".import " + c.shell + " F " + c.table + "\n");
            // With -bail the shell stops at the first error and exits with a nonzero status, which
            // is compared with the expected outcome. Standard error goes to a file of its own, so
            // the messages can be compared byte for byte.
            const int status = std::system("sqlite3 -bail shell.db < script > out 2> err");
            EXPECT_EQ(status == 0, c.ok) << "the sqlite3 shell's outcome";
            EXPECT_EQ(ReadBytes(folder / "err"), c.messages) << "the sqlite3 shell's messages";
            EXPECT_EQ(Table(folder / "shell.db", c.table), c.result) << "the sqlite3 shell's table";
        }
    }
}

TEST_F(ImportTest, AMissingFileIsNamed)
{
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"db.db"), true));
    std::string error;
    const fs::path missing = dir / L"missing.csv";
    // The name is passed as a full path, and the message has to repeat it whole, in UTF-8.
    EXPECT_FALSE(tavosql::ImportFile(db, ToWide(missing), L"t", kCsv, error));
    EXPECT_EQ(error, "Error: cannot open \"" + Utf8(ToWide(missing)) + "\"");
}

// Imports the same 2,000 records twice, first in a transaction that the caller rolls back and then
// with none open.
TEST_F(ImportTest, TheRowsGoInInsideOneTransactionAlsoInsideTheHostsOwn)
{
    std::string file;
    for (int i = 0; i < 2000; ++i)
        file += std::to_string(i) + ",row " + std::to_string(i) + "\n";
    WriteBytes(dir / L"rows.csv", file);
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"db.db"), true));
    // With the table already there, the first record "0,row 0" is data. Without it that record
    // would name the columns and only 1,999 rows would follow.
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER, name TEXT)"));
    // Inside the host's transaction: rolled back with it.
    ASSERT_EQ(db.BeginTransaction(), 0);
    std::string error;
    // SQLite refuses a BEGIN inside an open transaction, so the import has to work within the
    // caller's. If it committed on its own, the rows would survive the rollback below.
    EXPECT_TRUE(tavosql::ImportFile(db, ToWide(dir / L"rows.csv"), L"t", kCsv, error)) << error;
    EXPECT_EQ(db.RollbackTransaction(), 0);
    EXPECT_EQ(RawDb(dir / L"db.db").Scalar("SELECT count(*) FROM t"), "0");
    // On its own: committed at its end.
    EXPECT_TRUE(tavosql::ImportFile(db, ToWide(dir / L"rows.csv"), L"t", kCsv, error)) << error;
    // The second connection sees only committed rows, although the importing one is still open.
    // The ids 0 to 1999 add up to 1999 * 2000 / 2 = 1999000, so the sum shows that no row was lost
    // or doubled.
    EXPECT_EQ(RawDb(dir / L"db.db").Scalar("SELECT count(*) || ' ' || sum(id) FROM t"), "2000 1999000");
}

TEST_F(ImportTest, NonAsciiTextAndNamesArriveAsTheyAre)
{
    // The u8 prefix keeps these bytes UTF-8 whatever character set the compiler uses for plain
    // literals.
    WriteBytes(dir / L"u.csv", u8"名前,Straße\n日本語,\"Grüße 😀\"\n");
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"db.db"), true));
    std::string error;
    // The table name is the same character that the check below writes as a UTF-8 literal, here
    // given as a wide string escape.
    EXPECT_TRUE(tavosql::ImportFile(db, ToWide(dir / L"u.csv"), L"\u8868", kCsv, error)) << error;
    EXPECT_EQ(Table(dir / L"db.db", u8"表"), u8"CREATE TABLE \"表\"(\n\"名前\" TEXT, \"Straße\" TEXT)\n"
                                              u8"text:'日本語'|text:'Grüße 😀'\n");
}

} // namespace
