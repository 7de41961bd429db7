// Host functions, aggregates, collations, the progress handler and the
// limits: what SQL sees of the host's code, and what the host sees of SQL's
// values; kept across connects; failures of the host's code as SQL failures;
// a hostile database's schema kept away from the host's code; the safe
// defaults.
#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace tavotest;


namespace {

using Cells = std::vector<TAVO::Cell>;
using TAVO::FunctionUse;

// All characters of a literal, NULs included (a character beyond U+FFFF is
// two of them on Windows).
template <std::size_t N>
std::wstring Whole(const wchar_t (&text)[N])
{
    // N counts the terminating NUL that the compiler appends, so N - 1 keeps the inner NULs and
    // drops that last one: L"a\0b" has N = 4 and gives 3 characters. A wstring built from the
    // pointer alone would stop at the first NUL.
    return std::wstring(text, N - 1);
}
using TAVO::Result;

// Aggregates alive right now, to tell that each one made is destroyed.
std::atomic<int> g_liveAggregates{0};

// Sums its integer argument; throws at the row whose value is |throwAt|.
class Summer final : public TAVO::Aggregate
{
public:
    // The counter goes up here and down in the destructor, so it is 0 again exactly when each
    // Summer made has been destroyed. The default -1 matches no x in the table t, whose values run
    // from 1 to 5.
    explicit Summer(long long throwAt = -1) : m_throwAt(throwAt) { ++g_liveAggregates; }
    ~Summer() override { --g_liveAggregates; }
    // Reads args[0] without looking at the size, so a Summer has to be registered with an argument
    // count of 1. |throwAt| is compared with the value of the argument, not with the number of the
    // row.
    void Step(const Cells& args) override
    {
        // Checked before the sum and the row count change, so a row that throws is in neither of
        // them.
        if (args[0].integer == m_throwAt)
            throw std::runtime_error("step failed");
        m_sum += args[0].integer;
        ++m_rows;
    }
    // Puts the row count beside the sum: 3, 4 and 5 give "12/3", and a group without rows gives
    // "0/0", which a sum alone could not tell from rows that add up to zero.
    Result Final() override { return Result(std::to_wstring(m_sum) + L"/" + std::to_wstring(m_rows)); }

private:
    long long m_throwAt;
    long long m_sum = 0;
    long long m_rows = 0;
};

// Gives each test a temporary directory and an open database host.db with the small table t, and
// checks afterwards that no aggregate is left alive. Rows, Value and Failure run SQL through
// ForEachTypedRow, for the whole result, for a single value and for an expected failure.
class HostFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter is shared by the whole process. Without the reset, one test that leaves an
        // aggregate alive would make the tests after it fail as well.
        g_liveAggregates = 0;
        ASSERT_TRUE(db.ConnectDB(Path(), true));
        // Group 1 holds 1 and 2, group 2 holds 3, 4 and 5. The results expected from Summer below
        // follow from these rows: "3/2" and "12/3" by group, "15/5" for the whole table.
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(g, x); INSERT INTO t VALUES(1, 1), (1, 2), (2, 3), (2, 4), (2, 5)"));
    }
    // Runs while |db| still exists, so an aggregate that would go away only with the database
    // object is counted as left alive.
    void TearDown() override { EXPECT_EQ(g_liveAggregates, 0); }

    std::wstring Path(const std::wstring& name = L"host.db") const { return DbPath(dir.path(), name); }

    // The rows of |sql|, each value as seen; fails the test when the call fails.
    std::vector<std::vector<Seen>> Rows(const std::wstring& sql, const std::vector<TAVO::Value>& params = {})
    {
        return TypedRows(db, sql, params);
    }
    // The one value of |sql|.
    Seen Value(const std::wstring& sql, const std::vector<TAVO::Value>& params = {})
    {
        const auto rows = Rows(sql, params);
        // Guards the index below: with no row, or with more than one value, the test is marked as
        // failed and goes on with an empty Seen. An ASSERT macro cannot be used here, because it
        // needs a function that returns void.
        if (rows.size() != 1 || rows[0].size() != 1) {
            ADD_FAILURE() << Utf8(sql) << " gave " << rows.size() << " rows";
            return Seen();
        }
        return rows[0][0];
    }
    // The code and message that |sql| fails with through ForEachTypedRow.
    std::pair<int, std::wstring> Failure(const std::wstring& sql)
    {
        // The visitor has to be a real one although its rows do not matter: an empty visitor is
        // refused with code 21, which would hide the failure that the test is after.
        const bool ok = db.ForEachTypedRow(sql, {}, [](const Cells&) { return true; });
        EXPECT_FALSE(ok) << Utf8(sql);
        // Read straight after the failed call, since the next call on the object sets its own code
        // and message.
        return {db.GetLastErrorCode(), db.GetLastErrorMessage()};
    }

    // Members are destroyed in reverse order, so |dir| stands before |db|: the database object
    // goes first, while its directory object still exists.
    TempDir dir;
    CTAVODBOperation db;
};

// A function that hands back the cell it was given, as a text describing it.
CTAVODBOperation::ScalarFunction Recorder(std::vector<Seen>& seen)
{
    // Holds |seen| by reference, so the vector must outlive each statement that calls the
    // function. Calls append and never clear; a test that wants the cells of one call empties the
    // vector first.
    return [&seen](const Cells& args) {
        for (const TAVO::Cell& cell : args)
            seen.push_back(See(cell));
        // The number of arguments is the result, so the SQL side can check how many arrived:
        // rec(1, 'two', x'03', NULL, 5.5) gives 5 and rec() gives 0.
        return Result(static_cast<long long>(args.size()));
    };
}

