// Several threads at once, each with a database object of its own on a file
// of its own, running succeeding and failing statements: every error log
// entry comes out whole and in its thread's order, and every thread's rows
// are in its file.
//
// The objects are constructed on the main thread first (each construction
// empties the log). ConnectDB changes the process's current directory for the
// time of the open, so the threads serialise it with a mutex of their own.
#include "TestSupport.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavotest;

namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 600;
constexpr int kReconnectEvery = 100;
constexpr int kTransactionLength = 50;
const std::wstring kText = L"row \u00E9\u4E2D\U0001F600";

// What each round of a thread does, by its number modulo 6.
enum Round { Syntax = 0, Insert = 1, InsertForRowId = 2, MissingTable = 3, TooBig = 4, Count = 5 };

// A padding that names its thread in every character: a mixed entry would
// show characters of two threads.
std::wstring Padding(int thread)
{
    return std::wstring(200, static_cast<wchar_t>(L'a' + thread));
}

std::wstring SyntaxSql(int thread, int round)
{
    return L"SELEC " + std::to_wstring(thread) + L" " + std::to_wstring(round) + L" /*" + Padding(thread) + L"*/";
}

std::wstring MissingTableSql(int thread, int round)
{
    return L"SELECT * FROM missing_" + std::to_wstring(thread) + L"_" + std::to_wstring(round);
}

// Two lines: the entry's SQL line continues on a line of its own.
std::wstring TooBigSql(int thread, int round)
{
    return L"SELECT zeroblob(1000000001)\n AS t" + std::to_wstring(thread) + L"_" + std::to_wstring(round) + L" -- " +
           Padding(thread);
}

// What one thread saw go wrong; checked on the main thread.
struct Tally
{
    int inserted = 0;
    std::vector<std::string> problems;
    void Problem(int round, const std::string& what)
    {
        problems.push_back("round " + std::to_string(round) + ": " + what);
    }
};

std::mutex g_connectMutex;

void Work(int thread, CTAVODBOperation& db, const std::wstring& path, std::atomic<int>& ready, Tally& tally)
{
    // Start together.
    ++ready;
    while (ready.load() < kThreads)
        std::this_thread::yield();

    const std::wstring insert = L"INSERT INTO t(thread, round, text) VALUES(" + std::to_wstring(thread) + L", ";
    for (int round = 0; round < kRounds; ++round) {
        try {
            if (round % kReconnectEvery == 0 && round > 0) {
                std::lock_guard<std::mutex> lock(g_connectMutex);
                db.DisconnectDB();
                if (!db.ConnectDB(path, false))
                    tally.Problem(round, "reconnect failed");
            }
            if (round % kTransactionLength == 0 && db.BeginTransaction() != 0)
                tally.Problem(round, "begin failed");

            switch (round % 6) {
            case Syntax:
                if (db.ExecuteSQL(SyntaxSql(thread, round)))
                    tally.Problem(round, "a syntax error succeeded");
                break;
            case Insert:
                if (!db.ExecuteSQL(insert + std::to_wstring(round) + L", '" + kText + L"')"))
                    tally.Problem(round, "insert failed");
                ++tally.inserted;
                break;
            case InsertForRowId: {
                const long id = db.SaveDataToDBEx(insert + std::to_wstring(round) + L", '" + kText + L"')");
                if (id != ++tally.inserted)
                    tally.Problem(round, "row id " + std::to_string(id));
                break;
            }
            case MissingTable:
                if (db.ReadListFromTable(MissingTableSql(thread, round)))
                    tally.Problem(round, "a missing table was read");
                break;
            case TooBig:
                try {
                    db.ReadMapFromTable(TooBigSql(thread, round));
                    tally.Problem(round, "too big, not raised");
                } catch (CTAVODBException& e) {
                    if (e.GetID() != TAVODB_TOOBIG || e.GetMsg() != L"string or blob too big")
                        tally.Problem(round, "raised " + std::to_string(static_cast<int>(e.GetID())));
                }
                break;
            case Count: {
                if (!db.ReadFromTable(L"SELECT count(*), min(thread), max(thread) FROM t"))
                    tally.Problem(round, "count failed");
                std::vector<std::vector<wchar_t*>>& table = db.GetTableValues();
                const std::vector<std::wstring> expected{std::to_wstring(tally.inserted), std::to_wstring(thread),
                                                         std::to_wstring(thread)};
                if (table.size() != 1 || Texts(table[0]) != expected)
                    tally.Problem(round, "the rows read are not the thread's own");
                ReleaseCells(table);
                break;
            }
            default:
                break;
            }

            if (round % kTransactionLength == kTransactionLength - 1 && db.CommitTransaction() != 0)
                tally.Problem(round, "commit failed");
        } catch (CTAVODBException& e) {
            tally.Problem(round, "unexpected raise " + std::to_string(static_cast<int>(e.GetID())));
        } catch (std::exception& e) {
            tally.Problem(round, e.what());
        }
    }
}

