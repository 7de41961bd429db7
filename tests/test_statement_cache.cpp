// ForEachRow keeps its compiled statements for reuse: the same results as
// compiling anew whatever changed in between (the schema, attachments, the
// handle), no lock held once a call ends by any road, and more distinct
// statements than the cache holds.
#include "TestSupport.h"

#include <stdexcept>

using namespace tavotest;

namespace {

using Row = VisitedRow;
using Cells = std::vector<const wchar_t*>;

class CacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"k.db"), true));
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(a INTEGER, b);"
                                  L"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                                  L" INSERT INTO t SELECT i, 'v' || i FROM n"));
    }

    std::vector<Row> Collect(CTAVODBOperation& object, const std::wstring& sql,
                             const std::vector<const wchar_t*>& params = {})
    {
        std::vector<Row> rows;
        const bool ok = object.ForEachRow(sql, params, [&rows](const Cells& cells) {
            rows.push_back(CopyCells(cells));
            return true;
        });
        EXPECT_TRUE(ok) << Utf8(sql) << ": " << Utf8(object.GetLastErrorMessage());
        return rows;
    }

    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(CacheTest, ALookupLoopGivesWhatFreshCompilesGive)
{
    // A second object that never repeats a text compiles every statement anew.
    CTAVODBOperation fresh;
    ASSERT_TRUE(fresh.ConnectDB(DbPath(dir.path(), L"k.db"), false));
    for (int key = 0; key <= 501; key += 7) {
        const std::wstring text = std::to_wstring(key);
        const std::vector<Row> cached = Collect(db, L"SELECT b, a * 2 FROM t WHERE a = ?", {text.c_str()});
        const std::vector<Row> compiled = Collect(fresh, L"SELECT b, a * 2 FROM t WHERE a = ? -- " + text, {text.c_str()});
        EXPECT_EQ(cached, compiled) << key;
        const std::vector<Row> expected = key >= 1 && key <= 500
                                              ? std::vector<Row>{{L"v" + text, std::to_wstring(2 * key)}}
                                              : std::vector<Row>{};
        EXPECT_EQ(cached, expected);
    }
}

