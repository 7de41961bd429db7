// ForEachTypedRow: parameters bound with their own types, values handed on
// with SQLite's types, blobs whole; otherwise ForEachRow's rules.
#include "TestSupport.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace tavotest;

namespace {

using Cells = std::vector<TAVO::Cell>;

class TypedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"typed.db"), true));
        // The columns have no declared type and so no affinity: 4326 stays an integer, '4258'
        // stays text, and a comparison converts neither.
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE crs(code, name); INSERT INTO crs VALUES(4326, 'WGS 84'), ('4258', 'ETRS89');"
                                  L"CREATE TABLE axis(n); INSERT INTO axis VALUES(1), (2), (3)"));
    }

    // The rows of |sql| with |params|, each value as seen.
    std::vector<std::vector<Seen>> Collect(const std::wstring& sql, const std::vector<TAVO::Value>& params = {})
    {
        return TypedRows(db, sql, params);
    }

    std::size_t Count(const std::wstring& sql, const std::vector<TAVO::Value>& params)
    {
        return Collect(sql, params).size();
    }

    // Declared before db, so that db is destroyed first.
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(TypedTest, TypedParametersMatchWhereTextDoesNot)
{
    struct Case
    {
        const wchar_t* sql;
        TAVO::Value typed;
    };
    // Each typed value finds a row: 4326 equals 4326 + 0, max(n) over 1, 2, 3 is 3, and the real
    // 4326.0 equals the integer 4326, since SQLite compares numbers by value.
    const Case cases[] = {
        {L"SELECT name FROM crs WHERE code + 0 = ?", 4326},
        {L"SELECT name FROM crs WHERE (SELECT max(n) FROM axis) = ?", 3LL},
        {L"SELECT name FROM crs WHERE code = 4326 AND ? = 4326", 4326.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.sql));
        EXPECT_GT(Count(c.sql, {c.typed}), 0u);
        // The same number as text matches nothing: the comparisons have no affinity.
        std::size_t asText = 0;
        // Finding no row is not a failure: the call returns true and the visitor does not run.
        EXPECT_TRUE(db.ForEachRow(c.sql, {L"4326"}, [&asText](const std::vector<const wchar_t*>&) {
            ++asText;
            return true;
        }));
        EXPECT_EQ(asText, 0u);
    }
    EXPECT_EQ(Count(L"SELECT name FROM crs WHERE code = ?", {std::wstring(L"4258")}), 1u);
}

