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

// Writes |bytes| to standard output / standard error as they are.
void WriteOut(const std::string& bytes);
void WriteErr(const std::string& bytes);

} // namespace tavosql

#endif // TAVODB_SQL_CONSOLE_H
