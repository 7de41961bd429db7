// Failures made for real, one class at a time, and a long run of mixed
// operations with failures injected among them. After every failure the
// object serves the next call, the failure was reported as the policy says
// (raised for 7, 10, 11, 13 and 18, a false result otherwise, one log entry
// each), and every committed row is still in the file.
//
// The failing VFS, the heap limit and the shared cache are process-wide
// SQLite settings: they are set only in this program and undone after each
// test. Every database here is opened through the failing VFS.
#include "FailingVfs.h"
#include "TestSupport.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

using namespace tavotest;

namespace {

bool IsRaisedCode(int code)
{
    return code == 7 || code == 10 || code == 11 || code == 13 || code == 18;
}

// The members that run any SQL text under the failure policy.
enum class Member { Execute, SaveData, Table, List, Map };
constexpr Member kMembers[] = {Member::Execute, Member::SaveData, Member::Table, Member::List, Member::Map};

const char* NameOf(Member member)
{
    switch (member) {
    case Member::Execute:
        return "ExecuteSQL";
    case Member::SaveData:
        return "SaveDataToDBEx";
    case Member::Table:
        return "ReadFromTable";
    case Member::List:
        return "ReadListFromTable";
    case Member::Map:
        return "ReadMapFromTable";
    }
    return "?";
}

// What a member did with one SQL text.
struct Outcome
{
    bool raised = false;
    int code = 0;         // the raised code
    std::string msg;      // the raised message, UTF-8
    bool result = false;  // the member's result; SaveDataToDBEx has none and gives true
    long rowId = 0;       // SaveDataToDBEx's result
};

// Runs |sql| through |member| and releases whatever cells the reads captured.
Outcome Attempt(CTAVODBOperation& db, Member member, const std::wstring& sql)
{
    Outcome out;
    try {
        switch (member) {
        case Member::Execute:
            out.result = db.ExecuteSQL(sql);
            break;
        case Member::SaveData:
            out.rowId = db.SaveDataToDBEx(sql);
            out.result = true;
            break;
        case Member::Table:
            out.result = db.ReadFromTable(sql);
            break;
        case Member::List:
            out.result = db.ReadListFromTable(sql);
            break;
        case Member::Map:
            out.result = db.ReadMapFromTable(sql);
            break;
        }
    } catch (CTAVODBException& e) {
        out.raised = true;
        out.code = static_cast<int>(e.GetID());
        out.msg = Utf8(e.GetMsg());
    }
    ReleaseCells(db.GetTableValues());
    ReleaseCells(db.GetListTableValues());
    ReleaseCells(db.GetMapTableValues());
    return out;
}

// |out| as the policy has it for a statement that ends with |code| (0: success).
void ExpectPolicy(const Outcome& out, Member member, int code, const std::string& msg)
{
    if (code == 0) {
        EXPECT_FALSE(out.raised) << "raised " << out.code << ": " << out.msg;
        EXPECT_TRUE(out.result);
    } else if (IsRaisedCode(code)) {
        EXPECT_TRUE(out.raised) << "returned instead of raising " << code;
        EXPECT_EQ(out.code, code);
        EXPECT_EQ(out.msg, msg);
    } else {
        EXPECT_FALSE(out.raised) << "raised " << out.code << ": " << out.msg;
        if (member != Member::SaveData) {
            EXPECT_FALSE(out.result);
        }
    }
}

// Every row of |sql| on |db|, each column as its bytes (NULL: empty).
std::vector<std::vector<std::string>> QueryRows(sqlite3* db, const std::string& sql)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        return rows;
    }
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
            const int count = sqlite3_column_bytes(statement, c);
            row.push_back(bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(count)) : std::string());
        }
        rows.push_back(row);
    }
    EXPECT_EQ(step, SQLITE_DONE) << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rows;
}

// The log is made unwritable for the scope, and its bytes come back at the
// end. A folder without write access stops only a process that is not root,
// so root (and Windows) get a folder of the log's name in place of the file.
class UnwritableLog
{
public:
    UnwritableLog() : m_saved(ReadBytes(LogPath()))
    {
        fs::remove(LogPath());
#ifndef _WIN32
        if (geteuid() != 0) {
            m_folderLocked = true;
            m_folderPerms = fs::status(LogPath().parent_path()).permissions();
            const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
            fs::permissions(LogPath().parent_path(), m_folderPerms & ~write);
            return;
        }
#endif
        fs::create_directory(LogPath());
    }
    ~UnwritableLog()
    {
        std::error_code ignored;
        if (m_folderLocked)
            fs::permissions(LogPath().parent_path(), m_folderPerms, ignored);
        else
            EXPECT_TRUE(fs::is_empty(LogPath(), ignored)) << "something was written into the stand-in";
        fs::remove(LogPath(), ignored);
        WriteBytes(LogPath(), m_saved);
    }
    UnwritableLog(const UnwritableLog&) = delete;
    UnwritableLog& operator=(const UnwritableLog&) = delete;

    // No one can open the log for appending.
    static bool Effective()
    {
        std::ofstream probe(LogPath(), std::ios::binary | std::ios::app);
        return !probe.is_open();
    }
private:
    std::string m_saved;
    bool m_folderLocked = false;
    fs::perms m_folderPerms = fs::perms::none;
};