TEST_F(TypedTest, EachTypeRoundTripsExactly)
{
    // The length is given because the data starts with a zero; without it the string would be
    // empty.
    const std::string zeros("\0A\0B\0", 5);
    const std::wstring withNul(L"a\0b\u00E9", 4);
    // The value at position i comes back as r[i], so the values and the checks below must keep one
    // order.
    const auto rows = Collect(L"SELECT ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, typeof(?), ?",
                              {LLONG_MAX, LLONG_MIN, 0, 1e300, -0.0, 2.5, TAVO::Value::Blob(zeros.data(), 5),
                               TAVO::Value::Blob("", 0), TAVO::Value::Blob(nullptr, 9), L"", nullptr, withNul,
                               std::numeric_limits<double>::quiet_NaN(), static_cast<const wchar_t*>(nullptr)});
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<Seen>& r = rows[0];
    ASSERT_EQ(r.size(), 14u);
    using T = TAVO::ValueType;
    EXPECT_EQ(r[0].type, T::Integer);
    EXPECT_EQ(r[0].integer, LLONG_MAX);
    EXPECT_EQ(r[0].text, L"9223372036854775807");
    // A double has 53 bits of precision, so LLONG_MAX arrives rounded up to 9223372036854775808.
    EXPECT_EQ(r[0].real, static_cast<double>(LLONG_MAX));
    EXPECT_EQ(r[1].integer, LLONG_MIN);
    EXPECT_EQ(r[1].text, L"-9223372036854775808");
    EXPECT_EQ(r[2].text, L"0");
    EXPECT_EQ(r[3].type, T::Real);
    EXPECT_EQ(r[3].real, 1e300);
    EXPECT_EQ(r[3].integer, LLONG_MAX);  // saturated
    EXPECT_EQ(r[3].text, L"1.0e+300");
    EXPECT_EQ(r[4].type, T::Real);
    // The negative zero stays a real, and its integer view is plain 0.
    EXPECT_EQ(r[4].integer, 0);
    EXPECT_EQ(r[5].real, 2.5);
    EXPECT_EQ(r[5].integer, 2);
    EXPECT_EQ(r[5].text, L"2.5");
    EXPECT_EQ(r[6].type, T::Blob);
    EXPECT_EQ(r[6].bytes, zeros);
    EXPECT_EQ(r[6].size, 5u);
    EXPECT_FALSE(r[6].text.has_value());
    EXPECT_EQ(r[7].type, T::Blob);  // empty, and not NULL
    EXPECT_EQ(r[7].size, 0u);
    // The null pointer outweighs the stated size of 9.
    EXPECT_EQ(r[8].type, T::Null);  // no bytes at all
    EXPECT_EQ(r[9].type, T::Text);  // empty text, not NULL
    EXPECT_EQ(r[9].text, L"");
    EXPECT_EQ(r[10].type, T::Null);
    EXPECT_FALSE(r[10].text.has_value());
    EXPECT_EQ(r[11].type, T::Text);
    EXPECT_EQ(r[11].size, 4u);
    EXPECT_EQ(r[11].text, withNul);
    EXPECT_EQ(r[12].text, L"null");  // NaN binds NULL
    EXPECT_EQ(r[13].type, T::Null);
}

// What a hand-made text Value binds: hex(?) of it, SQLite's view of the
// bytes it received.
TEST_F(TypedTest, AHandMadeTextBindsExactlyItsLength)
{
    // Filled by hand, as a host does over a buffer of its own.
    const auto text = [](const wchar_t* characters, std::size_t length) {
        TAVO::Value value;
        value.type = TAVO::ValueType::Text;
        value.text = characters;
        value.length = length;
        return value;
    };
    // A buffer with no terminator at all: under AddressSanitizer a read past
    // its last character is an error of its own.
    const std::unique_ptr<wchar_t[]> bare(new wchar_t[3]{L'x', L'y', L'z'});
    const wchar_t withNuls[] = L"ab\0cd\0ef";
    const wchar_t* const whole = L"abcdef";
    struct Case
    {
        TAVO::Value value;
        const char* hex;  // of the UTF-8 SQLite holds
    };
    std::vector<Case> cases = {
        {text(whole, 3), "616263"},            // a prefix of a terminated text
        {text(whole + 2, 2), "6364"},          // the middle of one
        {text(whole, 0), ""},                  // none of it: the empty text, not NULL
        {text(bare.get(), 3), "78797A"},       // no terminator behind it
        {text(bare.get() + 1, 2), "797A"},
        {text(withNuls, 4), "61620063"},       // a NUL inside, cut after it
        {text(withNuls, 6), "616200636400"},   // ending in a NUL
        {text(L"\u00E9\u4E2D!", 2), "C3A9E4B8AD"},
    };
    // A surrogate pair cut by the length binds as its lone high surrogate does.
    if (sizeof(wchar_t) == 2) {
        const std::wstring lone(1, static_cast<wchar_t>(0xD83D));
        cases.push_back({text(L"a\U0001F600", 2), nullptr});
        std::string loneHex;
        ASSERT_TRUE(db.ForEachTypedRow(L"SELECT hex(?)", {std::wstring(L"a") + lone}, [&loneHex](const Cells& cells) {
            loneHex = Utf8(cells[0].text);
            return true;
        }));
        EXPECT_EQ(loneHex, "61EFBFBD");
        cases.back().hex = "61EFBFBD";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hex);
        const auto rows = Collect(L"SELECT hex(?1), typeof(?1)", {c.value});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].text, std::wstring(c.hex, c.hex + std::strlen(c.hex)));
        EXPECT_EQ(rows[0][1].text, L"text");
    }
}