TEST_F(CacheTest, ACallThatEndsEarlyOrThrowsHoldsNoLock)
{
    RawDb writer(dir / L"k.db");  // no busy timeout: a lock held would fail at once
    int seen = 0;
    ASSERT_TRUE(db.ForEachRow(L"SELECT a FROM t", {}, [&seen](const Cells&) { return ++seen < 3; }));
    EXPECT_EQ(writer.TryExec("INSERT INTO t VALUES(1000, 'w')"), SQLITE_OK);
    EXPECT_THROW(db.ForEachRow(L"SELECT a FROM t", {}, [](const Cells&) -> bool { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(writer.TryExec("INSERT INTO t VALUES(1001, 'w')"), SQLITE_OK);
    EXPECT_FALSE(db.ForEachRow(L"SELECT a FROM t WHERE a = ?", {L"1", L"2"}, nullptr));
    EXPECT_EQ(writer.TryExec("INSERT INTO t VALUES(1002, 'w')"), SQLITE_OK);
    // And the kept statements serve on.
    EXPECT_EQ(Collect(db, L"SELECT a FROM t").size(), 503u);
}

TEST_F(CacheTest, SchemaChangesBetweenCallsGiveWhatACompileGives)
{
    const std::wstring star = L"SELECT * FROM t WHERE a = 1";
    EXPECT_EQ(Collect(db, star), (std::vector<Row>{{L"1", L"v1"}}));
    EXPECT_EQ(db.GetColumnNames(), (std::vector<std::wstring>{L"a", L"b"}));

    ASSERT_TRUE(db.ExecuteSQL(L"ALTER TABLE t ADD COLUMN c DEFAULT 'new'"));
    EXPECT_EQ(Collect(db, star), (std::vector<Row>{{L"1", L"v1", L"new"}}));
    EXPECT_EQ(db.GetColumnNames(), (std::vector<std::wstring>{L"a", L"b", L"c"}));

    ASSERT_TRUE(db.ExecuteSQL(L"ALTER TABLE t RENAME COLUMN b TO renamed"));
    EXPECT_EQ(Collect(db, star), (std::vector<Row>{{L"1", L"v1", L"new"}}));
    EXPECT_EQ(db.GetColumnNames(), (std::vector<std::wstring>{L"a", L"renamed", L"c"}));

    // The same change made through another connection.
    {
        RawDb other(dir / L"k.db");
        other.Exec("ALTER TABLE t DROP COLUMN c");
    }
    EXPECT_EQ(Collect(db, star), (std::vector<Row>{{L"1", L"v1"}}));
    EXPECT_EQ(db.GetColumnNames(), (std::vector<std::wstring>{L"a", L"renamed"}));

    ASSERT_TRUE(db.ExecuteSQL(L"DROP TABLE t"));
    EXPECT_FALSE(db.ForEachRow(star, {}, [](const Cells&) { return true; }));
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"no such table: t");
}

// What a failed call reports: code, message, place, names.
struct Outcome
{
    int code;
    std::wstring message;
    int offset;
    std::vector<std::wstring> names;
    bool operator==(const Outcome& o) const
    {
        return code == o.code && message == o.message && offset == o.offset && names == o.names;
    }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    out << o.code << " '" << Utf8(o.message) << "' at " << o.offset << ", " << o.names.size() << " names";
    for (const std::wstring& name : o.names)
        out << " " << Utf8(name);
    return out;
}

Outcome RunAndSee(CTAVODBOperation& object, const std::wstring& sql, bool typed)
{
    const bool ok = typed ? object.ForEachTypedRow(sql, {}, [](const std::vector<TAVO::Cell>&) { return true; })
                          : object.ForEachRow(sql, {}, [](const Cells&) { return true; });
    EXPECT_FALSE(ok) << Utf8(sql);
    return {object.GetLastErrorCode(), object.GetLastErrorMessage(), object.GetLastErrorOffset(),
            object.GetColumnNames()};
}

TEST_F(CacheTest, AKeptStatementThatNoLongerCompilesFailsAsAFreshCompileDoes)
{
    struct Case
    {
        const char* what;
        const wchar_t* sql;
        const wchar_t* change;
        bool placed;  // SQLite gives the place of a missing column, not of a missing table
    };
    const Case cases[] = {
        {"a column dropped", L"SELECT a, b FROM t WHERE a = 1", L"ALTER TABLE t DROP COLUMN b", true},
        {"the table dropped", L"SELECT a, b FROM t WHERE a = 1", L"DROP TABLE t", false},
        {"its database detached", L"SELECT x FROM aux.u", L"DETACH DATABASE aux", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const bool typed : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (typed ? ", typed" : ", text"));
            const std::wstring file = L"r" + std::to_wstring(n++) + L".db";
            CTAVODBOperation object;
            ASSERT_TRUE(object.ConnectDB(DbPath(dir.path(), file), true));
            ASSERT_TRUE(object.ExecuteSQL(L"CREATE TABLE t(a, b); INSERT INTO t VALUES(1, 2)"));
            ASSERT_TRUE(object.AttachDatabase(ToWide(dir.path() / (file + L".aux")), L"aux"));
            ASSERT_TRUE(object.ExecuteSQL(L"CREATE TABLE aux.u(x); INSERT INTO aux.u VALUES(3)"));
            EXPECT_EQ(Collect(object, c.sql).size(), 1u);  // compiled and kept
            ASSERT_TRUE(object.ExecuteSQL(c.change));

            // The same text once more, then through a compile of its own (a
            // comment after it makes another text).
            const Outcome kept = RunAndSee(object, c.sql, typed);
            const Outcome again = RunAndSee(object, c.sql, typed);
            const Outcome fresh = RunAndSee(object, std::wstring(c.sql) + L" -- fresh", typed);
            EXPECT_EQ(kept, fresh);
            EXPECT_EQ(again, fresh);
            EXPECT_EQ(fresh.offset >= 0, c.placed);
            EXPECT_TRUE(fresh.names.empty());
        }
    }
}

TEST_F(CacheTest, AttachAndDetachBetweenCallsGiveWhatACompileGives)
{
    for (const char* name : {"one.db", "two.db"}) {
        RawDb aux(dir.path() / name);
        aux.Exec(std::string("CREATE TABLE u(x); INSERT INTO u VALUES('") + name + "')");
    }
    const std::wstring sql = L"SELECT x FROM aux.u";
    ASSERT_TRUE(db.AttachDatabase(ToWide(dir / L"one.db"), L"aux"));
    EXPECT_EQ(Collect(db, sql), (std::vector<Row>{{L"one.db"}}));
    ASSERT_TRUE(db.DetachDatabase(L"aux"));
    EXPECT_FALSE(db.ForEachRow(sql, {}, [](const Cells&) { return true; }));
    EXPECT_EQ(db.GetLastErrorMessage(), L"no such table: aux.u");
    ASSERT_TRUE(db.AttachDatabase(ToWide(dir / L"two.db"), L"aux"));
    EXPECT_EQ(Collect(db, sql), (std::vector<Row>{{L"two.db"}}));
}

TEST_F(CacheTest, AReconnectToAnotherFileComputesAnew)
{
    {
        RawDb other(dir / L"other.db");
        other.Exec("CREATE TABLE t(a, b); INSERT INTO t VALUES(1, 'other')");
    }
    const std::wstring sql = L"SELECT b FROM t WHERE a = 1";
    EXPECT_EQ(Collect(db, sql), (std::vector<Row>{{L"v1"}}));
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"other.db"), false));
    EXPECT_EQ(Collect(db, sql), (std::vector<Row>{{L"other"}}));
}

