// Whole files between the disk and the database: SaveBinaryFile and
// LoadBinaryFile. Neither logs or raises; every fixture checks that the log
// holds no entry when the test ends.
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <thread>

using namespace tavotest;

namespace {

class FileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"files.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE f(id INTEGER PRIMARY KEY, name, content)"));
    }
    void TearDown() override { EXPECT_TRUE(ReadLogEntries().empty()) << "file members never log"; }

    // The native path of |name| in the test folder, as the library takes it.
    std::wstring PathOf(const std::wstring& name) const { return ToWide(dir / name); }
    int Rows() { return std::stoi(raw.Scalar("SELECT count(*) FROM f")); }
    // "type:length" of the content of row |id|.
    std::string Stored(int id)
    {
        return raw.Scalar("SELECT typeof(content) || ':' || ifnull(length(content), '-') FROM f WHERE id = " +
                          std::to_string(id));
    }

    TempDir dir;
    CTAVODBOperation db;
    RawDb raw{dir / L"files.db"};
};

// ---- SaveBinaryFile ------------------------------------------------------------

TEST_F(FileTest, SaveOfAnEmptyFileStoresAnEmptyBlobNotNull)
{
    WriteBytes(dir / L"empty.bin", "");
    ASSERT_TRUE(db.SaveBinaryFile(PathOf(L"empty.bin").c_str(), L"INSERT INTO f(id, content) VALUES(1, ?)"));
    EXPECT_EQ(Stored(1), "blob:0");
}

TEST_F(FileTest, SaveIsTrueOnlyWhenTheFirstStatementRunsToDone)
{
    raw.Exec("INSERT INTO f(id, name) VALUES(1, 'seed')");
    WriteBytes(dir / L"data.bin", std::string("\x00\r\n\x1A\xFF", 5));
    struct Case
    {
        const wchar_t* sql;
        bool result;
        int rowsAfter;
    };
    // Read in binary mode: no line end or end-of-file byte is translated.
    ASSERT_TRUE(db.SaveBinaryFile(PathOf(L"data.bin").c_str(), L"INSERT INTO f(id, content) VALUES(2, ?)"));
    EXPECT_EQ(raw.Scalar("SELECT hex(content) FROM f WHERE id = 2"), "000D0A1AFF");

    const Case cases[] = {
        {L"INSERT INTO f(content) VALUES(?)", true, 2},
        {L"INSERT INTO f(name) VALUES('no parameter')", true, 2},  // runs all the same
        {L"SELECT ?", false, 1},
        {L"INSERT INTO f(content) VALUES(?) RETURNING id", false, 2},
        {L"INSERT INTO f(content) VALUES(?); INSERT INTO f(content) VALUES(?)", true, 2},
        {L"INSERT INTO f(id, content) VALUES(1, ?)", false, 1},  // constraint
        {L"INSERT INTO missing VALUES(?)", false, 1},
        {L"", false, 1},
    };
    for (const Case& c : cases) {
        raw.Exec("DELETE FROM f WHERE id <> 1");
        EXPECT_EQ(db.SaveBinaryFile(PathOf(L"data.bin").c_str(), c.sql), c.result) << Utf8(c.sql);
        EXPECT_EQ(Rows(), c.rowsAfter) << Utf8(c.sql);
    }
}

TEST_F(FileTest, SaveOfAFileThatCannotBeReadDoesNotRunTheStatement)
{
    fs::create_directory(dir / L"folder");
    for (const std::wstring& path : {PathOf(L"missing.bin"), ToWide(dir / L"nowhere" / ToPath(L"a.bin")),
                                     PathOf(L"folder")}) {
        // Without a parameter the statement would succeed, had it run.
        EXPECT_FALSE(db.SaveBinaryFile(path.c_str(), L"INSERT INTO f(name) VALUES('ran')")) << Utf8(path);
        EXPECT_EQ(Rows(), 0) << Utf8(path);
    }
}

