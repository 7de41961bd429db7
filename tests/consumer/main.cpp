// Uses the installed library: one row written and read back.
#include <TAVODB.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string folder = argv[1];
    CTAVODBOperation db;
    // Each char is widened on its own, which keeps just ASCII folder names intact.
    if (!db.ConnectDB(std::wstring(folder.begin(), folder.end()) + L"\\consumer.db", true))
        return 1;
    // Clears rows left by an earlier run, since exactly one is expected below.
    db.ExecuteSQL(L"CREATE TABLE IF NOT EXISTS t(x); DELETE FROM t");
    db.SaveDataToDBEx(L"INSERT INTO t VALUES('consumed')");
    if (!db.ReadFromTable(L"SELECT x FROM t"))
        return 1;
    auto& rows = db.GetTableValues();
    const bool ok = rows.size() == 1 && std::wstring(rows[0][0]) == L"consumed";
    // The caller owns the cells; they go last because ok is worked out from their text.
    for (auto& row : rows)
        for (wchar_t* cell : row)
            delete[] cell;
    std::puts(ok ? "consumer: OK" : "consumer: wrong rows");
    return ok ? 0 : 1;
}