TEST_F(CacheTest, MoreDistinctStatementsThanTheCacheHolds)
{
    // Forty texts in turn, three times over: every one is compiled anew or
    // found, and every result is its own.
    for (int round = 0; round < 3; ++round) {
        for (int k = 1; k <= 40; ++k) {
            const std::wstring sql = L"SELECT b, " + std::to_wstring(k) + L" FROM t WHERE a = ?";
            const std::wstring key = std::to_wstring(k * 3);
            EXPECT_EQ(Collect(db, sql + L" + 0", {key.c_str()}),
                      (std::vector<Row>{{L"v" + key, std::to_wstring(k)}}))
                << round << " " << k;
        }
    }
    // A text longer than any kept one still runs, again and again.
    const std::wstring longText = L"SELECT count(*) FROM t WHERE b <> '" + std::wstring(20000, L'x') + L"'";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Collect(db, longText), (std::vector<Row>{{L"500"}}));
}

TEST_F(CacheTest, TheSameTextNestedRunsTwoStatementsAtOnce)
{
    // The kept statement is in use by the outer call: the inner call gets its
    // own, and both walk the whole table.
    const std::wstring sql = L"SELECT a FROM t WHERE a <= 3 ORDER BY a";
    std::vector<std::wstring> pairs;
    ASSERT_TRUE(db.ForEachRow(sql, {}, [&](const Cells& outer) {
        const std::wstring o = outer[0];
        EXPECT_TRUE(db.ForEachRow(sql, {}, [&](const Cells& inner) {
            pairs.push_back(o + L":" + inner[0]);
            return true;
        }));
        return true;
    }));
    EXPECT_EQ(pairs, (std::vector<std::wstring>{L"1:1", L"1:2", L"1:3", L"2:1", L"2:2", L"2:3", L"3:1", L"3:2",
                                                L"3:3"}));
}

} // namespace