TEST_F(FileTest, SaveRefusesFilesLargerThanSQLiteCanBind)
{
    // Sparse files: their size is measured, their content never needed.
    for (const std::uintmax_t size : {std::uintmax_t{1000000001}, std::uintmax_t{0x80000000u},
                                      (std::uintmax_t{1} << 32) + 5 /* 5 in 32 bits */}) {
        WriteBytes(dir / L"big.bin", "");
        fs::resize_file(dir / L"big.bin", size);
        EXPECT_FALSE(db.SaveBinaryFile(PathOf(L"big.bin").c_str(), L"INSERT INTO f(name) VALUES('ran')")) << size;
        EXPECT_EQ(Rows(), 0) << size;
    }
}

TEST_F(FileTest, NullArgumentsAreFalseAndTouchNothing)
{
    WriteBytes(dir / L"keep.bin", "keep");
    raw.Exec("INSERT INTO f(id, content) VALUES(1, X'AA')");
    const std::wstring path = PathOf(L"keep.bin");
    EXPECT_FALSE(db.SaveBinaryFile(nullptr, L"INSERT INTO f(name) VALUES('ran')"));
    EXPECT_FALSE(db.SaveBinaryFile(path.c_str(), nullptr));
    EXPECT_FALSE(db.LoadBinaryFile(nullptr, L"SELECT id, content FROM f"));
    EXPECT_FALSE(db.LoadBinaryFile(path.c_str(), nullptr));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(ReadBytes(dir / L"keep.bin"), "keep");
}

// ---- LoadBinaryFile -------------------------------------------------------------

TEST_F(FileTest, LoadWritesColumnOneOfTheFirstRowOrAnEmptyFile)
{
    raw.Exec("INSERT INTO f(id, name, content) VALUES(1, 'a', X'610062'), (2, 'b', X'FFFE'), (3, 'c', NULL)");
    struct Case
    {
        const wchar_t* sql;
        std::string bytes;
    };
    const Case cases[] = {
        {L"SELECT id, content FROM f WHERE id = 1", std::string("a\0b", 3)},
        {L"SELECT name, content FROM f ORDER BY id DESC", ""},  // first row only: row 3's NULL
        {L"SELECT name, content FROM f ORDER BY id", std::string("a\0b", 3)},
        {L"SELECT id, content, name FROM f WHERE id = 2", "\xFF\xFE"},
        {L"SELECT id, content FROM f WHERE 0", ""},  // no row
        {L"SELECT content FROM f WHERE id = 1", ""},  // one column
        {L"SELECT id, 'text' FROM f WHERE id = 1", "text"},
    };
    for (const Case& c : cases) {
        // Into a new file, and over one that held more.
        fs::remove(dir / L"out.bin");
        EXPECT_TRUE(db.LoadBinaryFile(PathOf(L"out.bin").c_str(), c.sql)) << Utf8(c.sql);
        EXPECT_TRUE(fs::exists(dir / L"out.bin")) << Utf8(c.sql);
        EXPECT_EQ(ReadBytes(dir / L"out.bin"), c.bytes) << Utf8(c.sql);

        WriteBytes(dir / L"out.bin", std::string(10000, 'x'));
        EXPECT_TRUE(db.LoadBinaryFile(PathOf(L"out.bin").c_str(), c.sql)) << Utf8(c.sql);
        EXPECT_EQ(ReadBytes(dir / L"out.bin"), c.bytes) << Utf8(c.sql);
    }
}

TEST_F(FileTest, LoadThatFailsBeforeARowLeavesTheFileAsItWas)
{
    raw.Exec("INSERT INTO f(id, content) VALUES(1, X'AA')");
    WriteBytes(dir / L"kept.bin", "kept content");
    for (const wchar_t* sql : {L"SELECT id, nope FROM f", L"SELECT id, content FROM", L"",
                               L"SELECT id, abs(-9223372036854775807 - 1) FROM f"}) {
        EXPECT_FALSE(db.LoadBinaryFile(PathOf(L"kept.bin").c_str(), sql)) << Utf8(sql);
        EXPECT_EQ(ReadBytes(dir / L"kept.bin"), "kept content") << Utf8(sql);
    }
    EXPECT_FALSE(db.LoadBinaryFile(PathOf(L"never.bin").c_str(), L"SELECT id, nope FROM f"));
    EXPECT_FALSE(fs::exists(dir / L"never.bin"));
}