// ---------------------------------------------------------------------------
// One failure class at a time, on a file with two committed rows.

class FaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(Path(), true));
        ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA page_size=4096; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE)"));
        Commit(L"first");
        Commit(L"second \u00E9\u4E2D\U0001F600");
    }

    void TearDown() override
    {
        sqlite3_hard_heap_limit64(0);
        sqlite3_enable_shared_cache(0);
    }

    std::wstring Path() const { return DbPath(dir.path(), L"a.db"); }

    // Inserts |v| on its own (committed at once) and notes it.
    void Commit(const std::wstring& v)
    {
        ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t(v) VALUES('" + v + L"')"));
        committed.push_back(v);
    }

    // |sql| through every statement member: each fails with |code| and |msg|
    // as the policy says and, when |logged|, writes exactly one entry.
    void ExpectEveryMemberFails(const std::wstring& sql, int code, const std::string& msg, bool logged = true)
    {
        for (const Member member : kMembers) {
            SCOPED_TRACE(NameOf(member));
            const std::size_t before = logged ? ReadLogEntries().size() : 0;
            ExpectPolicy(Attempt(db, member, sql), member, code, msg);
            if (!logged)
                continue;
            const std::vector<LogEntry> entries = ReadLogEntries();
            ASSERT_EQ(entries.size(), before + 1);
            EXPECT_EQ(entries.back().code, code);
            EXPECT_EQ(entries.back().sql, Utf8(sql));
            EXPECT_EQ(entries.back().msg, msg);
        }
    }

    // A transaction holding a row that is never committed.
    void BeginPending()
    {
        ASSERT_EQ(db.BeginTransaction(), 0);
        ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t(v) VALUES('pending')"));
    }

    // Ends the transaction, which SQLite may have rolled back whole already
    // (it does so for some failures): then the rollback fails with 1 and its entry.
    void RollBackAfterFailure()
    {
        const std::size_t before = ReadLogEntries().size();
        const int code = db.RollbackTransaction();
        const std::vector<LogEntry> entries = ReadLogEntries();
        if (code == 1) {
            ASSERT_EQ(entries.size(), before + 1);
            EXPECT_EQ(entries.back().sql, "rollback transaction;");
            EXPECT_EQ(entries.back().msg, "cannot rollback - no transaction is active");
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(entries.size(), before);
        }
    }

    // The rows of t, through the object.
    std::vector<std::wstring> ReadRows()
    {
        std::vector<std::wstring> rows;
        EXPECT_TRUE(db.ReadFromTable(L"SELECT v FROM t ORDER BY id"));
        std::vector<std::vector<wchar_t*>>& table = db.GetTableValues();
        for (const std::vector<wchar_t*>& row : table)
            rows.push_back(row.size() == 1 ? std::wstring(row[0]) : L"<bad row>");
        ReleaseCells(table);
        return rows;
    }

    // The rows of t, from the file at |name|.
    std::vector<std::wstring> FileRows(const std::wstring& name) const
    {
        RawDb raw(dir / name);
        std::vector<std::wstring> rows;
        for (const std::vector<std::string>& row : QueryRows(raw.get(), "SELECT v FROM t ORDER BY id"))
            rows.push_back(Wide(row.at(0)));
        return rows;
    }

    // The object works on: a further row commits, every read shows exactly
    // the committed rows, and the file holds them.
    void ExpectUsableAndIntact(bool logged = true)
    {
        const std::size_t before = logged ? ReadLogEntries().size() : 0;
        Commit(L"after " + std::to_wstring(++m_after));
        EXPECT_EQ(ReadRows(), committed);
        EXPECT_EQ(FileRows(L"a.db"), committed);
        if (logged) {
            EXPECT_EQ(ReadLogEntries().size(), before) << "nothing failed";
        }
    }

    TempDir dir;
    FailingVfs vfs;  // before the object: the object closes its file first
    CTAVODBOperation db;
    std::vector<std::wstring> committed;

private:
    int m_after = 0;
};

// Outside a transaction, and inside one whose row must not survive.
const bool kInTransaction[] = {false, true};

TEST_F(FaultTest, FullDatabase)
{
    for (const bool inTransaction : kInTransaction) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on its own");
        if (inTransaction)
            BeginPending();
        ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA max_page_count=1"));  // the current size
        ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES(randomblob(100000))", 13, "database or disk is full");
        ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA max_page_count=1073741823"));
        if (inTransaction)
            RollBackAfterFailure();
        ExpectUsableAndIntact();
    }
}

TEST_F(FaultTest, ValueTooBig)
{
    for (const bool inTransaction : kInTransaction) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on its own");
        if (inTransaction)
            BeginPending();
        ExpectEveryMemberFails(L"SELECT zeroblob(1000000001)", 18, "string or blob too big");
        ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES(zeroblob(1000000001))", 18, "string or blob too big");
        if (inTransaction)
            RollBackAfterFailure();
        ExpectUsableAndIntact();
    }
}

