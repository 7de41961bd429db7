// The library loaded under another file name: no module called TAVODB is in
// the process, so no log file is written anywhere, and every operation
// returns and raises as it would with the log.
#include "TestSupport.h"

using namespace tavotest;

namespace {

TEST(LogAbsent, NoFileIsCreatedOrChanged)
{
    const fs::path renamed(TAVODB_TEST_RENAMED_DIR);
    const fs::path beside = LogPath();
    WriteBytes(beside, "untouched\r\n");
    TempDir dir;
    {
        CTAVODBOperation db;
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        EXPECT_FALSE(db.ExecuteSQL(L"SELEC 1"));
        // Without a log, the object still tells why.
        EXPECT_EQ(db.GetLastErrorCode(), 1);
        EXPECT_EQ(db.GetLastErrorMessage(), L"near \"SELEC\": syntax error");
        EXPECT_EQ(db.BeginTransaction(), 0);
        EXPECT_EQ(db.BeginTransaction(), 1);
        db.DisconnectDB();
        EXPECT_THROW(db.ConnectDB(ToWide(dir.path()), false), CTAVODBException);
    }
    EXPECT_EQ(ReadBytes(beside), "untouched\r\n");
    for (const auto& entry : fs::directory_iterator(renamed))
        EXPECT_NE(entry.path().extension(), ".log") << entry.path();
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().extension(), ".log") << entry.path();
}

} // namespace