TEST_F(HostFunctionsTest, ArgumentsArriveAsForEachTypedRowGivesTheSameValues)
{
    std::vector<Seen> seen;
    // A count of -1 accepts any number of arguments, so this one registration serves the calls
    // with one, five and no arguments.
    ASSERT_TRUE(db.CreateFunction(L"rec", -1, false, FunctionUse::Direct, Recorder(seen)));
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    // The integers cover both ends of the 64-bit range, zero, several digit counts with either
    // sign, and 4294967296, which needs more than 32 bits. The rest sets close neighbours apart:
    // empty text, empty blob and NULL, or text and blob with a zero inside.
    const std::vector<std::wstring> values = {
        L"1", L"-9223372036854775808", L"9223372036854775807", L"0", L"-7", L"10", L"99", L"100", L"-999",
        L"9999", L"10000", L"-123456", L"4294967296", L"1000000000000", L"0.1", L"1e300", L"-0.0", L"2.5", L"'text'",
        L"''", L"'a' || char(0) || 'b'", L"char(0x1F600, 0x20AC, 0xE9)", L"x''", L"x'00ff00'", L"NULL",
        L"zeroblob(3)", L"CAST('12' AS INTEGER)"};
    for (const std::wstring& value : values) {
        SCOPED_TRACE(Utf8(value));
        seen.clear();
        EXPECT_EQ(Value(L"SELECT rec(" + value + L")").integer, 1);
        ASSERT_EQ(seen.size(), 1u);
        // The same expression is selected again without rec, so it comes back through
        // ForEachTypedRow and adds nothing to |seen|. The whole Seen is compared, not just the
        // value in its own type.
        EXPECT_EQ(seen[0], Value(L"SELECT " + value));
    }
    // Several at once, and none.
    seen.clear();
    EXPECT_EQ(Value(L"SELECT rec(1, 'two', x'03', NULL, 5.5)").integer, 5);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(*seen[1].text, L"two");
    EXPECT_EQ(seen[2].bytes, std::string("\x03"));
    EXPECT_EQ(seen[3].type, TAVO::ValueType::Null);
    EXPECT_EQ(*seen[4].text, L"5.5");
    EXPECT_EQ(Value(L"SELECT rec()").integer, 0);
}

TEST_F(HostFunctionsTest, ParametersBoundByTheHostArriveWhole)
{
    std::vector<Seen> seen;
    ASSERT_TRUE(db.CreateFunction(L"rec", 1, false, FunctionUse::Direct, Recorder(seen)));
    // The last character takes one wchar_t or two, depending on the platform, so the text has 4 or
    // 5 units. The size is therefore compared with withNul.size() and not with a fixed number.
    const std::wstring withNul = Whole(L"a\0b\U0001F600");
    // The value returned is of no interest here; the call is made for what rec records.
    Value(L"SELECT rec(?)", {TAVO::Value(withNul)});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen[0].text, withNul);
    EXPECT_EQ(seen[0].size, withNul.size());
}