TEST_F(FaultTest, OutOfMemory)
{
    for (const bool inTransaction : kInTransaction) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on its own");
        if (inTransaction)
            BeginPending();
        ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA hard_heap_limit=1000000"));
        ExpectEveryMemberFails(L"SELECT length(randomblob(2000000))", 7, "out of memory");
        ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES(randomblob(2000000))", 7, "out of memory");
        sqlite3_hard_heap_limit64(0);
        if (inTransaction)
            RollBackAfterFailure();
        ExpectUsableAndIntact();
    }
}

TEST_F(FaultTest, DamagedFiles)
{
    // A file whose schema is sound and whose table page is damaged attaches,
    // and fails when the table is read.
    {
        RawDb raw(dir / L"bad.db");
        raw.Exec("PRAGMA page_size=4096; CREATE TABLE u(x); INSERT INTO u VALUES(1), (2)");
        ASSERT_EQ(raw.Scalar("SELECT rootpage FROM sqlite_master WHERE name='u'"), "2");
    }
    std::string bytes = ReadBytes(dir / L"bad.db");
    ASSERT_GT(bytes.size(), 4096u);
    bytes[4096] = '\xFF';  // the page type of u's root page
    WriteBytes(dir / L"bad.db", bytes);
    const std::wstring bad = ToWide(dir / L"bad.db");

    ASSERT_TRUE(db.AttachDatabase(bad, L"bad"));
    for (const bool inTransaction : kInTransaction) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on its own");
        if (inTransaction)
            BeginPending();
        ExpectEveryMemberFails(L"SELECT * FROM bad.u", 11, "database disk image is malformed");
        if (inTransaction)
            RollBackAfterFailure();
        ExpectUsableAndIntact();
    }
    ASSERT_TRUE(db.DetachDatabase(L"bad"));

    // A damaged schema page: the attach itself raises, and the alias stays free.
    bytes[100] = '\xFF';
    WriteBytes(dir / L"bad.db", bytes);
    bool raised = false;
    try {
        db.AttachDatabase(bad, L"bad");
    } catch (CTAVODBException& e) {
        raised = true;
        EXPECT_EQ(static_cast<int>(e.GetID()), 11);
    }
    EXPECT_TRUE(raised);
    ExpectUsableAndIntact();
    EXPECT_FALSE(db.DetachDatabase(L"bad")) << "nothing was attached";
    EXPECT_EQ(ReadLogEntries().back().msg, "no such database: bad");
}

TEST_F(FaultTest, IoErrors)
{
    vfs.FailWrites(true);
    ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES('lost')", 10, "disk I/O error");
    vfs.FailWrites(false);
    ExpectUsableAndIntact();

    vfs.FailReads(true);
    ExpectEveryMemberFails(L"SELECT v FROM t", 10, "disk I/O error");
    vfs.FailReads(false);
    ExpectUsableAndIntact();

    // A commit that cannot write: reported by its code alone, and nothing of
    // the transaction reaches the file.
    BeginPending();
    vfs.FailWrites(true);
    const std::size_t before = ReadLogEntries().size();
    int code = -2;
    EXPECT_NO_THROW(code = db.CommitTransaction());
    EXPECT_EQ(code, 10);
    ASSERT_EQ(ReadLogEntries().size(), before + 1);
    EXPECT_EQ(ReadLogEntries().back().sql, "commit transaction;");
    vfs.FailWrites(false);
    RollBackAfterFailure();
    ExpectUsableAndIntact();
    EXPECT_GT(vfs.Failures(), 0);
}

TEST_F(FaultTest, BusyDatabase)
{
    {
        RawDb other(dir / L"a.db");
        other.Exec("BEGIN IMMEDIATE");
        ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES('blocked')", 5, "database is locked");
        EXPECT_EQ(ReadRows(), committed) << "reads are not blocked";
        other.Exec("ROLLBACK");
    }
    ExpectUsableAndIntact();

    // A commit that meets a reader fails with 5 and keeps the transaction:
    // once the reader is gone, the same commit goes through.
    ASSERT_EQ(db.BeginTransaction(), 0);
    ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO t(v) VALUES('retried')"));
    {
        RawDb other(dir / L"a.db");
        other.Exec("BEGIN; SELECT count(*) FROM t");
        EXPECT_EQ(db.CommitTransaction(), 5);
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().code, 5);
        EXPECT_EQ(entries.back().sql, "commit transaction;");
        EXPECT_EQ(entries.back().msg, "database is locked");
        other.Exec("COMMIT");
    }
    EXPECT_EQ(db.CommitTransaction(), 0);
    committed.push_back(L"retried");
    ExpectUsableAndIntact();
}

TEST_F(FaultTest, LockedTable)
{
    // Two connections of one process sharing a cache lock tables, not the
    // file: the object's read of a table that the other has written meets 6.
    sqlite3_enable_shared_cache(1);
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    {
        RawDb other(dir / L"a.db");
        other.Exec("BEGIN; INSERT INTO t(v) VALUES('uncommitted')");
        ExpectEveryMemberFails(L"SELECT v FROM t", 6, "database table is locked: t");
        ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES('refused')", 6, "database table is locked");
        other.Exec("ROLLBACK");
    }
    ExpectUsableAndIntact();
}

