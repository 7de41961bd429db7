// Interrupt: a second thread stops the statement that a member runs; the
// member fails with 9, logged once and never raised, and the object serves
// the next call at once. Called at any moment, also while the object
// connects or disconnects, it neither races nor crashes.
#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tavotest;

namespace {

// Counts to a hundred million: far longer than any interrupt takes to land.
const std::wstring kEndless =
    L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100000000) ";

// Calls Interrupt on |db| from a thread of its own, again and again, until
// stopped: a statement that has begun to step is hit by the next call.
class Interrupter
{
public:
    explicit Interrupter(CTAVODBOperation& db)
        : m_thread([this, &db] {
              while (!m_stop) {
                  db.Interrupt();
                  std::this_thread::yield();
              }
          })
    {
    }
    ~Interrupter() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class InterruptTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true)); }

    // The rows that interrupted reads captured: 1, 2, ... in order (the keyed
    // container sorts its keys as text), each cell released.
    void CheckAndReleaseCaptured()
    {
        auto& table = db.GetTableValues();
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(Texts(table[i]), std::vector<std::wstring>{std::to_wstring(i + 1)});
        ReleaseCells(table);
        std::size_t i = 0;
        for (auto& row : db.GetListTableValues())
            EXPECT_EQ(Texts(row), std::vector<std::wstring>{std::to_wstring(++i)});
        ReleaseCells(db.GetListTableValues());
        for (auto& entry : db.GetMapTableValues())
            EXPECT_EQ(Texts(entry.second), std::vector<std::wstring>{entry.first});
        ReleaseCells(db.GetMapTableValues());
    }

    // The object answers at once, with every kind of member.
    void ExpectUsable()
    {
        EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE IF NOT EXISTS after(x); INSERT INTO after VALUES(1)"));
        int rows = 0;
        EXPECT_TRUE(db.ForEachRow(L"SELECT x FROM after", {}, [&](const std::vector<const wchar_t*>&) {
            ++rows;
            return true;
        }));
        EXPECT_GE(rows, 1);
        EXPECT_TRUE(db.ReadFromTable(L"SELECT 2"));
        ReleaseCells(db.GetTableValues());
        EXPECT_EQ(db.GetLastErrorCode(), 0);
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(InterruptTest, ASecondThreadStopsALongStatementOfEachMember)
{
    struct Case
    {
        const char* name;
        std::wstring sql;
        std::function<bool(const std::wstring&)> run;
    };
    std::size_t visited = 0;
    const Case cases[] = {
        {"ExecuteSQL", kEndless + L"SELECT max(x) FROM c", [&](const std::wstring& sql) { return db.ExecuteSQL(sql); }},
        {"SaveDataToDBEx", kEndless + L"SELECT max(x) FROM c",
         [&](const std::wstring& sql) {
             db.SaveDataToDBEx(sql);
             return db.GetLastErrorCode() == 0;
         }},
        {"ReadFromTable", kEndless + L"SELECT x FROM c", [&](const std::wstring& sql) { return db.ReadFromTable(sql); }},
        {"ReadListFromTable", kEndless + L"SELECT x FROM c",
         [&](const std::wstring& sql) { return db.ReadListFromTable(sql); }},
        {"ReadMapFromTable", kEndless + L"SELECT x, x FROM c",
         [&](const std::wstring& sql) { return db.ReadMapFromTable(sql); }},
        {"ForEachRow", kEndless + L"SELECT x FROM c",
         [&](const std::wstring& sql) {
             return db.ForEachRow(sql, {}, [&](const std::vector<const wchar_t*>&) {
                 ++visited;
                 return true;
             });
         }},
        {"ForEachTypedRow", kEndless + L"SELECT x FROM c",
         [&](const std::wstring& sql) {
             return db.ForEachTypedRow(sql, {}, [&](const std::vector<TAVO::Cell>&) {
                 ++visited;
                 return true;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t entriesBefore = ReadLogEntries().size();
        bool ok = true;
        {
            Interrupter interrupter(db);
            EXPECT_NO_THROW(ok = c.run(c.sql));
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(db.GetLastErrorCode(), TAVODB_INTERRUPT);
        EXPECT_EQ(db.GetLastErrorMessage(), L"interrupted");
        EXPECT_EQ(db.GetLastErrorOffset(), -1);
        // Logged once, with the host's text.
        const std::vector<LogEntry> entries = ReadLogEntries();
        ASSERT_EQ(entries.size(), entriesBefore + 1);
        EXPECT_EQ(entries.back().code, 9);
        EXPECT_EQ(entries.back().sql, Utf8(c.sql));
        EXPECT_EQ(entries.back().msg, "interrupted");
        CheckAndReleaseCaptured();
        ExpectUsable();
    }
}

TEST_F(InterruptTest, DuringAVisitorTheNextRowFailsAndNestedCallsStopToo)
{
    // A second thread interrupts while the visitor holds the first row.
    std::atomic<int> stage{0};
    std::thread other([&] {
        while (stage.load() != 1)
            std::this_thread::yield();
        db.Interrupt();
        stage = 2;
    });
    int rows = 0;
    const std::size_t entriesBefore = ReadLogEntries().size();
    const bool ok = db.ForEachRow(kEndless + L"SELECT x FROM c", {}, [&](const std::vector<const wchar_t*>& cells) {
        ++rows;
        EXPECT_EQ(std::wstring(cells[0]), std::to_wstring(rows));
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        return true;
    });
    other.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(db.GetLastErrorCode(), 9);
    EXPECT_EQ(ReadLogEntries().size(), entriesBefore + 1);

    // From the visitor itself: the nested call fails with 9, then the outer.
    bool nested = true;
    int nestedCode = 0;
    rows = 0;
    const bool outer = db.ForEachRow(kEndless + L"SELECT x FROM c", {}, [&](const std::vector<const wchar_t*>&) {
        if (++rows == 3) {
            db.Interrupt();
            nested = db.ExecuteSQL(L"SELECT 1");
            nestedCode = db.GetLastErrorCode();
        }
        return true;
    });
    EXPECT_FALSE(nested);
    EXPECT_EQ(nestedCode, 9);
    EXPECT_FALSE(outer);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(db.GetLastErrorCode(), 9);
    ExpectUsable();
}

TEST_F(InterruptTest, AStatementStartedAfterTheCallIsNotAffected)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    unsigned char* blob = nullptr;
    unsigned int size = 0;
    const unsigned char bytes[] = {1, 2, 3};
    struct Case
    {
        const char* name;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"ExecuteSQL", [&] { return db.ExecuteSQL(L"INSERT INTO t VALUES(1)"); }},
        {"ReadFromTable", [&] { return db.ReadFromTable(L"SELECT x FROM t"); }},
        {"ForEachRow", [&] { return db.ForEachRow(L"SELECT x FROM t", {}, [](const auto&) { return true; }); }},
        {"BeginTransaction", [&] { return db.BeginTransaction() == 0; }},
        {"SaveBlobSQL", [&] { return db.SaveBlobSQL(L"INSERT INTO t VALUES(?)", bytes, 3); }},
        {"CommitTransaction", [&] { return db.CommitTransaction() == 0; }},
        {"ReadBlobSQL", [&] { return db.ReadBlobSQL(L"SELECT x FROM t WHERE x = x'010203'", blob, size); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.Interrupt();  // nothing runs: nothing to stop
        db.Interrupt();
        EXPECT_TRUE(c.run());
        EXPECT_EQ(db.GetLastErrorCode(), 0);
    }
    EXPECT_EQ(size, 3u);
    delete[] blob;
    ReleaseCells(db.GetTableValues());
    // And after an interrupted call, the next one runs whole.
    {
        Interrupter interrupter(db);
        EXPECT_FALSE(db.ExecuteSQL(kEndless + L"SELECT max(x) FROM c"));
    }
    db.Interrupt();
    EXPECT_TRUE(db.ReadFromTable(L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 5000) "
                                 L"SELECT count(*) FROM c"));
    ASSERT_EQ(db.GetTableValues().size(), 1u);
    EXPECT_EQ(std::wstring(db.GetTableValues()[0][0]), L"5000");
    ReleaseCells(db.GetTableValues());
}

TEST(Interrupt, DoesNothingWithoutADatabaseAndLeavesTheLastErrorAlone)
{
    TempDir dir;
    CTAVODBOperation bare;
    bare.Interrupt();
    EXPECT_EQ(bare.GetLastErrorCode(), 0);
    ASSERT_TRUE(bare.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    EXPECT_FALSE(bare.ExecuteSQL(L"SELEC 1"));
    bare.Interrupt();
    EXPECT_EQ(bare.GetLastErrorCode(), 1);
    EXPECT_EQ(bare.GetLastErrorMessage(), L"near \"SELEC\": syntax error");
    EXPECT_EQ(bare.GetLastErrorOffset(), 0);
    bare.DisconnectDB();
    bare.Interrupt();  // closed
    bare.Interrupt();
    ASSERT_TRUE(bare.ConnectDB(DbPath(dir.path(), L"a.db"), false));
    EXPECT_TRUE(bare.ExecuteSQL(L"SELECT 1"));
}

// Interrupt from one thread while another connects, works, disconnects and
// destroys nothing: objects start bare, so the first connect also makes the
// connection object while the interrupter reads it. Every failure is an
// interrupt; nothing raises; nothing races (this test also runs under
// ThreadSanitizer).
TEST(Interrupt, RacesConnectAndDisconnectSafely)
{
    const bool slow = std::getenv("TAVODB_UNDER_VALGRIND") != nullptr;
    const int objects = slow ? 4 : 12;
    const int cycles = slow ? 15 : 60;
    TempDir dir;
    std::vector<std::unique_ptr<CTAVODBOperation>> dbs;
    for (int i = 0; i < objects; ++i) {
        dbs.push_back(std::make_unique<CTAVODBOperation>());
        RawDb(dir / (L"race" + std::to_wstring(i) + L".db")).Exec("CREATE TABLE t(x)");
    }

    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            for (auto& db : dbs)
                db->Interrupt();
            // A pause now and then, so that some calls also run whole.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    int failures = 0;
    int otherCodes = 0;
    int raised = 0;
    for (int i = 0; i < objects; ++i) {
        CTAVODBOperation& db = *dbs[static_cast<std::size_t>(i)];
        const std::wstring path = DbPath(dir.path(), L"race" + std::to_wstring(i) + L".db");
        for (int cycle = 0; cycle < cycles; ++cycle) {
            try {
                if (!db.ConnectDB(path, true))
                    ++otherCodes;
                const std::function<bool()> steps[] = {
                    [&] { return db.ExecuteSQL(L"INSERT INTO t VALUES(" + std::to_wstring(cycle) + L")"); },
                    [&] { return db.ForEachRow(L"SELECT count(*) FROM t", {}, [](const auto&) { return true; }); },
                    [&] { return db.ReadFromTable(L"SELECT x FROM t"); },
                };
                for (const auto& step : steps) {
                    const bool ok = step();
                    ReleaseCells(db.GetTableValues());
                    if (ok)
                        continue;
                    ++failures;
                    if (db.GetLastErrorCode() != TAVODB_INTERRUPT) {
                        ++otherCodes;
                        ADD_FAILURE() << db.GetLastErrorCode() << ": " << Utf8(db.GetLastErrorMessage());
                    }
                }
            } catch (CTAVODBException&) {
                ++raised;
            }
            db.DisconnectDB();
        }
    }
    done = true;
    interrupter.join();
    EXPECT_EQ(otherCodes, 0);
    EXPECT_EQ(raised, 0);
    // Every object still works.
    for (int i = 0; i < objects; ++i) {
        CTAVODBOperation& db = *dbs[static_cast<std::size_t>(i)];
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"race" + std::to_wstring(i) + L".db"), false));
        EXPECT_TRUE(db.ExecuteSQL(L"SELECT count(*) FROM t"));
    }
    std::printf("%d of %d calls were interrupted\n", failures, objects * cycles * 3);
    dbs.clear();
}

} // namespace
