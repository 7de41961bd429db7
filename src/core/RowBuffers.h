// The storage that one running ForEachRow call decodes its rows into and
// binds its parameters from. The connection keeps one per nesting depth, so a
// call made from inside a visitor never touches the cells its caller's
// visitor still holds, and later calls at the same depth reuse it: in steady
// state nothing is allocated per call, row or cell.
#ifndef TAVODB_CORE_ROWBUFFERS_H
#define TAVODB_CORE_ROWBUFFERS_H

#include "TAVODB.h"

#include <cstddef>
#include <vector>

namespace tavodb {

struct RowBuffers
{
    std::vector<wchar_t> text;           // the decoded cells of the current row, one after another
    std::vector<std::size_t> offsets;    // where each cell starts in |text|
    std::vector<const wchar_t*> cells;   // what ForEachRow's visitor receives
    std::vector<TAVO::Cell> typedCells;  // what ForEachTypedRow's visitor receives
    std::vector<char> parameterText;     // the parameters as UTF-8, bound in place
    std::vector<std::size_t> parameterOffsets;
};

} // namespace tavodb

#endif // TAVODB_CORE_ROWBUFFERS_H