TEST_F(FaultTest, ReadOnlyDatabase)
{
    for (const bool inTransaction : kInTransaction) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "on its own");
        if (inTransaction)
            BeginPending();
        ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA query_only=1"));
        ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES('refused')", 8, "attempt to write a readonly database");
        ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA query_only=0"));
        if (inTransaction)
            RollBackAfterFailure();
        ExpectUsableAndIntact();
    }

    // A file attached read-only (a URI, relative to the current directory).
    {
        RawDb raw(dir / L"ro.db");
        raw.Exec("CREATE TABLE u(x); INSERT INTO u VALUES('kept')");
    }
    {
        ScopedCurrentDir here(dir.path());
        ASSERT_TRUE(db.AttachDatabase(L"file:ro.db?mode=ro", L"ro"));
    }
    ExpectEveryMemberFails(L"INSERT INTO ro.u VALUES('refused')", 8, "attempt to write a readonly database");
    ASSERT_TRUE(db.DetachDatabase(L"ro"));
    ExpectUsableAndIntact();
    RawDb raw(dir / L"ro.db");
    EXPECT_EQ(raw.Scalar("SELECT group_concat(x) FROM u"), "kept");
}

TEST_F(FaultTest, ReadOnlyFile)
{
    db.DisconnectDB();
    const fs::path file = dir / L"a.db";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const bool writable = std::fstream(file, std::ios::binary | std::ios::in | std::ios::out).is_open();
    if (writable) {
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
        GTEST_SKIP() << "this process may write a file without write permission (root); "
                        "the read-only pragma and attach stand in";
    }
    // SQLite opens the file for reading only: reads work, writes fail with 8.
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    EXPECT_EQ(ReadRows(), committed);
    ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES('refused')", 8, "attempt to write a readonly database");
    db.DisconnectDB();
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    ExpectUsableAndIntact();
}

TEST_F(FaultTest, FileDeletedWhileConnected)
{
    std::error_code error;
    fs::remove(dir / L"a.db", error);
    if (fs::exists(dir / L"a.db")) {
        // Windows refuses to delete a file that SQLite holds open.
        std::cout << "the open file could not be deleted: " << error.message() << std::endl;
        ExpectUsableAndIntact();
        return;
    }
    // The open file lives on without its name: reads still see the committed
    // rows, and SQLite refuses to write to a file that is no longer there.
    EXPECT_EQ(ReadRows(), committed);
    ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES('nowhere')", 8, "attempt to write a readonly database");
    EXPECT_EQ(ReadRows(), committed);
    EXPECT_FALSE(fs::exists(dir / L"a.db")) << "no file was made again under the name";

    db.DisconnectDB();
    EXPECT_FALSE(db.ConnectDB(Path(), false));
    ASSERT_TRUE(db.ConnectDB(Path(), true));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE)"));
    committed.clear();
    ExpectUsableAndIntact();
}

TEST_F(FaultTest, FileReplacedWhileConnected)
{
    {
        RawDb raw(dir / L"b.db");
        raw.Exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE); INSERT INTO t(v) VALUES('replacement')");
    }
    std::error_code error;
    fs::rename(dir / L"b.db", dir / L"a.db", error);
    if (error) {
        // Windows refuses to replace a file that SQLite holds open.
        std::cout << "the open file could not be replaced: " << error.message() << std::endl;
        ASSERT_TRUE(fs::exists(dir / L"b.db"));
        ExpectUsableAndIntact();
        return;
    }
    // The object still holds the file it opened: it reads the committed rows
    // and may not write to them; the file now under the name is untouched.
    EXPECT_EQ(ReadRows(), committed);
    ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES('misplaced')", 8, "attempt to write a readonly database");
    EXPECT_EQ(FileRows(L"a.db"), std::vector<std::wstring>{L"replacement"});

    // A new connection opens the file under the name.
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    committed = {L"replacement"};
    ExpectUsableAndIntact();
}

TEST_F(FaultTest, LogThatCannotBeWritten)
{
    {
        UnwritableLog blocked;
        ASSERT_TRUE(UnwritableLog::Effective());
        // Reporting goes on without the log: raised codes carry SQLite's
        // message, the rest give false; transactions give their codes.
        ExpectEveryMemberFails(L"SELECT zeroblob(1000000001)", 18, "string or blob too big", false);
        ExpectEveryMemberFails(L"INSERT INTO t(v) VALUES('first')", 19, "", false);
        EXPECT_EQ(db.CommitTransaction(), 1);
        {
            CTAVODBOperation another;  // its start-up block has nowhere to go
            EXPECT_FALSE(another.ExecuteSQL(L"SELECT 1"));
        }
        ExpectUsableAndIntact(false);
    }
    EXPECT_TRUE(ReadLogEntries().empty()) << "nothing was written, not even in part";

    EXPECT_FALSE(db.ExecuteSQL(L"SELEC 1"));
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u) << "the log is written again";
    EXPECT_EQ(entries[0].sql, "SELEC 1");
    ExpectUsableAndIntact();
}

// ---------------------------------------------------------------------------
// A long run of mixed operations with failures injected among them, checked
// against a model of what is committed.

