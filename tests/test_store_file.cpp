// StoreFile and ExtractFile: whole files into one cell and out of it, in
// pieces. A failure leaves the cell, or the target file, as it was, and
// nothing beside the target; neither member logs or raises.
#include "TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

using namespace tavotest;

namespace {

class StoreFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        raw.Exec("CREATE TABLE f(id INTEGER PRIMARY KEY, content, note)");
        raw.Exec("INSERT INTO f VALUES(1, 'old', NULL), (2, NULL, NULL), (3, 7, NULL)");
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"files.db"), false));
        fs::create_directory(dir / L"out");
    }
    void TearDown() override { EXPECT_TRUE(ReadLogEntries().empty()) << "the file members never log"; }

    std::wstring PathOf(const std::wstring& name) const { return ToWide(dir / name); }
    // "type:hex" of the content of row |id|.
    std::string Stored(int id)
    {
        return raw.Scalar("SELECT typeof(content) || ':' || hex(content) FROM f WHERE id = " + std::to_string(id));
    }

    TempDir dir;
    RawDb raw{dir / L"files.db"};
    CTAVODBOperation db;
};

TEST_F(StoreFileTest, SmallFilesRoundTripByteForByte)
{
    const std::string cases[] = {"", std::string("\x00", 1), std::string("\x00\r\n\x1A\xFF", 5),
                                 RandomBytes(3 * 1024 * 1024 + 17, 5)};  // over three pieces
    for (int row : {1, 2, 3}) {  // a text, a NULL and an integer before
        for (const std::string& bytes : cases) {
            SCOPED_TRACE(std::to_string(row) + ": " + std::to_string(bytes.size()) + " bytes");
            WriteBytes(dir / L"in.bin", bytes);
            ASSERT_TRUE(db.StoreFile(PathOf(L"in.bin").c_str(), L"f", L"content", row));
            EXPECT_EQ(db.GetLastErrorCode(), 0);
            EXPECT_EQ(raw.Scalar("SELECT typeof(content) || ':' || length(content) FROM f WHERE id = " +
                                 std::to_string(row)),
                      "blob:" + std::to_string(bytes.size()));
            WriteBytes(dir / L"out" / L"x.bin", "an older file");
            ASSERT_TRUE(db.ExtractFile(ToWide(dir / L"out" / L"x.bin").c_str(), L"f", L"content", row));
            EXPECT_EQ(ReadBytes(dir / L"out" / L"x.bin"), bytes);
            EXPECT_EQ(Listing(dir / L"out"), std::vector<std::string>{"x.bin"});
        }
    }
}

TEST_F(StoreFileTest, ExtractCreatesAMissingFileAndLeavesNothingBeside)
{
    WriteBytes(dir / L"in.bin", "abc");
    ASSERT_TRUE(db.StoreFile(PathOf(L"in.bin").c_str(), L"f", L"content", 1));
    const fs::path file = (dir / L"out") / ToPath(L"\u00e9t\u00e9 \u4e2d.bin");
    ASSERT_TRUE(db.ExtractFile(ToWide(file).c_str(), L"f", L"content", 1));
    EXPECT_EQ(ReadBytes(file), "abc");
    EXPECT_EQ(Listing(dir / L"out").size(), 1u);
}

TEST_F(StoreFileTest, ATextCellIsExtractedAsItsUtf8Bytes)
{
    raw.Exec("UPDATE f SET content = '\xC3\xA9t\xC3\xA9' WHERE id = 1");
    const std::wstring target = ToWide(dir / L"out" / L"t.txt");
    ASSERT_TRUE(db.ExtractFile(target.c_str(), L"f", L"content", 1));
    EXPECT_EQ(ReadBytes(dir / L"out" / L"t.txt"), "\xC3\xA9t\xC3\xA9");
}

