// A host that uses the library while the process ends: a static object,
// made before the first database object, runs a failing statement from its
// destructor, and a worker thread is still logging failures when main
// returns. Every late entry must be written or dropped, never a crash.
//
// exit_order_host DATABASE
#include "TAVODB.h"

#include <memory>
#include <string>
#include <thread>

namespace {

struct LateHost
{
    std::unique_ptr<CTAVODBOperation> db;
    ~LateHost()
    {
        if (db)
            db->ExecuteSQL(L"SELEC late");
    }
};

LateHost g_late;                     // made before any object of the library
CTAVODBOperation* g_worker = nullptr;  // still in use when the process ends

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::string path(argv[1]);
    const std::wstring database(path.begin(), path.end());  // ASCII: a temporary folder
    g_late.db = std::make_unique<CTAVODBOperation>();
    if (!g_late.db->ConnectDB(database, true))
        return 3;
    g_worker = new CTAVODBOperation;
    if (!g_worker->ConnectDB(database, false))
        return 4;
    std::thread([] {
        for (;;)
            g_worker->ExecuteSQL(L"SELEC worker");
    }).detach();
    g_worker->ExecuteSQL(L"SELEC main");
    return 0;
}
