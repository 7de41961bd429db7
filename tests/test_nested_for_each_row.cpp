// ForEachRow as hosts combine it: calls made from inside a visitor on the
// same object (a nested ForEachRow at any depth, every other member, closing
// the database), each with exact rows at every level, and each call
// reporting its own outcome once it returns.
#include "TestSupport.h"

#include <functional>
#include <optional>

using namespace tavotest;

namespace {

using Row = VisitedRow;
using Cells = std::vector<const wchar_t*>;

// Each test gets its own instance, so every one starts from a new directory and the same three
// small tables. The tests query p as the outer statement and leave its rows unchanged, which is
// why one fixed set of expected rows serves them all; c and b may be written to.
class NestedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory is new, so n.db does not exist yet and true is passed; the later connects
        // to the same file pass false. A fatal failure here makes GoogleTest skip the test body.
        ASSERT_TRUE(db.ConnectDB(DbPath(dir.path(), L"n.db"), true));
        // The values mix NULL, an empty string, non-ASCII text and clearly different lengths, so a
        // mixed-up cell, a lost terminator or a NULL read as an empty string shows in a
        // comparison. Each p row has a matching c row: two for id 1, one each for 2 and 3.
        ASSERT_TRUE(db.ExecuteSQL(L"CREATE TABLE p(id INTEGER PRIMARY KEY, a, b, c, d);"
                                  L"INSERT INTO p VALUES(1, 'eeee', 'ff', NULL, '\u00E9\u4E2D'),"
                                  L" (2, 'gg', '', 'hhhhhhhhhhhhhhhhhhhh', 'i'), (3, 'j', 'k', 'l', NULL);"
                                  L"CREATE TABLE c(pid INTEGER, item);"
                                  L"INSERT INTO c VALUES(1, 'o'), (1, 'oo'), (2, 'ooooooooooooooooooooooooooooooo'), (3, NULL);"
                                  L"CREATE TABLE b(x BLOB); INSERT INTO b VALUES(x'0102')"));
    }

    const std::wstring outerSql = L"SELECT id, a, b, c, d FROM p ORDER BY id";
    // Numbers are expected as text, and nullopt stands for a NULL cell, distinct from the empty
    // string in row 2.
    const std::vector<Row> outerRows = {
        {L"1", L"eeee", L"ff", std::nullopt, L"\u00E9\u4E2D"},
        {L"2", L"gg", L"", L"hhhhhhhhhhhhhhhhhhhh", L"i"},
        {L"3", L"j", L"k", L"l", std::nullopt},
    };
    const std::vector<std::wstring> outerNames = {L"id", L"a", L"b", L"c", L"d"};

    // Declared before db, so it is destroyed after db.
    TempDir dir;
    CTAVODBOperation db;
};

