// The library's text of a real against SQLite's own (sqlite3_column_text of
// the value, "%!.15g"), differentially: wherever RenderReal gives a text, it
// must be byte for byte SQLite's. The cases: every kind of edge (powers of
// ten and their neighbours, short decimals, halves at the fifteenth digit,
// subnormals, the largest finite values, both signs) and random bit
// patterns and random short decimals. The default run takes seconds; more
// values: TAVODB_REAL_TEXT_COUNT=50000000 (bench/ runs it so).
#include "text/RealText.h"

#include "TestSupport.h"

#include <sqlite3.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// SQLite's text of a real, through a statement that hands the bound double
// back as its own value.
class SQLiteText
{
public:
    SQLiteText()
    {
        EXPECT_EQ(sqlite3_open(":memory:", &m_db), SQLITE_OK);
        EXPECT_EQ(sqlite3_prepare_v2(m_db, "SELECT ?1", -1, &m_select, nullptr), SQLITE_OK);
    }
    ~SQLiteText()
    {
        sqlite3_finalize(m_select);
        sqlite3_close(m_db);
    }
    SQLiteText(const SQLiteText&) = delete;
    SQLiteText& operator=(const SQLiteText&) = delete;

    std::string Of(double value)
    {
        sqlite3_bind_double(m_select, 1, value);
        std::string text;
        if (sqlite3_step(m_select) == SQLITE_ROW && sqlite3_column_type(m_select, 0) == SQLITE_FLOAT)
            text = reinterpret_cast<const char*>(sqlite3_column_text(m_select, 0));
        sqlite3_reset(m_select);
        return text;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

struct Tally
{
    std::uint64_t checked = 0;
    std::uint64_t rendered = 0;  // where RenderReal gave a text
    std::uint64_t mismatches = 0;
};

class RealTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!tavodb::RendersAsTested())
            GTEST_SKIP() << "SQLite " << sqlite3_libversion() << " is not a release RenderReal is made for: every text is SQLite's";
    }

    void Check(double value)
    {
        if (std::isnan(value))
            return;  // SQLite stores NULL
        ++tally.checked;
        wchar_t mine[tavodb::kRealTextRoom];
        const std::size_t length = tavodb::RenderReal(value, mine);
        if (length == 0)
            return;
        ++tally.rendered;
        const std::string theirs = sqlite.Of(value);
        const bool same = theirs.size() == length && std::equal(theirs.begin(), theirs.end(), mine,
                                                                [](char a, wchar_t b) { return static_cast<wchar_t>(a) == b; });
        if (!same && ++tally.mismatches <= 20) {
            ADD_FAILURE() << "value " << std::hexfloat << value << std::defaultfloat << ": SQLite gives '" << theirs
                          << "', RenderReal '" << tavotest::Utf8(std::wstring(mine, length)) << "'";
        }
    }

    void CheckBothSigns(double value)
    {
        Check(value);
        Check(-value);
    }

    static std::uint64_t Count(std::uint64_t fallback)
    {
        const char* asked = std::getenv("TAVODB_REAL_TEXT_COUNT");
        return asked != nullptr ? std::strtoull(asked, nullptr, 10) : fallback;
    }

    void TearDown() override
    {
        std::printf("checked %llu values, rendered %llu without SQLite, %llu differ\n",
                    static_cast<unsigned long long>(tally.checked), static_cast<unsigned long long>(tally.rendered),
                    static_cast<unsigned long long>(tally.mismatches));
        EXPECT_EQ(tally.mismatches, 0u);
    }

    SQLiteText sqlite;
    Tally tally;
};

TEST_F(RealTextTest, EdgesGiveSQLitesText)
{
    // Each power of ten and the doubles around it, and the short decimals
    // and halves near it.
    for (int e = -310; e <= 308; ++e) {
        const double power = std::pow(10.0, e);
        double below = power, above = power;
        for (int k = 0; k < 40; ++k) {
            CheckBothSigns(below);
            CheckBothSigns(above);
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, std::numeric_limits<double>::infinity());
        }
        for (int m = 1; m <= 99; ++m)
            CheckBothSigns(m * power / 10);
        // Fifteen-digit decimals and the midpoints between them.
        for (const char* digits : {"1.23456789012345", "1.234567890123455", "9.99999999999999", "9.999999999999995",
                                   "1.000000000000005", "5.000000000000005", "2.5", "7.0000000000000005"}) {
            CheckBothSigns(std::strtod((std::string(digits) + "e" + std::to_string(e)).c_str(), nullptr));
        }
    }
    for (const double v : {0.0, -0.0, 0.1, 0.2, 0.3, 2.5, 1.0 / 3, 2.0 / 3, 100.0, 1e15, 1e15 - 1, 1e16,
                           123456789012345.0, 999999999999999.0, 0.37 * 3, DBL_MIN, DBL_MAX, DBL_EPSILON, 1e100,
                           std::nextafter(1e100, 0.0), 4.9e-324, DBL_MIN / 2, std::nextafter(DBL_MIN, 0.0),
                           std::numeric_limits<double>::infinity()})
        CheckBothSigns(v);
    for (std::int64_t i = -100000; i <= 100000; ++i)
        Check(static_cast<double>(i) * 0.5);
    for (int shift = 0; shift < 64; ++shift) {
        const double big = std::ldexp(1.0, shift);
        CheckBothSigns(big);
        CheckBothSigns(big - 1);
        CheckBothSigns(big + 1);
    }
    EXPECT_GT(tally.rendered, tally.checked / 4);  // not a vacuous test: most normal values are made here
}

TEST_F(RealTextTest, RandomBitPatternsAndShortDecimalsGiveSQLitesText)
{
    std::mt19937_64 random(20270101);
    const std::uint64_t count = Count(500000);
    for (std::uint64_t n = 0; n < count; ++n) {
        // A random bit pattern, then a random decimal of up to 17 digits at
        // a random exponent, then the same near 1 to 1e15, where most reals
        // of a database lie.
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        Check(value);
        const int digits = 1 + static_cast<int>(random() % 17);
        const std::uint64_t mantissa = random() % static_cast<std::uint64_t>(std::pow(10.0, digits));
        const int exponent = static_cast<int>(random() % 600) - 300;
        Check(std::strtod((std::to_string(mantissa) + "e" + std::to_string(exponent)).c_str(), nullptr));
        Check(std::strtod((std::to_string(mantissa) + "e" + std::to_string(static_cast<int>(random() % 16) - digits)).c_str(),
                          nullptr));
    }
}

} // namespace
