// Standard input, output and error as bytes.
#ifndef TAVODB_SQL_CONSOLE_H
#define TAVODB_SQL_CONSOLE_H

#include <string>

namespace tavosql {

// Puts the three standard streams in binary mode (Windows: no CR LF
// translation; the console shows UTF-8). Called once, first.
void PrepareStreams();

// All bytes of standard input, to its end.
std::string ReadAllInput();

// True when standard input is a terminal (on Windows, a console).
bool InputIsTerminal();

// The next line of standard input without its line break (and CR), as wide
// text; false at the end of input. A console on Windows is read as UTF-16,
// anything else as UTF-8.
bool ReadInputLine(std::wstring& line);

// Writes |bytes| to standard output / standard error as they are.
void WriteOut(const std::string& bytes);
void FlushOut();
void WriteErr(const std::string& bytes);

} // namespace tavosql

#endif // TAVODB_SQL_CONSOLE_H
