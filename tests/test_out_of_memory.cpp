// The members that never raise keep that promise when the host's operator
// new fails under them: every allocation of each call fails in turn (the
// Nth of the call, N = 1, 2, ... until a call needs fewer), and the call
// gives its failure result with 7 as the last error (or, where the failed
// allocation only cost a log entry, its usual result), never std::bad_alloc.
// Nothing is leaked either way (the sanitizer and Valgrind runs tell).
#include "FailingNew.h"
#include "TestSupport.h"

#include <functional>
#include <list>
#include <new>
#include <string>
#include <vector>

using namespace tavotest;

namespace {

// True when the replacement serves what the library allocates: a tool that
// runs the program (Valgrind) may serve the library's operator new itself.
bool ReachesLibrary()
{
    CTAVODBOperation probe;
    probe.SaveBlobSQL(L"SELECT 1", nullptr, 0);  // "no database is open": a copy of it allocates
    FailingNew::FailNth(1);
    try {
        probe.GetLastErrorMessage();
    } catch (...) {
    }
    const bool reached = FailingNew::Failed();
    FailingNew::Disarm();
    return reached;
}

class OutOfMemoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if !TAVOTEST_NEW_REACHES_LIBRARY
        // TAVODB.dll links its own C++ runtime: its operator new is not this
        // program's replacement, so no allocation of the library can be made
        // to fail from here.
        GTEST_SKIP() << "the library's operator new is the DLL's own, out of this program's reach";
#endif
        if (!ReachesLibrary())
            GTEST_SKIP() << "the library's operator new is not this program's (Valgrind puts its own in place)";
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE b(name, data); INSERT INTO b VALUES('one', x'0102'), "
                                  L"('two', x'030405')"));
        WriteBytes(dir / L"in.bin", std::string(3000, 'x'));
    }

    // One never-raising call, its usual result and code, swept: in every
    // call no exception escapes; a call whose allocation failed gives the
    // failure (false, or |failure| for the transaction members) with 7 or
    // its usual outcome; the last, undisturbed call its usual outcome.
    // Returns how many calls had an allocation fail.
    std::size_t Sweep(const char* name, const std::function<int()>& call, int usual, int usualCode, int failure = 0)
    {
        SCOPED_TRACE(name);
        bool escaped = false;
        int result = 0;
        const std::size_t failed = SweepAllocations(
            [&] {
                try {
                    result = call();
                } catch (...) {
                    escaped = true;
                }
            },
            [&](bool hit) {
                EXPECT_FALSE(escaped) << "an exception escaped";
                escaped = false;
                const int code = db.GetLastErrorCode();
                if (hit && result == failure && code == 7)
                    return;
                EXPECT_EQ(result, usual);
                EXPECT_EQ(code, usualCode);
            });
        return failed;
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(OutOfMemoryTest, BlobMembersGiveFalseWith7)
{
    // The texts are made before the sweep: only the library allocates in it.
    const std::vector<unsigned char> bytes(100, 7);
    const std::wstring insert = L"INSERT INTO b VALUES('three', ?)";
    const std::wstring nowhere = L"INSERT INTO nowhere VALUES(?)";
    const std::wstring select = L"SELECT data FROM b";
    const std::wstring unknown = L"SELECT data FROM nowhere";
    const std::wstring records = L"SELECT data, name, length(data) FROM b";
    // A successful save allocates nothing once the object's buffer is large enough.
    Sweep("SaveBlobSQL", [&] { return int(db.SaveBlobSQL(insert, bytes.data(), 100)); }, 1, 0);
    const std::wstring longer = L"INSERT INTO b VALUES('" + std::wstring(5000, L'x') + L"', ?)";
    EXPECT_GT(Sweep("SaveBlobSQL, buffer grows", [&] { return int(db.SaveBlobSQL(longer, bytes.data(), 100)); },
                    1, 0),
              0u);
    EXPECT_GT(Sweep("SaveBlobSQL, failing", [&] { return int(db.SaveBlobSQL(nowhere, bytes.data(), 1)); }, 0, 1), 0u);
    EXPECT_GT(Sweep("ReadBlobSQL", [&] {
        unsigned char* data = nullptr;
        unsigned int size = 0;
        const bool read = db.ReadBlobSQL(select, data, size);
        delete[] data;  // the latest row's copy, also after a failure
        return int(read);
    }, 1, 0), 0u);
    EXPECT_GT(Sweep("ReadBlobSQL, failing", [&] {
        unsigned char* data = nullptr;
        unsigned int size = 0;
        const bool read = db.ReadBlobSQL(unknown, data, size);
        delete[] data;
        return int(read);
    }, 0, 1), 0u);
    EXPECT_GT(Sweep("ReadBlobSQL into records", [&] {
        std::list<TAVO::_SResultRowWithBlob> rows;
        const bool read = db.ReadBlobSQL(records, rows);
        ReleaseRecords(rows);  // the records read before a failure are the host's
        return int(read);
    }, 1, 0), 0u);
    // A read that met no memory leaves no names behind, not even a part.
    std::list<TAVO::_SResultRowWithBlob> rows;
    bool namesLeft = false;
    SweepAllocations([&] { db.ReadBlobSQL(records, rows); },
                     [&](bool) {
                         if (db.GetLastErrorCode() == 7 && !db.GetColumnNames().empty())
                             namesLeft = true;
                         ReleaseRecords(rows);
                     });
    EXPECT_FALSE(namesLeft);
}

TEST_F(OutOfMemoryTest, FileMembersGiveFalseWith7)
{
    const std::wstring in = ToWide(dir / L"in.bin");
    const std::wstring out = ToWide(dir / L"out.bin");
    const std::wstring missing = ToWide(dir / L"missing.bin");
    // The members take plain pointers: no text is made in the sweep.
    EXPECT_GT(Sweep("SaveBinaryFile",
                    [&] { return int(db.SaveBinaryFile(in.c_str(), L"INSERT INTO b VALUES('file', ?)")); }, 1, 0),
              0u);
    EXPECT_GT(Sweep("SaveBinaryFile, no file",
                    [&] { return int(db.SaveBinaryFile(missing.c_str(), L"INSERT INTO b VALUES(1, ?)")); }, 0, 14),
              0u);
    EXPECT_GT(Sweep("LoadBinaryFile", [&] {
        return int(db.LoadBinaryFile(out.c_str(), L"SELECT name, data FROM b WHERE name = 'file' LIMIT 1"));
    }, 1, 0), 0u);
    EXPECT_EQ(ReadBytes(dir / L"out.bin"), std::string(3000, 'x'));
    EXPECT_GT(Sweep("LoadBinaryFile, failing",
                    [&] { return int(db.LoadBinaryFile(out.c_str(), L"SELECT nothing FROM b")); }, 0, 1),
              0u);
}

TEST_F(OutOfMemoryTest, TransactionMembersGiveSQLitesCodeWith7)
{
    // Failures that bring a message and a log entry: those allocate.
    EXPECT_GT(Sweep("CommitTransaction, none open", [&] { return db.CommitTransaction(); }, 1, 1, 1), 0u);
    EXPECT_GT(Sweep("RollbackTransaction, none open", [&] { return db.RollbackTransaction(); }, 1, 1, 1), 0u);
    EXPECT_GT(Sweep("DiscardTransaction, none open", [&] { return db.DiscardTransaction(); }, 1, 1, 1), 0u);
    ASSERT_EQ(db.BeginTransaction(), 0);
    EXPECT_GT(Sweep("BeginTransaction, one open", [&] { return db.BeginTransaction(); }, 1, 1, 1), 0u);
    ASSERT_EQ(db.RollbackTransaction(), 0);
    db.DisconnectDB();
    EXPECT_GT(Sweep("CommitTransaction, closed", [&] { return db.CommitTransaction(); }, -1, 21, -1), 0u);

    // On a bare object the first call makes the object's state: when even
    // that fails there is no place for a reason, only the result.
    CTAVODBOperation bare;
    FailingNew::FailNth(1);
    EXPECT_EQ(bare.BeginTransaction(), -1);
    FailingNew::Disarm();
    EXPECT_EQ(bare.GetLastErrorCode(), 0);
    EXPECT_EQ(bare.BeginTransaction(), -1);
    EXPECT_EQ(bare.GetLastErrorCode(), 21);
}

TEST_F(OutOfMemoryTest, AGuardRollsBackWithoutMemoryAndRaisesNothing)
{
    // The destructor is noexcept: an exception there would end the program.
    for (int n = 1; n <= 50; ++n) {
        SCOPED_TRACE(n);
        {
            TAVO::Transaction transaction(db);
            ASSERT_EQ(transaction.GetBeginCode(), 0);
            ASSERT_TRUE(db.ExecuteSQL(L"INSERT INTO b VALUES('discarded', NULL)"));
            FailingNew::FailNth(static_cast<std::size_t>(n));
        }
        const bool hit = FailingNew::Failed();
        FailingNew::Disarm();
        EXPECT_EQ(db.GetLastErrorCode(), 0);
        EXPECT_EQ(db.CommitTransaction(), 1) << "rolled back: no transaction is left to commit";
        RawDb raw(dir / L"a.db");
        EXPECT_EQ(raw.Scalar("SELECT count(*) FROM b"), "2");
        if (!hit)
            break;
    }
}

TEST_F(OutOfMemoryTest, GettersAndInterruptRaiseNothing)
{
    // A message longer than any small-string buffer, so that its copy allocates.
    ASSERT_FALSE(db.SaveBlobSQL(L"INSERT INTO a_table_that_is_not_there VALUES(?)", nullptr, 0));
    const std::wstring message = db.GetLastErrorMessage();
    ASSERT_FALSE(message.empty());
    std::wstring copy = L"unset";
    FailingNew::FailNth(1);
    try {
        copy = db.GetLastErrorMessage();
    } catch (...) {
        copy = L"raised";
    }
    const bool hit = FailingNew::Failed();
    FailingNew::Disarm();
    EXPECT_TRUE(hit);
    EXPECT_EQ(copy, L"") << "no room for the copy: an empty text";
    EXPECT_EQ(db.GetLastErrorMessage(), message) << "the message itself stays";

    CTAVODBOperation bare;
    bool raised = false;
    FailingNew::FailNth(1);
    try {
        bare.Interrupt();
        db.Interrupt();
        raised = !bare.GetColumnNames().empty() || bare.GetLastErrorCode() != 0 || bare.GetLastErrorOffset() != -1 ||
                 bare.GetConnectionGeneration() != 0 || db.GetLastErrorCode() != 1;
    } catch (...) {
        raised = true;
    }
    FailingNew::Disarm();
    EXPECT_FALSE(raised);
}

} // namespace
