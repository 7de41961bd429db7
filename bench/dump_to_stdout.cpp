// Writes the .dump of a database file to standard output through WriteDump,
// the unit the tool's .dump runs; bench/compare_dump.sh times it against the
// sqlite3 shell's .dump.
//
// Usage: dump_to_stdout DATABASE [PATTERN...]
#include "Dump.h"

#include "host_text.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dump_to_stdout DATABASE [PATTERN...]\n");
        return 2;
    }
    const std::vector<std::wstring> args = tavo_host::WideArguments(argc, argv);
    CTAVODBOperation db;
    try {
        std::wstring path = args[1];
        if (path.find_first_of(L"/\\") == std::wstring::npos)
            path = L"./" + path;
        if (!db.ConnectReadOnly(path)) {
            std::fprintf(stderr, "dump_to_stdout: cannot open %s\n", argv[1]);
            return 1;
        }
    } catch (CTAVODBException&) {
        std::fprintf(stderr, "dump_to_stdout: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<std::wstring> patterns(args.begin() + 2, args.end());
    std::string error;
    const bool ok = tavosql::WriteDump(
        db, patterns,
        [](std::string_view piece) { return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size(); },
        error);
    if (std::fflush(stdout) != 0 || !ok) {
        std::fprintf(stderr, "dump_to_stdout: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
