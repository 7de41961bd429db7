// What the read benchmarks share: the timed loop around one read and the
// sums that make every value count, so that no side can skip one.
#ifndef TAVODB_BENCH_TIMED_READS_H
#define TAVODB_BENCH_TIMED_READS_H

#include "compare_support.h"

#include "TAVODB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace compare {

// Every character of a cell, summed.
inline std::size_t Touch(const wchar_t* cell)
{
    std::size_t sum = 0;
    for (; *cell != L'\0'; ++cell)
        sum += static_cast<std::size_t>(*cell);
    return sum;
}

inline std::size_t Touch(const std::wstring& text)
{
    std::size_t sum = 0;
    for (const wchar_t c : text)
        sum += static_cast<std::size_t>(c);
    return sum;
}

// A typed cell: its number, or every character of its text.
inline std::size_t SumTyped(const TAVO::Cell& cell)
{
    std::size_t sum = 0;
    switch (cell.type) {
    case TAVO::ValueType::Integer:
        sum += static_cast<std::size_t>(cell.integer);
        break;
    case TAVO::ValueType::Real:
        sum += static_cast<std::size_t>(cell.real);
        break;
    case TAVO::ValueType::Text:
        for (unsigned int k = 0; k < cell.size; ++k)
            sum += static_cast<std::size_t>(cell.text[k]);
        break;
    default:
        break;
    }
    return sum;
}

// Column |c| of the current row read with its own type: the number (and,
// with |Numbers|, the length of SQLite's text of it, which a typed cell
// carries besides the number), or what |text| makes of a text value.
template <bool Numbers, class Text>
inline std::size_t SumTypedColumn(sqlite3_stmt* statement, int c, Text text)
{
    std::size_t sum = 0;
    switch (sqlite3_column_type(statement, c)) {
    case SQLITE_INTEGER:
        sum += static_cast<std::size_t>(sqlite3_column_int64(statement, c));
        if (Numbers)
            sum += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
        break;
    case SQLITE_FLOAT:
        sum += static_cast<std::size_t>(sqlite3_column_double(statement, c));
        if (Numbers)
            sum += std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)));
        break;
    case SQLITE_TEXT:
        sum += text(statement, c);
        break;
    default:
        break;
    }
    return sum;
}

// Runs |read| once per iteration, with allocations counted. |read| adds
// what it reads to the sum it is given and returns the rows it saw (0 when
// it failed); any other count than |rows| marks the run failed with
// |failure|.
template <class Read>
void TimeReads(benchmark::State& state, std::size_t rows, const char* failure, Read read)
{
    for (auto _ : state) {
        std::size_t sum = 0;
        std::size_t seen;
        {
            const Counted counted;
            seen = read(sum);
        }
        if (seen != rows)
            state.SkipWithError(failure);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows));
}

} // namespace compare

#endif // TAVODB_BENCH_TIMED_READS_H
