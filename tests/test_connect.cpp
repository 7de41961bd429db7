// Connecting, disconnecting and destroying a database object.
#include "TestSupport.h"

#include <algorithm>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tavotest;

namespace {

// Google Test builds a fresh fixture for each test, so each starts with a folder of its own and an
// object that has never connected. Members are destroyed in reverse order of declaration: db goes
// before dir, so keep dir declared first.
class ConnectTest : public ::testing::Test
{
protected:
    TempDir dir;
    CTAVODBOperation db;
};

// The refusal is a plain false: no exception and no log entry. BeginTransaction returning -1 is
// how these tests tell that the object holds no open database.
TEST_F(ConnectTest, MissingFileWithoutCreateIsRefusedAndCreatesNothing)
{
    EXPECT_FALSE(db.ConnectDB(DbPath(dir.path(), L"missing.db"), false));
    EXPECT_FALSE(fs::exists(dir / L"missing.db"));
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_TRUE(ReadLogEntries().empty());
}

TEST_F(ConnectTest, CreateMakesTheFileInItsFolder)
{
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"new.db"), true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / L"new.db"));
    db.DisconnectDB();
    EXPECT_TRUE(db.ConnectDB(DbPath(dir.path(), L"new.db"), false)) << "an existing file opens without create";
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
}

TEST_F(ConnectTest, PathWithoutSeparatorIsRefusedEvenWithCreate)
{
    // The temporary folder becomes the current directory because a bare name would resolve there.
    // If the path were accepted, bare.db would appear in that folder and the check below would see
    // it.
    ScopedCurrentDir here(dir.path());
    EXPECT_FALSE(db.ConnectDB(L"bare.db", true));
    EXPECT_FALSE(fs::exists(dir / L"bare.db"));
    // The connection object exists now, without a database.
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT 1"));
    // The only entry comes from the SELECT, not from the refused connect. 21 is SQLite's misuse
    // code, and the message is empty because there is no database handle to take one from.
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 21);
    EXPECT_EQ(entries[0].msg, "");
}

#ifdef _WIN32
TEST_F(ConnectTest, ForwardSlashIsNoSeparatorOnWindows)
{
    // The subfolder exists, so the refusal can only come from how the path is split, not from a
    // folder that is missing.
    fs::create_directory(dir / L"sub");
    ScopedCurrentDir here(dir.path());
    EXPECT_FALSE(db.ConnectDB(L"sub/fwd.db", true));
    EXPECT_FALSE(fs::exists(dir / L"sub" / ToPath(L"fwd.db")));
}
#else
TEST_F(ConnectTest, SlashSeparatesWhenThePathHoldsNoBackslash)
{
    // The path is put together by hand with a slash, since one backslash anywhere in it would make
    // this a different case.
    ASSERT_TRUE(db.ConnectDB(ToWide(dir.path()) + L"/fwd.db", true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / L"fwd.db"));
}
#endif

// The path is relative to the current directory, which ConnectDB itself changes during the open.
// The file must still land in sub, and the caller's directory must be back afterwards.
TEST_F(ConnectTest, RelativeSubfolderPathOpensTheFileThere)
{
    fs::create_directory(dir / L"sub");
    ScopedCurrentDir here(dir.path());
    ASSERT_TRUE(db.ConnectDB(L"sub\\rel.db", true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / L"sub" / ToPath(L"rel.db")));
    EXPECT_EQ(fs::current_path(), dir.path());
    // Without a disconnect the next call would keep the open database. Passing false then makes
    // the result depend on the existence test, which has to find the file through the same
    // backslash path.
    db.DisconnectDB();
    EXPECT_TRUE(db.ConnectDB(L"sub\\rel.db", false)) << "the existence test reads the same path";
}

// With nothing after the separator the file name is empty, and SQLite gives an empty name a
// temporary database that vanishes on close. Passing false shows that the existence test lets such
// a path through.
TEST_F(ConnectTest, PathEndingInSeparatorOpensAPrivateTemporaryDatabase)
{
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L""), false));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x); INSERT INTO t VALUES(1)"));
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is created in the folder";
}