TEST_F(NestedTest, ThreeLevelsDeliverExactRowsAndOuterCellsSurviveEachNestedCall)
{
    std::vector<Row> outer, middle, inner;
    const bool ok = db.ForEachRow(outerSql, {}, [&](const Cells& cells) {
        // The cells are bare pointers, so the text is copied before the nested call; comparing
        // pointers afterwards would not reveal overwritten contents.
        const Row before = CopyCells(cells);
        // The outer row's own id cell is the bound value. It is text such as "1", but pid has
        // INTEGER affinity, so SQLite converts it for the comparison and finds the matching rows.
        const bool mid = db.ForEachRow(L"SELECT item, pid FROM c WHERE pid = ? ORDER BY rowid", {cells[0]},
                                       [&](const Cells& midCells) {
                                           const Row midBefore = CopyCells(midCells);
                                           // The outer statement's text again, two levels down.
                                           EXPECT_TRUE(db.ForEachRow(outerSql, {}, [&](const Cells& innerCells) {
                                               inner.push_back(CopyCells(innerCells));
                                               return true;
                                           }));
                                           EXPECT_EQ(CopyCells(midCells), midBefore);
                                           middle.push_back(midBefore);
                                           return true;
                                       });
        EXPECT_TRUE(mid);
        EXPECT_EQ(cells.size(), 5u);
        EXPECT_EQ(CopyCells(cells), before) << "the outer row changed under a nested call";
        outer.push_back(before);
        return true;
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(outer, outerRows);
    // Outer row 1 contributes two rows, rows 2 and 3 one each, in that order.
    const std::vector<Row> expectedMiddle = {
        {L"o", L"1"}, {L"oo", L"1"}, {L"ooooooooooooooooooooooooooooooo", L"2"}, {std::nullopt, L"3"}};
    EXPECT_EQ(middle, expectedMiddle);
    // The innermost query runs once per middle row, so 4 runs of 3 rows give 12. They arrive as
    // repeated full sets: index 7, for example, is 7 % 3 = 1, the row with id 2.
    ASSERT_EQ(inner.size(), 4 * outerRows.size());
    for (std::size_t i = 0; i < inner.size(); ++i)
        EXPECT_EQ(inner[i], outerRows[i % outerRows.size()]);
    // The last nested call to return selected only item and pid, so finding five names shows that
    // the outer call's own columns are reported at the end.
    EXPECT_EQ(db.GetColumnNames(), outerNames);
    EXPECT_EQ(db.GetLastErrorCode(), 0);
}

TEST_F(NestedTest, EveryMemberCalledFromAVisitorLeavesTheOuterCallItsOwn)
{
    struct Case
    {
        const char* name;
        std::function<void(CTAVODBOperation&)> call;
        int code;  // what the nested call leaves as the last error
    };
    // These outlive the table because its lambdas capture them by reference; the visitor frees
    // their contents after each row.
    std::list<TAVO::_SResultRowWithBlob> records;
    unsigned char* blob = nullptr;
    unsigned int size = 0;
    const std::wstring file = ToWide(dir / L"blob.bin");
    WriteBytes(dir / L"blob.bin", "bytes");
    const std::wstring other = ToWide(dir / L"other.db");
    // Each entry runs three times, once per outer row, on one shared connection. Calls that open
    // something therefore also close it: a second BeginTransaction without the commit would fail,
    // and so would a second attach of aux. Rows added to b and c stay for later entries, while p
    // is left alone.
    const Case cases[] = {
        {"ExecuteSQL", [](CTAVODBOperation& o) { o.ExecuteSQL(L"INSERT INTO c VALUES(9, 'new')"); }, 0},
        {"ExecuteSQL failing", [](CTAVODBOperation& o) { o.ExecuteSQL(L"SELECT * FROM nosuch"); }, 1},
        {"SaveDataToDBEx", [](CTAVODBOperation& o) { o.SaveDataToDBEx(L"INSERT INTO c VALUES(8, 'x')"); }, 0},
        {"ReadFromTable", [](CTAVODBOperation& o) { o.ReadFromTable(L"SELECT item FROM c"); }, 0},
        {"ReadFromTable failing", [](CTAVODBOperation& o) { o.ReadFromTable(L"SELECT * FROM nosuch"); }, 1},
        {"ReadListFromTable", [](CTAVODBOperation& o) { o.ReadListFromTable(L"SELECT pid, item FROM c"); }, 0},
        {"ReadMapFromTable", [](CTAVODBOperation& o) { o.ReadMapFromTable(L"SELECT item, pid FROM c"); }, 0},
        {"ReadBlobSQL", [&](CTAVODBOperation& o) { o.ReadBlobSQL(L"SELECT x FROM b", blob, size); }, 0},
        {"ReadBlobSQL failing", [&](CTAVODBOperation& o) { o.ReadBlobSQL(L"SELECT * FROM nosuch", blob, size); }, 1},
        {"ReadBlobSQL rows", [&](CTAVODBOperation& o) { o.ReadBlobSQL(L"SELECT x, 'q' AS q FROM b", records); }, 0},
        {"SaveBlobSQL", [](CTAVODBOperation& o) { o.SaveBlobSQL(L"INSERT INTO b VALUES(?)", nullptr, 0); }, 0},
        {"SaveBinaryFile", [&](CTAVODBOperation& o) { o.SaveBinaryFile(file.c_str(), L"INSERT INTO b VALUES(?)"); }, 0},
        {"LoadBinaryFile", [&](CTAVODBOperation& o) { o.LoadBinaryFile(file.c_str(), L"SELECT 1, x FROM b"); }, 0},
        {"BeginTransaction", [](CTAVODBOperation& o) { o.BeginTransaction(); o.CommitTransaction(); }, 0},
        {"RollbackTransaction failing", [](CTAVODBOperation& o) { o.RollbackTransaction(); }, 1},
        {"AttachDatabase", [&](CTAVODBOperation& o) { o.AttachDatabase(other, L"aux"); o.DetachDatabase(L"aux"); }, 0},
        {"DetachDatabase failing", [](CTAVODBOperation& o) { o.DetachDatabase(L"nosuch"); }, 1},
        {"ForEachRow failing", [](CTAVODBOperation& o) { o.ForEachRow(L"SELECT * FROM nosuch", {}, nullptr); }, 1},
        {"SetBusyTimeout", [](CTAVODBOperation& o) { o.SetBusyTimeout(10); }, 0},
        {"ConnectDB again", [&](CTAVODBOperation& o) { o.ConnectDB(DbPath(dir.path(), L"n.db"), false); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> rows;
        const bool ok = db.ForEachRow(outerSql, {}, [&](const Cells& cells) {
            const Row before = CopyCells(cells);
            c.call(db);
            // Right after the nested call, the last error is the nested call's.
            EXPECT_EQ(db.GetLastErrorCode(), c.code);
            EXPECT_EQ(CopyCells(cells), before);
            rows.push_back(before);
            // What the nested reads handed out is the host's.
            ReleaseCells(db.GetTableValues());
            ReleaseCells(db.GetListTableValues());
            ReleaseCells(db.GetMapTableValues());
            ReleaseRecords(records);
            delete[] blob;
            // The next row may not set the pointer again, and deleting the old one twice would be
            // undefined. For entries that read no blob it stays null, and delete[] on null does
            // nothing.
            blob = nullptr;
            return true;
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(rows, outerRows);
        // This holds for the failing entries too: their code 1 is visible inside the visitor, then
        // replaced by the outer call's success.
        EXPECT_EQ(db.GetLastErrorCode(), 0);
        EXPECT_EQ(db.GetLastErrorMessage(), L"");
        EXPECT_EQ(db.GetColumnNames(), outerNames);
    }
}

TEST_F(NestedTest, AFailureAfterANestedCallIsTheOuterCallsOwn)
{
    // The outer statement fails in its second row (an integer overflow),
    // after its visitor ran a read of other columns.
    bool first = true;
    // For id 1 the CASE has no ELSE and yields NULL, so that row is delivered. For id 2 the
    // argument is the smallest 64-bit integer, whose absolute value does not fit, and SQLite
    // raises the error while stepping.
    const bool ok = db.ForEachRow(L"SELECT id, CASE WHEN id = 2 THEN abs(-9223372036854775807 - 1) END FROM p",
                                  {}, [&](const Cells&) {
                                      if (first) {
                                          // Three columns are read here against the outer
                                          // statement's two, so the name count checked at the end
                                          // tells whose columns are reported.
                                          EXPECT_TRUE(db.ReadFromTable(L"SELECT item, pid, 1 FROM c"));
                                      }
                                      first = false;
                                      return true;
                                  });
    EXPECT_FALSE(ok);
    EXPECT_EQ(db.GetLastErrorCode(), 1);
    EXPECT_EQ(db.GetLastErrorMessage(), L"integer overflow");
    EXPECT_EQ(db.GetColumnNames().size(), 2u);
    ReleaseCells(db.GetTableValues());
}

TEST_F(NestedTest, DisconnectingInsideAVisitorEndsTheStatementWithoutALeak)
{
    // Both rounds must fail alike: a new connection opened inside the visitor does not let the old
    // statement continue.
    for (const bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "disconnect and reconnect" : "disconnect");
        CTAVODBOperation object;  // a fresh log for each road
        ASSERT_TRUE(object.ConnectDB(DbPath(dir.path(), L"n.db"), false));
        // A kept statement, besides the running one.
        ASSERT_TRUE(object.ForEachRow(L"SELECT 1", {}, [](const Cells&) { return true; }));
        int visited = 0;
        const bool ok = object.ForEachRow(outerSql, {}, [&](const Cells&) {
            ++visited;
            object.DisconnectDB();
            if (reconnect) {
                EXPECT_TRUE(object.ConnectDB(DbPath(dir.path(), L"n.db"), false));
            }
            return true;
        });
        EXPECT_FALSE(ok);
        // The visitor returned true, so the closing, not the visitor, stopped the iteration after
        // one of three rows.
        EXPECT_EQ(visited, 1);
        EXPECT_EQ(object.GetLastErrorCode(), 21);
        EXPECT_EQ(object.GetLastErrorMessage(), L"the database was closed during the statement");
        const std::vector<LogEntry> log = ReadLogEntries();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].code, 21);
        EXPECT_EQ(log[0].sql, Utf8(outerSql));
        // Nothing holds the file: another connection writes at once.
        RawDb raw(dir / L"n.db");
        // A read lock left by an unfinished statement would let BEGIN IMMEDIATE through but block
        // the COMMIT in rollback-journal mode, so the whole sequence has to succeed. The row goes
        // into c, keeping the outer rows as expected.
        EXPECT_EQ(raw.TryExec("BEGIN IMMEDIATE; INSERT INTO c VALUES(7, 'w'); COMMIT"), SQLITE_OK);
        // The object works again, on the handle it has or a new one.
        if (!reconnect) {
            ASSERT_TRUE(object.ConnectDB(DbPath(dir.path(), L"n.db"), false));
        }
        std::vector<Row> rows;
        EXPECT_TRUE(object.ForEachRow(outerSql, {}, [&](const Cells& cells) {
            rows.push_back(CopyCells(cells));
            return true;
        }));
        EXPECT_EQ(rows, outerRows);
    }
}

TEST_F(NestedTest, DisconnectingTwoLevelsDownFailsBothLevels)
{
    int outerVisits = 0;
    // Starts as true so that only a false returned by the nested call can satisfy the check below.
    bool innerResult = true;
    const bool ok = db.ForEachRow(outerSql, {}, [&](const Cells&) {
        ++outerVisits;
        innerResult = db.ForEachRow(L"SELECT item FROM c", {}, [&](const Cells&) {
            db.DisconnectDB();
            return true;
        });
        // Asks for the next row although the database is closed, so the outer call has to notice
        // the closing itself.
        return true;
    });
    EXPECT_FALSE(innerResult);
    EXPECT_FALSE(ok);
    EXPECT_EQ(outerVisits, 1);
    EXPECT_EQ(db.GetLastErrorCode(), 21);
    const std::vector<LogEntry> log = ReadLogEntries();
    // One entry per level, innermost first, because the nested call returns and reports before the
    // outer one resumes.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].sql, "SELECT item FROM c");
    EXPECT_EQ(log[1].sql, Utf8(outerSql));
    EXPECT_FALSE(db.ExecuteSQL(L"SELECT 1"));  // closed
}

} // namespace