TEST_F(HostFunctionsTest, ResultsOfEveryTypeReachSqlAsSqliteStoresThem)
{
    const std::wstring withNul = Whole(L"x\0y\U0001F600z");
    const unsigned char bytes[] = {0, 1, 0, 2};
    struct Case
    {
        const char* what;
        // A maker and not a finished Result, because the statement below calls make() three times
        // and each call has to return a Result of its own.
        std::function<Result()> make;
        const wchar_t* type;
        // Without a value, the text is not compared. The NULL and blob cases use this: the type is
        // checked for each of them, and the two cases named "blob" and "empty blob" get a check of
        // their own below.
        std::optional<std::wstring> text;
    };
    const std::vector<Case> cases = {
        {"null", [] { return Result(); }, L"null", std::nullopt},
        {"int", [] { return Result(-7); }, L"integer", L"-7"},
        {"long", [] { return Result(42L); }, L"integer", L"42"},
        {"long long", [] { return Result(9223372036854775807LL); }, L"integer", L"9223372036854775807"},
        {"double", [] { return Result(2.5); }, L"real", L"2.5"},
        {"NaN", [] { return Result(std::numeric_limits<double>::quiet_NaN()); }, L"null", std::nullopt},
        {"null text", [] { return Result(static_cast<const wchar_t*>(nullptr)); }, L"null", std::nullopt},
        {"text", [] { return Result(L"caf\u00e9"); }, L"text", L"caf\u00e9"},
        {"empty text", [] { return Result(L""); }, L"text", L""},
        {"text with NUL", [&withNul] { return Result(withNul); }, L"text", withNul},
        {"null blob", [] { return Result::Blob(nullptr, 4); }, L"null", std::nullopt},
        {"empty blob", [&bytes] { return Result::Blob(bytes, 0); }, L"blob", std::nullopt},
        {"blob", [&bytes] { return Result::Blob(bytes, 4); }, L"blob", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round registers the same name and count again, which replaces the function of the
        // round before. The lambda refers to |c|, an element of |cases|, which lives until the end
        // of the test.
        ASSERT_TRUE(db.CreateFunction(L"make", 0, false, FunctionUse::Direct, [&c](const Cells&) { return c.make(); }));
        const auto rows = Rows(L"SELECT typeof(make()), make(), length(CAST(make() AS BLOB))");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(*rows[0][0].text, c.type);
        if (c.text) {
            EXPECT_EQ(rows[0][1].text, c.text);
        }
        // Compared as std::string, since == on two const char* would compare addresses and not
        // characters.
        if (std::string(c.what) == "blob") {
            EXPECT_EQ(rows[0][1].bytes, std::string("\0\1\0\2", 4));
        }
        if (std::string(c.what) == "empty blob") {
            EXPECT_EQ(rows[0][2].integer, 0);
        }
    }
    // Stored, and read back by SQLite itself, byte for byte.
    ASSERT_TRUE(db.CreateFunction(L"make", 0, false, FunctionUse::Direct, [&withNul](const Cells&) { return Result(withNul); }));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE r(v); INSERT INTO r VALUES(make())"));
    // Closed first, so that the connection opened next reads what was really written to the file
    // and not what this object still holds.
    db.DisconnectDB();
    RawDb raw(dir.path() / L"host.db");
    // Byte by byte: 78 is x, 00 the NUL, 79 is y, F09F9880 the four UTF-8 bytes of U+1F600 and 7A
    // is z. Had the text been cut at the NUL, only 78 would be left.
    EXPECT_EQ(raw.Scalar("SELECT hex(v) FROM r"), "780079F09F98807A");
}

TEST_F(HostFunctionsTest, NamesAndArgumentCountsOutsideTheRulesAreRefusedWith21)
{
    const auto one = [](const Cells&) { return Result(1); };
    // 255 bytes of UTF-8 is the longest name accepted. Here each character takes one byte, so one
    // more n is refused in the list below and the name as it stands is accepted at the end.
    const std::wstring longest(255, L'n');
    // One broken rule in each pair: an empty name, a name of 256 bytes, a NUL inside a name, a
    // count below -1 and a count above 127. Functions and aggregates have to refuse all five
    // alike.
    for (const auto& [name, args] : std::vector<std::pair<std::wstring, int>>{
             {L"", 1}, {longest + L"n", 1}, {std::wstring(L"a\0b", 3), 1}, {L"f", -2}, {L"f", 128}}) {
        EXPECT_FALSE(db.CreateFunction(name, args, false, FunctionUse::Direct, one));
        EXPECT_EQ(db.GetLastErrorCode(), 21);
        EXPECT_FALSE(db.CreateAggregate(name, args, false, FunctionUse::Direct,
                                        [] { return std::make_unique<Summer>(); }));
        EXPECT_EQ(db.GetLastErrorCode(), 21);
    }
    // 128 bytes of UTF-8 in 64 characters are within the rule; 256 are not.
    EXPECT_FALSE(db.CreateCollation(std::wstring(128, L'\u00e9'), [](std::wstring_view, std::wstring_view) { return 0; }));
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    EXPECT_TRUE(db.CreateFunction(longest, 127, false, FunctionUse::Direct, one));
    EXPECT_TRUE(db.CreateFunction(std::wstring(127, L'\u00e9'), -1, false, FunctionUse::Direct, one));
    EXPECT_EQ(Value(L"SELECT " + std::wstring(127, L'\u00e9') + L"()").integer, 1);
}

TEST_F(HostFunctionsTest, ReplacedAndRemovedFunctionsAndTheCountsThatDiffer)
{
    // Registrations of one name with different counts stand side by side, and SQLite prefers the
    // exact count: f(0) reaches this one and gives 1, f(0, 0) can only reach the one with -1 and
    // gives 9.
    ASSERT_TRUE(db.CreateFunction(L"f", 1, false, FunctionUse::Direct, [](const Cells&) { return Result(1); }));
    ASSERT_TRUE(db.CreateFunction(L"f", -1, false, FunctionUse::Direct, [](const Cells&) { return Result(9); }));
    EXPECT_EQ(Value(L"SELECT f(0)").integer, 1);
    EXPECT_EQ(Value(L"SELECT f(0, 0)").integer, 9);
    // SQLite ignores the case of ASCII letters in function names, so F with one argument replaces
    // f with one argument and leaves the -1 registration alone.
    ASSERT_TRUE(db.CreateFunction(L"F", 1, false, FunctionUse::Direct, [](const Cells&) { return Result(2); }));
    EXPECT_EQ(Value(L"SELECT f(0)").integer, 2);
    // An aggregate of the same name and count takes the function's place.
    ASSERT_TRUE(db.CreateAggregate(L"f", 1, false, FunctionUse::Direct, [] { return std::make_unique<Summer>(); }));
    EXPECT_EQ(*Value(L"SELECT f(x) FROM t").text, L"15/5");
    // An empty function removes just the registration with this count. A call with one argument
    // does not fall back to the -1 registration that is still there; it fails with a message about
    // the number of arguments. Once that one is removed too, the name itself is unknown.
    ASSERT_TRUE(db.CreateFunction(L"f", 1, false, FunctionUse::Direct, nullptr));
    EXPECT_EQ(Failure(L"SELECT f(0)").second, L"wrong number of arguments to function f()");
    ASSERT_TRUE(db.CreateFunction(L"f", -1, false, FunctionUse::Direct, nullptr));
    EXPECT_EQ(Failure(L"SELECT f(0)").second, L"no such function: f");
    // Removed also from the databases opened later.
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    EXPECT_EQ(Failure(L"SELECT f(0)").second, L"no such function: f");
}

TEST_F(HostFunctionsTest, ABareObjectKeepsEverythingForEachLaterConnect)
{
    // This object has no database yet. The registrations succeed all the same, with code 0, and
    // have to be applied by each ConnectDB that follows.
    CTAVODBOperation bare;
    ASSERT_TRUE(bare.CreateFunction(L"twice", 1, true, FunctionUse::Direct,
                                    [](const Cells& args) { return Result(args[0].integer * 2); }));
    EXPECT_EQ(bare.GetLastErrorCode(), 0);
    ASSERT_TRUE(bare.CreateAggregate(L"summer", 1, false, FunctionUse::Direct, [] { return std::make_unique<Summer>(); }));
    // Comparing b with a turns the order round, so 'b' sorts before 'a' and group_concat gives
    // "b,a" in the query below.
    ASSERT_TRUE(bare.CreateCollation(L"backwards", [](std::wstring_view a, std::wstring_view b) { return b.compare(a); }));
    // The first file comes again at the end, so going back to a database opened earlier is covered
    // along with moving on to a new one.
    for (const wchar_t* name : {L"one.db", L"two.db", L"one.db"}) {
        ASSERT_TRUE(bare.ConnectDB(Path(name), true));
        std::vector<std::wstring> seen;
        ASSERT_TRUE(bare.ForEachTypedRow(
            L"SELECT twice(21), summer(value), (SELECT group_concat(v) FROM (SELECT 'a' AS v UNION SELECT 'b' "
            L"ORDER BY 1 COLLATE backwards)) FROM (SELECT 1 AS value UNION ALL SELECT 2)",
            {}, [&seen](const Cells& cells) {
                for (const TAVO::Cell& cell : cells)
                    seen.emplace_back(cell.text);
                return true;
            }))
            << Utf8(bare.GetLastErrorMessage());
        EXPECT_EQ(seen, (std::vector<std::wstring>{L"42", L"3/2", L"b,a"}));
        bare.DisconnectDB();
    }
}

TEST_F(HostFunctionsTest, ReplacingAFunctionThatARunningStatementUsesGivesFalseWith5)
{
    // Both start with values opposite to those expected, so the checks below also fail when the
    // function never runs.
    int code = -1;
    bool replaced = true;
    ASSERT_TRUE(db.CreateFunction(L"f", 1, false, FunctionUse::Direct, [&](const Cells& args) {
        replaced = db.CreateFunction(L"f", 1, false, FunctionUse::Direct, [](const Cells&) { return Result(0); });
        // Read inside the function, before the outer statement ends and leaves its own code on the
        // object.
        code = db.GetLastErrorCode();
        return Result(args[0].integer);
    }));
    EXPECT_EQ(Value(L"SELECT f(7)").integer, 7);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(code, 5);
    // The old one stays.
    EXPECT_EQ(Value(L"SELECT f(8)").integer, 8);
}

TEST_F(HostFunctionsTest, AThrowingFunctionFailsTheStatementWithItsMessage)
{
    struct Case
    {
        const char* what;
        std::function<void()> raise;
        std::wstring message;
    };
    // The narrow message of a std::exception is taken as UTF-8: the bytes C3 A9 have to arrive as
    // U+00E9. A thrown int carries no message, so a general one with the name of the function
    // takes its place.
    const std::vector<Case> cases = {
        {"std::exception", [] { throw std::runtime_error("caf\xc3\xa9 closed"); }, L"caf\u00e9 closed"},
        {"CTAVODBException", [] { throw CTAVODBException(TAVODB_FULL, L"no room \u20ac"); }, L"no room \u20ac"},
        {"anything else", [] { throw 42; }, L"the host function boom failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db.CreateFunction(L"boom", 1, false, FunctionUse::Direct, [&c](const Cells&) -> Result {
            // raise() throws in each of the cases, so the return below it is not reached.
            c.raise();
            return Result();
        }));
        EXPECT_EQ(Failure(L"SELECT boom(x) FROM t"), std::make_pair(1, c.message));
        // The failure policy of the member: ExecuteSQL logs it and returns false.
        EXPECT_FALSE(db.ExecuteSQL(L"INSERT INTO t SELECT g, boom(x) FROM t"));
        EXPECT_EQ(db.GetLastErrorCode(), 1);
        EXPECT_EQ(db.GetLastErrorMessage(), c.message);
        const auto entries = ReadLogEntries();
        // Entries of earlier calls are in the log as well, so the last one is looked at, and the
        // list must not be empty before back() is used.
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().code, 1);
        EXPECT_EQ(Wide(entries.back().msg), c.message);
        EXPECT_EQ(Value(L"SELECT count(*) FROM t").integer, 5);  // nothing inserted
    }
}