// The existence test accepts a folder as something that exists, so the failure comes from the open
// itself. The two reports differ: the exception carries TAVODB_OK with SQLite's text, while the
// log entry carries code 14. A handler has to recognise a failed open by the exception, not by its
// id.
TEST_F(ConnectTest, ExistingDirectoryPassesTheExistenceTestThenFailsToOpen)
{
    fs::create_directory(dir / L"folder");
    try {
        db.ConnectDB(DbPath(dir.path(), L"folder"), false);
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_OK);
        EXPECT_EQ(e.GetMsg(), L"unable to open database file");
    }
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 14);
    // No handle is kept, and the next ConnectDB tries again.
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_TRUE(db.ConnectDB(DbPath(dir.path(), L"good.db"), true));
    EXPECT_EQ(db.BeginTransaction(), 0);
}

// While connected, ConnectDB returns true without opening the new path, so the caller keeps
// working on first.db. The table created after the second call proves it: a separate connection
// finds it in first.db, and second.db never appears. The existence test still comes before that
// shortcut, which is why a missing path gives false even though the connection stays usable.
TEST_F(ConnectTest, SecondConnectKeepsTheFirstDatabase)
{
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"first.db"), true));
    EXPECT_TRUE(db.ConnectDB(DbPath(dir.path(), L"second.db"), true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_FALSE(fs::exists(dir / L"second.db"));
    RawDb first(dir / L"first.db");
    EXPECT_EQ(first.Scalar("SELECT count(*) FROM sqlite_master WHERE name='t'"), "1");
    // A path that fails the existence test is still refused.
    EXPECT_FALSE(db.ConnectDB(DbPath(dir.path(), L"missing.db"), false));
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO t VALUES(1)"));
}

TEST_F(ConnectTest, CurrentDirectoryIsTheSameAfterSuccessSkipAndRaise)
{
    fs::create_directory(dir / L"work");
    fs::create_directory(dir / L"folder");
    // The current directory is neither the databases' folder nor their parent's. Starting in
    // dir.path() would hide a missing restore, because that is also the folder ConnectDB enters.
    ScopedCurrentDir here(dir / L"work");
    const fs::path before = fs::current_path();

    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    EXPECT_EQ(fs::current_path(), before);
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"b.db"), true));
    EXPECT_EQ(fs::current_path(), before);
    // The disconnect is needed for the raise: a connected object would skip the open and return
    // true for the existing folder.
    db.DisconnectDB();
    EXPECT_THROW(db.ConnectDB(DbPath(dir.path(), L"folder"), false), CTAVODBException);
    EXPECT_EQ(fs::current_path(), before);
}

// Passing true keeps the existence test from ending the call early. If the open went ahead after
// the folder could not be entered, SQLite would create x.db in the current directory, so that
// directory is an empty one and must stay empty.
TEST_F(ConnectTest, FolderThatCannotBeEnteredIsAFailedOpenAndCreatesNothingElsewhere)
{
    fs::create_directory(dir / L"work");
    ScopedCurrentDir here(dir / L"work");
    try {
        db.ConnectDB(DbPath(dir / L"no-such-folder", L"x.db"), true);
        FAIL() << "no exception";
    } catch (CTAVODBException& e) {
        EXPECT_EQ(e.GetID(), TAVODB_OK);
        EXPECT_EQ(e.GetMsg(), L"unable to open database file");
    }
    EXPECT_TRUE(fs::is_empty(dir / L"work")) << "no database in the current directory";
    EXPECT_EQ(fs::current_path(), dir / L"work");
    const std::vector<LogEntry> entries = ReadLogEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, 14);
    EXPECT_EQ(entries[0].msg, "unable to open database file");
}

TEST_F(ConnectTest, NonAsciiFolderAndFileNames)
{
    // The names mix kana, accented letters, spaces and a character beyond U+FFFF, which takes two
    // wchar_t on Windows and one where wchar_t has 32 bits. Reopening without create puts the same
    // names through the existence test as well.
    const std::wstring folder = L"\u30C7\u30FC\u30BF \u00E9t\u00E9";
    const std::wstring file = L"\u00F1and\u00FA \U0001F600.db";
    fs::create_directory(dir / folder);
    ASSERT_TRUE(db.ConnectDB(DbPath(dir / folder, file), true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / folder / ToPath(file)));
    db.DisconnectDB();
    EXPECT_TRUE(db.ConnectDB(DbPath(dir / folder, file), false));
}

