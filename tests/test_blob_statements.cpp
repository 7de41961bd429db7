// Blobs between the host's memory and the database: SaveBlobSQL and both
// forms of ReadBlobSQL. None of them logs or raises; every fixture checks
// that the log holds no entry when the test ends.
#include "TestSupport.h"

#include <cstring>
#include <vector>

using namespace tavotest;

namespace {

// The explicit size keeps zero bytes inside a blob: X'00FF0010' becomes a string of length 4,
// where a conversion that stops at a terminator would give an empty one.
std::string Bytes(const unsigned char* data, unsigned int size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The result points into the string's own storage, so the string must outlive the pointer and stay
// unchanged; callers pass a named local, not a temporary.
const unsigned char* Raw(const std::string& bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Two connections share one file: the object under test, and a raw one that seeds rows and
// inspects results, so a wrong read cannot hide a wrong write.
class BlobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"blob.db"), true));
        // Column b has no declared type, so SQLite applies no conversion and typeof(b) shows what
        // was really bound. The id is an alias of the rowid, so inserts that omit it get a number
        // by themselves.
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, b, note)"));
    }
    void TearDown() override { EXPECT_TRUE(ReadLogEntries().empty()) << "blob members never log"; }

    int Rows() { return std::stoi(raw.Scalar("SELECT count(*) FROM t")); }
    // "type:length:hex" of column b in row |id|.
    std::string Stored(int id)
    {
        // The ifnull is needed because || with a NULL operand makes the whole text NULL. A NULL
        // value thus gives "null:-:", while an empty blob gives "blob:0:".
        return raw.Scalar("SELECT typeof(b) || ':' || ifnull(length(b), '-') || ':' || hex(b) FROM t WHERE id = " +
                          std::to_string(id));
    }

    // Declaration order matters: the initializer of raw uses dir, so dir must be built first, and
    // it is destroyed after both connection objects.
    TempDir dir;
    CTAVODBOperation db;
    RawDb raw{dir / L"blob.db"};
};

// ---- SaveBlobSQL -----------------------------------------------------------

TEST_F(BlobTest, SaveBindsNullForANullPointerAndAnEmptyBlobForSizeZero)
{
    // The count is required because the literal begins with a zero byte; without it the string
    // would be empty.
    const std::string bytes("\x00\x01\x00\xFF", 4);
    struct Case
    {
        const unsigned char* data;
        unsigned int size;
        const char* stored;
    };
    const Case cases[] = {
        {nullptr, 0, "null:-:"},
        {nullptr, 4, "null:-:"},  // a null pointer is NULL whatever the count
        {Raw(bytes), 0, "blob:0:"},
        {Raw(bytes), 4, "blob:4:000100FF"},
        {Raw(bytes), 2, "blob:2:0001"},
    };
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        // The id is spliced into the text, which leaves the blob as the one parameter and lets
        // Stored find the row of each case.
        EXPECT_TRUE(db.SaveBlobSQL(L"INSERT INTO t(id, b) VALUES(" + std::to_wstring(id) + L", ?)", c.data, c.size));
        EXPECT_EQ(Stored(id), c.stored) << "case " << id;
    }
}

TEST_F(BlobTest, SaveIsTrueOnlyWhenTheFirstStatementRunsToDone)
{
    // The seed row survives the DELETE before each case. It gives the constraint case a key to
    // collide with, and it is why an unsuccessful insert leaves a count of 1, not 0.
    raw.Exec("INSERT INTO t(id, b) VALUES(1, 'seed')");
    const std::string bytes = "abc";
    struct Case
    {
        const wchar_t* sql;
        bool result;
        int rowsAfter;
    };
    // The count separates "not run" from "ran but reported false": the RETURNING insert is false
    // yet leaves 2 rows. With two inserts in one text the count is also 2, not 3, because just the
    // first statement runs.
    const Case cases[] = {
        {L"INSERT INTO t(b) VALUES(?)", true, 2},
        {L"UPDATE t SET note = 'x' WHERE id = 99 AND b = ?", true, 1},  // done without changes
        {L"SELECT ?", false, 1},                                        // a row is no success
        {L"INSERT INTO t(b) VALUES(?) RETURNING id", false, 2},         // ran, yet yielded a row
        {L"INSERT INTO t(b) VALUES('no parameter')", false, 1},         // the bind fails: not run
        {L"INSERT INTO t(b) VALUES(?); INSERT INTO t(b) VALUES(?)", true, 2},
        {L"INSERT INTO t(id, b) VALUES(1, ?)", false, 1},  // constraint
        {L"INSERT INTO missing VALUES(?)", false, 1},
        {L"INSERT INTO t(b) VALUES(?", false, 1},
        {L"", false, 1},
        {L"  -- only a comment", false, 1},
    };
    for (const Case& c : cases) {
        raw.Exec("DELETE FROM t WHERE id <> 1");
        EXPECT_EQ(db.SaveBlobSQL(c.sql, Raw(bytes), 3), c.result) << Utf8(c.sql);
        EXPECT_EQ(Rows(), c.rowsAfter) << Utf8(c.sql);
    }
}