constexpr std::uint32_t kSeed = 20240611u;
constexpr int kOperations = 3000;
constexpr int kInjectEvery = 5;      // every k-th operation meets a failure
constexpr int kCheckpointEvery = 250;
constexpr int kLongestTransaction = 40;

struct Item
{
    std::wstring name;
    long long qty = 0;
    bool operator==(const Item& other) const { return name == other.name && qty == other.qty; }
};

struct Blob
{
    std::string bytes;
    std::wstring label;
    bool operator==(const Blob& other) const { return bytes == other.bytes && label == other.label; }
};

struct Content
{
    std::map<long long, Item> items;
    std::map<long long, Blob> blobs;
};

template <class T>
long long NextId(const std::map<long long, T>& rows)
{
    return rows.empty() ? 1 : rows.rbegin()->first + 1;
}

// An entry that the run expects in the log, in order.
struct Expected
{
    int code;
    std::string sql;
    std::string msg;
};

class StressRun
{
public:
    StressRun(const TempDir& dir, FailingVfs& vfs) : m_dir(dir), m_vfs(vfs), m_rng(kSeed) {}

    void Run()
    {
        std::cout << "stress seed " << kSeed << ", " << kOperations << " operations" << std::endl;
        ASSERT_TRUE(m_db.ConnectDB(DbPath(m_dir.path(), L"stress.db"), true));
        // Durability against a crash of the machine is not under test here.
        ASSERT_TRUE(m_db.ExecuteSQL(
            L"PRAGMA synchronous=OFF;"
            L"CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
            L" qty INTEGER NOT NULL CHECK(qty >= 0));"
            L"CREATE TABLE blobs(id INTEGER PRIMARY KEY, data BLOB, label TEXT)"));
        m_other = std::make_unique<RawDb>(m_dir / L"stress.db");

        for (m_op = 1; m_op <= kOperations; ++m_op) {
            SCOPED_TRACE("operation " + std::to_string(m_op) + " (seed " + std::to_string(kSeed) + ")");
            if (m_op % kInjectEvery == 0)
                InjectFailure();
            else
                RunOperation();
            if (m_op % kCheckpointEvery == 0)
                Checkpoint();
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
                return;  // the first difference tells; the rest would only follow from it
        }
        Checkpoint();
        std::cout << "stress: " << m_expected.size() << " failures logged, " << m_commits << " commits, "
                  << m_rollbacks << " rollbacks, " << m_working.items.size() << " items, " << m_working.blobs.size()
                  << " blobs at the end" << std::endl;
        for (const auto& kind : m_injected)
            std::cout << "  " << kind.first << ": " << kind.second << std::endl;
    }

private:
    unsigned Pick(unsigned n) { return static_cast<unsigned>(m_rng() % n); }
    Member AnyMember() { return kMembers[Pick(5)]; }

    // A new unique item name, with characters beyond ASCII and beyond the BMP.
    std::wstring NewName() { return L"item \u00E9\u4E2D\U0001F600 " + std::to_wstring(++m_names); }
    // An existing item id, or now and then one that does not exist.
    long long SomeItemId()
    {
        if (m_working.items.empty() || Pick(8) == 0)
            return NextId(m_working.items) + Pick(3);
        auto it = m_working.items.begin();
        std::advance(it, static_cast<long>(Pick(static_cast<unsigned>(m_working.items.size()))));
        return it->first;
    }
    long long SomeBlobId()
    {
        if (m_working.blobs.empty() || Pick(8) == 0)
            return NextId(m_working.blobs) + Pick(3);
        auto it = m_working.blobs.begin();
        std::advance(it, static_cast<long>(Pick(static_cast<unsigned>(m_working.blobs.size()))));
        return it->first;
    }

    // Runs |sql| through |member|, which must end with |code| (0: success);
    // a failure is expected in the log.
    Outcome Expect(Member member, const std::wstring& sql, int code, const std::string& msg = "")
    {
        SCOPED_TRACE(std::string(NameOf(member)) + ": " + Utf8(sql));
        const Outcome out = Attempt(m_db, member, sql);
        ExpectPolicy(out, member, code, msg);
        if (code != 0)
            m_expected.push_back({code, Utf8(sql), msg});
        return out;
    }

    // A write that succeeds; |changes| when it changes a row (a statement
    // that changes none leaves the transaction with nothing to commit).
    void Write(const std::wstring& sql, bool changes)
    {
        Expect(AnyMember(), sql, 0);
        if (!m_inTransaction)
            m_committed = m_working;
        else if (changes)
            m_wrote = true;
    }

    void InsertItems()
    {
        const unsigned count = 1 + Pick(3);
        std::wstring sql = L"INSERT INTO items(name, qty) VALUES";
        long long id = NextId(m_working.items);
        for (unsigned i = 0; i < count; ++i, ++id) {
            const Item item{NewName(), static_cast<long long>(Pick(1000))};
            sql += (i ? L", ('" : L"('") + item.name + L"', " + std::to_wstring(item.qty) + L")";
            m_working.items[id] = item;
        }
        const Member member = Pick(2) ? Member::SaveData : AnyMember();
        const Outcome out = Expect(member, sql, 0);
        if (member == Member::SaveData) {
            EXPECT_EQ(out.rowId, static_cast<long>(id - 1)) << "the id of the last row inserted";
        }
        if (m_inTransaction)
            m_wrote = true;
        else
            m_committed = m_working;
    }