TEST_F(ConnectTest, DisconnectWithoutConnectionOrTwiceDoesNothing)
{
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    db.DisconnectDB();
    db.DisconnectDB();
    EXPECT_EQ(db.BeginTransaction(), -1);
    EXPECT_TRUE(ReadLogEntries().empty());
}

// Rows belong to the object, not to the connection. The reference is taken before the read and
// used after a reconnect, so callers may hold it for as long as the object lives.
TEST_F(ConnectTest, RowsSurviveDisconnectAndReconnect)
{
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    std::vector<std::vector<wchar_t*>>& table = db.GetTableValues();
    ASSERT_TRUE(db.ReadFromTable(L"SELECT 'kept', 2"));
    db.DisconnectDB();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), false));
    EXPECT_EQ(&db.GetTableValues(), &table) << "the same container for the object's life";
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(Texts(table[0]), (std::vector<std::wstring>{L"kept", L"2"}));
    ReleaseCells(table);
}

// The object's destructor frees its containers but not the wchar_t cells inside them; those are
// the caller's to release. A destructor that freed them would leave the texts read below dangling.
TEST(Destruction, ReleasesRowsButNotTheHostsCells)
{
    TempDir dir;
    std::vector<wchar_t*> cells;
    {
        CTAVODBOperation db;
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        ASSERT_TRUE(db.ReadFromTable(L"SELECT 'one', 'two'"));
        // This copies the row's pointers, not their texts. The copy is needed because the table
        // that holds the row dies with db at the end of the block.
        cells = db.GetTableValues().at(0);
    }
    EXPECT_EQ(Texts(cells), (std::vector<std::wstring>{L"one", L"two"}));
    ReleaseRow(cells);
}

} // namespace

