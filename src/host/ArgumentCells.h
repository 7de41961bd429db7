// Between SQLite's values and the host's: the arguments of a call as
// TAVO::Cell (as ForEachTypedRow gives values), and a TAVO::Result as the
// call's result.
#ifndef TAVODB_HOST_ARGUMENTCELLS_H
#define TAVODB_HOST_ARGUMENTCELLS_H

#include "TAVODB.h"
#include "host/HostRegistry.h"

#include <vector>

struct sqlite3_context;
struct sqlite3_value;

namespace tavodb {

class CellTexts;

// Decodes the |argc| values at |argv| into |buffers|.cells, each as
// ForEachTypedRow gives the same value (ReadCell); false when
// SQLite had no memory to render a value. Raises std::bad_alloc when the
// buffers cannot grow.
bool ToCells(int argc, sqlite3_value** argv, CallBuffers& buffers);

// Decodes the |bytes| UTF-8 bytes at |text| into |texts|, setting |at| to
// where the text starts there; returns its number of wide characters.
// Raises std::bad_alloc as ToCells.
std::size_t DecodeInto(const char* text, std::size_t bytes, CellTexts& texts, std::size_t& at);

// Makes |result| the result of the call of |context|; |utf8| holds the
// UTF-8 form of a text on the way.
void SetResult(sqlite3_context* context, const TAVO::Result& result, std::vector<char>& utf8);

} // namespace tavodb

#endif // TAVODB_HOST_ARGUMENTCELLS_H