TEST_F(HostFunctionsTest, AggregatesGiveOneValuePerGroupAndAreAllDestroyed)
{
    int made = 0;
    // |made| counts the calls of the factory. Together with g_liveAggregates at 0 it shows that
    // there was one object for each group and that both are gone when the statement has ended.
    ASSERT_TRUE(db.CreateAggregate(L"summer", 1, false, FunctionUse::Direct, [&made] {
        ++made;
        return std::make_unique<Summer>();
    }));
    const auto rows = Rows(L"SELECT g, summer(x) FROM t GROUP BY g ORDER BY g");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0][1].text, L"3/2");
    EXPECT_EQ(*rows[1][1].text, L"12/3");
    EXPECT_EQ(made, 2);
    EXPECT_EQ(g_liveAggregates, 0);
    // An empty table without GROUP BY: one group, Final called once.
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE empty(x)"));
    made = 0;
    // No row means no Step, yet the factory still runs once, and Final is called on a fresh
    // Summer: sum 0 and 0 rows give "0/0".
    EXPECT_EQ(*Value(L"SELECT summer(x) FROM empty").text, L"0/0");
    EXPECT_EQ(made, 1);
    // With GROUP BY, an empty table has no group.
    EXPECT_TRUE(Rows(L"SELECT summer(x) FROM empty GROUP BY x").empty());
    EXPECT_EQ(g_liveAggregates, 0);
}