namespace {

// The system would see such a path only up to the NUL, SQLite all of it.
TEST_F(ConnectTest, PathHoldingANulIsRefusedCreatingAndLoggingNothing)
{
    // The NUL is added as a one-character string because appending it as a literal would stop at
    // the terminator and add nothing. Cut at the NUL, the path names the existing temporary
    // folder, so an existence test on the cut path would pass even without create.
    const std::wstring path = ToWide(dir.path()) + std::wstring(1, L'\0') + L"\\new.db";
    for (const bool create : {false, true}) {
        EXPECT_FALSE(db.ConnectDB(path, create));
        // This refusal returns false and logs nothing, yet it does set the last error code, to the
        // same 14 that a failed open logs.
        EXPECT_EQ(db.GetLastErrorCode(), 14);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(ReadLogEntries().empty());
    EXPECT_EQ(db.BeginTransaction(), -1) << "no database was opened";
}

#ifndef _WIN32

// The device and inode of the current directory: its identity, which a
// name too long, not UTF-8, or deleted still has.
std::pair<dev_t, ino_t> CurrentDirectoryIdentity()
{
    // Asking about "." needs no path name, so it works in directories whose full path cannot be
    // read back or used.
    struct stat info {};
    EXPECT_EQ(stat(".", &info), 0);
    return {info.st_dev, info.st_ino};
}

// Enters |folder| by a relative chdir per component, so that a path longer
// than PATH_MAX can be entered; the test returns by the kept descriptor.
class EnteredFolder
{
public:
    // The constructor only keeps a descriptor of the current directory; the chdir calls are made
    // by the test after it. Construct it before the first chdir, or it would remember the wrong
    // place.
    EnteredFolder() : m_nBack(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~EnteredFolder()
    {
        // fchdir goes by descriptor, so the way back does not depend on the length or spelling of
        // any path. Being in the destructor, it also runs when a failed ASSERT returns from the
        // test early.
        EXPECT_EQ(fchdir(m_nBack), 0);
        close(m_nBack);
    }
    // A copy would close the same descriptor a second time.
    EnteredFolder(const EnteredFolder&) = delete;
    EnteredFolder& operator=(const EnteredFolder&) = delete;

private:
    int m_nBack;
};

TEST_F(ConnectTest, AnyCurrentDirectoryIsRestoredExactly)
{
    const std::string root = dir.path().u8string();
    struct Case
    {
        const char* name;
        std::vector<std::string> components;  // entered one after the other, from the temporary folder
    };
    // 0xFF and 0xFE never occur in UTF-8, so the second name cannot be decoded. The third case
    // nests 24 folders of 200 letters: with separators that is 24 * 201 = 4824 characters, beyond
    // Linux's PATH_MAX of 4096, while each single name stays within the usual limit of 255.
    const Case cases[] = {
        {"a backslash in its name", {"back\\slash"}},
        {"a name that is not UTF-8", {"bad\xFF\xFEname"}},
        {"longer than PATH_MAX", std::vector<std::string>(24, std::string(200, 'l'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so every case ends back where the test began. It is declared
        // before object and therefore outlives it.
        const EnteredFolder back;
        ASSERT_EQ(chdir(root.c_str()), 0);
        for (const std::string& component : c.components) {
            ASSERT_EQ(mkdir(component.c_str(), 0777), 0);
            ASSERT_EQ(chdir(component.c_str()), 0);
        }
        const auto before = CurrentDirectoryIdentity();
        CTAVODBOperation object;
        ASSERT_TRUE(object.ConnectDB(DbPath(dir.path(), L"a.db"), true));
        EXPECT_EQ(CurrentDirectoryIdentity(), before);
        // Disconnecting first makes the next call attempt a real open, so the restore is checked
        // on the raising path too.
        object.DisconnectDB();
        EXPECT_THROW(object.ConnectDB(DbPath(dir.path(), L"no-such-folder") + L"\\x.db", true), CTAVODBException);
        EXPECT_EQ(CurrentDirectoryIdentity(), before);
    }
    EXPECT_TRUE(fs::exists(dir / L"a.db"));
}

TEST_F(ConnectTest, ADeletedCurrentDirectoryOpensNormallyAndIsReturnedTo)
{
    const EnteredFolder back;
    fs::create_directory(dir / L"gone");
    ASSERT_EQ(chdir((dir / L"gone").c_str()), 0);
    // The identity has to be taken before rmdir, so that the later comparison is with the
    // directory as it was entered.
    const auto before = CurrentDirectoryIdentity();
    ASSERT_EQ(rmdir((dir / L"gone").c_str()), 0);
    EXPECT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    EXPECT_EQ(CurrentDirectoryIdentity(), before) << "back in the deleted directory";
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir / L"a.db"));
    EXPECT_TRUE(ReadLogEntries().empty());
}

#else

TEST_F(ConnectTest, LongAndNonAsciiCurrentDirectoryIsRestored)
{
    // Windows keeps a current directory of up to MAX_PATH - 2 characters.
    fs::path deep = dir.path();
    // On Windows each pass adds 14 characters: a separator and a name of 13, the last symbol
    // before the hyphen counting as two. Growing from below 200, the path ends at 213 at most,
    // under the 258 that the limit allows.
    while (deep.wstring().size() < 200)
        deep /= L"\u00E9t\u00E9\u4E2D\U0001F600-folder";
    fs::create_directories(deep);
    ScopedCurrentDir here(deep);
    const fs::path before = fs::current_path();
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"a.db"), true));
    EXPECT_EQ(fs::current_path(), before);
    db.DisconnectDB();
    EXPECT_THROW(db.ConnectDB(DbPath(dir.path(), L"no-such-folder") + L"\\x.db", true), CTAVODBException);
    EXPECT_EQ(fs::current_path(), before);
}

#endif

} // namespace

