// Blobs in pieces: GetBlobSize, ReadBlobRange and WriteBlobRange on one cell
// through SQLite's incremental blob I/O. What they read is compared with what
// SQLite's own substr() gives; none of them logs or raises.
#include "TestSupport.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>

using namespace tavotest;

namespace {

// Ten bytes, zeros and high bytes among them.
const std::string kTen("\x00\x01\x02\xFF\xFE\x00\x06\x07\x08\x09", 10);

// Two connections share one database file: db runs the members under test, raw fills the table and
// checks the outcome from outside. Because raw is a separate connection, it sees only what db has
// committed. The members are built in the order dir, raw, db, so the file is opened by raw before
// SetUp connects db to it, and both connections are destroyed before dir.
class BlobPiecesTest : public ::testing::Test
{
protected:
    // Column b holds the readable cells: a ten-byte blob, a text and an empty blob. Column n holds
    // NULL, an integer and a real, which incremental blob I/O refuses to open. Neither column has
    // a declared type, so SQLite stores each value with the type it was given.
    void SetUp() override
    {
        raw.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b, n)");
        raw.Exec("INSERT INTO t VALUES(1, x'000102FFFE0006070809', NULL)");
        // A hex escape in C++ runs on through every following hex digit. It ends here because t is
        // not one; a letter such as e or a after A9 would become part of the escape.
        raw.Exec("INSERT INTO t VALUES(2, '\xC3\xA9t\xC3\xA9', 42)");  // a text of 5 UTF-8 bytes
        raw.Exec("INSERT INTO t VALUES(3, x'', 4.5)");
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"pieces.db"), false));
    }
    void TearDown() override { EXPECT_TRUE(ReadLogEntries().empty()) << "the blob members never log"; }

    std::string Hex(int id) { return raw.Scalar("SELECT hex(b) FROM t WHERE id = " + std::to_string(id)); }

    TempDir dir;
    RawDb raw{dir / L"pieces.db"};
    CTAVODBOperation db;
};

TEST_F(BlobPiecesTest, SizeIsTheBytesOfABlobOrText)
{
    const struct
    {
        long long rowid;
        unsigned int size;
    } cases[] = {{1, 10}, {2, 5}, {3, 0}};
    for (const auto& c : cases) {
        // The start value differs from all three expected sizes, 0 among them, so a call that
        // returns true without setting size is caught.
        unsigned int size = 12345;
        ASSERT_TRUE(db.GetBlobSize(L"t", L"b", c.rowid, size)) << c.rowid;
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(db.GetLastErrorCode(), 0);
    }
}

TEST_F(BlobPiecesTest, ReadsAtTheEdgesMatchSubstr)
{
    // A range is good when offset plus count is at most 10, so 10+0 passes while 11+0 fails
    // although it asks for nothing. The huge values guard the arithmetic: UINT_MAX+1 and
    // 1+UINT_MAX both wrap to 0 in 32 bits and would pass a plain sum check, and UINT_MAX turned
    // into an int is -1.
    const struct
    {
        unsigned int offset;
        unsigned int count;
        bool ok;
    } cases[] = {
        {0, 10, true},  {0, 1, true},           {9, 1, true},  {10, 0, true},  {0, 0, true}, {4, 3, true},
        {9, 2, false},  {10, 1, false},         {11, 0, false}, {0, 11, false},
        {UINT_MAX, 1, false}, {1, UINT_MAX, false}, {UINT_MAX, 0, false}, {INT_MAX, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
        // The filler 0x55 does not occur in the blob, so any byte written shows. Sixteen bytes
        // leave six spare after the longest good read, which keeps the look at into[c.count]
        // inside the string.
        std::string into(16, '\x55');
        EXPECT_EQ(db.ReadBlobRange(L"t", L"b", 1, c.offset, into.data(), c.count), c.ok);
        if (c.ok) {
            EXPECT_EQ(db.GetLastErrorCode(), 0);
            // substr() counts from 1, hence the offset plus one, and on a blob it counts bytes.
            // For 4+3 the query is substr(b, 5, 3), which gives FE0006.
            const std::string expected = raw.Scalar("SELECT hex(substr(b, " + std::to_string(c.offset + 1) + ", " +
                                                    std::to_string(c.count) + ")) FROM t WHERE id = 1");
            std::string hex;
            for (unsigned int i = 0; i < c.count; ++i) {
                char two[3];
                // Where char is signed, 0xFE would widen to FFFFFFFE without the cast, and the
                // three-byte buffer would keep its first two digits, FF instead of FE.
                std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(into[i]));
                hex += two;
            }
            EXPECT_EQ(hex, expected);
            EXPECT_EQ(into[c.count], '\x55') << "no byte beyond the count is written";
        } else {
            EXPECT_EQ(db.GetLastErrorCode(), TAVODB_ERROR);
            EXPECT_EQ(into, std::string(16, '\x55')) << "nothing is copied";
        }
    }
}

