// What ForEachRow and ForEachTypedRow share: one statement of the host's,
// compiled or taken from the connection's cache, its parameters bound, each
// row decoded and handed on. The two differ only in how parameters are bound
// and rows decoded, which each says through a StatementRun.
#ifndef TAVODB_CAPTURE_STATEMENTRUN_H
#define TAVODB_CAPTURE_STATEMENTRUN_H

#include "core/RowBuffers.h"

#include <cstddef>
#include <string>

struct sqlite3_stmt;

namespace tavodb {

class StatementRun
{
public:
    // A refusal of the run's own, with what the host is told.
    struct Refusal
    {
        int code = 0;  // 0: none
        std::wstring why;
    };

    virtual std::size_t ParameterCount() const = 0;
    // Binds parameters 1..ParameterCount() from |buffers|' storage, which
    // outlives the statement's use of it. Returns SQLite's code for a failed
    // bind, or 0; a refusal of its own goes in |refusal| (then returns 0).
    virtual int Bind(sqlite3_stmt* statement, RowBuffers& buffers, Refusal& refusal) = 0;
    virtual bool HasVisitor() const = 0;
    // Decodes the current row of |statement| into |buffers|; false when
    // SQLite had no memory to render a value.
    virtual bool Decode(sqlite3_stmt* statement, int columns, RowBuffers& buffers) = 0;
    // Hands the decoded row to the host; false stops the statement.
    virtual bool Visit(const RowBuffers& buffers) = 0;

protected:
    ~StatementRun() = default;

    // Binds parameter |i| (0-based) to its UTF-8 form, already in |buffers|
    // (parameterOffsets[i] .. [i + 1], with a terminator): SQLite's code, or
    // 0 with |refusal| set for a text longer than SQLite can take.
    static int BindEncodedText(sqlite3_stmt* statement, std::size_t i, const RowBuffers& buffers,
                               Refusal& refusal);
};

} // namespace tavodb

#endif // TAVODB_CAPTURE_STATEMENTRUN_H