namespace {

#ifndef _WIN32
// SQLite reads a name that begins with "file:" as a URI. ConnectDB opens the
// file that the path names, with or without create, and URI parameters in
// the name are part of the name.
TEST_F(ConnectTest, ANameThatLooksLikeAURIOpensOrCreatesThatFile)
{
    // Two files with different tables show which one was opened: the SELECT on literal works only
    // in the file whose name really begins with "file:". Each RawDb is a temporary, gone at the
    // end of its statement, before ConnectDB opens the file.
    RawDb(dir / L"file:mine.db").Exec("CREATE TABLE literal(x); INSERT INTO literal VALUES('the file itself')");
    RawDb(dir / L"mine.db").Exec("CREATE TABLE other(x)");
    const std::string otherBefore = ReadBytes(dir / L"mine.db");

    for (const bool create : {false, true}) {
        SCOPED_TRACE(create ? "create" : "no create");
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"file:mine.db"), create));
        EXPECT_TRUE(db.ReadFromTable(L"SELECT x FROM literal"));
        ASSERT_EQ(db.GetTableValues().size(), 1u);
        EXPECT_EQ(std::wstring(db.GetTableValues()[0][0]), L"the file itself");
        ReleaseCells(db.GetTableValues());
        db.DisconnectDB();
    }
    // A name whose URI would name a missing file: that file is not created.
    RawDb(dir / L"file:fresh.db").Exec("CREATE TABLE here(x)");
    // Only the literal name exists here, so success without create shows that the existence test
    // and the open agree on it.
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"file:fresh.db"), false));
    EXPECT_TRUE(db.ExecuteSQL(L"INSERT INTO here VALUES(1)"));
    db.DisconnectDB();
    EXPECT_FALSE(fs::exists(dir / L"fresh.db"));

    // URI parameters that would keep the data in memory, or open for reading
    // only: a file of that name holds what was written.
    for (const std::wstring name : {L"file:keep.db?mode=memory", L"file:ro.db?mode=ro&cache=shared"}) {
        SCOPED_TRACE(Utf8(name));
        EXPECT_FALSE(db.ConnectDB(DbPath(dir.path(), name), false)) << "nothing is at that path yet";
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), name), true));
        EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE kept(x); INSERT INTO kept VALUES('written')"));
        db.DisconnectDB();
        // Read through a new connection after the disconnect: rows kept only in memory would be
        // gone by now, and a read-only open could not have written them.
        EXPECT_EQ(RawDb(dir / name).Scalar("SELECT x FROM kept"), "written");
    }
    // Comparing the whole listing also catches files nobody asked for, such as a keep.db or ro.db
    // made from the part before the '?'.
    EXPECT_EQ(Entries(dir.path()),
              (std::vector<std::wstring>{L"file:fresh.db", L"file:keep.db?mode=memory", L"file:mine.db",
                                         L"file:ro.db?mode=ro&cache=shared", L"mine.db"}));
    EXPECT_EQ(ReadBytes(dir / L"mine.db"), otherBefore);
    EXPECT_TRUE(ReadLogEntries().empty());

    // SQLite's other names stay as they were: ":memory:" is a database in memory.
    ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L":memory:"), true));
    EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE m(x)"));
    db.DisconnectDB();
    EXPECT_FALSE(fs::exists(dir / L":memory:"));
}
#else
// Windows file names hold no '?' (and NTFS reads a colon as the start of a
// stream's name; Wine keeps it in the name): a path whose name begins with
// "file:" opens the file or stream the path names, or fails to open, and
// never opens the file that SQLite's URI would name.
TEST_F(ConnectTest, ANameThatLooksLikeAURINeverOpensTheFileItsURINames)
{
    RawDb(dir / L"mine.db").Exec("CREATE TABLE other(x)");
    const std::string before = ReadBytes(dir / L"mine.db");
    const std::vector<std::wstring> names = {L"file:mine.db", L"file:keep.db?mode=memory"};
    for (const std::wstring& name : names) {
        for (const bool create : {false, true}) {
            SCOPED_TRACE(Utf8(name) + (create ? " create" : ""));
            // Whether the name opens depends on the file system, so both outcomes are accepted. A
            // raise leaves connected false and skips the checks that need a database.
            bool connected = false;
            try {
                connected = db.ConnectDB(DbPath(dir.path(), name), create);
            } catch (CTAVODBException& e) {
                EXPECT_EQ(e.GetID(), TAVODB_OK);
            }
            if (connected) {
                // IF NOT EXISTS matters in the second pass, where the same name may open the
                // database that already got this table in the first.
                EXPECT_TRUE(db.ExecuteSQL(L"CREATE TABLE IF NOT EXISTS mark(x)"));
                db.DisconnectDB();
                EXPECT_TRUE(fs::exists(dir / name)) << "connected to no file of that name";
            }
            EXPECT_EQ(ReadBytes(dir / L"mine.db"), before);
            // An entry has to be mine.db or exactly one of the names tried. A plain keep.db, for
            // example, counts 0 in names and fails.
            for (const std::wstring& entry : Entries(dir.path()))
                EXPECT_TRUE(entry == L"mine.db" || std::count(names.begin(), names.end(), entry) == 1) << Utf8(entry);
        }
    }
}
#endif

} // namespace