TEST_F(BlobPiecesTest, ACountOfZeroNeedsNoBuffer)
{
    // Offset 10 is the end of the ten-byte blob, the last position where an empty range is still
    // good. A null buffer with a count of 1 is a misuse by the caller and gives a code different
    // from that of a range outside the cell.
    EXPECT_TRUE(db.ReadBlobRange(L"t", L"b", 1, 10, nullptr, 0));
    EXPECT_TRUE(db.WriteBlobRange(L"t", L"b", 1, 0, nullptr, 0));
    EXPECT_TRUE(db.ReadBlobRange(L"t", L"b", 3, 0, nullptr, 0));  // an empty blob
    EXPECT_FALSE(db.ReadBlobRange(L"t", L"b", 1, 0, nullptr, 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_MISUSE);
    EXPECT_FALSE(db.WriteBlobRange(L"t", L"b", 1, 0, nullptr, 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_MISUSE);
    EXPECT_EQ(Hex(1), "000102FFFE0006070809");
}

TEST_F(BlobPiecesTest, WritesInPlaceAndNeverChangeTheSize)
{
    // The cases run in order on the same cell, so each expected value carries the earlier writes:
    // AA at 0 stays in every later row. The write of three bytes at 8 would end at 11, and it is
    // refused whole, not cut to the two bytes that fit. In the last case the bytes are zeros,
    // which shows that the count, not a terminator, sets the length.
    const struct
    {
        unsigned int offset;
        const char* bytes;
        unsigned int count;
        bool ok;
        const char* after;
    } cases[] = {
        {0, "\xAA", 1, true, "AA0102FFFE0006070809"},
        {9, "\xBB", 1, true, "AA0102FFFE00060708BB"},
        {10, "", 0, true, "AA0102FFFE00060708BB"},   // at the end, nothing
        {8, "\xCC\xCC\xCC", 3, false, "AA0102FFFE00060708BB"},  // past the end: nothing at all
        {10, "\xDD", 1, false, "AA0102FFFE00060708BB"},
        {UINT_MAX, "\xEE", 1, false, "AA0102FFFE00060708BB"},
        {2, "\x00\x00\x00", 3, true, "AA0100000000060708BB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
        EXPECT_EQ(db.WriteBlobRange(L"t", L"b", 1, c.offset, c.bytes, c.count), c.ok);
        EXPECT_EQ(db.GetLastErrorCode(), c.ok ? 0 : TAVODB_ERROR);
        // The check goes through raw, so outside a transaction a write must be committed by the
        // time the member returns.
        EXPECT_EQ(Hex(1), c.after) << "seen by another connection: committed";
    }
    unsigned int size = 0;
    ASSERT_TRUE(db.GetBlobSize(L"t", L"b", 1, size));
    EXPECT_EQ(size, 10u);
}

TEST_F(BlobPiecesTest, AWriteInsideATransactionBelongsToIt)
{
    ASSERT_EQ(db.BeginTransaction(), 0);
    // The read on the same connection sees the uncommitted bytes. Had the write committed by
    // itself, the rollback could not bring back 0001 at the start of the cell.
    ASSERT_TRUE(db.WriteBlobRange(L"t", L"b", 1, 0, "\x11\x22", 2));
    std::string into(2, '\0');
    ASSERT_TRUE(db.ReadBlobRange(L"t", L"b", 1, 0, into.data(), 2));
    EXPECT_EQ(into, "\x11\x22");
    ASSERT_EQ(db.RollbackTransaction(), 0);
    EXPECT_EQ(Hex(1), "000102FFFE0006070809");
}

TEST_F(BlobPiecesTest, ATextIsReadAndWrittenAsItsUtf8Bytes)
{
    std::string into(5, '\0');
    ASSERT_TRUE(db.ReadBlobRange(L"t", L"b", 2, 0, into.data(), 5));
    EXPECT_EQ(into, "\xC3\xA9t\xC3\xA9");
    // Offsets count bytes, not characters: the first letter takes bytes 0 and 1, so the t is at 2.
    // Swapping one single-byte letter for another keeps the text valid UTF-8, and the cell keeps
    // its type text.
    ASSERT_TRUE(db.WriteBlobRange(L"t", L"b", 2, 2, "T", 1));
    EXPECT_EQ(raw.Scalar("SELECT typeof(b) || ':' || b FROM t WHERE id = 2"), "text:\xC3\xA9T\xC3\xA9");
}

TEST_F(BlobPiecesTest, CellsThatCannotBeOpenedGiveSQLitesCode)
{
    // The explicit lengths keep the NUL inside the wide strings. SQLite's C functions read a name
    // up to its first NUL, so without a check of its own the member would take t, b or main from
    // these names and open a cell that exists.
    const struct
    {
        const char* name;
        std::wstring database, table, column;
        long long rowid;
        int code;
    } cases[] = {
        {"missing row", L"main", L"t", L"b", 99, TAVODB_ERROR},
        {"negative rowid", L"main", L"t", L"b", -1, TAVODB_ERROR},
        {"missing table", L"main", L"nope", L"b", 1, TAVODB_ERROR},
        {"missing column", L"main", L"t", L"nope", 1, TAVODB_ERROR},
        {"missing database", L"other", L"t", L"b", 1, TAVODB_ERROR},
        {"NULL cell", L"main", L"t", L"n", 1, TAVODB_ERROR},
        {"integer cell", L"main", L"t", L"n", 2, TAVODB_ERROR},
        {"real cell", L"main", L"t", L"n", 3, TAVODB_ERROR},
        {"NUL in the table name", L"main", std::wstring(L"t\0x", 3), L"b", 1, TAVODB_MISUSE},
        {"NUL in the column name", L"main", L"t", std::wstring(L"b\0", 2), 1, TAVODB_MISUSE},
        {"NUL in the database name", std::wstring(L"main\0", 5), L"t", L"b", 1, TAVODB_MISUSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with recognizable values, because a failed call must leave the
        // caller's variables as they were.
        unsigned int size = 777;
        char byte = 'k';
        bool ok = true;
        EXPECT_NO_THROW(ok = db.GetBlobSize(c.table, c.column, c.rowid, size, c.database));
        EXPECT_FALSE(ok);
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        EXPECT_FALSE(db.GetLastErrorMessage().empty());
        EXPECT_EQ(size, 777u);
        EXPECT_FALSE(db.ReadBlobRange(c.table, c.column, c.rowid, 0, &byte, 1, c.database));
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        EXPECT_EQ(byte, 'k');
        EXPECT_FALSE(db.WriteBlobRange(c.table, c.column, c.rowid, 0, "w", 1, c.database));
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
    }
    // A write to a missing row must not create it, and the failed writes aimed at existing rows
    // must not have touched the first cell.
    EXPECT_EQ(raw.Scalar("SELECT count(*) FROM t"), "3");
    EXPECT_EQ(Hex(1), "000102FFFE0006070809");
}

TEST_F(BlobPiecesTest, SQLitesMessageNamesTheMissingRow)
{
    // The texts are those of SQLite's blob functions, so they tell a missing row from a cell of
    // the wrong type, though both give the same code.
    unsigned int size = 0;
    ASSERT_FALSE(db.GetBlobSize(L"t", L"b", 99, size));
    EXPECT_EQ(db.GetLastErrorMessage(), L"no such rowid: 99");
    ASSERT_FALSE(db.GetBlobSize(L"t", L"n", 1, size));
    EXPECT_EQ(db.GetLastErrorMessage(), L"cannot open value of type null");
}

TEST_F(BlobPiecesTest, AnAttachedDatabaseIsNamedByItsAlias)
{
    {
        // The inner scope ends this connection's life before db attaches the file.
        RawDb other(dir / L"other.db");
        other.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b); INSERT INTO t VALUES(1, x'0A0B0C')");
    }
    // The alias has a letter outside ASCII, so it has to survive the conversion to the UTF-8 that
    // SQLite takes for database names. Both databases have a table t with a row 1, so a lost alias
    // would reach main's cell and show up as a size of 10 instead of 3.
    ASSERT_TRUE(db.AttachDatabase(ToWide(dir / L"other.db"), L"o\u00e9"));
    unsigned int size = 0;
    ASSERT_TRUE(db.GetBlobSize(L"t", L"b", 1, size, L"o\u00e9"));
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(db.WriteBlobRange(L"t", L"b", 1, 1, "\xFF", 1, L"o\u00e9"));
    char into[3] = {};
    ASSERT_TRUE(db.ReadBlobRange(L"t", L"b", 1, 0, into, 3, L"o\u00e9"));
    EXPECT_EQ(std::string(into, 3), "\x0A\xFF\x0C");
    EXPECT_EQ(Hex(1), "000102FFFE0006070809") << "main's cell of the same name is untouched";
}

TEST_F(BlobPiecesTest, OnAReadOnlyDatabaseReadsWorkAndWritesGive8)
{
    CTAVODBOperation reader;
    ASSERT_TRUE(reader.ConnectReadOnly(DbPath(dir.path(), L"pieces.db")));
    // The bytes are taken after the reader has connected, so the comparison at the end covers just
    // the read and the refused write.
    const std::string before = ReadBytes(dir / L"pieces.db");
    char into[2] = {};
    ASSERT_TRUE(reader.ReadBlobRange(L"t", L"b", 1, 3, into, 2));
    EXPECT_EQ(std::string(into, 2), "\xFF\xFE");
    EXPECT_FALSE(reader.WriteBlobRange(L"t", L"b", 1, 0, "x", 1));
    EXPECT_EQ(reader.GetLastErrorCode(), TAVODB_READONLY);
    EXPECT_EQ(ReadBytes(dir / L"pieces.db"), before);
}

TEST_F(BlobPiecesTest, ALockOfAnotherConnectionGives5)
{
    // BEGIN IMMEDIATE takes the write lock at once, without any change made. The write through db
    // must then report the lock, and after the rollback the cell shows that nothing was written.
    raw.Exec("BEGIN IMMEDIATE");
    EXPECT_FALSE(db.WriteBlobRange(L"t", L"b", 1, 0, "x", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_BUSY);
    raw.Exec("ROLLBACK");
    EXPECT_EQ(Hex(1), "000102FFFE0006070809");
}

TEST_F(BlobPiecesTest, ABareOrClosedObjectGives21)
{
    CTAVODBOperation bare;
    db.DisconnectDB();
    // An object that was never connected and one that was disconnected must behave alike. The file
    // named for StoreFile and ExtractFile is only a placeholder: the code expected is the one for
    // the absent connection, not one about the file.
    for (CTAVODBOperation* object : {&bare, &db}) {
        unsigned int size = 5;
        char byte = 'k';
        bool ok = true;
        EXPECT_NO_THROW(ok = object->GetBlobSize(L"t", L"b", 1, size));
        EXPECT_FALSE(ok);
        EXPECT_EQ(object->GetLastErrorCode(), TAVODB_MISUSE);
        EXPECT_EQ(size, 5u);
        EXPECT_FALSE(object->ReadBlobRange(L"t", L"b", 1, 0, &byte, 1));
        EXPECT_EQ(object->GetLastErrorCode(), TAVODB_MISUSE);
        EXPECT_FALSE(object->WriteBlobRange(L"t", L"b", 1, 0, "w", 1));
        EXPECT_EQ(object->GetLastErrorCode(), TAVODB_MISUSE);
        EXPECT_FALSE(object->StoreFile(L"nothing", L"t", L"b", 1));
        EXPECT_EQ(object->GetLastErrorCode(), TAVODB_MISUSE);
        EXPECT_FALSE(object->ExtractFile(L"nothing", L"t", L"b", 1));
        EXPECT_EQ(object->GetLastErrorCode(), TAVODB_MISUSE);
    }
}

TEST_F(BlobPiecesTest, ASuccessClearsTheLastError)
{
    unsigned int size = 0;
    ASSERT_FALSE(db.GetBlobSize(L"t", L"b", 99, size));
    ASSERT_TRUE(db.GetBlobSize(L"t", L"b", 1, size));
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    EXPECT_TRUE(db.GetLastErrorMessage().empty());
}

} // namespace
