// A host that finds the library by a relative name (run from the library's
// folder with LD_LIBRARY_PATH=.) and then moves about: the log stays beside
// the library, wherever the host is when it writes.
//
// relative_load_host SCRATCH: SCRATCH holds the folders x, y (with a folder
// d inside) and z. Exit status 0 when the host got as far as the end.
#include "TAVODB.h"

#include <unistd.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string scratch(argv[1]);
    const std::wstring wide(scratch.begin(), scratch.end());  // ASCII: a temporary folder
    if (chdir((scratch + "/x").c_str()) != 0)
        return 3;
    CTAVODBOperation db;  // the start-up block
    try {
        db.ConnectDB(wide + L"/y\\d", false);  // a directory: a failed open, logged inside y
        return 4;
    } catch (CTAVODBException&) {
    }
    if (chdir((scratch + "/z").c_str()) != 0)
        return 5;
    CTAVODBOperation second;  // empties the log beside the library, not one in z
    if (!second.ConnectDB(wide + L"/y\\a.db", true))
        return 6;
    second.ExecuteSQL(L"SELEC relative");
    return 0;
}