TEST_F(HostFunctionsTest, AggregatesOfAFailingOrStoppedStatementAreDestroyed)
{
    // With 4 as the value to throw at, group 1 goes through and group 2 fails at its second row,
    // after 3 has been added.
    ASSERT_TRUE(db.CreateAggregate(L"summer", 1, false, FunctionUse::Direct, [] { return std::make_unique<Summer>(4); }));
    ASSERT_TRUE(db.CreateFunction(L"fails_at", 2, false, FunctionUse::Direct, [](const Cells& args) -> Result {
        if (args[0].integer == args[1].integer)
            throw std::runtime_error("row failed");
        return Result(args[0].integer);
    }));
    // Step throws in the second group.
    EXPECT_EQ(Failure(L"SELECT g, summer(x) FROM t GROUP BY g"), std::make_pair(1, std::wstring(L"step failed")));
    EXPECT_EQ(g_liveAggregates, 0);
    // Another function fails the statement midway through a group.
    ASSERT_TRUE(db.CreateAggregate(L"plain", 1, false, FunctionUse::Direct, [] { return std::make_unique<Summer>(); }));
    // The first four rows are added; at x = 5 both arguments are equal and fails_at throws. The
    // Summer then holds four rows, its own code has not failed, and it still has to be destroyed.
    EXPECT_EQ(Failure(L"SELECT plain(fails_at(x, 5)) FROM t"), std::make_pair(1, std::wstring(L"row failed")));
    EXPECT_EQ(g_liveAggregates, 0);
    // The host's visitor stops the statement while groups are open.
    EXPECT_TRUE(db.ForEachTypedRow(L"SELECT g, plain(x) FROM t GROUP BY g", {}, [](const Cells&) { return false; }));
    EXPECT_EQ(g_liveAggregates, 0);
    // Interrupted by the progress handler in the middle of a long group.
    db.SetProgressHandler(1000, [] { return g_liveAggregates == 0; });
    EXPECT_EQ(Failure(L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 1000000) "
                      L"SELECT plain(x) FROM c")
                  .first,
              9);
    EXPECT_EQ(g_liveAggregates, 0);
    // A factory that throws or makes nothing.
    ASSERT_TRUE(db.CreateAggregate(L"stateless", 1, false, FunctionUse::Direct, [] { return std::unique_ptr<TAVO::Aggregate>(); }));
    EXPECT_EQ(Failure(L"SELECT stateless(x) FROM t").first, 1);
    ASSERT_TRUE(db.CreateAggregate(L"stateless", 1, false, FunctionUse::Direct,
                                   []() -> std::unique_ptr<TAVO::Aggregate> { throw std::runtime_error("no state"); }));
    EXPECT_EQ(Failure(L"SELECT stateless(x) FROM t"), std::make_pair(1, std::wstring(L"no state")));
    // WHERE 0 leaves no rows, so Step never asks for an object and the factory runs for Final
    // alone. Its exception has to fail the statement on this road too.
    EXPECT_EQ(Failure(L"SELECT stateless(x) FROM t WHERE 0"), std::make_pair(1, std::wstring(L"no state")));
}

TEST_F(HostFunctionsTest, CollationsCompareTheWholeTextsAndARemovedOneIsGone)
{
    std::vector<std::pair<std::wstring, std::wstring>> compared;
    ASSERT_TRUE(db.CreateCollation(L"backwards", [&compared](std::wstring_view a, std::wstring_view b) {
        // The views do not own their characters, so both texts are copied to be looked at after
        // the statement.
        compared.emplace_back(a, b);
        return b.compare(a);
    }));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE w(v); INSERT INTO w VALUES('a'), ('c'), ('b'), ('a' || char(0) || 'z'), "
                              L"(char(0x1F600))"));
    std::vector<std::wstring> order;
    ASSERT_TRUE(db.ForEachTypedRow(L"SELECT v FROM w ORDER BY v COLLATE backwards", {}, [&order](const Cells& cells) {
        // Built from pointer and size; from the pointer alone, the text with the NUL would come
        // out as a second "a".
        order.emplace_back(cells[0].text, cells[0].size);
        return true;
    }));
    // The reverse of the usual order: "a" is a prefix of a, NUL, z, so it is the smaller of the
    // two and comes last here.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"\U0001F600", L"c", L"b", std::wstring(L"a\0z", 3), L"a"}));
    bool sawNul = false;
    // Looks for the full three characters on either side of a comparison. A collation given texts
    // cut at the NUL would see only "a".
    for (const auto& pair : compared)
        sawNul = sawNul || pair.first == std::wstring(L"a\0z", 3) || pair.second == std::wstring(L"a\0z", 3);
    EXPECT_TRUE(sawNul);
    ASSERT_TRUE(db.CreateCollation(L"BACKWARDS", nullptr));
    EXPECT_EQ(Failure(L"SELECT v FROM w ORDER BY v COLLATE backwards").second, L"no such collation sequence: backwards");
}