// Texts are encoded as they are bound while the room for their longest forms
// stays small, and measured first when it would be large: each road binds
// every character, on its own and among many.
TEST_F(TypedTest, ShortAndLongTextsAndManyOfThemBindEveryCharacter)
{
    std::wstring mixed;  // 1, 2, 3 and 4 UTF-8 bytes a character
    for (int i = 0; i < 250; ++i)
        mixed += L"a\u00E9\u4E2D\U0001F600";
    std::wstring longer;
    for (int i = 0; i < 20; ++i)
        longer += mixed;
    struct Case
    {
        const std::wstring* text;
        std::size_t count;  // parameters, each of that text
    };
    for (const Case& c : {Case{&mixed, 1}, Case{&mixed, 12}, Case{&mixed, 40}, Case{&longer, 1}, Case{&longer, 3}}) {
        SCOPED_TRACE(std::to_string(c.text->size()) + " x " + std::to_string(c.count));
        std::wstring sql = L"SELECT length(CAST(?1 AS BLOB))";
        for (std::size_t i = 1; i <= c.count; ++i)
            sql += L", ?" + std::to_wstring(i);
        const std::vector<TAVO::Value> params(c.count, TAVO::Value(*c.text));
        const auto rows = Collect(sql, params);
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), c.count + 1);
        EXPECT_EQ(rows[0][0].integer, static_cast<long long>(c.text == &mixed ? 2500 : 50000));
        for (std::size_t i = 1; i <= c.count; ++i)
            EXPECT_TRUE(rows[0][i].text == *c.text) << "parameter " << i;
    }
}

TEST_F(TypedTest, ABracedListAndAVectorBindTheSame)
{
    const std::wstring sql = L"SELECT ?, ?, ?, typeof(?), ?";
    const std::wstring text(L"t\0x", 3);
    const unsigned char bytes[] = {1, 0, 2};
    const std::vector<TAVO::Value> asVector = {7, 2.5, text, nullptr, TAVO::Value::Blob(bytes, 3)};
    std::vector<std::vector<Seen>> fromList;
    ASSERT_TRUE(db.ForEachTypedRow(sql, {7, 2.5, text, nullptr, TAVO::Value::Blob(bytes, 3)}, [&](const Cells& cells) {
        std::vector<Seen> row;
        for (const TAVO::Cell& cell : cells)
            row.push_back(See(cell));
        fromList.push_back(row);
        return true;
    }));
    const auto fromVector = Collect(sql, asVector);
    ASSERT_EQ(fromList.size(), 1u);
    ASSERT_EQ(fromVector.size(), 1u);
    for (std::size_t c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(fromList[0][c].type, fromVector[0][c].type);
        EXPECT_EQ(fromList[0][c].text, fromVector[0][c].text);
        EXPECT_EQ(fromList[0][c].bytes, fromVector[0][c].bytes);
    }
    EXPECT_EQ(fromList[0][2].text, text);
    EXPECT_EQ(fromList[0][3].text, L"null");
    // The list's refusals are the vector's.
    EXPECT_FALSE(db.ForEachTypedRow(L"SELECT ?", {1, 2}, [](const Cells&) { return true; }));
    EXPECT_EQ(db.GetLastErrorCode(), 25);
}