// The thread and round an entry's SQL names, and what kind of round it was.
struct Attribution
{
    int thread = -1;
    int round = -1;
    int kind = -1;
};

Attribution Attribute(const LogEntry& entry)
{
    Attribution out;
    const std::string syntax = "SELEC ";
    const std::string missing = "SELECT * FROM missing_";
    const std::string tooBig = "SELECT zeroblob(1000000001)\r\n AS t";
    std::string rest;
    if (entry.sql.compare(0, syntax.size(), syntax) == 0) {
        out.kind = Syntax;
        rest = entry.sql.substr(syntax.size());
    } else if (entry.sql.compare(0, missing.size(), missing) == 0) {
        out.kind = MissingTable;
        rest = entry.sql.substr(missing.size());
    } else if (entry.sql.compare(0, tooBig.size(), tooBig) == 0) {
        out.kind = TooBig;
        rest = entry.sql.substr(tooBig.size());
    } else {
        return out;
    }
    for (char& c : rest)
        if (c == '_')
            c = ' ';
    std::istringstream numbers(rest);
    numbers >> out.thread >> out.round;
    return out;
}

TEST(Concurrency, ThreadsWithObjectsOfTheirOwnLogWholeEntriesAndKeepTheirRows)
{
    TempDir dir;
    std::vector<std::unique_ptr<CTAVODBOperation>> dbs;
    std::vector<std::wstring> paths;
    for (int thread = 0; thread < kThreads; ++thread)
        dbs.push_back(std::make_unique<CTAVODBOperation>());
    for (int thread = 0; thread < kThreads; ++thread)
        paths.push_back(DbPath(dir.path(), L"thread" + std::to_wstring(thread) + L".db"));
    for (int thread = 0; thread < kThreads; ++thread) {
        CTAVODBOperation& db = *dbs[static_cast<std::size_t>(thread)];
        ASSERT_TRUE(db.ConnectDB(paths[static_cast<std::size_t>(thread)], true));
        ASSERT_TRUE(db.ExecuteSQL(L"PRAGMA synchronous=OFF;"
                                  L"CREATE TABLE t(id INTEGER PRIMARY KEY, thread INTEGER, round INTEGER, text TEXT)"));
    }

    std::atomic<int> ready{0};
    std::vector<Tally> tallies(kThreads);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        const auto t = static_cast<std::size_t>(thread);
        threads.emplace_back(Work, thread, std::ref(*dbs[t]), std::cref(paths[t]), std::ref(ready),
                             std::ref(tallies[t]));
    }
    for (std::thread& worker : threads)
        worker.join();

    for (int thread = 0; thread < kThreads; ++thread) {
        SCOPED_TRACE("thread " + std::to_string(thread));
        for (const std::string& problem : tallies[static_cast<std::size_t>(thread)].problems)
            ADD_FAILURE() << problem;
    }

    // Every entry is whole (ReadLogEntries fails on any other), names its
    // thread and round, carries the code and message of its kind, and each
    // thread's entries follow its rounds.
    const std::vector<LogEntry> entries = ReadLogEntries();
    std::vector<std::vector<int>> rounds(kThreads);
    for (const LogEntry& entry : entries) {
        const Attribution who = Attribute(entry);
        if (who.thread < 0 || who.thread >= kThreads || who.round < 0 || who.round % 6 != who.kind) {
            ADD_FAILURE() << "an entry of no round: " << entry.sql;
            continue;
        }
        std::wstring sql;
        int code = 1;
        std::string msg;
        switch (who.kind) {
        case Syntax:
            sql = SyntaxSql(who.thread, who.round);
            msg = "near \"SELEC\": syntax error";
            break;
        case MissingTable:
            sql = MissingTableSql(who.thread, who.round);
            msg = Utf8(L"no such table: missing_" + std::to_wstring(who.thread) + L"_" + std::to_wstring(who.round));
            break;
        default:
            sql = TooBigSql(who.thread, who.round);
            code = 18;
            msg = "string or blob too big";
            break;
        }
        std::string crlf;
        for (const char c : Utf8(sql)) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        EXPECT_EQ(entry.sql, crlf);
        EXPECT_EQ(entry.code, code) << entry.sql;
        EXPECT_EQ(entry.msg, msg) << entry.sql;
        rounds[static_cast<std::size_t>(who.thread)].push_back(who.round);
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        SCOPED_TRACE("thread " + std::to_string(thread));
        std::vector<int> expected;
        for (int round = 0; round < kRounds; ++round)
            if (round % 6 == Syntax || round % 6 == MissingTable || round % 6 == TooBig)
                expected.push_back(round);
        EXPECT_EQ(rounds[static_cast<std::size_t>(thread)], expected);
    }

    // Each file holds exactly its thread's rows.
    dbs.clear();
    for (int thread = 0; thread < kThreads; ++thread) {
        SCOPED_TRACE("thread " + std::to_string(thread));
        int count = 0;
        long long roundSum = 0;
        for (int round = 0; round < kRounds; ++round) {
            if (round % 6 == Insert || round % 6 == InsertForRowId) {
                ++count;
                roundSum += round;
            }
        }
        EXPECT_EQ(tallies[static_cast<std::size_t>(thread)].inserted, count);
        RawDb raw(dir / (L"thread" + std::to_wstring(thread) + L".db"));
        EXPECT_EQ(raw.Scalar("SELECT count(*) FROM t"), std::to_string(count));
        EXPECT_EQ(raw.Scalar("SELECT count(*) FROM t WHERE thread <> " + std::to_string(thread) + " OR text <> '" +
                             Utf8(kText) + "'"),
                  "0");
        EXPECT_EQ(raw.Scalar("SELECT count(DISTINCT round) || ' ' || sum(round) FROM t"),
                  std::to_string(count) + " " + std::to_string(roundSum));
    }
}

} // namespace