TEST_F(HostFunctionsTest, AThrowingCollationStopsTheStatementWithCode1AndItsMessage)
{
    int calls = 0;
    ASSERT_TRUE(db.CreateCollation(L"bad", [&calls](std::wstring_view a, std::wstring_view b) -> int {
        // Throws at exactly the second comparison and compares normally after it. SQLite's
        // comparison callback has no way to report an error, so the failure has to be remembered
        // and must still fail the statement when later comparisons succeed.
        if (++calls == 2)
            throw std::runtime_error("cannot compare");
        return a.compare(b);
    }));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE w(v); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                              L"LIMIT 1000) INSERT INTO w SELECT 'v' || x FROM c"));
    // The first statement sorts 1000 rows and makes many comparisons after the one that throws.
    // The second makes two, so there the last one throws and nothing comes after it.
    const std::vector<std::wstring> statements = {L"SELECT v FROM w ORDER BY v COLLATE bad",
                                                  L"SELECT 'a' = 'b' COLLATE bad, 'c' = 'd' COLLATE bad"};
    for (const std::wstring& sql : statements) {
        SCOPED_TRACE(Utf8(sql));
        // Set back before each statement, so that the throw falls on the second comparison of that
        // statement.
        calls = 0;
        EXPECT_EQ(Failure(sql), std::make_pair(1, std::wstring(L"cannot compare")));
        calls = 0;
        // The failed statement must leave no table behind: if |copy| existed, the next round would
        // fail with a message about the table and not with the collation's.
        EXPECT_FALSE(db.ExecuteSQL(L"CREATE TABLE copy AS " + sql));
        EXPECT_EQ(db.GetLastErrorCode(), 1);
        EXPECT_EQ(db.GetLastErrorMessage(), L"cannot compare");
        // A blob member reports it the same way, once SQLite has stopped.
        if (sql.find(L"FROM w") != std::wstring::npos) {
            calls = 0;
            const unsigned char byte = 1;
            EXPECT_FALSE(db.SaveBlobSQL(L"INSERT INTO w SELECT * FROM (" + sql + L") WHERE ? IS NOT NULL", &byte, 1));
            EXPECT_EQ(db.GetLastErrorCode(), 1);
            EXPECT_EQ(db.GetLastErrorMessage(), L"cannot compare");
        }
        // The next statement runs as usual.
        calls = 10;
        EXPECT_EQ(Rows(sql).size(), sql.find(L"FROM w") != std::wstring::npos ? 1000u : 1u);
    }
}

// A database file whose schema calls the host's functions, made elsewhere.
// |index|: an index calls one; otherwise a view and a trigger do.
void MakeHostileDatabase(const fs::path& file, bool index)
{
    // The file stores only the name spy inside its schema, not the function. This connection needs
    // a spy of its own, because creating the index and inserting the rows already call it.
    RawDb raw(file);
    const auto noop = [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 1); };
    // SQLite accepts only deterministic functions in an index expression, so without that flag
    // CREATE INDEX would fail.
    sqlite3_create_function_v2(raw.get(), "spy", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, noop, nullptr,
                               nullptr, nullptr);
    if (index)
        raw.Exec("CREATE TABLE k(x); CREATE INDEX ki ON k(spy(x)); INSERT INTO k VALUES(1);");
    else
        raw.Exec("CREATE TABLE t(x); CREATE TABLE log(v); CREATE VIEW v AS SELECT spy(x) AS s FROM t;"
                 "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES(spy(new.x)); END;"
                 "INSERT INTO t VALUES(1);");
}

TEST_F(HostFunctionsTest, ADirectFunctionDoesNotRunFromAHostileDatabasesSchema)
{
    MakeHostileDatabase(dir.path() / L"hostile.db", false);
    CTAVODBOperation hostile;
    int calls = 0;
    ASSERT_TRUE(hostile.CreateFunction(L"spy", 1, true, FunctionUse::Direct, [&calls](const Cells&) {
        ++calls;
        return Result(1);
    }));
    ASSERT_TRUE(hostile.ConnectDB(Path(L"hostile.db"), false));
    // Reading the view would call spy from the schema. The statement is refused with code 1, and
    // the INSERT below, which fires the trigger, is refused with the same message.
    EXPECT_FALSE(hostile.ExecuteSQL(L"SELECT * FROM v"));
    EXPECT_EQ(hostile.GetLastErrorCode(), 1);
    EXPECT_EQ(hostile.GetLastErrorMessage(), L"unsafe use of spy()");
    EXPECT_FALSE(hostile.ExecuteSQL(L"INSERT INTO t VALUES(2)"));
    EXPECT_EQ(hostile.GetLastErrorMessage(), L"unsafe use of spy()");
    // The host's own SQL may call it.
    EXPECT_TRUE(hostile.ExecuteSQL(L"SELECT spy(1)"));
    // Exactly the one call from the SELECT above: neither the view nor the trigger got as far as
    // running the function.
    EXPECT_EQ(calls, 1);
}

TEST_F(HostFunctionsTest, AnInnocuousFunctionRunsFromAnIndexAndADirectOneSpoilsThatSchema)
{
    MakeHostileDatabase(dir.path() / L"hostile.db", true);
    int calls = 0;
    const auto spy = [&calls](const Cells&) {
        ++calls;
        return Result(1);
    };
    {
        // The block ends the first object before the second one opens the same file, so each works
        // with its own registration of spy alone.
        CTAVODBOperation innocuous;
        ASSERT_TRUE(innocuous.CreateFunction(L"spy", 1, true, FunctionUse::Innocuous, spy));
        ASSERT_TRUE(innocuous.ConnectDB(Path(L"hostile.db"), false));
        EXPECT_TRUE(innocuous.ExecuteSQL(L"INSERT INTO k VALUES(2)"))
            << Utf8(innocuous.GetLastErrorMessage());
        // The INSERT has to compute spy(2) for the index entry. How often SQLite calls the
        // function is left open, hence at least one.
        EXPECT_GE(calls, 1);
    }
    CTAVODBOperation direct;
    ASSERT_TRUE(direct.CreateFunction(L"spy", 1, true, FunctionUse::Direct, spy));
    ASSERT_TRUE(direct.ConnectDB(Path(L"hostile.db"), false));
    // An index expression is checked when the schema is read, so the use of a Direct function
    // there makes the schema count as corrupt, code 11. That is thrown, whereas the refused view
    // and trigger give false with code 1.
    EXPECT_THROW(direct.ExecuteSQL(L"INSERT INTO k VALUES(3)"), CTAVODBException);
    EXPECT_EQ(direct.GetLastErrorCode(), 11);
}