TEST_F(BlobTest, SaveRefusesCountsSQLiteCannotTakeWithoutRunning)
{
    // The buffer is much smaller than the counts: reading it would be caught.
    unsigned char small[16] = {};
    // Read as signed 32-bit integers, the first two counts would be -2147483648 and -1. The third
    // fits such an integer but is one more than SQLite's default limit of 1000000000 bytes.
    for (const unsigned int size : {0x80000000u, 0xFFFFFFFFu, 1000000001u /* above the length limit */}) {
        EXPECT_FALSE(db.SaveBlobSQL(L"INSERT INTO t(b) VALUES(?)", small, size)) << size;
        EXPECT_EQ(Rows(), 0) << size;
    }
}

TEST_F(BlobTest, LargeBlobRoundTripsThroughMemory)
{
    // 3 << 20 is 3145728 bytes, far more than one database page holds, so the value has to be
    // stored and reassembled across many pages.
    std::vector<unsigned char> bytes(3u << 20);
    unsigned int state = 12345u;
    for (unsigned char& b : bytes) {
        // A fixed seed gives the same bytes on every run, and unsigned arithmetic wraps by
        // definition. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 24);
    }
    const auto size = static_cast<unsigned int>(bytes.size());
    ASSERT_TRUE(db.SaveBlobSQL(L"INSERT INTO t(id, b) VALUES(7, ?)", bytes.data(), size));
    unsigned char* data = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b FROM t WHERE id = 7", data, count));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(count, size);
    // The size is tested again inside the condition because the EXPECT above does not stop the
    // test, and memcmp must not run past a shorter array.
    EXPECT_TRUE(count == size && std::memcmp(data, bytes.data(), size) == 0);
    delete[] data;
}

// ---- ReadBlobSQL, buffer form ------------------------------------------------

// Stands for a value the host holds on entry: never read, never released.
unsigned char g_entryByte;
// A pointer that is not null lets the tests tell "left alone" from "set to null".
unsigned char* const kEntry = &g_entryByte;
// This differs from every size the tests expect, so an untouched count cannot pass for a delivered
// one.
const unsigned int kEntrySize = 4711;

TEST_F(BlobTest, BufferFormWithoutRowsKeepsTheEntryValues)
{
    unsigned char* data = kEntry;
    unsigned int size = kEntrySize;
    // The call succeeds even without a row, so the result alone does not tell the caller whether
    // anything was delivered. The unchanged pointer does, since a row holding NULL or an empty
    // value yields a new array.
    EXPECT_TRUE(db.ReadBlobSQL(L"SELECT b FROM t", data, size));
    EXPECT_EQ(data, kEntry);
    EXPECT_EQ(size, kEntrySize);
}

TEST_F(BlobTest, BufferFormCopiesColumnZeroOfTheOnlyRow)
{
    raw.Exec("INSERT INTO t(id, b, note) VALUES(1, X'00FF0010', 'n')");
    unsigned char* data = kEntry;
    unsigned int size = kEntrySize;
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b, note FROM t", data, size));
    // This must be an ASSERT: with the entry values still in place, the next lines would read 4711
    // bytes from a one-byte object and then delete[] a static variable.
    ASSERT_NE(data, kEntry);
    EXPECT_EQ(Bytes(data, size), std::string("\x00\xFF\x00\x10", 4));
    delete[] data;
}

TEST_F(BlobTest, BufferFormKeepsTheLastOfSeveralRows)
{
    // The sizes are 1, 5000 and 3 bytes. Since the last row is smaller than the one before it, a
    // count kept from an earlier row would show up.
    raw.Exec("INSERT INTO t(id, b) VALUES(1, X'01'), (2, randomblob(5000)), (3, X'0300DD')");
    unsigned char* data = kEntry;
    unsigned int size = kEntrySize;
    // The arrays made for rows 1 and 2 are released by the call (else a leak).
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b FROM t ORDER BY id", data, size));
    ASSERT_NE(data, kEntry);
    EXPECT_EQ(Bytes(data, size), std::string("\x03\x00\xDD", 3));
    delete[] data;
}

