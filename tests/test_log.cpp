// The error log beside the library: its start-up block, its entries, byte
// for byte, and the exception raised after an entry.
#include "TestSupport.h"

#include <ctime>
#include <regex>
#include <type_traits>

using namespace tavotest;

namespace {

// Twenty-four underscores joined by single spaces, 24 + 23 = 47 characters, with no space after
// the last one.
const std::string kSeparator = "_ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _";

// Today's date as the start-up block writes it: 2024年03月07日.
std::string DateLine()
{
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char buffer[64];
    // The escapes are the UTF-8 bytes of the three date characters. Month and day are padded to
    // two digits, so for a four-digit year the result has the same length on each day: 4 + 3 + 2 +
    // 3 + 2 + 3 = 17 bytes.
    std::snprintf(buffer, sizeof buffer, "%d\xE5\xB9\xB4%02d\xE6\x9C\x88%02d\xE6\x97\xA5", local->tm_year + 1900,
                  local->tm_mon + 1, local->tm_mday);
    return buffer;
}

// Built anew from the clock on each call, so two calls can differ in the date. The tests use both
// its text and its length, the latter to find where the entries begin.
std::string StartupBlock()
{
    return kSeparator + "\r\n" + Utf8(ExecutablePath()) + "\r\n" + DateLine() + "\r\n\r\n";
}

class LogTest : public ::testing::Test
{
protected:
    TempDir dir;
};

TEST_F(LogTest, ConstructionWritesExactlyOneStartupBlock)
{
    // The file gets foreign content first, so that the comparison fails if construction appends to
    // the log instead of replacing it.
    WriteBytes(LogPath(), "old content\r\n");
    const std::string before = StartupBlock();
    CTAVODBOperation db;
    const std::string bytes = ReadBytes(LogPath());
    // Around midnight the date may turn between the two readings.
    if (bytes != before) {
        EXPECT_EQ(bytes, StartupBlock());
    }
    EXPECT_EQ(kSeparator.size(), 47u);
}

TEST_F(LogTest, SecondConstructionEmptiesTheLogAgain)
{
    CTAVODBOperation first;
    ASSERT_TRUE(first.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    EXPECT_FALSE(first.ExecuteSQL(L"SELEC 1"));
    EXPECT_EQ(ReadLogEntries().size(), 1u);

    CTAVODBOperation second;
    EXPECT_TRUE(ReadLogEntries().empty());
    // Only the sizes are compared. Together with the empty entry list this shows that the start-up
    // block is there once and the entry of the first object is gone.
    EXPECT_EQ(ReadBytes(LogPath()).size(), StartupBlock().size());
}

TEST_F(LogTest, EntryHasFiveLinesWithAlignedPrefixes)
{
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    EXPECT_FALSE(db.ExecuteSQL(L"SELEC 1"));

    const std::string bytes = ReadBytes(LogPath());
    // Skips the start-up block by its length. A log shorter than the block makes substr throw
    // std::out_of_range, which fails the test.
    const std::string entry = bytes.substr(StartupBlock().size());
    // regex_match has to consume the whole remainder, so a second entry or a stray byte after the
    // 46 asterisks fails as well.
    const std::regex shape(
        "Time: \\d{4,}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\r\n"
        "ID  : 1\r\n"
        "SQL : SELEC 1\r\n"
        "MSG : near \"SELEC\": syntax error\r\n"
        "\\*{46}\r\n");
    EXPECT_TRUE(std::regex_match(entry, shape)) << entry;

    // The entry's time is the local time, as the date line shows it.
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    char today[48];
    std::snprintf(today, sizeof today, "%d-%02d-%02d", local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
    EXPECT_EQ(entries[0].time.substr(0, 10), today);
}

TEST_F(LogTest, FailedOpenWritesAnEmptySqlLineWithItsTrailingSpace)
{
    CTAVODBOperation db;
    EXPECT_THROW(db.ConnectDB(ToWide(dir.path()), false), CTAVODBException);  // a directory
    const std::string bytes = ReadBytes(LogPath());
    // The line ends on both sides are part of the pattern: they pin the single space after the
    // colon and show that nothing else stands on the SQL line.
    EXPECT_NE(bytes.find("\r\nSQL : \r\nMSG : unable to open database file\r\n"), std::string::npos) << bytes;
}

TEST_F(LogTest, MultiLineAndNonAsciiTextIsWrittenUnchanged)
{
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    // The first statement is valid and the second fails, yet the entry is expected to hold the
    // whole text. Its line feed comes back as CR LF, and U+8868 U+683C as the bytes E8 A1 A8 E6 A0
    // BC.
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT 1;\nSELECT * FROM \u8868\u683C"));
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 1);
    EXPECT_EQ(entries[0].sql, "SELECT 1;\r\nSELECT * FROM \xE8\xA1\xA8\xE6\xA0\xBC");
    EXPECT_EQ(entries[0].msg, "no such table: \xE8\xA1\xA8\xE6\xA0\xBC");
}

TEST_F(LogTest, DeletedLogIsCreatedAgainByTheNextEntry)
{
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    fs::remove(LogPath());
    EXPECT_FALSE(db.ExecuteSQL(L"SELEC 2"));
    const std::string bytes = ReadBytes(LogPath());
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
    // file starts with the entry.
    EXPECT_EQ(bytes.rfind("Time: ", 0), 0u) << "only the entry, no start-up block: " << bytes;
    EXPECT_NE(bytes.find("ID  : 1\r\nSQL : SELEC 2\r\n"), std::string::npos);
}

TEST_F(LogTest, RaisedExceptionCarriesTheEntrysMessageAndCode0AfterAFailedOpen)
{
    CTAVODBOperation db;
    try {
        db.ConnectDB(ToWide(dir.path()), false);  // a directory: SQLite cannot open it
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        // The exception and the log differ here on purpose of the check: the raised code is
        // TAVODB_OK while the entry records 14, SQLite's code for a file it cannot open. Only the
        // message is the same in both.
        EXPECT_EQ(e.GetID(), TAVODB_OK);
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].code, 14);
        EXPECT_EQ(entries[0].sql, "");
        EXPECT_EQ(Utf8(e.GetMsg()), entries[0].msg);
    }
}