namespace {

// Threads that connect at once, each to a file in a folder of its own, with
// no lock of their own: each opens its own file, and the process ends up in
// the directory it started in. A third thread, which never connects, only
// ever sees the start directory or one of the two folders.
TEST(Concurrency, ConnectsFromSeveralThreadsNeverRestoreTheWrongDirectory)
{
    constexpr int kConnects = 300;
    TempDir dir;
    const fs::path folders[2] = {dir / L"a", dir / L"b"};
    for (const fs::path& folder : folders)
        fs::create_directory(folder);
    ScopedCurrentDir here(dir.path());
    const fs::path start = fs::current_path();

    std::atomic<bool> done{false};
    std::atomic<int> strays{0};
    std::thread watcher([&] {
        while (!done) {
            std::error_code error;
            const fs::path now = fs::current_path(error);
            if (!error && now != start && now != folders[0] && now != folders[1])
                ++strays;
            std::this_thread::yield();  // under Valgrind, threads take turns
        }
    });
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            CTAVODBOperation db;
            const std::wstring name = t == 0 ? L"a.db" : L"b.db";
            for (int i = 0; i < kConnects; ++i) {
                if (!db.ConnectDB(DbPath(folders[t], name), true))
                    ++failures;
                db.DisconnectDB();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    watcher.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(strays.load(), 0);
    EXPECT_EQ(fs::current_path(), start);
    EXPECT_FALSE(fs::exists(folders[0] / L"b.db"));
    EXPECT_FALSE(fs::exists(folders[1] / L"a.db"));
    EXPECT_FALSE(fs::exists(dir / L"a.db"));
    EXPECT_FALSE(fs::exists(dir / L"b.db"));
}

} // namespace