    void UpdateItem()
    {
        const long long id = SomeItemId();
        const long long qty = Pick(1000);
        auto it = m_working.items.find(id);
        if (it != m_working.items.end())
            it->second.qty = qty;
        Write(L"UPDATE items SET qty = " + std::to_wstring(qty) + L" WHERE id = " + std::to_wstring(id),
              it != m_working.items.end());
    }

    void DeleteItems()
    {
        const long long first = SomeItemId();
        const long long last = first + Pick(3);
        const auto from = m_working.items.lower_bound(first);
        const auto to = m_working.items.upper_bound(last);
        const bool changes = from != to;
        m_working.items.erase(from, to);
        Write(L"DELETE FROM items WHERE id BETWEEN " + std::to_wstring(first) + L" AND " + std::to_wstring(last),
              changes);
    }

    void SaveBlob()
    {
        Blob blob;
        blob.label = L"blob \u0416 " + std::to_wstring(++m_names);
        const unsigned size = Pick(4) == 0 ? 0 : Pick(3000);
        for (unsigned i = 0; i < size; ++i)
            blob.bytes += static_cast<char>(Pick(256));
        static const unsigned char kNoBytes = 0;
        const unsigned char* data =
            size ? reinterpret_cast<const unsigned char*>(blob.bytes.data()) : &kNoBytes;  // an empty blob, not NULL
        EXPECT_TRUE(m_db.SaveBlobSQL(L"INSERT INTO blobs(data, label) VALUES(?, '" + blob.label + L"')", data, size));
        m_working.blobs[NextId(m_working.blobs)] = blob;
        if (m_inTransaction)
            m_wrote = true;
        else
            m_committed = m_working;
    }

    void DeleteBlob()
    {
        const long long id = SomeBlobId();
        const bool changes = m_working.blobs.erase(id) > 0;
        Write(L"DELETE FROM blobs WHERE id = " + std::to_wstring(id), changes);
    }

