// The library loaded by a relative name (see relative_load_host.cpp): every
// block and entry goes to the log beside the library, none to the folders the
// host passes through.
#include "TestSupport.h"

using namespace tavotest;

namespace {

TEST(RelativeLoad, TheLogStaysBesideTheLibrary)
{
    TempDir dir;
    for (const wchar_t* folder : {L"x", L"y", L"y/d", L"z"})
        fs::create_directories(dir / folder);
    WriteBytes(LogPath(), "");
    const fs::path host = BuildProgram(TAVODB_RELATIVE_LOAD_HOST);
    ASSERT_EQ(RunProgram(host, {ToWide(dir.path())}, LogPath().parent_path(), "LD_LIBRARY_PATH=."), 0);
    for (const wchar_t* folder : {L"x", L"y", L"z"})
        EXPECT_FALSE(fs::exists(dir / folder / L"TAVODB.log")) << Utf8(folder);
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u) << "the second construction emptied this log";
    EXPECT_EQ(entries[0].sql, "SELEC relative");
}

} // namespace