TEST_F(FileTest, LockedDatabaseFailsBothWaysAndTouchesNoFile)
{
    raw.Exec("INSERT INTO f(id, content) VALUES(1, X'AA')");
    WriteBytes(dir / L"kept.bin", "kept content");
    {
        RawDb locker(dir / L"files.db");
        locker.Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO f(id) VALUES(2)");
        EXPECT_FALSE(db.LoadBinaryFile(PathOf(L"kept.bin").c_str(), L"SELECT id, content FROM f"));
        EXPECT_EQ(ReadBytes(dir / L"kept.bin"), "kept content");
        EXPECT_FALSE(db.SaveBinaryFile(PathOf(L"kept.bin").c_str(), L"INSERT INTO f(id, content) VALUES(3, ?)"));
        locker.Exec("ROLLBACK");
    }
    EXPECT_EQ(Rows(), 1);
    // The same calls work once the lock is gone.
    EXPECT_TRUE(db.LoadBinaryFile(PathOf(L"kept.bin").c_str(), L"SELECT id, content FROM f"));
    EXPECT_EQ(ReadBytes(dir / L"kept.bin"), "\xAA");
}

TEST_F(FileTest, LoadIntoAFolderThatDoesNotExistIsFalse)
{
    raw.Exec("INSERT INTO f(id, content) VALUES(1, X'AA')");
    const std::wstring path = ToWide(dir / L"nowhere" / ToPath(L"out.bin"));
    EXPECT_FALSE(db.LoadBinaryFile(path.c_str(), L"SELECT id, content FROM f"));
    EXPECT_FALSE(fs::exists(dir / L"nowhere"));
}

TEST_F(FileTest, SaveOfAFileThatGrowsWhileItIsReadStoresWhatWasRead)
{
    // Another thread appends lines while the file is stored again and again:
    // every blob stored must be a prefix of the file as it ends up, and at
    // least as long as the file was before the call.
    const fs::path file = dir / L"growing.log";
    std::string line(63, 'x');
    line += '\n';
    std::string start;
    for (int n = 0; start.size() < (4u << 20); ++n)
        start += std::to_string(n) + '\n';
    WriteBytes(file, start);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::FILE* out = std::fopen(file.string().c_str(), "ab");
        ASSERT_NE(out, nullptr);
        // At most 16 MiB more: the stores, not the file, should be what takes time.
        for (int lines = 0; !stop.load() && lines < (16 << 20) / 64; ++lines) {
            std::fwrite(line.data(), 1, line.size(), out);
            std::fflush(out);
        }
        std::fclose(out);
    });
    std::vector<std::uintmax_t> before;
    for (int id = 1; id <= 10; ++id) {
        before.push_back(fs::file_size(file));
        EXPECT_TRUE(db.SaveBinaryFile(PathOf(L"growing.log").c_str(),
                                      (L"INSERT INTO f(id, content) VALUES(" + std::to_wstring(id) + L", ?)").c_str()));
    }
    stop = true;
    writer.join();
    const std::string final = ReadBytes(file);
    for (int id = 1; id <= 10; ++id) {
        const std::string stored = raw.Scalar("SELECT content FROM f WHERE id = " + std::to_string(id));
        ASSERT_GE(stored.size(), before[static_cast<std::size_t>(id - 1)]) << id;
        ASSERT_LE(stored.size(), final.size()) << id;
        EXPECT_TRUE(final.compare(0, stored.size(), stored) == 0) << id;
    }
}

#ifndef _WIN32
// Files whose measured size is not their content: sysfs files claim a page
// and yield a few bytes, /proc files claim nothing and yield more. What is
// stored is exactly what reading them to the end gives.
TEST_F(FileTest, SaveOfAFileWhoseSizeIsNotItsContentStoresTheContent)
{
    struct Case
    {
        const char* path;
        bool stable;  // reads the same twice in a row
    };
    int id = 0;
    for (const Case& c : {Case{"/sys/devices/system/cpu/online", true}, Case{"/proc/version", true},
                          Case{"/proc/self/status", false}}) {
        const fs::path file = c.path;
        std::error_code error;
        const auto measured = fs::file_size(file, error);
        const std::string content = ReadBytes(file);
        if (error || content.empty() || measured == content.size())
            continue;
        ++id;
        ASSERT_TRUE(db.SaveBinaryFile(ToWide(file).c_str(),
                                      (L"INSERT INTO f(id, content) VALUES(" + std::to_wstring(id) + L", ?)").c_str()))
            << c.path;
        const std::string stored = raw.Scalar("SELECT content FROM f WHERE id = " + std::to_string(id));
        if (c.stable)
            EXPECT_EQ(stored, content) << c.path;
        else  // our own status: its numbers move, its lines stay
            EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), std::count(content.begin(), content.end(), '\n'))
                << c.path;
        EXPECT_EQ(Stored(id), "blob:" + std::to_string(stored.size())) << c.path;
    }
    if (id == 0)
        GTEST_SKIP() << "no file here whose size is not its content";
}