TEST_F(HostFunctionsTest, Fts3TokenizerIsRefusedInBothForms)
{
    // With one argument the SQL function looks a tokenizer up; with two, as in the next statement,
    // it would register one under the given name.
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT fts3_tokenizer('simple')"));
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT fts3_tokenizer('mine', x'4141414141414141')"));
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    // Nothing was registered: the table cannot name it.
    EXPECT_FALSE(db.ExecuteSQL(L"CREATE VIRTUAL TABLE f USING fts3(tokenize=mine)"));
    // Also on a later connect, and FTS3 itself works as before.
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(Path(L"other.db"), true));
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT fts3_tokenizer('simple')"));
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE VIRTUAL TABLE f USING fts3(body); INSERT INTO f VALUES('hello world')"));
    EXPECT_EQ(Value(L"SELECT count(*) FROM f WHERE f MATCH 'hello'").integer, 1);
}

TEST_F(HostFunctionsTest, TheProgressHandlerStopsALongQueryWith9AndThrowingStopsItToo)
{
    // Far too long to finish in a test run but not infinite, so a handler that fails to stop it
    // does not hang the test for good.
    const std::wstring endless = L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100000000) "
                                 L"SELECT count(*) FROM c";
    int calls = 0;
    // Returns true for calls 1 to 49 and false for call 50, so the count of 50 below also shows
    // that the handler is not called again after it has asked to stop.
    db.SetProgressHandler(1000, [&calls] { return ++calls < 50; });
    EXPECT_EQ(db.GetLastErrorCode(), 0);
    EXPECT_EQ(Failure(endless), std::make_pair(9, std::wstring(L"interrupted")));
    EXPECT_EQ(calls, 50);
    // |calls| is already at 50, so the first call of the handler returns false and this statement
    // is stopped straight away.
    EXPECT_FALSE(db.ExecuteSQL(endless));
    EXPECT_EQ(db.GetLastErrorCode(), 9);
    // The return type is written out because a body that only throws would be taken to return
    // void.
    db.SetProgressHandler(1000, []() -> bool { throw std::runtime_error("stop"); });
    EXPECT_EQ(Failure(endless).first, 9);
    // Kept across a reconnect; removed by 0 or an empty handler.
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    EXPECT_EQ(Failure(endless).first, 9);
    db.SetProgressHandler(0, [] { return false; });
    EXPECT_EQ(Value(L"SELECT count(*) FROM t").integer, 5);
    db.SetProgressHandler(10, nullptr);
    EXPECT_EQ(Value(L"SELECT count(*) FROM t").integer, 5);
}

TEST_F(HostFunctionsTest, EveryLimitIsSetReadAndAppliedAfterReconnect)
{
    CTAVODBOperation bare;
    // SetLimit returns the value before the change, and -1 when no database is open. The 1000 is
    // kept nevertheless, as the read after ConnectDB shows. A value of -1 reads the limit and
    // changes nothing.
    EXPECT_EQ(bare.SetLimit(TAVO::Limit::Length, 1000), -1);
    EXPECT_EQ(bare.SetLimit(TAVO::Limit::Length, -1), -1);
    ASSERT_TRUE(bare.ConnectDB(Path(L"limits.db"), true));
    EXPECT_EQ(bare.SetLimit(TAVO::Limit::Length, -1), 1000);
    // Applied: a longer value fails with 18.
    EXPECT_THROW(bare.ExecuteSQL(L"SELECT zeroblob(1001)"), CTAVODBException);
    EXPECT_EQ(bare.GetLastErrorCode(), 18);
    // Every limit: a small value, read back now and after reconnects.
    std::vector<int> set;
    // Walks the enumeration by number, so it relies on the limits running from 0 without a gap and
    // on WorkerThreads being the last. A limit added after it would not be covered here.
    for (int limit = 0; limit <= static_cast<int>(TAVO::Limit::WorkerThreads); ++limit) {
        const auto which = static_cast<TAVO::Limit>(limit);
        const int before = bare.SetLimit(which, -1);
        EXPECT_GE(before, 0) << limit;
        // Within each compiled maximum (10 attached databases, 8 threads).
        const int value = limit == static_cast<int>(TAVO::Limit::WorkerThreads) ? 0
                          : limit == static_cast<int>(TAVO::Limit::Attached)    ? 5
                                                                                : 100 + limit;
        EXPECT_EQ(bare.SetLimit(which, value), before) << limit;
        EXPECT_EQ(bare.SetLimit(which, -1), value) << limit;
        EXPECT_EQ(bare.GetLastErrorCode(), 0);
        set.push_back(value);
    }
    // One round opens a new file and the other the first file again. ConnectDB has to succeed
    // although limits as small as 100 are waiting to be applied.
    for (int round = 0; round < 2; ++round) {
        bare.DisconnectDB();
        EXPECT_EQ(bare.SetLimit(TAVO::Limit::Column, -1), -1);
        ASSERT_TRUE(bare.ConnectDB(Path(round == 0 ? L"other.db" : L"limits.db"), true));
        for (int limit = 0; limit <= static_cast<int>(TAVO::Limit::WorkerThreads); ++limit)
            EXPECT_EQ(bare.SetLimit(static_cast<TAVO::Limit>(limit), -1), set[static_cast<std::size_t>(limit)])
                << limit;
    }
    // SQLite caps a value at its compiled maximum.
    bare.SetLimit(TAVO::Limit::Attached, 1000);
    EXPECT_EQ(bare.SetLimit(TAVO::Limit::Attached, -1), 10);
    // Applied after the reconnect: a statement longer than the SQL length limit.
    EXPECT_THROW(bare.ExecuteSQL(L"SELECT '" + std::wstring(200, L'x') + L"'"), CTAVODBException);
    EXPECT_EQ(bare.GetLastErrorCode(), 18);
    EXPECT_EQ(bare.SetLimit(static_cast<TAVO::Limit>(12), 1), -1);
    EXPECT_EQ(bare.GetLastErrorCode(), 21);
}

