// The smallest host: construct a database object, connect it to a new
// database file in the folder given on the command line, run a statement,
// disconnect. The error log beside the library holds the start-up block.
#include "TAVODB.h"

#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // The folder as wide text, read in the user's locale.
    std::setlocale(LC_ALL, "");
    std::mbstate_t state{};
    const char* source = argv[1];
    std::wstring folder(std::strlen(argv[1]) + 1, L'\0');
    const std::size_t length = std::mbsrtowcs(folder.data(), &source, folder.size(), &state);
    if (length == static_cast<std::size_t>(-1)) {
        std::fprintf(stderr, "cannot read the folder name\n");
        return 2;
    }
    folder.resize(length);

    CTAVODBOperation db;
    std::puts("constructed a database object (the error log now holds its start-up block)");
    try {
        if (!db.ConnectDB(folder + L"\\demo.db", true)) {
            std::fprintf(stderr, "ConnectDB refused the path\n");
            return 1;
        }
    } catch (CTAVODBException& e) {
        std::fwprintf(stderr, L"ConnectDB failed: %ls\n", e.GetMsg().c_str());
        return 1;
    }
    std::puts("connected to demo.db");
    const bool created = db.ExecuteSQL(L"CREATE TABLE IF NOT EXISTS greeting(text)");
    std::printf("created a table: %s\n", created ? "yes" : "no");
    db.DisconnectDB();
    std::puts("disconnected");
    return created ? 0 : 1;
}