TEST_F(BlobTest, BufferFormGivesAFreshEmptyArrayForNullAndEmptyValues)
{
    // NULL, an empty blob and an empty text all end as a non-null array with size 0, so this form
    // cannot tell them apart, and the caller still has an array to delete[].
    for (const wchar_t* sql : {L"SELECT NULL", L"SELECT X''", L"SELECT ''"}) {
        unsigned char* data = kEntry;
        unsigned int size = kEntrySize;
        ASSERT_TRUE(db.ReadBlobSQL(sql, data, size)) << Utf8(sql);
        EXPECT_NE(data, nullptr) << Utf8(sql);
        EXPECT_NE(data, kEntry) << Utf8(sql);
        EXPECT_EQ(size, 0u) << Utf8(sql);
        delete[] data;
    }
}

TEST_F(BlobTest, BufferFormFailuresReportFalse)
{
    raw.Exec("INSERT INTO t(id, b) VALUES(1, X'11'), (2, X'2222'), (3, X'33')");
    // A compile failure leaves the out arguments as they were.
    for (const wchar_t* sql : {L"SELECT nope FROM t", L"SELECT b FROM", L""}) {
        unsigned char* data = kEntry;
        unsigned int size = kEntrySize;
        EXPECT_FALSE(db.ReadBlobSQL(sql, data, size)) << Utf8(sql);
        EXPECT_EQ(data, kEntry);
        EXPECT_EQ(size, kEntrySize);
    }
    // A step failing at row 3: row 2's array was delivered and is the host's.
    unsigned char* data = kEntry;
    unsigned int size = kEntrySize;
    // The subtraction gives -9223372036854775808, whose absolute value does not fit 64 bits, so
    // abs raises an error. CASE reaches it at id 3 only, which makes the statement compile and
    // deliver two rows first.
    EXPECT_FALSE(db.ReadBlobSQL(
        L"SELECT CASE WHEN id = 3 THEN abs(-9223372036854775807 - 1) ELSE b END FROM t ORDER BY id", data, size));
    ASSERT_NE(data, kEntry);
    EXPECT_EQ(Bytes(data, size), "\x22\x22");
    delete[] data;
}

// ---- ReadBlobSQL, list form --------------------------------------------------

TEST_F(BlobTest, ListFormOfOneColumnKeepsEveryByteAndNoCells)
{
    raw.Exec("INSERT INTO t(id, b) VALUES(1, X'000000'), (2, NULL), (3, X'41004200FF')");
    std::list<TAVO::_SResultRowWithBlob> rows;
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b FROM t ORDER BY id", rows));
    // The lengths are spelled out so that zero bytes count: 3 bytes, none, and 5 bytes. The NULL
    // row is expected as an empty value with a non-null pointer.
    const std::vector<std::string> expected = {std::string(3, '\0'), "", std::string("A\0B\0\xFF", 5)};
    ASSERT_EQ(rows.size(), expected.size());
    std::size_t i = 0;
    for (const TAVO::_SResultRowWithBlob& record : rows) {
        ASSERT_NE(record.pBlob, nullptr) << i;
        EXPECT_EQ(Bytes(record.pBlob, record.nBlobSize), expected[i]) << i;
        // Column 0 goes to the blob and cells start at column 1, so a single-column query has
        // none.
        EXPECT_TRUE(record.vRow.empty()) << i;
        ++i;
    }
    ReleaseRecords(rows);
}

TEST_F(BlobTest, ListFormTurnsFurtherColumnsIntoCells)
{
    raw.Exec("INSERT INTO t(id, b, note) VALUES(1, X'AA', NULL), (2, X'BB', 'caf\xC3\xA9')");
    std::list<TAVO::_SResultRowWithBlob> rows;
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b, note, id, id * 1.5, X'41004200' FROM t ORDER BY id", rows));
    ASSERT_EQ(rows.size(), 2u);
    const TAVO::_SResultRowWithBlob& first = rows.front();
    const TAVO::_SResultRowWithBlob& second = rows.back();
    EXPECT_EQ(Bytes(first.pBlob, first.nBlobSize), "\xAA");
    // NULL becomes an empty text. The blob X'41004200' becomes "A" because the cell's text ends at
    // the first zero byte; read as UTF-16 it would have been "AB".
    EXPECT_EQ(Texts(first.vRow), (std::vector<std::wstring>{L"", L"1", L"1.5", L"A"}));
    EXPECT_EQ(Bytes(second.pBlob, second.nBlobSize), "\xBB");
    EXPECT_EQ(Texts(second.vRow), (std::vector<std::wstring>{L"caf\u00E9", L"2", L"3.0", L"A"}));
    ReleaseRecords(rows);
}