TEST_F(HostFunctionsTest, CallsBackIntoTheObjectNestAtAnyDepth)
{
    // depth(n) = n + depth(n - 1), each level through a statement of its own.
    ASSERT_TRUE(db.CreateFunction(L"depth", 2, false, FunctionUse::Direct, [this](const Cells& args) -> Result {
        // Copies taken before the nested statement, which runs this same function again. They are
        // compared with |args| afterwards to show that the inner calls did not overwrite the outer
        // arguments.
        const long long n = args[0].integer;
        const std::wstring label(args[1].text, args[1].size);
        if (n == 0)
            return Result(label);
        std::wstring inner;
        // Each level adds one + and goes down by one, and level 0 hands the label back: depth(5,
        // 'x') passes through five nested statements and gives x with five + signs.
        EXPECT_TRUE(db.ForEachTypedRow(L"SELECT depth(?, ?)", {TAVO::Value(n - 1), TAVO::Value(label + L"+")},
                                       [&inner](const Cells& cells) {
                                           inner.assign(cells[0].text, cells[0].size);
                                           return true;
                                       }));
        // The outer arguments are still this call's.
        EXPECT_EQ(args[0].integer, n);
        EXPECT_EQ(std::wstring(args[1].text, args[1].size), label);
        return Result(inner);
    }));
    EXPECT_EQ(*Value(L"SELECT depth(5, 'x')").text, L"x+++++");
    // The same nesting through ExecuteSQL, where the outer statement also writes a table while the
    // inner ones run.
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE d AS SELECT depth(3, 'y') AS v"));
    EXPECT_EQ(*Value(L"SELECT v FROM d").text, L"y+++");
}

TEST_F(HostFunctionsTest, DisconnectingFromInsideAFunctionEndsTheStatementWith21)
{
    bool reconnect = false;
    ASSERT_TRUE(db.CreateFunction(L"leave", 1, false, FunctionUse::Direct, [&](const Cells& args) {
        db.DisconnectDB();
        if (reconnect) {
            EXPECT_TRUE(db.ConnectDB(Path(L"other.db"), true));
        }
        // The argument is read after the disconnect, so the cells of a call have to stay valid
        // until the function returns.
        return Result(args[0].integer);
    }));
    const std::wstring closed = L"the database was closed during the statement";
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again);
        reconnect = again;
        // Connects to host.db in both rounds, because the function leaves the object either closed
        // or on other.db, which has no table t.
        ASSERT_TRUE(db.ConnectDB(Path(), false));
        EXPECT_EQ(Failure(L"SELECT leave(x) FROM t"), std::make_pair(21, closed));
        db.DisconnectDB();
        ASSERT_TRUE(db.ConnectDB(Path(), false));
        // In the second round a new database is open by the time the function returns, and SELECT
        // 1 could run there. The call still has to fail with 21, since the database it began on is
        // gone.
        EXPECT_FALSE(db.ExecuteSQL(L"SELECT leave(x) FROM t; SELECT 1"));
        EXPECT_EQ(db.GetLastErrorCode(), 21);
        EXPECT_EQ(db.GetLastErrorMessage(), closed);
        EXPECT_EQ(db.SaveDataToDBEx(L"INSERT INTO t VALUES(9, leave(1))"), again ? 0 : 0);
        // There is no ConnectDB between the last failure and this statement: in the first round
        // the database is still closed, hence 21, and in the second the INSERT meets other.db.
        EXPECT_EQ(db.GetLastErrorCode(), again ? 1 : 21);  // reconnected to a file without t
        db.DisconnectDB();
    }
    // From a collation and from the progress handler as well.
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    ASSERT_TRUE(db.CreateCollation(L"leaving", [this](std::wstring_view, std::wstring_view) {
        db.DisconnectDB();
        return 0;
    }));
    // The cast matters: SQLite uses a collation only to compare texts, and the x values are
    // integers, so without it the collation would not be called.
    EXPECT_EQ(Failure(L"SELECT x FROM t ORDER BY CAST(x AS TEXT) COLLATE leaving"), std::make_pair(21, closed));
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT x FROM t ORDER BY CAST(x AS TEXT) COLLATE leaving"));
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    // True asks SQLite to go on, so the statement ends because of the disconnect and is reported
    // with 21, not with 9 as an interrupted one.
    db.SetProgressHandler(100, [this] {
        db.DisconnectDB();
        return true;
    });
    EXPECT_EQ(Failure(L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100000) SELECT sum(x) FROM c"),
              std::make_pair(21, closed));
    ASSERT_TRUE(db.ConnectDB(Path(), false));
    EXPECT_FALSE(db.ExecuteSQL(L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 100000) SELECT sum(x) FROM c"));
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    // The handler is kept across connects and would close the database again in a later statement,
    // so it is removed here.
    db.SetProgressHandler(0, nullptr);
}

TEST_F(HostFunctionsTest, TextResultsOverTheLengthLimitFailWith18)
{
    // One character makes the difference: the limit is 100 and the function returns 101. The text
    // comes from the host's code and not from SQL, and is still held to the limit, with an
    // exception and code 18.
    db.SetLimit(TAVO::Limit::Length, 100);
    ASSERT_TRUE(db.CreateFunction(L"long_text", 0, false, FunctionUse::Direct,
                                  [](const Cells&) { return Result(std::wstring(101, L'x')); }));
    EXPECT_THROW(db.ForEachTypedRow(L"SELECT long_text()", {}, [](const Cells&) { return true; }), CTAVODBException);
    EXPECT_EQ(db.GetLastErrorCode(), 18);
}


} // namespace