TEST_F(StoreFileTest, ExtractFailuresLeaveTheTargetAsItWasAndNothingBeside)
{
    WriteBytes(dir / L"out" / L"keep.bin", "keep");
    const std::wstring keep = ToWide(dir / L"out" / L"keep.bin");
    const struct
    {
        const char* name;
        const wchar_t* column;
        long long rowid;
        int code;
    } cases[] = {
        {"missing row", L"content", 99, TAVODB_ERROR},
        {"NULL cell", L"content", 2, TAVODB_ERROR},
        {"integer cell", L"content", 3, TAVODB_ERROR},
        {"missing column", L"nope", 1, TAVODB_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        EXPECT_NO_THROW(ok = db.ExtractFile(keep.c_str(), L"f", c.column, c.rowid));
        EXPECT_FALSE(ok);
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        EXPECT_EQ(ReadBytes(dir / L"out" / L"keep.bin"), "keep");
        EXPECT_EQ(Listing(dir / L"out"), std::vector<std::string>{"keep.bin"});
    }
    // A folder that does not exist: no new file can be made there.
    const std::wstring nowhere = ToWide(dir / L"missing" / L"x.bin");
    EXPECT_FALSE(db.ExtractFile(nowhere.c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_CANTOPEN);
    EXPECT_FALSE(fs::exists(dir / L"missing"));
    // A folder in the target's place: the new file is made and cannot replace it.
    fs::create_directory(dir / L"out" / L"folder");
    const std::wstring folder = ToWide(dir / L"out" / L"folder");
    EXPECT_FALSE(db.ExtractFile(folder.c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_CANTOPEN);
    EXPECT_TRUE(fs::is_directory(dir / L"out" / L"folder"));
    EXPECT_EQ(Listing(dir / L"out"), (std::vector<std::string>{"folder", "keep.bin"}));
    EXPECT_FALSE(db.ExtractFile(nullptr, L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_MISUSE);
}

TEST_F(StoreFileTest, ExtractOntoAFileOfTheConnectionsDatabasesIsRefusedWith21)
{
    // The rename would put the cell in the place of a database the
    // connection has open: its own file, under any spelling, an attached
    // database's file, a journal beside one.
    WriteBytes(dir / L"in.bin", "abc");
    ASSERT_TRUE(db.StoreFile(PathOf(L"in.bin").c_str(), L"f", L"content", 1));
    RawDb other{dir / L"other.db"};
    other.Exec("CREATE TABLE o(x); INSERT INTO o VALUES(1)");
    ASSERT_TRUE(db.AttachDatabase(PathOf(L"other.db"), L"other"));
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA journal_mode=WAL"));  // a -wal beside files.db from now on
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO f VALUES(4, 'x', NULL)"));
    std::vector<std::wstring> targets = {PathOf(L"files.db"), ToWide(dir / L"out" / L".." / L"files.db"),
                                         PathOf(L"other.db")};
    if (fs::exists(dir / L"files.db-wal"))
        targets.push_back(PathOf(L"files.db-wal"));
    std::error_code linked;
    fs::create_hard_link(dir / L"files.db", dir / L"out" / L"link.db", linked);
    if (!linked)
        targets.push_back(ToWide(dir / L"out" / L"link.db"));
    const std::string before = ReadBytes(dir / L"files.db");
    for (const std::wstring& target : targets) {
        SCOPED_TRACE(std::string(target.begin(), target.end()));
        EXPECT_FALSE(db.ExtractFile(target.c_str(), L"f", L"content", 1));
        EXPECT_EQ(db.GetLastErrorCode(), TAVODB_MISUSE);
    }
    EXPECT_EQ(ReadBytes(dir / L"files.db"), before);
    EXPECT_EQ(raw.Scalar("SELECT count(*) FROM f"), "4");
    EXPECT_EQ(other.Scalar("SELECT count(*) FROM o"), "1");
    EXPECT_FALSE(fs::exists(dir / L"files.db.tavodb-part"));
    EXPECT_FALSE(fs::exists(dir / L"other.db.tavodb-part"));
    ASSERT_TRUE(db.DetachDatabase(L"other"));
}

TEST_F(StoreFileTest, ANameBesideTheTargetThatIsTakenIsLeftAlone)
{
    WriteBytes(dir / L"out" / L"x.bin.tavodb-part", "someone else's");
    const std::wstring target = ToWide(dir / L"out" / L"x.bin");
    ASSERT_TRUE(db.ExtractFile(target.c_str(), L"f", L"content", 1));
    EXPECT_EQ(ReadBytes(dir / L"out" / L"x.bin"), "old");
    EXPECT_EQ(ReadBytes(dir / L"out" / L"x.bin.tavodb-part"), "someone else's");
    EXPECT_EQ(Listing(dir / L"out"), (std::vector<std::string>{"x.bin", "x.bin.tavodb-part"}));
}

TEST_F(StoreFileTest, StoreFailuresLeaveTheCellAsItWas)
{
    WriteBytes(dir / L"in.bin", "new bytes");
    const std::wstring in = PathOf(L"in.bin");
    const std::wstring missing = PathOf(L"missing.bin");
    const struct
    {
        const char* name;
        const wchar_t* path;
        const wchar_t* table;
        const wchar_t* column;
        long long rowid;
        int code;
    } cases[] = {
        {"missing file", missing.c_str(), L"f", L"content", 1, TAVODB_CANTOPEN},
        {"null path", nullptr, L"f", L"content", 1, TAVODB_MISUSE},
        {"missing row", in.c_str(), L"f", L"content", 99, TAVODB_ERROR},
        {"missing table", in.c_str(), L"nope", L"content", 1, TAVODB_ERROR},
        {"missing column", in.c_str(), L"f", L"nope", 1, TAVODB_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        EXPECT_NO_THROW(ok = db.StoreFile(c.path, c.table, c.column, c.rowid));
        EXPECT_FALSE(ok);
        EXPECT_EQ(db.GetLastErrorCode(), c.code);
        EXPECT_EQ(Stored(1), "text:6F6C64");
        EXPECT_EQ(raw.Scalar("SELECT count(*) FROM f"), "3");
    }
    EXPECT_EQ(db.BeginTransaction(), 0) << "no transaction is left open";
    EXPECT_EQ(db.RollbackTransaction(), 0);
}

TEST_F(StoreFileTest, TheRowIsFoundByItsRowidAlsoWhenAColumnIsNamedRowid)
{
    raw.Exec("CREATE TABLE r(rowid, oid, content); INSERT INTO r(_rowid_, rowid, oid, content) VALUES(5, 1, 1, 'a'), (1, 5, 5, 'b')");
    WriteBytes(dir / L"in.bin", "new");
    ASSERT_TRUE(db.StoreFile(PathOf(L"in.bin").c_str(), L"r", L"content", 5));
    EXPECT_EQ(raw.Scalar("SELECT group_concat(_rowid_ || '=' || hex(content), ' ') FROM r ORDER BY _rowid_"),
              "1=62 5=6E6577");
    raw.Exec("CREATE TABLE all3(rowid, oid, _rowid_, content); INSERT INTO all3 VALUES(1, 1, 1, 'a')");
    EXPECT_FALSE(db.StoreFile(PathOf(L"in.bin").c_str(), L"all3", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_ERROR);
}

TEST_F(StoreFileTest, AnIdentifierWithQuotesIsStoredInto)
{
    raw.Exec("CREATE TABLE \"we\"\"ird\"(\"co\"\"l\"); INSERT INTO \"we\"\"ird\" VALUES('a')");
    WriteBytes(dir / L"in.bin", "q");
    ASSERT_TRUE(db.StoreFile(PathOf(L"in.bin").c_str(), L"we\"ird", L"co\"l", 1));
    EXPECT_EQ(raw.Scalar("SELECT hex(\"co\"\"l\") FROM \"we\"\"ird\""), "71");
}

// A sparse file: no disk is spent on its gigabyte.
TEST_F(StoreFileTest, AFileAboveTheLengthLimitIsRefusedWith18)
{
    {
        std::ofstream(dir / L"huge.bin", std::ios::binary).put('x');
    }
    fs::resize_file(dir / L"huge.bin", 1000000001);  // SQLite's default limit is 10^9
    EXPECT_FALSE(db.StoreFile(PathOf(L"huge.bin").c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_TOOBIG);
    fs::resize_file(dir / L"huge.bin", (std::uintmax_t(1) << 30) + 1);
    EXPECT_FALSE(db.StoreFile(PathOf(L"huge.bin").c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_TOOBIG);
    fs::resize_file(dir / L"huge.bin", (std::uintmax_t(1) << 32) + 5);  // 5 bytes when cut to 32 bits
    EXPECT_FALSE(db.StoreFile(PathOf(L"huge.bin").c_str(), L"f", L"content", 1));
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_TOOBIG);
    EXPECT_EQ(Stored(1), "text:6F6C64");
}

TEST_F(StoreFileTest, AFullDatabaseGives13AndTheCellStaysAsItWas)
{
    WriteBytes(dir / L"in.bin", RandomBytes(1024 * 1024, 9));
    const int pages = std::stoi(raw.Scalar("PRAGMA page_count"));
    ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA max_page_count = " + std::to_wstring(pages + 20)));
    bool ok = true;
    EXPECT_NO_THROW(ok = db.StoreFile(PathOf(L"in.bin").c_str(), L"f", L"content", 1));
    EXPECT_FALSE(ok);
    EXPECT_EQ(db.GetLastErrorCode(), TAVODB_FULL);
    EXPECT_EQ(Stored(1), "text:6F6C64");
    EXPECT_EQ(raw.Scalar("PRAGMA integrity_check"), "ok");
    // The connection goes on: a file that fits is stored.
    WriteBytes(dir / L"small.bin", "fits");
    ASSERT_TRUE(db.StoreFile(PathOf(L"small.bin").c_str(), L"f", L"content", 1));
    EXPECT_EQ(Stored(1), "blob:66697473");
}

TEST_F(StoreFileTest, InsideATransactionTheStoreBelongsToIt)
{
    WriteBytes(dir / L"in.bin", "new");
    ASSERT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.StoreFile(PathOf(L"in.bin").c_str(), L"f", L"content", 1));
    ASSERT_TRUE(db.StoreFile(PathOf(L"missing.bin").c_str(), L"f", L"content", 2) == false);
    ASSERT_EQ(db.RollbackTransaction(), 0);
    EXPECT_EQ(Stored(1), "text:6F6C64");
    ASSERT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.StoreFile(PathOf(L"in.bin").c_str(), L"f", L"content", 1));
    ASSERT_EQ(db.CommitTransaction(), 0);
    EXPECT_EQ(Stored(1), "blob:6E6577");
}

TEST_F(StoreFileTest, OnAReadOnlyDatabaseStoreGives8AndExtractWorks)
{
    CTAVODBOperation reader;
    ASSERT_TRUE(reader.ConnectReadOnly(DbPath(dir.path(), L"files.db")));
    WriteBytes(dir / L"in.bin", "new");
    EXPECT_FALSE(reader.StoreFile(PathOf(L"in.bin").c_str(), L"f", L"content", 1));
    EXPECT_EQ(reader.GetLastErrorCode(), TAVODB_READONLY);
    const std::wstring target = ToWide(dir / L"out" / L"x.bin");
    ASSERT_TRUE(reader.ExtractFile(target.c_str(), L"f", L"content", 1));
    EXPECT_EQ(ReadBytes(dir / L"out" / L"x.bin"), "old");
}

#ifdef __linux__
// Linux only, for the cost alone: the code is the same on every platform
// (the same 1 MiB pieces, only more of them; the 64-bit sizes are covered
// by the length-limit test above), but 300 MiB written, stored, extracted
// and compared take seconds natively and minutes under Wine, for each of
// the Windows builds.
TEST_F(StoreFileTest, AFileAbove256MiBRoundTrips)
{
    const std::size_t mib = 1024 * 1024;
    const std::size_t pieces = 300;
    {
        std::ofstream out(dir / L"big.bin", std::ios::binary);
        std::string piece = RandomBytes(mib, 11);
        for (std::size_t i = 0; i < pieces; ++i) {
            piece[i % mib] = static_cast<char>(i);  // no two pieces alike
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
    }
    ASSERT_TRUE(db.StoreFile(PathOf(L"big.bin").c_str(), L"f", L"content", 2));
    EXPECT_EQ(raw.Scalar("SELECT length(content) FROM f WHERE id = 2"), std::to_string(pieces * mib));
    const std::wstring target = ToWide(dir / L"out" / L"big.bin");
    ASSERT_TRUE(db.ExtractFile(target.c_str(), L"f", L"content", 2));
    std::ifstream a(dir / L"big.bin", std::ios::binary), b(dir / L"out" / L"big.bin", std::ios::binary);
    std::string x(mib, '\0'), y(mib, '\0');
    for (std::size_t i = 0; i < pieces; ++i) {
        a.read(x.data(), static_cast<std::streamsize>(mib));
        b.read(y.data(), static_cast<std::streamsize>(mib));
        ASSERT_TRUE(a && b && x == y) << "piece " << i;
    }
    EXPECT_EQ(b.peek(), std::char_traits<char>::eof());
    EXPECT_EQ(Listing(dir / L"out"), std::vector<std::string>{"big.bin"});
}
#endif

} // namespace

namespace {

// From inside a visitor of a read on the same table, a store that fails
// after its savepoint began (no such row) rolls back only itself: the read
// goes on to its end, and a store that succeeds is seen by the rows after.
TEST_F(StoreFileTest, CalledFromAVisitorTheReadGoesOn)
{
    WriteBytes(dir / L"in.bin", "new");
    const std::wstring in = PathOf(L"in.bin");
    std::vector<std::wstring> seen;
    ASSERT_TRUE(db.ForEachRow(L"SELECT id FROM f ORDER BY id", {}, [&](const std::vector<const wchar_t*>& cells) {
        seen.emplace_back(cells[0]);
        EXPECT_FALSE(db.StoreFile(in.c_str(), L"f", L"content", 99));
        EXPECT_EQ(db.GetLastErrorCode(), TAVODB_ERROR);
        EXPECT_TRUE(db.StoreFile(in.c_str(), L"f", L"content", 3));
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"1", L"2", L"3"}));
    EXPECT_EQ(Stored(3), "blob:6E6577");
    EXPECT_EQ(Stored(1), "text:6F6C64");
}

} // namespace