TEST(Exception, CopiesAndAssignmentsKeepCodeAndMessage)
{
    CTAVODBException original(TAVODB_FULL, L"database or disk is full \u00E9");
    CTAVODBException copy(original);
    // Starts with another code and an empty message, so the loop below passes only if the
    // assignment replaces both.
    CTAVODBException assigned(TAVODB_OK, L"");
    assigned = original;
    for (CTAVODBException* e : {&copy, &assigned}) {
        EXPECT_EQ(e->GetID(), TAVODB_FULL);
        EXPECT_EQ(e->GetMsg(), L"database or disk is full \u00E9");
    }
    static_assert(!std::is_base_of<std::exception, CTAVODBException>::value,
                  "a std::exception handler must not catch it");
    static_assert(sizeof(ETAVODBError) == 4, "32-bit codes");
}

} // namespace

namespace {

// A NUL character inside a text keeps its entry whole: five lines, written as
// U+2400, and the next entry on a line of its own.
TEST_F(LogTest, EmbeddedNulIsWrittenAsTheSymbolForNull)
{
    CTAVODBOperation db;
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    // The length is given because a wide string built from the pointer alone would stop at the
    // NUL. SELEC, NUL, T, space and 1 make 9 characters; b, NUL and .db make 5.
    EXPECT_FALSE(db.ExecuteSQL(std::wstring(L"SELEC\0T 1", 9)));
    EXPECT_FALSE(db.AttachDatabase(std::wstring(L"b\0.db", 5), L"b"));
    EXPECT_FALSE(db.ExecuteSQL(L"SELEC 2"));
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].sql, "SELEC\xE2\x90\x80T 1");
    EXPECT_EQ(entries[0].code, 21);
    // Positions count from 0: S is 0 and C is 4, so the NUL is at 5.
    EXPECT_EQ(entries[0].msg, "the SQL text holds a NUL character at position 5; nothing was run");
    EXPECT_EQ(entries[1].sql, "ATTACH DATABASE 'b\xE2\x90\x80.db' AS 'b';");
    EXPECT_EQ(entries[2].sql, "SELEC 2");
    EXPECT_EQ(entries[2].code, 1);
}

} // namespace