TEST_F(FileTest, LoadReportsAWriteThatDoesNotReachTheDisk)
{
    // Every write to /dev/full fails with "no space left on device".
    raw.Exec("INSERT INTO f(id, content) VALUES(1, randomblob(100000)), (2, X'AA')");
    EXPECT_FALSE(db.LoadBinaryFile(L"/dev/full", L"SELECT id, content FROM f WHERE id = 1"));
    // A small write stays in the stream's buffer until the close, which fails.
    EXPECT_FALSE(db.LoadBinaryFile(L"/dev/full", L"SELECT id, content FROM f WHERE id = 2"));
}
#endif

// ---- Both ways ----------------------------------------------------------------

TEST_F(FileTest, MultiMegabyteFileRoundTripsByteForByte)
{
    const std::string bytes = RandomBytes(5u << 20, 0x9E3779B9u);
    WriteBytes(dir / L"source.bin", bytes);
    ASSERT_TRUE(db.SaveBinaryFile(PathOf(L"source.bin").c_str(), L"INSERT INTO f(id, content) VALUES(1, ?)"));
    EXPECT_EQ(Stored(1), "blob:" + std::to_string(bytes.size()));
    ASSERT_TRUE(db.LoadBinaryFile(PathOf(L"copy.bin").c_str(), L"SELECT id, content FROM f WHERE id = 1"));
    const std::string copy = ReadBytes(dir / L"copy.bin");
    EXPECT_EQ(copy.size(), bytes.size());
    EXPECT_TRUE(copy == bytes) << "the copy differs from the source";
}

TEST_F(FileTest, NonAsciiFileNamesOpenTheFilesTheyName)
{
    const std::wstring source = L"\u00E9t\u00E9 \u6F22\u5B57 \U0001F600.bin";
    const std::wstring target = L"\u00FCber \u0416 \U0001F600 copie.bin";
    WriteBytes(dir / source, std::string("caf\xC3\xA9\x00\x01", 7));
    ASSERT_TRUE(db.SaveBinaryFile(PathOf(source).c_str(), L"INSERT INTO f(id, content) VALUES(1, ?)"));
    EXPECT_EQ(raw.Scalar("SELECT hex(content) FROM f WHERE id = 1"), "636166C3A90001");
    ASSERT_TRUE(db.LoadBinaryFile(PathOf(target).c_str(), L"SELECT id, content FROM f WHERE id = 1"));
    EXPECT_EQ(ReadBytes(dir / target), std::string("caf\xC3\xA9\x00\x01", 7));
    // No file under another spelling of either name.
    std::vector<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path()))
        names.push_back(ToWide(entry.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"files.db", source, target}));
}

TEST_F(FileTest, WithoutADatabaseBothAreFalse)
{
    WriteBytes(dir / L"keep.bin", "keep");
    const std::wstring path = PathOf(L"keep.bin");
    CTAVODBOperation bare;
    db.DisconnectDB();  // Closed
    for (CTAVODBOperation* object : {&bare, &db}) {
        EXPECT_FALSE(object->SaveBinaryFile(path.c_str(), L"INSERT INTO f(name) VALUES('ran')"));
        EXPECT_FALSE(object->LoadBinaryFile(path.c_str(), L"SELECT 1, 2"));
        EXPECT_EQ(ReadBytes(dir / L"keep.bin"), "keep");
    }
    EXPECT_EQ(Rows(), 0);
}

} // namespace
