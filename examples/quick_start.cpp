// Quick start: a database in a folder, a table, a row written and read back.
#include "TAVODB.h"

#include <cstdio>
#include <cwchar>
#include <filesystem>

int main()
{
    // ConnectDB takes a path with a folder (a bare "shop.db" is refused) and
    // makes no folders; '\' separates folders everywhere, '/' too on Linux.
    std::filesystem::create_directories("data");
    try {
        CTAVODBOperation db;                                // empties TAVODB.log, writes its start-up block
        if (!db.ConnectDB(L"data\\shop.db", true)) {        // true: create the file if missing
            std::fputs("cannot open data\\shop.db\n", stderr);
            return 1;
        }
        db.ExecuteSQL(L"CREATE TABLE IF NOT EXISTS item(id INTEGER PRIMARY KEY, name TEXT)");
        const long id = db.SaveDataToDBEx(L"INSERT INTO item(name) VALUES('t\u00E9')");
        std::printf("inserted item %ld\n", id);
        if (db.ReadFromTable(L"SELECT id, name FROM item")) {
            for (auto& row : db.GetTableValues()) {
                std::printf("item %ls: a name of %lu characters\n", row[0],
                            static_cast<unsigned long>(std::wcslen(row[1])));
                for (wchar_t*& cell : row) {   // every cell is the host's to release
                    delete[] cell;
                    cell = nullptr;
                }
            }
        }
        db.DisconnectDB();
    } catch (CTAVODBException& e) {   // a damaged file, a full disk, out of memory ...
        std::fprintf(stderr, "TAVODB error %d: %ls\n", static_cast<int>(e.GetID()), e.GetMsg().c_str());
        return 1;
    }
    return 0;
}
