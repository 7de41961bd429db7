// Sizes at the limits that SQLite allows, and long texts, through the
// library: the counts that 32-bit builds (32-bit size_t) must carry without
// overflow. Files are sparse: their length costs no disk space.
//
// A 32-bit process has 2 GiB of addresses, rarely a free gigabyte in one
// piece: there a file of the limit is refused (false, nothing run), and the
// blob of the limit cannot even be made. Built again large-address-aware
// (4 GiB under 64-bit Windows), with TAVODB_TEST_EXPECT_ROOM, the same tests
// must find the room and take the limit whole.
#include "TestSupport.h"

#include <climits>
#include <cstdint>
#include <memory>
#include <new>

using namespace tavotest;

namespace {

class SizeLimitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"sizes.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, n, v)"));
        // The same SQLite, so the same limit as the library's connection.
        limit = sqlite3_limit(raw.get(), SQLITE_LIMIT_LENGTH, -1);
        ASSERT_GT(limit, 0);
    }

    std::string Scalar(const std::string& sql) { return raw.Scalar(sql); }

    TempDir dir;
    CTAVODBOperation db;
    RawDb raw{dir / L"sizes.db"};
    int limit = 0;  // SQLite's largest string or blob, in bytes
};

// A zero-filled array of |size| bytes, or null when this process cannot hold it.
std::unique_ptr<unsigned char[]> TryZeroed(std::size_t size)
{
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]());
}

// Whether this process can hold an array of |size| bytes (for a moment).
bool HasRoomFor(std::size_t size)
{
    const bool room = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[size]) != nullptr;
#ifdef TAVODB_TEST_EXPECT_ROOM
    EXPECT_TRUE(room) << "no room for " << size << " bytes";
#endif
    return room;
}

} // namespace

TEST_F(SizeLimitTest, SaveBinaryFileTakesAFileOfTheLimitAndRefusesOneByteMore)
{
    // The statement keeps only the bound blob's length: no second copy.
    const std::wstring sql = L"INSERT INTO t(n) SELECT length(?)";
    const fs::path file = dir / L"limit.bin";
    // The library reads the file into an array of its size and one byte more.
    const bool room = HasRoomFor(static_cast<std::size_t>(limit) + 1);
    struct Case
    {
        unsigned extra;  // bytes beyond the limit
        bool result;
    };
    for (const Case c : {Case{0, room}, Case{1, false}}) {
        const std::uintmax_t size = static_cast<std::uintmax_t>(limit) + c.extra;
        SCOPED_TRACE(size);
        WriteBytes(file, "");
        fs::resize_file(file, size);
        raw.Exec("DELETE FROM t");
        EXPECT_EQ(db.SaveBinaryFile(ToWide(file).c_str(), sql.c_str()), c.result);
        EXPECT_EQ(Scalar("SELECT ifnull(max(n), 'none') FROM t"), c.result ? std::to_string(size) : "none");
    }
}

TEST_F(SizeLimitTest, SaveBlobSQLBindsACountOfTheLimitAndRefusesOneMore)
{
    const auto count = static_cast<unsigned int>(limit);
    const std::unique_ptr<unsigned char[]> bytes = TryZeroed(count);
    if (bytes == nullptr) {
#ifdef TAVODB_TEST_EXPECT_ROOM
        FAIL() << "no room for " << count << " bytes";
#else
        GTEST_SKIP() << "this process cannot hold " << count << " bytes in one piece";
#endif
    }
    bytes[count - 1] = 0x5A;
    ASSERT_TRUE(db.SaveBlobSQL(L"INSERT INTO t(n, v) SELECT length(?1), hex(substr(?1, -1))", bytes.get(), count));
    EXPECT_EQ(Scalar("SELECT n || ':' || v FROM t"), std::to_string(count) + ":5A");
    // One more is refused before the bytes are read (the array has none there).
    raw.Exec("DELETE FROM t");
    EXPECT_FALSE(db.SaveBlobSQL(L"INSERT INTO t(n) SELECT length(?)", bytes.get(), count + 1));
    EXPECT_EQ(Scalar("SELECT count(*) FROM t"), "0");
}

TEST_F(SizeLimitTest, ReadBlobSQLCopiesALargeBlobWhole)
{
    constexpr int kSize = 1 << 28;  // 256 MiB: SQLite's value and the copy fit a 32-bit process
    const std::wstring sql =
        L"SELECT zeroblob(" + std::to_wstring(kSize - 1) + L") || x'A5'";  // the last byte marks the end
    unsigned char* data = nullptr;
    unsigned int size = 0;
    ASSERT_TRUE(db.ReadBlobSQL(sql, data, size));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, static_cast<unsigned int>(kSize));
    if (size == static_cast<unsigned int>(kSize)) {
        EXPECT_EQ(data[0], 0x00);
        EXPECT_EQ(data[kSize - 1], 0xA5);
    }
    delete[] data;
}

TEST_F(SizeLimitTest, LongTextsKeepTheirLengthsBothWays)
{
    // Characters of one, two and three UTF-8 bytes (one wide unit each), and
    // one of four (a surrogate pair where wide text is UTF-16): UTF-8 sizes
    // up to four times the wide ones, through the statement's UTF-8 copy and
    // the cell's wide copy.
    constexpr std::size_t kCount = std::size_t{1} << 21;  // characters
    struct Case
    {
        const char* name;
        std::wstring character;
        std::size_t utf8Bytes;
    };
    const Case cases[] = {
        {"ASCII", L"x", 1},
        {"two bytes", L"\u00E9", 2},
        {"three bytes", L"\u4E2D", 3},
        {"four bytes", Wide("\xF0\x9F\x98\x80"), 4},  // U+1F600
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring text;
        text.reserve(kCount * c.character.size());
        for (std::size_t i = 0; i < kCount; ++i)
            text += c.character;
        raw.Exec("DELETE FROM t");
        ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t(id, v) VALUES(1, '" + text + L"')"));
        EXPECT_EQ(Scalar("SELECT length(CAST(v AS BLOB)) FROM t"), std::to_string(kCount * c.utf8Bytes));
        EXPECT_EQ(Scalar("SELECT length(v) FROM t"), std::to_string(kCount));  // characters

        ASSERT_TRUE(db.ReadFromTable(L"SELECT v FROM t"));
        auto& rows = db.GetTableValues();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_TRUE(text == rows[0][0]);
        ReleaseCells(rows);
    }
}