TEST_F(BlobTest, ListFormEmptiesTheListWithoutReleasingWhatItHeld)
{
    raw.Exec("INSERT INTO t(id, b, note) VALUES(1, X'0102', 'one'), (2, X'03', 'two')");
    std::list<TAVO::_SResultRowWithBlob> rows;
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b, note FROM t ORDER BY id", rows));
    ASSERT_EQ(rows.size(), 2u);
    // The host keeps its own copies of the records: the arrays stay its own.
    std::vector<TAVO::_SResultRowWithBlob> held(rows.begin(), rows.end());

    // A read that succeeds replaces the records.
    ASSERT_TRUE(db.ReadBlobSQL(L"SELECT b, note FROM t WHERE id = 2", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Texts(rows.front().vRow), std::vector<std::wstring>{L"two"});
    // After this, held has three records: rows 1 and 2 from the first read, then row 2 again from
    // the second. The indexes used below rely on that order.
    for (const TAVO::_SResultRowWithBlob& record : rows)
        held.push_back(record);

    // A compile failure leaves an empty list, and a read without rows too.
    EXPECT_FALSE(db.ReadBlobSQL(L"SELECT b, nope FROM t", rows));
    EXPECT_TRUE(rows.empty());
    // The failed read has already emptied the list, so a record is put back; otherwise the next
    // check would pass without showing that a read with no rows clears it.
    rows.push_back(held.back());
    EXPECT_TRUE(db.ReadBlobSQL(L"SELECT b, note FROM t WHERE 0", rows));
    EXPECT_TRUE(rows.empty());

    // Still readable: nothing of it was released.
    EXPECT_EQ(Bytes(held[0].pBlob, held[0].nBlobSize), "\x01\x02");
    EXPECT_EQ(Texts(held[1].vRow), std::vector<std::wstring>{L"two"});
    EXPECT_EQ(Bytes(held[2].pBlob, held[2].nBlobSize), "\x03");
    // The list is empty by now, so held is the one place left from which the three arrays and
    // their cells can be released, each once.
    for (TAVO::_SResultRowWithBlob& record : held) {
        delete[] record.pBlob;
        ReleaseRow(record.vRow);
    }
}

TEST_F(BlobTest, ListFormKeepsTheRecordsReadBeforeAFailingStep)
{
    raw.Exec("INSERT INTO t(id, b) VALUES(1, X'11'), (2, X'22'), (3, X'33')");
    std::list<TAVO::_SResultRowWithBlob> rows;
    EXPECT_FALSE(db.ReadBlobSQL(
        L"SELECT b, CASE WHEN id = 3 THEN abs(-9223372036854775807 - 1) ELSE id END FROM t ORDER BY id", rows));
    // The row whose step fails adds no partial record. Unlike a compile failure, which leaves the
    // list empty, this failure leaves complete records that the caller must release.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Bytes(rows.back().pBlob, rows.back().nBlobSize), "\x22");
    EXPECT_EQ(Texts(rows.back().vRow), std::vector<std::wstring>{L"2"});
    ReleaseRecords(rows);
}

// ---- Without a database --------------------------------------------------------

TEST_F(BlobTest, WithoutADatabaseEveryFormIsFalse)
{
    raw.Exec("INSERT INTO t(id, b, note) VALUES(1, X'01', 'x')");
    CTAVODBOperation bare;
    db.DisconnectDB();  // Closed
    const std::string bytes = "abc";
    // The loop covers both ways of having no database: an object that never connected and one that
    // was disconnected.
    for (CTAVODBOperation* object : {&bare, &db}) {
        EXPECT_FALSE(object->SaveBlobSQL(L"INSERT INTO t(b) VALUES(?)", Raw(bytes), 3));

        unsigned char* data = kEntry;
        unsigned int size = kEntrySize;
        EXPECT_FALSE(object->ReadBlobSQL(L"SELECT b FROM t", data, size));
        EXPECT_EQ(data, kEntry);
        EXPECT_EQ(size, kEntrySize);

        // The list is emptied all the same; its record is the host's.
        unsigned char held[1] = {0};
        // The record points at an array on the stack, so a call that released it would be freeing
        // memory that never came from new[]. For the same reason the test does not release it
        // either.
        std::list<TAVO::_SResultRowWithBlob> rows(1);
        rows.front().pBlob = held;
        rows.front().nBlobSize = 1;
        EXPECT_FALSE(object->ReadBlobSQL(L"SELECT b FROM t", rows));
        EXPECT_TRUE(rows.empty());
    }
    EXPECT_EQ(Rows(), 1);
}

} // namespace
