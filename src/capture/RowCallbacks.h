// The row callbacks that sqlite3_exec calls for every row of a read. Each
// receives an ExecContext naming the connection whose container takes the
// row. They never throw: a failure is kept in the context and the callback
// asks SQLite to stop (see ExecContext).
#ifndef TAVODB_CAPTURE_ROWCALLBACKS_H
#define TAVODB_CAPTURE_ROWCALLBACKS_H

namespace tavodb {

// Appends the row, one cell per column, to the table container.
int TableRowCallback(void* context, int columns, char** values, char** names);
// Appends the row, one cell per column, to the list container.
int ListRowCallback(void* context, int columns, char** values, char** names);
// Files the row under the text of column 0; the row holds columns 1 .. n-1.
int MapRowCallback(void* context, int columns, char** values, char** names);

// A new cell for one value: its decoded text, or the empty string for NULL.
wchar_t* MakeCell(const char* value);

} // namespace tavodb

#endif // TAVODB_CAPTURE_ROWCALLBACKS_H
