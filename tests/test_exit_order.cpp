// The library used while the process ends (see exit_order_host.cpp): the
// host exits normally and its late entries are in the log.
#include "TestSupport.h"

using namespace tavotest;

namespace {

TEST(ExitOrder, LateEntriesAreWrittenNeverACrash)
{
    TempDir dir;
    const fs::path host = BuildProgram(TAVODB_EXIT_ORDER_HOST);
    ASSERT_EQ(RunProgram(host, {DbPath(dir.path(), L"a.db")}, dir.path()), 0);
    bool late = false;
    bool main = false;
    for (const LogEntry& entry : ReadLogEntries()) {
        late = late || entry.sql == "SELEC late";
        main = main || entry.sql == "SELEC main";
    }
    EXPECT_TRUE(main);
    EXPECT_TRUE(late) << "the entry of the static object's destructor";
}

} // namespace