TEST_F(TypedTest, StoredValuesArriveWithTheirTypesAndForEachRowsText)
{
    ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE v(x); INSERT INTO v VALUES(2040), ('2040'), (0.1), (-1e-7), (x'41004243'),"
                              L" (NULL), ('\u00E9\u4E2D\U0001F600')"));
    std::vector<std::wstring> texts;
    ASSERT_TRUE(db.ForEachRow(L"SELECT x FROM v", {}, [&texts](const std::vector<const wchar_t*>& cells) {
        texts.push_back(cells[0] ? cells[0] : L"<null>");
        return true;
    }));
    const auto rows = Collect(L"SELECT x FROM v");
    // The loop below indexes texts and types by row, so a difference in length must end the test
    // here.
    ASSERT_EQ(rows.size(), texts.size());
    using T = TAVO::ValueType;
    const T types[] = {T::Integer, T::Text, T::Real, T::Real, T::Blob, T::Null, T::Text};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i][0].type, types[i]);
        // Blobs and NULL are left out because the two calls differ there: a blob has no text in a
        // typed cell, and NULL was noted above as a marker.
        if (types[i] != T::Blob && types[i] != T::Null) {
            EXPECT_EQ(rows[i][0].text, texts[i]);  // the same text as ForEachRow's
        }
    }
    EXPECT_EQ(rows[4][0].bytes, std::string("A\0BC", 4));  // whole, where ForEachRow stops at the zero
    EXPECT_EQ(texts[4], L"A");
    // Counted in wchar_t units: 4 where the last character needs a surrogate pair, 3 where wchar_t
    // has 32 bits.
    EXPECT_EQ(rows[6][0].size, std::wstring(L"\u00E9\u4E2D\U0001F600").size());
}

TEST_F(TypedTest, SharesForEachRowsRefusalsNestingAndStatements)
{
    EXPECT_FALSE(db.ForEachTypedRow(L"SELECT ?", {}, [](const Cells&) { return true; }));
    EXPECT_EQ(db.GetLastErrorCode(), 25);
    EXPECT_FALSE(db.ForEachTypedRow(L"SELECT 1; SELECT 2", {}, [](const Cells&) { return true; }));
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    EXPECT_FALSE(db.ForEachTypedRow(L"SELECT 1", {}, nullptr));
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    // One entry for each of the three refusals above; the count relies on a log that was empty
    // when the test began.
    EXPECT_EQ(ReadLogEntries().size(), 3u);
    // 0x80000000 is one more than the largest int. The size alone must decide, as the pointer
    // leads to just two bytes, and it is reported although the visitor is null too.
    EXPECT_THROW(db.ForEachTypedRow(L"SELECT ?", {TAVO::Value::Blob("x", 0x80000000u)}, nullptr), CTAVODBException);
    EXPECT_EQ(db.GetLastErrorCode(), 18);

    // Typed inside text inside typed, on one object, with the same text twice.
    const std::wstring outer = L"SELECT n, n * 0.5 FROM axis WHERE n <= ? ORDER BY n";
    std::vector<std::wstring> seen;
    // For n = 1 the inner call sees the row 1 and notes 1:0.5. For n = 2 it sees the rows 1 and 2
    // and notes 2:0.5 and 2:1.0. The limit of 2 keeps the outer call from reaching n = 3.
    ASSERT_TRUE(db.ForEachTypedRow(outer, {2}, [&](const Cells& cells) {
        const long long n = cells[0].integer;
        EXPECT_TRUE(db.ForEachRow(L"SELECT name FROM crs WHERE code = 4326", {}, [&](const std::vector<const wchar_t*>&) {
            // The same text runs here while the outer call is still between two rows, so the inner
            // call must not reset or rebind the outer one's statement.
            EXPECT_TRUE(db.ForEachTypedRow(outer, {n}, [&](const Cells& inner) {
                seen.push_back(std::to_wstring(n) + L":" + inner[1].text);
                return true;
            }));
            return true;
        }));
        // The outer cells must still hold their values after the nested calls have run.
        EXPECT_EQ(cells[0].integer, n);
        EXPECT_EQ(std::wstring(cells[1].text), n == 1 ? L"0.5" : L"1.0");
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"1:0.5", L"2:0.5", L"2:1.0"}));
    EXPECT_EQ(db.GetColumnNames(), (std::vector<std::wstring>{L"n", L"n * 0.5"}));

    // A visitor that throws leaves no lock behind.
    EXPECT_THROW(db.ForEachTypedRow(L"SELECT n FROM axis", {}, [](const Cells&) -> bool { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // A second connection does the writing, because a connection's own unfinished read would not
    // block its own write.
    RawDb writer(dir / L"typed.db");
    EXPECT_EQ(writer.TryExec("INSERT INTO axis VALUES(4)"), SQLITE_OK);
}

} // namespace
