// CTAVODBException thrown inside the library and caught in this program: the
// exception crosses the boundary between the shared library and its host.
// On 32-bit Windows that works only when both use one shared libgcc (DWARF-2
// unwinding); with a static copy in each, the first throw would end this
// program in "terminate called" rather than fail a test.
#include "TestSupport.h"

#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

using namespace tavotest;

namespace {

// Counts how many of these the unwinding destroyed.
struct Guard
{
    explicit Guard(int& destroyed) : m_destroyed(destroyed) {}
    ~Guard() { ++m_destroyed; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    int& m_destroyed;
};

// Host frames between the library's throw and the handler: each holds a Guard.
void RunNested(CTAVODBOperation& db, const std::wstring& sql, int depth, int& destroyed)
{
    const Guard guard(destroyed);
    if (depth > 1)
        RunNested(db, sql, depth - 1, destroyed);
    else
        db.ExecuteSQL(sql);
}

struct RaisedCase
{
    const char* name;
    const wchar_t* setup;
    const wchar_t* sql;
    ETAVODBError code;
};

const RaisedCase kRaisedCases[] = {
    {"too big", L"", L"SELECT zeroblob(1000000001)", TAVODB_TOOBIG},
    {"full", L"CREATE TABLE t(x); PRAGMA max_page_count=5", L"INSERT INTO t VALUES(randomblob(100000))",
     TAVODB_FULL},
};

} // namespace

TEST(ExceptionBoundary, StatementFailureReachesTheHostsHandlerThroughItsFrames)
{
    for (const RaisedCase& c : kRaisedCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        CTAVODBOperation db;
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"raise.db"), true));
        if (*c.setup != L'\0') {
            ASSERT_TRUE(db.ExecuteSQL(c.setup));
        }
        int destroyed = 0;
        bool caught = false;
        try {
            RunNested(db, c.sql, 3, destroyed);
        } catch (const std::exception&) {
            ADD_FAILURE() << "caught as a standard exception";
        } catch (CTAVODBException& e) {
            caught = true;
            EXPECT_EQ(e.GetID(), c.code);
            EXPECT_FALSE(e.GetMsg().empty());
            EXPECT_EQ(destroyed, 3) << "the host's frames were unwound";
        }
        EXPECT_TRUE(caught);
        // The object stays usable after the exception.
        EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE after(x)"));
        db.DisconnectDB();
    }
}

TEST(ExceptionBoundary, FailedOpenRaisesCodeZeroAndSurvivesRethrowAndCopy)
{
    TempDir dir;
    fs::create_directory(dir / L"folder");  // a folder cannot be opened as a database
    CTAVODBOperation db;
    CTAVODBException kept(TAVODB_ERROR, L"not yet");
    try {
        try {
            db.ConnectDB(DbPath(dir.path(), L"folder"), true);
            ADD_FAILURE() << "ConnectDB returned";
        } catch (...) {
            throw;  // rethrown by the host: the library's object travels on
        }
    } catch (CTAVODBException& e) {
        kept = e;
    }
    EXPECT_EQ(kept.GetID(), TAVODB_OK);
    EXPECT_FALSE(kept.GetMsg().empty());

    // Captured and rethrown elsewhere, as a host hands failures between threads.
    std::exception_ptr captured;
    try {
        db.ConnectDB(DbPath(dir.path(), L"folder"), true);
    } catch (...) {
        captured = std::current_exception();
    }
    ASSERT_TRUE(captured);
    try {
        std::rethrow_exception(captured);
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_OK);
        EXPECT_EQ(e.GetMsg(), kept.GetMsg());
    }
}

TEST(ExceptionBoundary, ThreadsRaiseAndCatchAtTheSameTime)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    TempDir dir;
    // Connected one after the other (ConnectDB changes the current directory),
    // then used by one thread each.
    std::vector<std::unique_ptr<CTAVODBOperation>> dbs;
    for (int t = 0; t < kThreads; ++t) {
        dbs.push_back(std::make_unique<CTAVODBOperation>());
        ASSERT_TRUE(dbs.back()->ConnectDB(DbPath(dir.path(), L""), true));  // a private temporary database
    }
    std::atomic<int> caught{0};
    std::vector<std::thread> threads;
    for (auto& db : dbs) {
        threads.emplace_back([&caught, &db] {
            for (int round = 0; round < kRounds; ++round) {
                try {
                    db->ExecuteSQL(L"SELECT zeroblob(1000000001)");
                } catch (CTAVODBException& e) {
                    if (e.GetID() == TAVODB_TOOBIG)
                        ++caught;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(caught.load(), kThreads * kRounds);
}