    void ReadBlob()
    {
        const long long id = SomeBlobId();
        unsigned char* data = nullptr;
        unsigned int size = 12345;
        EXPECT_TRUE(m_db.ReadBlobSQL(L"SELECT data FROM blobs WHERE id = " + std::to_wstring(id), data, size));
        const auto it = m_working.blobs.find(id);
        if (it == m_working.blobs.end()) {
            EXPECT_EQ(data, nullptr) << "no row: untouched";
            EXPECT_EQ(size, 12345u);
        } else {
            EXPECT_NE(data, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), it->second.bytes);
        }
        delete[] data;
    }

    void ReadAllBlobs()
    {
        std::list<TAVO::_SResultRowWithBlob> records;
        EXPECT_TRUE(m_db.ReadBlobSQL(L"SELECT data, id, label FROM blobs ORDER BY id", records));
        std::map<long long, Blob> seen;
        for (const TAVO::_SResultRowWithBlob& record : records) {
            const std::vector<std::wstring> cells = Texts(record.vRow);
            if (cells.size() != 2) {
                ADD_FAILURE() << "a record with " << cells.size() << " cells";
                break;
            }
            seen[std::stoll(cells[0])] =
                Blob{std::string(reinterpret_cast<const char*>(record.pBlob), record.nBlobSize), cells[1]};
        }
        ReleaseRecords(records);
        EXPECT_TRUE(seen == m_working.blobs) << seen.size() << " blobs read, " << m_working.blobs.size() << " expected";
    }

    // The items through one of the three row containers.
    void ReadItems()
    {
        const std::wstring sql = L"SELECT id, name, qty FROM items ORDER BY id";
        std::map<long long, Item> seen;
        bool wellFormed = true;
        auto take = [&](const std::wstring& id, const std::vector<std::wstring>& rest) {
            if (rest.size() != 2) {
                wellFormed = false;
                return;
            }
            seen[std::stoll(id)] = Item{rest[0], std::stoll(rest[1])};
        };
        switch (Pick(3)) {
        case 0: {
            EXPECT_TRUE(m_db.ReadFromTable(sql));
            for (const auto& row : m_db.GetTableValues()) {
                const std::vector<std::wstring> cells = Texts(row);
                if (cells.empty())
                    wellFormed = false;
                else
                    take(cells[0], std::vector<std::wstring>(cells.begin() + 1, cells.end()));
            }
            ReleaseCells(m_db.GetTableValues());
            break;
        }
        case 1: {
            EXPECT_TRUE(m_db.ReadListFromTable(sql));
            for (const auto& row : m_db.GetListTableValues()) {
                const std::vector<std::wstring> cells = Texts(row);
                if (cells.empty())
                    wellFormed = false;
                else
                    take(cells[0], std::vector<std::wstring>(cells.begin() + 1, cells.end()));
            }
            ReleaseCells(m_db.GetListTableValues());
            break;
        }
        default: {
            EXPECT_TRUE(m_db.ReadMapFromTable(sql));
            EXPECT_EQ(m_db.GetMapTableValues().size(), m_working.items.size());
            for (const auto& entry : m_db.GetMapTableValues())
                take(entry.first, Texts(entry.second));
            ReleaseCells(m_db.GetMapTableValues());
            break;
        }
        }
        EXPECT_TRUE(wellFormed);
        EXPECT_TRUE(seen == m_working.items) << seen.size() << " items read, " << m_working.items.size()
                                             << " expected";
    }

    void Commit()
    {
        EXPECT_EQ(m_db.CommitTransaction(), 0);
        m_committed = m_working;
        m_inTransaction = false;
        ++m_commits;
    }

    void Rollback()
    {
        EXPECT_EQ(m_db.RollbackTransaction(), 0);
        m_working = m_committed;
        m_inTransaction = false;
        ++m_rollbacks;
    }

    // After a raised failure inside a transaction the host rolls back; SQLite
    // may have done so already (it does for some failures), and then the
    // rollback fails with 1.
    void RollBackAfterFailure()
    {
        const int code = m_db.RollbackTransaction();
        if (code == 1) {
            m_expected.push_back({1, "rollback transaction;", "cannot rollback - no transaction is active"});
            ++m_injected["transaction already rolled back by SQLite"];
        } else
            EXPECT_EQ(code, 0);
        m_working = m_committed;
        m_inTransaction = false;
        ++m_rollbacks;
    }

    void TransactionStep()
    {
        if (!m_inTransaction) {
            EXPECT_EQ(m_db.BeginTransaction(), 0);
            m_inTransaction = true;
            m_wrote = false;
            m_transactionStart = m_op;
        } else if (Pick(3) != 0) {
            Commit();
        } else {
            Rollback();
        }
    }

    void RunOperation()
    {
        if (m_inTransaction && m_op - m_transactionStart > kLongestTransaction) {
            Commit();
            return;
        }
        const unsigned roll = Pick(100);
        if (roll < 25)
            InsertItems();
        else if (roll < 37)
            UpdateItem();
        else if (roll < 49)
            DeleteItems();
        else if (roll < 62)
            ReadItems();
        else if (roll < 72)
            SaveBlob();
        else if (roll < 77)
            DeleteBlob();
        else if (roll < 84)
            ReadBlob();
        else if (roll < 88)
            ReadAllBlobs();
        else
            TransactionStep();
    }

    // One failure, made for real; the model follows what the policy and
    // SQLite promise about it.
    void InjectFailure()
    {
        switch (Pick(7)) {
        case 0:
            Constraint();
            break;
        case 1:
            Expect(AnyMember(), L"UPDAT items SET qty = 0", 1, "near \"UPDAT\": syntax error");
            ++m_injected["syntax error"];
            break;
        case 2:
            Busy();
            break;
        case 3:
            IoError();
            break;
        case 4:
            Full();
            break;
        case 5:
            TooBig();
            break;
        default:
            MisplacedTransactionStatement();
            break;
        }
    }

    // A text of three inserts whose second breaks a constraint: the first
    // stays done, the third never runs; an open transaction goes on.
    void Constraint()
    {
        const Item first{NewName(), 1};
        std::wstring breaking;
        std::string msg;
        if (!m_working.items.empty() && Pick(2)) {
            breaking = L"('" + m_working.items.begin()->second.name + L"', 2)";
            msg = "UNIQUE constraint failed: items.name";
        } else {
            breaking = L"('" + NewName() + L"', -1)";
            msg = "CHECK constraint failed: qty >= 0";
        }
        const long long id = NextId(m_working.items);
        const std::wstring insert = L"INSERT INTO items(name, qty) VALUES";
        const std::wstring sql = insert + L"('" + first.name + L"', 1); " + insert + breaking + L"; " + insert + L"('" +
                                 NewName() + L"', 3)";
        const Member member = AnyMember();
        const Outcome out = Expect(member, sql, 19, msg);
        ++m_injected["constraint"];
        if (member == Member::SaveData) {
            EXPECT_EQ(out.rowId, static_cast<long>(id)) << "the id of the one row inserted";
        }
        m_working.items[id] = first;
        if (m_inTransaction)
            m_wrote = true;
        else
            m_committed = m_working;
    }

    // A second connection holds the write lock: a write meets 5 at once and
    // reads go on. In a transaction that has written, the second connection
    // reads instead and the commit meets 5; the transaction stays, and the
    // same commit goes through once the reader is done.
    void Busy()
    {
        if (!m_inTransaction) {
            m_other->Exec("BEGIN IMMEDIATE");
            Expect(AnyMember(), L"INSERT INTO items(name, qty) VALUES('" + NewName() + L"', 5)", 5,
                   "database is locked");
            ReadItems();
            m_other->Exec("ROLLBACK");
            ++m_injected["busy write"];
        } else if (m_wrote) {
            m_other->Exec("BEGIN; SELECT count(*) FROM items");
            EXPECT_EQ(m_db.CommitTransaction(), 5);
            m_expected.push_back({5, "commit transaction;", "database is locked"});
            ReadItems();
            m_other->Exec("COMMIT");
            Commit();
            ++m_injected["busy commit"];
        } else {
            MisplacedTransactionStatement();
        }
    }

    // The VFS fails every write (or read): a statement of its own raises 10
    // and leaves nothing behind; the blob members report false. A commit that
    // cannot write returns 10 and the transaction is rolled back.
    void IoError()
    {
        if (!m_inTransaction) {
            if (Pick(2)) {
                m_vfs.FailWrites(true);
                Expect(AnyMember(), L"INSERT INTO items(name, qty) VALUES('" + NewName() + L"', 10)", 10,
                       "disk I/O error");
                const unsigned char byte = 1;
                EXPECT_FALSE(m_db.SaveBlobSQL(L"INSERT INTO blobs(data) VALUES(?)", &byte, 1));
                m_vfs.FailWrites(false);
                ++m_injected["write I/O error"];
            } else {
                m_vfs.FailReads(true);
                Expect(AnyMember(), L"SELECT count(*) FROM items", 10, "disk I/O error");
                unsigned char* data = nullptr;
                unsigned int size = 0;
                EXPECT_FALSE(m_db.ReadBlobSQL(L"SELECT data FROM blobs", data, size));
                EXPECT_EQ(data, nullptr);
                m_vfs.FailReads(false);
                ++m_injected["read I/O error"];
            }
        } else if (m_wrote) {
            m_vfs.FailWrites(true);
            EXPECT_EQ(m_db.CommitTransaction(), 10);
            m_expected.push_back({10, "commit transaction;", "disk I/O error"});
            m_vfs.FailWrites(false);
            RollBackAfterFailure();
            ++m_injected["commit I/O error"];
        } else {
            TooBig();
        }
    }

    // The file may not grow: an insert larger than the free pages raises 13.
    void Full()
    {
        Expect(Member::Execute, L"PRAGMA max_page_count=1", 0);  // the current size
        Expect(AnyMember(),
               L"INSERT INTO blobs(data, label) "
               L"SELECT zeroblob(((SELECT freelist_count FROM pragma_freelist_count()) + 4) * 4096), 'full'",
               13, "database or disk is full");
        Expect(Member::Execute, L"PRAGMA max_page_count=1073741823", 0);
        ++m_injected[m_inTransaction ? "full in a transaction" : "full"];
        if (m_inTransaction)
            RollBackAfterFailure();
    }

    void TooBig()
    {
        Expect(AnyMember(), L"SELECT length(zeroblob(1000000001))", 18, "string or blob too big");
        ++m_injected["too big"];
        if (m_inTransaction)
            RollBackAfterFailure();
    }

    // Begin inside a transaction, commit outside one: 1, and nothing changes.
    void MisplacedTransactionStatement()
    {
        ++m_injected["misplaced transaction statement"];
        if (m_inTransaction) {
            EXPECT_EQ(m_db.BeginTransaction(), 1);
            m_expected.push_back({1, "begin transaction;", "cannot start a transaction within a transaction"});
        } else {
            EXPECT_EQ(m_db.CommitTransaction(), 1);
            m_expected.push_back({1, "commit transaction;", "cannot commit - no transaction is active"});
        }
    }

    // Ends an open transaction, then compares the file, read by a connection
    // of its own, with the committed model, and the log with the failures.
    void Checkpoint()
    {
        SCOPED_TRACE("checkpoint");
        if (m_inTransaction)
            Commit();
        Content file;
        for (const auto& row : QueryRows(m_other->get(), "SELECT id, name, qty FROM items ORDER BY id"))
            file.items[std::stoll(row.at(0))] = Item{Wide(row.at(1)), std::stoll(row.at(2))};
        for (const auto& row : QueryRows(m_other->get(), "SELECT id, data, label FROM blobs ORDER BY id"))
            file.blobs[std::stoll(row.at(0))] = Blob{row.at(1), Wide(row.at(2))};
        EXPECT_TRUE(file.items == m_committed.items)
            << file.items.size() << " items in the file, " << m_committed.items.size() << " committed";
        EXPECT_TRUE(file.blobs == m_committed.blobs)
            << file.blobs.size() << " blobs in the file, " << m_committed.blobs.size() << " committed";

        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), m_expected.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            EXPECT_EQ(entries[i].code, m_expected[i].code);
            EXPECT_EQ(entries[i].sql, m_expected[i].sql);
            EXPECT_EQ(entries[i].msg, m_expected[i].msg);
        }
    }

    const TempDir& m_dir;
    FailingVfs& m_vfs;
    CTAVODBOperation m_db;
    std::unique_ptr<RawDb> m_other;  // the second connection: locks, and reads the file
    std::mt19937 m_rng;
    Content m_committed;
    Content m_working;  // what the object's connection sees, the open transaction included
    std::vector<Expected> m_expected;
    bool m_inTransaction = false;
    bool m_wrote = false;  // the open transaction has changed a row
    int m_op = 0;
    int m_transactionStart = 0;
    int m_names = 0;
    int m_commits = 0;
    int m_rollbacks = 0;
    std::map<std::string, int> m_injected;  // how many of each failure were made
};

TEST(Stress, MixedOperationsWithInjectedFailuresKeepWhatWasCommitted)
{
    TempDir dir;
    FailingVfs vfs;
    StressRun run(dir, vfs);
    run.Run();
}

} // namespace
