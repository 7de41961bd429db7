// The command-line host tavodb-sql, run as a program on real database files:
// every output format, headers and NULL, the keyed read, statements from
// standard input cut where SQLite says they end (against the sqlite3 shell),
// dot commands from arguments and standard input, rows streamed while a
// query runs, failing statements (also with an unwritable log, another
// program's log and runs failing at once), a lock waited for, missing
// databases, folders and :memory:, and bad usage.
#include "TestSupport.h"
#include "ToolRunner.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace tavotest;

namespace {

const fs::path& ToolPath()
{
    static const fs::path path = BuildProgram(TAVODB_SQL_TOOL);
    return path;
}

// Who a started program runs as. Unprivileged: on POSIX, when the tests run
// as root, the user "nobody", for whom files of root's are read-only as for
// any user; otherwise (and on Windows) the tests' own user.
enum class RunAs { Self, Unprivileged };

// Why a program run as RunAs::Unprivileged could not start |program| or
// reach the library's folder (a clone in a folder only root may enter, such
// as /root); empty when it can.
std::string UnprivilegedCannotReach(const fs::path& program)
{
#ifdef _WIN32
    (void)program;
    return std::string();
#else
    if (geteuid() != 0)
        return std::string();
    const struct passwd* nobody = getpwnam("nobody");
    const uid_t user = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t group = nobody != nullptr ? nobody->pw_gid : 65534;
    const std::string tool = program.u8string();
    const std::string library = LogPath().parent_path().u8string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0)
            _exit(2);
        _exit(access(tool.c_str(), X_OK) == 0 && access(library.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the user nobody cannot reach " + tool + " or " + library +
               " (a folder on the way admits only its owner)";
    return std::string();
#endif
}

// The tool (or another |program|), started in |folder| with its standard
// input read from |in| and its standard error written to |err|; its
// standard output goes to |out|, or, when |out| is empty, to a pipe that
// ReadLine reads while it runs.
class ToolProcess
{
public:
    ToolProcess(const fs::path& folder, const std::vector<std::wstring>& args, const fs::path& in,
                const fs::path& out, const fs::path& err, RunAs runAs = RunAs::Self,
                const fs::path& program = ToolPath())
    {
#ifdef _WIN32
        (void)runAs;
        HANDLE input = OpenInheritedStream(in, false);
        HANDLE error = OpenInheritedStream(err, true);
        HANDLE output = INVALID_HANDLE_VALUE;
        if (out.empty()) {
            SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            if (!CreatePipe(&m_pipe, &output, &inherit, 0))
                ADD_FAILURE() << "cannot make a pipe";
            SetHandleInformation(m_pipe, HANDLE_FLAG_INHERIT, 0);
        } else {
            output = OpenInheritedStream(out, true);
        }
        m_process = StartProcess(program, folder, args, input, output, error);
        CloseHandle(input);
        CloseHandle(output);
        CloseHandle(error);
#else
        std::vector<std::string> words = {program.u8string()};
        for (const std::wstring& arg : args)
            words.push_back(Utf8(arg));
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string where = folder.u8string();
        const std::string inName = in.u8string();
        const std::string outName = out.u8string();
        const std::string errName = err.u8string();
        int pipeEnds[2] = {-1, -1};
        if (out.empty() && pipe(pipeEnds) != 0)
            ADD_FAILURE() << "cannot make a pipe";
        const bool dropRoot = runAs == RunAs::Unprivileged && geteuid() == 0;
        const struct passwd* nobody = dropRoot ? getpwnam("nobody") : nullptr;
        const uid_t user = nobody != nullptr ? nobody->pw_uid : 65534;
        const gid_t group = nobody != nullptr ? nobody->pw_gid : 65534;
        m_pid = fork();
        if (m_pid == 0) {
            // The streams are opened as the tests' user, then the rights dropped.
            const int input = open(inName.c_str(), O_RDONLY);
            const int output = out.empty() ? pipeEnds[1] : open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int error = open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (chdir(where.c_str()) != 0 || input < 0 || output < 0 || error < 0 || dup2(input, 0) < 0 ||
                dup2(output, 1) < 0 || dup2(error, 2) < 0)
                _exit(127);
            if (dropRoot && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0))
                _exit(127);
            if (pipeEnds[0] >= 0)
                close(pipeEnds[0]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (m_pid < 0)
            ADD_FAILURE() << "cannot start " << program.u8string();
        if (pipeEnds[1] >= 0)
            close(pipeEnds[1]);
        m_pipe = pipeEnds[0];
#endif
    }

    ~ToolProcess()
    {
        if (Running())
            Kill();
        Wait();
#ifdef _WIN32
        if (m_pipe != nullptr)
            CloseHandle(m_pipe);
#else
        if (m_pipe >= 0)
            close(m_pipe);
#endif
    }

    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // The next line from the pipe, with its line break; false at its end.
    bool ReadLine(std::string& line)
    {
        for (;;) {
            const std::size_t end = m_read.find('\n');
            if (end != std::string::npos) {
                line = m_read.substr(0, end + 1);
                m_read.erase(0, end + 1);
                return true;
            }
            char buffer[4096];
#ifdef _WIN32
            DWORD got = 0;
            if (!ReadFile(m_pipe, buffer, sizeof buffer, &got, nullptr) || got == 0)
                return false;
#else
            const ssize_t got = read(m_pipe, buffer, sizeof buffer);
            if (got <= 0)
                return false;
#endif
            m_read.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Closes the pipe's reading end: the program's next write finds no reader.
    void CloseOutput()
    {
#ifdef _WIN32
        CloseHandle(m_pipe);
        m_pipe = nullptr;
#else
        close(m_pipe);
        m_pipe = -1;
#endif
    }

    // True while the process has not ended.
    bool Running()
    {
#ifdef _WIN32
        return m_process != nullptr && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT;
#else
        if (m_pid <= 0 || m_reaped)
            return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid)
            return true;
        Reaped(status);
        return false;
#endif
    }

    void Kill()
    {
#ifdef _WIN32
        TerminateProcess(m_process, 255);
#else
        kill(m_pid, SIGKILL);
#endif
    }

    // Waits for the end; the exit status, or -1 when it did not exit on its own.
    int Wait()
    {
#ifdef _WIN32
        if (m_process == nullptr)
            return -1;
        WaitForSingleObject(m_process, INFINITE);
        DWORD status = 255;
        GetExitCodeProcess(m_process, &status);
        CloseHandle(m_process);
        m_process = nullptr;
        m_status = static_cast<int>(status);
#else
        if (m_pid > 0 && !m_reaped) {
            int status = 0;
            while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            Reaped(status);
        }
#endif
        return m_status;
    }

private:
#ifdef _WIN32
    HANDLE m_process = nullptr;
    HANDLE m_pipe = nullptr;
#else
    void Reaped(int status)
    {
        m_reaped = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_pipe = -1;
#endif
    int m_status = -1;
    std::string m_read;
};

// The error log replaced by a folder of its name, so that the library can
// write no entry; the log comes back at the end of the scope.
class UnwritableLog
{
public:
    UnwritableLog() : m_path(LogPath())
    {
        m_had = fs::is_regular_file(m_path);
        if (m_had) {
            m_saved = ReadBytes(m_path);
            fs::remove(m_path);
        }
        fs::create_directory(m_path);
    }
    ~UnwritableLog()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
        if (m_had)
            WriteBytes(m_path, m_saved);
    }
    UnwritableLog(const UnwritableLog&) = delete;
    UnwritableLog& operator=(const UnwritableLog&) = delete;

private:
    fs::path m_path;
    bool m_had = false;
    std::string m_saved;
};

// The error log as another program left it, which this run may read but not
// write (as a user meets the log of an installed library that only root may
// write). On POSIX it is read-only (mode 0444, which binds root only when
// the tool runs as RunAs::Unprivileged); on Windows it is held open without
// sharing its writing (Wine, run by root, lets any process write a
// read-only file). The log comes back at the end of the scope.
class ForeignLog
{
public:
    explicit ForeignLog(const std::string& bytes) : m_path(LogPath())
    {
        m_had = fs::is_regular_file(m_path);
        if (m_had)
            m_saved = ReadBytes(m_path);
        WriteBytes(m_path, bytes);
#ifdef _WIN32
        m_held = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_held == INVALID_HANDLE_VALUE)
            ADD_FAILURE() << "cannot hold the log open";
#else
        fs::permissions(m_path, fs::perms::owner_write, fs::perm_options::remove);
#endif
    }
    ~ForeignLog()
    {
#ifdef _WIN32
        if (m_held != INVALID_HANDLE_VALUE)
            CloseHandle(m_held);
#else
        fs::permissions(m_path, fs::perms::owner_write, fs::perm_options::add);
#endif
        if (m_had)
            WriteBytes(m_path, m_saved);
        else
            fs::remove(m_path);
    }
    ForeignLog(const ForeignLog&) = delete;
    ForeignLog& operator=(const ForeignLog&) = delete;

private:
    fs::path m_path;
    bool m_had = false;
    std::string m_saved;
#ifdef _WIN32
    HANDLE m_held = INVALID_HANDLE_VALUE;
#endif
};

// |text| with every CR LF as LF.
std::string WithoutCr(std::string text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

class TavodbSqlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RawDb raw(dir / kDbName);
        raw.Exec(Utf8(L"CREATE TABLE t(id INTEGER, name TEXT, note TEXT);"
                      L"INSERT INTO t VALUES(1, 'Zo\u00EB', 'plain'), (2, '\u65E5\u672C\u8A9E', 'a,b'),"
                      L"(3, '\U0001F600x', 'say \"hi\"'),"
                      L"(4, NULL, 'tab' || char(9) || 'and' || char(10) || 'line');"));
    }

    // Runs the tool (or |program|) in the test's folder with |args|, |input|
    // on its standard input.
    ToolRun Tool(const std::vector<std::wstring>& args, const std::string& input = "", RunAs runAs = RunAs::Self,
                 const fs::path& program = ToolPath())
    {
        const fs::path in = io.path() / "in.txt";
        const fs::path out = io.path() / "out.txt";
        const fs::path err = io.path() / "err.txt";
        WriteBytes(in, input);
        ToolRun run;
        run.status = ToolProcess(dir.path(), args, in, out, err, runAs, program).Wait();
        run.out = ReadBytes(out);
        run.err = ReadBytes(err);
        return run;
    }

    std::wstring Db() const { return ToWide(dir / kDbName); }

    static inline const std::wstring kDbName = L"d\u00E4t\u00E4.db";
    TempDir dir;
    TempDir io;  // the redirected streams, apart from the databases
};

const wchar_t kQuery[] = L"SELECT id, name, note FROM t ORDER BY id";

TEST_F(TavodbSqlTest, EachFormatPrintsTheRowsOfAQuery)
{
    struct Case
    {
        std::vector<std::wstring> options;
        std::string expected;
    };
    const std::string zoe = Utf8(L"Zo\u00EB");
    const std::string nihongo = Utf8(L"\u65E5\u672C\u8A9E");
    const std::string smiley = Utf8(L"\U0001F600x");
    const Case cases[] = {
        // Widths by display columns: the three CJK characters take six, the
        // emoji two. The table has a header by default.
        {{},
         "id  name    note\n"
         "--  ------  --------------\n"
         "1   " + zoe + "     plain\n"
         "2   " + nihongo + "  a,b\n"
         "3   " + smiley + "     say \"hi\"\n"
         "4           tab\\tand\\nline\n"},
        {{L"--format=aligned", L"--no-header"},
         "1  " + zoe + "     plain\n"
         "2  " + nihongo + "  a,b\n"
         "3  " + smiley + "     say \"hi\"\n"
         "4          tab\\tand\\nline\n"},
        // As the sqlite3 shell writes csv: a text with a byte beyond ASCII
        // is quoted too.
        {{L"--format=csv"},
         "1,\"" + zoe + "\",plain\r\n"
         "2,\"" + nihongo + "\",\"a,b\"\r\n"
         "3,\"" + smiley + "\",\"say \"\"hi\"\"\"\r\n"
         "4,,\"tab\tand\nline\"\r\n"},
        {{L"--format", L"tsv"},
         "1\t" + zoe + "\tplain\n"
         "2\t" + nihongo + "\ta,b\n"
         "3\t" + smiley + "\tsay \"hi\"\n"
         "4\t\ttab\\tand\\nline\n"},
        {{L"--format=list"},
         "1|" + zoe + "|plain\n"
         "2|" + nihongo + "|a,b\n"
         "3|" + smiley + "|say \"hi\"\n"
         "4||tab\tand\nline\n"},
        // Mode names in any letter case.
        {{L"--format=Aligned", L"--no-header"},
         "1  " + zoe + "     plain\n"
         "2  " + nihongo + "  a,b\n"
         "3  " + smiley + "     say \"hi\"\n"
         "4          tab\\tand\\nline\n"},
        // Objects keyed by column name, one per line; NULL is null.
        {{L"--format=json"},
         "[{\"id\":1,\"name\":\"" + zoe + "\",\"note\":\"plain\"},\n{\"id\":2,\"name\":\"" + nihongo +
             "\",\"note\":\"a,b\"},\n{\"id\":3,\"name\":\"" + smiley +
             "\",\"note\":\"say \\\"hi\\\"\"},\n{\"id\":4,\"name\":null,\"note\":\"tab\\tand\\nline\"}]\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> args = c.options;
        args.push_back(Db());
        args.push_back(kQuery);
        SCOPED_TRACE(Utf8(args.front()));
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(TavodbSqlTest, HeadersAndNullText)
{
    struct Case
    {
        std::vector<std::wstring> options;
        std::string expected;
    };
    const std::wstring query = L"SELECT id, name AS \"na,me\", NULL AS \"n\"\"\" FROM t WHERE id IN (1, 4) ORDER BY id";
    const std::string zoe = Utf8(L"Zo\u00EB");
    const Case cases[] = {
        // Names are quoted and escaped as fields are.
        {{L"--format=csv", L"--header"}, "id,\"na,me\",\"n\"\"\"\r\n1,\"" + zoe + "\",\r\n4,,\r\n"},
        {{L"--format=tsv", L"--header", L"--null=-"}, "id\tna,me\tn\"\n1\t" + zoe + "\t-\n4\t-\t-\n"},
        // The NULL text as it is, as the sqlite3 shell writes it.
        {{L"--format=csv", L"--null=a,b"}, "1,\"" + zoe + "\",a,b\r\n4,a,b,a,b\r\n"},
        {{L"--null=\u2205"},
         Utf8(L"id  na,me  n\"\n--  -----  --\n1   Zo\u00EB    \u2205\n4   \u2205      \u2205\n")},
        {{L"--no-header", L"--header", L"--null=NULL"},
         "id  na,me  n\"\n--  -----  ----\n1   " + zoe + "    NULL\n4   NULL   NULL\n"},
        // json writes null whatever --null says, and keys whatever --no-header says.
        {{L"--format=json", L"--no-header", L"--null=x"},
         "[{\"id\":1,\"na,me\":\"" + zoe + "\",\"n\\\"\":null},\n{\"id\":4,\"na,me\":null,\"n\\\"\":null}]\n"},
        {{L"--format=list", L"--header", L"--null=NULL"}, "id|na,me|n\"\n1|" + zoe + "|NULL\n4|NULL|NULL\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> args = c.options;
        args.push_back(Db());
        args.push_back(query);
        SCOPED_TRACE(Utf8(args.front()));
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.expected);
    }
    // A statement without rows has no header either.
    const ToolRun empty = Tool({L"--format=csv", L"--header", Db(), L"SELECT id FROM t WHERE 0", L"SELECT 1 AS one"});
    EXPECT_EQ(empty.out, "one\r\n1\r\n");
}

TEST_F(TavodbSqlTest, LongTablesKeepTheWidthsOfTheirFirstThousandRows)
{
    // 1,500 rows, all as wide as the first 1,000: the same text as a table
    // measured whole.
    std::string expected = "n     w\n----  -\n";
    for (int n = 1; n <= 1500; ++n)
        expected += std::to_string(n) + std::string(n < 10 ? 5 : n < 100 ? 4 : n < 1000 ? 3 : 2, ' ') + "w\n";
    ToolRun run = Tool({Db(), L"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1500) "
                              L"SELECT n, 'w' AS w FROM c"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);

    // A wider cell after them pushes the rest of its row out.
    run = Tool({L"--no-header", Db(),
                L"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1001) "
                L"SELECT CASE n WHEN 1001 THEN 'wider' ELSE 'w' END, n FROM c"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string end = "w  1000\nwider  1001\n";
    ASSERT_GT(run.out.size(), end.size());
    EXPECT_EQ(run.out.substr(0, 6), "w  1\nw");
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
}

TEST_F(TavodbSqlTest, RowsArriveWhileTheQueryRuns)
{
    // The last row takes minutes to compute; the ones before it are printed
    // at once. The test reads them while the tool still runs, then ends it.
    const std::wstring slow = L"(WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < 1000000000) "
                              L"SELECT count(*) FROM s)";
    struct Case
    {
        std::vector<std::wstring> options;
        int rows;  // the slow one last
        std::string firstLine;
    };
    const Case cases[] = {
        {{L"--format=csv"}, 2, "1,\r\n"},
        // The table holds back its first 1,000 rows only.
        {{}, 1002, "n     slow\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        std::vector<std::wstring> args = c.options;
        args.push_back(Db());
        args.push_back(L"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                       std::to_wstring(c.rows) + L") SELECT n, CASE WHEN n = " + std::to_wstring(c.rows) +
                       L" THEN " + slow + L" END AS slow FROM c");
        WriteBytes(io.path() / "in.txt", "");
        ToolProcess tool(dir.path(), args, io.path() / "in.txt", fs::path(), io.path() / "err.txt");
        std::string line;
        ASSERT_TRUE(tool.ReadLine(line));
        EXPECT_EQ(line, c.firstLine);
        EXPECT_TRUE(tool.Running()) << "the first row came only when the query had ended";
        tool.Kill();
        tool.Wait();
    }
}

TEST_F(TavodbSqlTest, EveryTextGivesItsOwnResult)
{
    const std::vector<std::wstring> texts = {L"CREATE TABLE u(x)", L"INSERT INTO u VALUES('\u00E9t\u00E9')",
                                             L"SELECT x, length(x) FROM u", L"SELECT 1; SELECT 2"};
    std::vector<std::wstring> args = {L"--format=json", Db()};
    args.insert(args.end(), texts.begin(), texts.end());
    ToolRun run = Tool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // Each query of a text is a result of its own; statements without
    // result columns print nothing.
    EXPECT_EQ(run.out, "[{\"x\":\"" + Utf8(L"\u00E9t\u00E9") + "\",\"length(x)\":3}]\n[{\"1\":1}]\n[{\"2\":2}]\n");

    // In a table a blank line parts two results; statements without rows print nothing.
    run = Tool({Db(), L"SELECT 1", L"DELETE FROM u", L"SELECT 2, 3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\n-\n1\n\n2  3\n-  -\n2  3\n");
    run = Tool({L"--no-header", Db(), L"SELECT 1", L"DELETE FROM u", L"SELECT 2, 3; SELECT 4"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "1\n\n2  3\n\n4\n");

    // A text is cut into its statements; a trigger's body stays whole, also
    // where a CASE expression inside it ends before a ';'.
    run = Tool({L"--format=csv", Db(),
                L"CREATE TABLE log(x); CREATE TRIGGER tr AFTER INSERT ON u BEGIN "
                L"INSERT INTO log SELECT CASE WHEN new.x IS NULL THEN 'none' ELSE new.x END; END; "
                L"INSERT INTO u VALUES(NULL); SELECT x FROM log"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "none\r\n");
}

TEST_F(TavodbSqlTest, MapPrintsTheKeyFirstInKeyOrder)
{
    // Rows arrive newest first and print in key order.
    const ToolRun run =
        Tool({L"--map", L"--format=csv", Db(), L"SELECT name, id, note FROM t WHERE id < 4 ORDER BY id DESC"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              Utf8(L"\"Zo\u00EB\",1,plain\r\n\"\u65E5\u672C\u8A9E\",2,\"a,b\"\r\n\"\U0001F600x\",3,\"say \"\"hi\"\"\"\r\n"));

    // The column names, the key's first.
    const ToolRun named =
        Tool({L"--map", L"--header", L"--format=csv", Db(), L"SELECT name AS who, id FROM t WHERE id = 1"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, Utf8(L"who,id\r\n\"Zo\u00EB\",1\r\n"));
}

TEST_F(TavodbSqlTest, StatementsFromStandardInputEndAtSemicolonsOrBlankLines)
{
    const std::string script = Utf8(
        L"CREATE TABLE s(a, b); CREATE TABLE audit(x);\n"
        L"CREATE TRIGGER tr AFTER INSERT ON s BEGIN\n"
        L"  INSERT INTO audit VALUES(new.a);\n"
        L"END;\n"
        L"INSERT INTO s VALUES(1,\r\n"
        L"  'zwei');\r\n"
        L"\n"
        L"INSERT INTO s VALUES(3, 'drei; vier');  -- a ';' in a comment\n"
        L"/* a block; comment */ SELECT a, b FROM s ORDER BY a;\n"
        L"SELECT count(*) FROM audit\n"
        L"\n"
        L"SELECT 'gr\u00FC\u00DF'\r\n");
    const ToolRun run = Tool({L"--format=json", Db()}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    // Two tables, the trigger whole, two inserts (none prints), then the
    // queries: the audit counts both inserts.
    EXPECT_EQ(run.out, "[{\"a\":1,\"b\":\"zwei\"},\n{\"a\":3,\"b\":\"drei; vier\"}]\n"
                       "[{\"count(*)\":2}]\n[{\"'gr\u00fc\u00df'\":\"gr\u00fc\u00df\"}]\n");
}

TEST_F(TavodbSqlTest, UnterminatedStatementsSpanLinesUntilABlankLineOrTheEnd)
{
    struct Case
    {
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        // One statement over three lines, without ';' at the end of the input.
        {"SELECT name\nFROM t\nWHERE id = 1", "[{\"name\":\"" + Utf8(L"Zo\u00EB") + "\"}]\n"},
        {"SELECT id\r\n  FROM t\r\n  WHERE id < 3\r\n  ORDER BY id\r\n", "[{\"id\":1},\n{\"id\":2}]\n"},
        // After the last ';', a blank line (white space only) parts statements.
        {"SELECT 1 AS a;\nSELECT 2 AS b,\n3 AS c\n \t\nSELECT\n4 AS d\n",
         "[{\"a\":1}]\n[{\"b\":2,\"c\":3}]\n[{\"d\":4}]\n"},
        // Blank lines inside a quote or before a ';' do not cut.
        {"SELECT 'a\n\nb' AS a;\nSELECT\n\n5 AS b;", "[{\"a\":\"a\\n\\nb\"}]\n[{\"b\":5}]\n"},
        // Nor do a ';' and line breaks inside a text, a doubled quote or a
        // bracketed name.
        {"SELECT 'x;\n''y''' AS [a;\nb];\nSELECT 6 AS c;\n", "[{\"a;\\nb\":\"x;\\n'y'\"}]\n[{\"c\":6}]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolRun run = Tool({L"--format=json", Db()}, c.input);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }

    // A NUL inside a text ends neither the text nor the statement: the
    // statement is refused whole, with its own line, and the next one runs.
    const std::string withNul("SELECT 1 AS a;\nSELECT 'a\0b;' AS x;\nSELECT 2 AS y;\n", 50);
    const ToolRun nul = Tool({L"--format=json", Db()}, withNul);
    EXPECT_EQ(nul.status, 1);
    EXPECT_EQ(nul.out, "[{\"a\":1}]\n[{\"y\":2}]\n");
    EXPECT_NE(nul.err.find("NUL character"), std::string::npos) << nul.err;
    EXPECT_NE(nul.err.find("line 2: "), std::string::npos) << nul.err;
}

TEST_F(TavodbSqlTest, StatementsEndWhereSqliteSaysTheyAreComplete)
{
    // Each case's output is the sqlite3 shell's for the same script
    // (sqlite3 -bail -csv, LF line ends): recorded here, and compared with
    // the shell afresh where it is installed. Every script runs on a fresh
    // database, from standard input and as one SQL argument.
    struct Case
    {
        const char* what;
        std::string script;
        std::string out;
    };
    const Case cases[] = {
        {"a trigger body statement ending in an identifier spelled end",
         "CREATE TABLE span(id INTEGER PRIMARY KEY, len INTEGER);\n"
         "CREATE TABLE piece(id INTEGER PRIMARY KEY, end INTEGER);\n"
         "CREATE TRIGGER piece_end AFTER INSERT ON piece BEGIN\n"
         "  UPDATE span SET len = len WHERE id = new.end;\n"
         "  UPDATE span SET len = len + 1 WHERE id = new.end;\n"
         "END;\n"
         "INSERT INTO span VALUES(1, 0);\n"
         "INSERT INTO piece VALUES(7, 1);\n"
         "SELECT name FROM sqlite_schema WHERE type = 'trigger';\n"
         "SELECT len FROM span;\n",
         "piece_end\n1\n"},
        {"end as a column in and out of a temporary trigger's body",
         "CREATE TABLE t(a, end);\n"
         "CREATE TABLE log(x);\n"
         "CREATE TEMPORARY TRIGGER tr AFTER UPDATE OF end ON t BEGIN\n"
         "  INSERT INTO log SELECT new.end WHERE new.end > 0;\n"
         "  UPDATE log SET x = x + 0 WHERE x = new.end;\n"
         "END;\n"
         "INSERT INTO t VALUES(1, 0);\n"
         "UPDATE t SET end = 5 WHERE a = 1;\n"
         "SELECT x FROM log ORDER BY x;\n"
         "SELECT end FROM t;\n",
         "5\n5\n"},
        {"semicolons and END in a body's quotes and comments, CASE ... END, END before a comment",
         "CREATE TABLE u(x); CREATE TABLE log(x);\n"
         "CREATE TEMP TRIGGER tr AFTER INSERT ON u BEGIN\n"
         "  INSERT INTO log VALUES('a;b'); -- END;\n"
         "  INSERT INTO [log] VALUES('c' || ';'); /* ; END; */\n"
         "  INSERT INTO log SELECT CASE WHEN new.x IS NULL THEN 'none' ELSE new.x END;\n"
         "  SELECT RAISE(IGNORE) WHERE 0;\n"
         "END /* the body ends */ ;\n"
         "INSERT INTO u VALUES(NULL); SELECT x FROM log;\n",
         "a;b\nc;\nnone\n"},
        {"a table called trigger and a trigger called end, the body on one line",
         "CREATE TABLE \"trigger\"(end);\n"
         "CREATE TRIGGER \"end\" AFTER INSERT ON \"trigger\" BEGIN DELETE FROM \"trigger\" WHERE end < 0; END;\n"
         "INSERT INTO \"trigger\" VALUES(-1), (2); SELECT end FROM \"trigger\";\n",
         "2\n"},
        {"semicolons in quotes, brackets and comments outside triggers",
         "SELECT 'a;b', [c;d] FROM (SELECT 1 AS [c;d]); -- ; x\nSELECT /* ; */ 2;\n", "a;b,1\n2\n"},
        {"statements on one line, over lines, a ';' on a line of its own",
         "SELECT 1; SELECT\n2;\nSELECT 3\n;\n", "1\n2\n3\n"},
        {"empty statements and comments alone", ";;\n-- nothing\nSELECT 1;;\n/* c */;\n", "1\n"},
    };
    const fs::path shell = FindSqlite3Shell();
    if (shell.empty())
        std::cout << "[   NOTE   ] no sqlite3 shell on the search path: the recorded outcomes stand alone\n";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring number = std::to_wstring(++n);
        ToolRun run = Tool({L"--create", L"--format=csv", L"input" + number + L".db"}, c.script);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(WithoutCr(run.out), c.out);
        EXPECT_EQ(run.err, "");
        run = Tool({L"--create", L"--format=csv", L"argument" + number + L".db", Wide(c.script)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(WithoutCr(run.out), c.out);
        if (!shell.empty()) {
            run = Tool({L"-bail", L"-csv", L"shell" + number + L".db"}, c.script, RunAs::Self, shell);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, c.out) << "the sqlite3 shell no longer gives the recorded outcome";
        }
    }
}

TEST_F(TavodbSqlTest, DotCommandsRunFromArgumentsAndStandardInput)
{
    struct Case
    {
        std::vector<std::wstring> args;  // after the database
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        // As arguments, each taking effect for those after it.
        {{L".tables"}, "", 0, "t\n", ""},
        {{L".mode csv", L".headers on", L"SELECT 1 AS one, 'a' AS x", L".schema T"}, "", 0,
         "one,x\r\n1,a\r\nCREATE TABLE t(id INTEGER, name TEXT, note TEXT);\n", ""},
        {{L".bogus", L"SELECT 4"}, "", 1, "", "tavodb-sql: unknown command '.bogus' (try .help)\n"},
        {{L"SELECT 1 AS a", L".quit", L"SELECT 5"}, "", 0, "a\n-\n1\n", ""},
        // From standard input, a line beginning with '.' where a statement may begin.
        {{}, ".tables\n", 0, "t\n", ""},
        {{}, "SELECT 1 AS a;\n  .mode csv\r\nSELECT 2, 3;\nSELECT 4\n\n.headers on\nSELECT 5 AS five;\n", 0,
         "a\n-\n1\n2,3\r\n4\r\nfive\r\n5\r\n", ""},
        // Inside a statement such a line is SQL, as in the sqlite3 shell.
        {{}, "SELECT 'a\n.b' AS x;\n", 0, "x\n-----\na\\n.b\n", ""},
        {{}, ".mode csv\nSELECT 1\n.tables\n", 1, "", "tavodb-sql: near \".\": syntax error\n  line 2: SELECT 1\n  line 3: .tables\n          ^\n"},
        // The sqlite3 shell's list mode and its NULL text; a quoted word keeps its blanks.
        {{L".mode list", L".nullvalue N/A", L"SELECT 1, NULL, 'a|b'", L".nullvalue 'no value'", L".headers on",
          L"SELECT NULL AS n"},
         "", 0, "1|N/A|a|b\nn\nno value\n", ""},
        {{}, ".nullvalue\n", 1, "", "tavodb-sql: wrong arguments to .nullvalue (try .help)\n"},
        // .tables in columns as the sqlite3 shell sets them: each name padded
        // to the longest in bytes, filled top to bottom (the cases share one
        // database).
        {{L"CREATE TABLE alpha(x)", L"CREATE VIEW \u65E5\u672C AS SELECT 1", L".tables"}, "", 0,
         Utf8(L"alpha   t       \u65E5\u672C\n"), ""},
        {{L"CREATE TABLE table_number_01(x); CREATE TABLE table_number_02(x); CREATE TABLE table_number_03(x);"
          L"CREATE TABLE table_number_04(x); CREATE TABLE table_number_05(x); CREATE TABLE table_number_06(x);"
          L"CREATE TABLE table_number_07(x)",
          L".tables"},
         "", 0,
         Utf8(L"alpha            table_number_02  table_number_05  \u65E5\u672C         \n"
              L"t                table_number_03  table_number_06\n"
              L"table_number_01  table_number_04  table_number_07\n"),
         ""},
        // A word that is no boolean is taken as off, as the sqlite3 shell
        // takes it; .quit ends the run.
        {{}, ".headers maybe\nSELECT 3 AS x;\n", 0, "3\n", "tavodb-sql: not a boolean value: \"maybe\", taken as off\n"},
        {{}, ".mode csv\nSELECT 6;\n.quit\nSELECT 7;\n", 0, "6\r\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> args = {Db()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.input.empty() ? Utf8(args.at(1)) : c.input);
        const ToolRun run = Tool(args, c.input);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(TavodbSqlTest, InteractiveShellFromAPipe)
{
    // --interactive: the shell's prompts and commands without a terminal.
    const std::string input =
        ".mode Json\n"
        "SELECT id FROM t\n"
        "  WHERE id > 3; SELECT\n"
        "'\u00e9';\n"
        ".tables\n"
        ".schema\n"
        ".headers off\n"
        "SELECT * FROM nope;\n"
        ".mode xml\n"
        ".headers maybe\n"
        ".tables extra\n"
        ".mode\n"
        ".quit\n"
        "SELECT 'not run';\n";
    const ToolRun run = Tool({L"-i", Db()}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "tavodb> tavodb>    ...> [{\"id\":4}]\n"
              "   ...> [{\"'\u00e9'\":\"\u00e9\"}]\n"
              "tavodb> t\n"
              "tavodb> CREATE TABLE t(id INTEGER, name TEXT, note TEXT);\n"
              "tavodb> tavodb> "  // json prints nothing for a failed statement
              "tavodb> tavodb> tavodb> tavodb> json\n"
              "tavodb> ");
    EXPECT_EQ(run.err,
              "tavodb-sql: no such table: nope\n"
              "  line 8: SELECT * FROM nope;\n"
              "tavodb-sql: unknown mode 'xml': aligned, list, csv, tabs, tsv, line, column, box, table, markdown, "
              "html, insert, quote, ascii, json\n"
              "tavodb-sql: not a boolean value: \"maybe\", taken as off\n");

    // The end of the input runs the statement left unfinished.
    const ToolRun end = Tool({L"--interactive", L"--format=csv", Db()}, "SELECT 1,\n2");
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "tavodb>    ...>    ...> \n1,2\r\n");
}

TEST_F(TavodbSqlTest, FailingStatementStopsTheRunWithSqliteMessage)
{
    struct Case
    {
        std::vector<std::wstring> texts;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{L"SELECT 1", L"SELEC 2", L"SELECT 3"}, "1\n-\n1\n",
         "tavodb-sql: near \"SELEC\": syntax error\n  SQL argument 2: SELEC 2\n                  ^\n"},
        {{L"SELECT * FROM nope"}, "", "tavodb-sql: no such table: nope\n  SQL argument 1: SELECT * FROM nope\n"},
        // Rows read before the failure in the same text are printed.
        {{L"SELECT '\u00E4' AS x; SELECT * FROM nope"}, Utf8(L"x\n-\n\u00E4\n"),
         "tavodb-sql: no such table: nope\n  SQL argument 1: SELECT * FROM nope\n"},
        // Raised by the library (code 18) rather than reported by the result.
        {{L"SELECT zeroblob(1000000001)"}, "",
         "tavodb-sql: string or blob too big\n  SQL argument 1: SELECT zeroblob(1000000001)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.texts.back()));
        std::vector<std::wstring> args = {Db()};
        args.insert(args.end(), c.texts.begin(), c.texts.end());
        const ToolRun run = Tool(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(TavodbSqlTest, FailureFromStandardInputAndLogOption)
{
    // The script goes on after the failing statement, as the sqlite3 shell's does.
    const ToolRun run = Tool({L"--log", Db()}, "SELECT 1;\nINSERT INTO nope VALUES(1);\nSELECT 2;\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "1\n-\n1\n\n2\n-\n2\n");
    EXPECT_EQ(run.err.rfind("tavodb-sql: no such table: nope\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\r\nSQL : INSERT INTO nope VALUES(1);\r\nMSG : no such table: nope\r\n"), std::string::npos)
        << run.err;
}

TEST_F(TavodbSqlTest, MessagesComeFromTheLibraryWhenTheLogCannotBeWritten)
{
    const UnwritableLog unwritable;
    ToolRun run = Tool({Db(), L"SELECT 1 AS one", L"SELECT * FROM nope"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "one\n---\n1\n");
    EXPECT_EQ(run.err, "tavodb-sql: no such table: nope\n  SQL argument 2: SELECT * FROM nope\n");

    // Raised by the library; --log says that this run could not write the log.
    run = Tool({L"--log", Db(), L"SELECT zeroblob(1000000001)"});
    EXPECT_EQ(run.status, 1);
    const std::string said = "tavodb-sql: string or blob too big\n  SQL argument 1: SELECT zeroblob(1000000001)\n"
                             "tavodb-sql: this run could not write the error log ";
    const std::string end = "TAVODB.log, so it holds no entry of this run\n";
    EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
    ASSERT_GT(run.err.size(), end.size());
    EXPECT_EQ(run.err.substr(run.err.size() - end.size()), end) << run.err;
}

TEST_F(TavodbSqlTest, LogOptionPrintsNoLogButThisRunsOwn)
{
    // Another program's log, which this run may read but not write: its
    // entries are not this run's, so --log does not print them.
    const std::string stars(46, '*');
    const std::string foreign = "_ _ _ _\r\nC:\\Other\\host.exe\r\n2020-01-01\r\n\r\nTime: 2020-01-01 00:00:00\r\n"
                                "ID  : 26\r\nSQL : \r\nMSG : file is not a database\r\n" + stars + "\r\n";
    const std::string unreachable = UnprivilegedCannotReach(ToolPath());
    if (!unreachable.empty())
        GTEST_SKIP() << unreachable;
    const ForeignLog log(foreign);
    const std::string end = "TAVODB.log, so it holds no entry of this run\n";
    struct Case
    {
        std::vector<std::wstring> args;
        std::string input;
        int status;
        std::string where;
    };
    const Case cases[] = {
        {{L"--log", Db(), L"SELECT * FROM nope"}, "", 1, "SQL argument 1: SELECT * FROM nope"},
        {{L"--log", Db()}, "SELECT * FROM nope;\n", 1, "line 1: SELECT * FROM nope;"},
        // The shell after each failure.
        {{L"--log", L"-i", Db()}, "SELECT * FROM nope;\n", 0, "line 1: SELECT * FROM nope;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolRun run = Tool(c.args, c.input, RunAs::Unprivileged);
        EXPECT_EQ(run.status, c.status);
        const std::string said = "tavodb-sql: no such table: nope\n  " + c.where +
                                 "\ntavodb-sql: this run could not write the error log ";
        EXPECT_EQ(run.err.rfind(said, 0), 0u) << run.err;
        ASSERT_GT(run.err.size(), end.size());
        EXPECT_EQ(run.err.substr(run.err.size() - end.size()), end) << run.err;
        EXPECT_EQ(run.err.find("not a database"), std::string::npos) << run.err;
    }
    // The library could not write the log either: it is as it was.
    EXPECT_EQ(ReadBytes(LogPath()), foreign);
}

TEST_F(TavodbSqlTest, RunsFailingAtOnceEachReportTheirOwnFailure)
{
    // Every run empties the shared log when it starts; each message is the run's own.
    const fs::path in = io.path() / "in.txt";
    WriteBytes(in, "");
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        ToolProcess missing(dir.path(), {Db(), L"SELECT 1", L"SELECT * FROM nope"}, in, io.path() / "out1.txt",
                            io.path() / "err1.txt");
        ToolProcess syntax(dir.path(), {Db(), L"SELEC 2"}, in, io.path() / "out2.txt", io.path() / "err2.txt");
        EXPECT_EQ(missing.Wait(), 1);
        EXPECT_EQ(syntax.Wait(), 1);
        EXPECT_EQ(ReadBytes(io.path() / "err1.txt"),
                  "tavodb-sql: no such table: nope\n  SQL argument 2: SELECT * FROM nope\n");
        EXPECT_EQ(ReadBytes(io.path() / "err2.txt"), "tavodb-sql: near \"SELEC\": syntax error\n  SQL argument 1: SELEC 2\n                  ^\n");
    }
}

TEST_F(TavodbSqlTest, BusyTimeoutWaitsForAnotherConnectionsLock)
{
    RawDb holder(dir / kDbName);
    holder.Exec("BEGIN IMMEDIATE");
    // Without it, a write fails at once.
    ToolRun run = Tool({Db(), L"INSERT INTO t(id) VALUES(5)"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tavodb-sql: database is locked\n  SQL argument 1: INSERT INTO t(id) VALUES(5)\n");

    // With it, the write waits until the lock is let go. The first row says
    // the tool has come to the write.
    WriteBytes(io.path() / "in.txt", "");
    ToolProcess tool(dir.path(),
                     {L"--busy-timeout=600000", L"--format=csv", Db(), L"SELECT 1", L"INSERT INTO t(id) VALUES(5)"},
                     io.path() / "in.txt", fs::path(), io.path() / "err.txt");
    std::string line;
    ASSERT_TRUE(tool.ReadLine(line));
    EXPECT_EQ(line, "1\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // lets the write meet the lock
    EXPECT_TRUE(tool.Running());
    // Each retry of the waiting write holds a shared lock for a moment, which
    // a COMMIT that does not wait would fail on.
    holder.Exec("PRAGMA busy_timeout=60000");
    holder.Exec("COMMIT");
    EXPECT_EQ(tool.Wait(), 0) << ReadBytes(io.path() / "err.txt");
    EXPECT_EQ(holder.Scalar("SELECT count(*) FROM t WHERE id = 5"), "1");
}

TEST_F(TavodbSqlTest, DatabaseMustExistUnlessCreateIsGiven)
{
    ToolRun run = Tool({L"missing.db", L"SELECT 1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("tavodb-sql: cannot open 'missing.db'"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / L"missing.db"));

    // A bare name lies in the current directory.
    run = Tool({L"--create", L"n\u00E9u.db", L"CREATE TABLE x(y)", L"INSERT INTO x VALUES(7)"});
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(dir / L"n\u00E9u.db"));
    run = Tool({L"n\u00E9u.db", L"SELECT y FROM x"});
    EXPECT_EQ(run.out, "y\n-\n7\n");

    // A folder is no database: the library raises on the failed open.
    fs::create_directory(dir / L"folder.db");
    run = Tool({L"folder.db", L"SELECT 1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tavodb-sql: cannot open 'folder.db': unable to open database file\n");
}

TEST_F(TavodbSqlTest, ReadOnlyReadsAndNeverWrites)
{
    const std::string before = ReadBytes(dir / kDbName);
    ToolRun run = Tool({L"--readonly", L"--format=csv", Db(), L"SELECT count(*) FROM t"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "4\r\n");
    for (const wchar_t* write : {L"INSERT INTO t(id) VALUES(9)", L"CREATE TABLE more(x)", L"PRAGMA user_version = 7"}) {
        SCOPED_TRACE(Utf8(write));
        run = Tool({L"--readonly", Db(), write});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "tavodb-sql: attempt to write a readonly database\n  SQL argument 1: " + Utf8(write) + "\n");
    }
    EXPECT_EQ(ReadBytes(dir / kDbName), before);

    // A missing file is refused, and not made.
    run = Tool({L"--readonly", L"missing.db", L"SELECT 1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tavodb-sql: cannot open 'missing.db': no such file\n");
    EXPECT_FALSE(fs::exists(dir / L"missing.db"));
}

TEST_F(TavodbSqlTest, APathWithoutFileNameIsRefusedAndMemoryIsADatabase)
{
    // An empty file name would open a private temporary database: what the
    // statements wrote would be gone at the end of the run.
    fs::create_directory(dir / L"somedir");
    const std::wstring absolute = ToWide(dir / L"somedir");
    for (const std::wstring& path : {std::wstring(L"somedir/"), std::wstring(L"somedir\\"), absolute + L"/"}) {
        for (const bool create : {false, true}) {
            SCOPED_TRACE(Utf8(path));
            std::vector<std::wstring> args = {path, L"CREATE TABLE keep(a); INSERT INTO keep VALUES(1)"};
            if (create)
                args.insert(args.begin(), L"--create");
            const ToolRun run = Tool(args);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "tavodb-sql: cannot open '" + Utf8(path) +
                                   "': the path names a folder, not a database file\n");
            EXPECT_TRUE(fs::is_empty(dir / L"somedir"));
        }
    }

    // :memory: is SQLite's database in memory, there without --create.
    const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    const ToolRun run = Tool({L":memory:", L"CREATE TABLE keep(a); INSERT INTO keep VALUES(1), (2)",
                              L"SELECT count(*) AS n FROM keep"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "n\n-\n2\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before)
        << "a file was made for :memory:";
}

TEST_F(TavodbSqlTest, BadUsageExitsWithTwoAndOneLineSayingWhat)
{
    struct Case
    {
        std::vector<std::wstring> args;
        std::string what;
    };
    const Case cases[] = {
        {{}, "no DATABASE given"},
        {{L"--bogus", Db()}, "unknown option '--bogus' (did you mean -log?)"},
        {{L"-jsno", Db()}, "unknown option '-jsno' (did you mean -json?)"},
        {{L"--format=xml", Db(), L"SELECT 1"}, "unknown format 'xml': aligned, list, csv, tabs, tsv, line, column, box, table, markdown, html, insert, "
         "quote, ascii, json"},
        {{L"--format"}, "--format needs a value"},
        {{L"--create"}, "no DATABASE given"},
        {{L"--", L""}, "DATABASE is an empty text"},
        {{L"-i", Db(), L"SELECT 1"}, "--interactive reads statements from standard input: no SQL arguments"},
        {{L"--readonly", L"--create", Db()}, "--readonly opens an existing file: not with --create"},
        {{L"--readonly", L":memory:"}, "--readonly opens an existing file: not :memory:"},
        {{L"--busy-timeout=soon", Db(), L"SELECT 1"},
         "--busy-timeout takes milliseconds, a whole number from 0 to 2147483647"},
        {{L"--busy-timeout=", Db(), L"SELECT 1"},
         "--busy-timeout takes milliseconds, a whole number from 0 to 2147483647"},
        {{L"--busy-timeout=2147483648", Db(), L"SELECT 1"},
         "--busy-timeout takes milliseconds, a whole number from 0 to 2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = Tool(c.args, "SELECT 1;\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tavodb-sql: " + c.what + " (try tavodb-sql --help)\n");
    }

    const ToolRun help = Tool({L"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tavodb-sql [OPTIONS] DATABASE [SQL]...\n", 0), 0u);
    EXPECT_NE(help.out.find("--format=MODE"), std::string::npos);
    EXPECT_EQ(help.err, "");

    // --version wins over a database and SQL, as --help does.
    const ToolRun version = Tool({Db(), L"--version", L"SELECT 1"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tavodb-sql " TAVODB_SQL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(TavodbSqlTest, JsonWritesValuesWithTheirTypes)
{
    struct Case
    {
        std::wstring sql;
        std::string json;  // one object
    };
    const Case cases[] = {
        {L"SELECT 0 AS i, -9223372036854775808 AS lo, 9223372036854775807 AS hi",
         "{\"i\":0,\"lo\":-9223372036854775808,\"hi\":9223372036854775807}"},
        // Reals in the fewest digits that read back as the same double, with
        // ".0" where they would read as integers; infinities as the sqlite3 shell writes them.
        {L"SELECT 0.1 + 0.2 AS a, 3.0 AS b, -0.0 AS c, 1e300 AS d, 2.5e-7 AS e, 9e999 AS f, -9e999 AS g",
         "{\"a\":0.30000000000000004,\"b\":3.0,\"c\":-0.0,\"d\":1e+300,\"e\":2.5e-07,\"f\":1e999,\"g\":-1e999}"},
        // A number in a text stays a text; a NUL inside a text is kept.
        {L"SELECT '2040' AS code, 'a' || char(0) || 'b' AS nul, '' AS empty, NULL AS none",
         "{\"code\":\"2040\",\"nul\":\"a\\u0000b\",\"empty\":\"\",\"none\":null}"},
        // Blobs whole, zero bytes included, in hexadecimal.
        {L"SELECT x'41004243' AS b, x'' AS e, zeroblob(3) AS z", "{\"b\":\"41004243\",\"e\":\"\",\"z\":\"000000\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.sql));
        const ToolRun run = Tool({L"--format=json", Db(), c.sql});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "[" + c.json + "]\n");
    }

    // Stored values keep their types: an INTEGER column's text is a text.
    ToolRun run = Tool({L"--format=json", Db(), L"CREATE TABLE v(x)", L"INSERT INTO v VALUES(1), ('1'), (1.5), (x'00')",
                        L"SELECT x FROM v ORDER BY rowid"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[{\"x\":1},\n{\"x\":\"1\"},\n{\"x\":1.5},\n{\"x\":\"00\"}]\n");
    // Outside json a blob reads as text up to its first zero byte, as before.
    run = Tool({L"--format=csv", Db(), L"SELECT x'41004243', 7"});
    EXPECT_EQ(run.out, "A,7\r\n");

    // "[]" for a query without rows; nothing for other statements and for a
    // failed one; the rows a statement gave before it failed, the array closed.
    run = Tool({L"--format=json", Db(), L"SELECT id FROM t WHERE 0", L"UPDATE t SET id = id", L"SELECT * FROM nope"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "[]\n");
    run = Tool({L"--format=json", Db(),
                L"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 3) "
                L"SELECT CASE n WHEN 3 THEN abs(-9223372036854775807 - 1) ELSE n END AS n FROM c"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "[{\"n\":1},\n{\"n\":2}]\n");
    EXPECT_EQ(run.err.rfind("tavodb-sql: integer overflow\n", 0), 0u) << run.err;
}

TEST_F(TavodbSqlTest, OutputThatCannotBeWrittenEndsTheRun)
{
    // An endless query: the run ends once the reader of its output has gone.
    for (const wchar_t* format : {L"--format=json", L"--format=csv", L"--format=table"}) {
        SCOPED_TRACE(Utf8(format));
        WriteBytes(io.path() / "in.txt", "");
        ToolProcess tool(dir.path(),
                         {format, Db(), L"WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT n FROM c"},
                         io.path() / "in.txt", fs::path(), io.path() / "err.txt");
        std::string line;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(tool.ReadLine(line));
        if (format == std::wstring(L"--format=json")) {
            EXPECT_EQ(line, "{\"n\":3},\n");
        }
        tool.CloseOutput();
        // Ending is all that is asked; the bound only keeps a failure from hanging the suite.
        for (int waited = 0; tool.Running() && waited < 1200; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(tool.Running()) << "the run went on writing to a pipe nobody reads";
        EXPECT_NE(tool.Wait(), 0);  // POSIX: ended by SIGPIPE; Windows: exit status 1
        EXPECT_EQ(ReadBytes(io.path() / "err.txt"), "");
    }
#ifndef _WIN32
    // A full disk is a failure, said as one.
    const int full = open("/dev/full", O_WRONLY);
    if (full >= 0) {
        close(full);
        WriteBytes(io.path() / "in.txt", "");
        ToolProcess tool(dir.path(), {Db(), L"SELECT 1"}, io.path() / "in.txt", "/dev/full", io.path() / "err.txt");
        EXPECT_EQ(tool.Wait(), 1);
        EXPECT_EQ(ReadBytes(io.path() / "err.txt").rfind("tavodb-sql: cannot write standard output: ", 0), 0u)
            << ReadBytes(io.path() / "err.txt");
    }
#endif
}

TEST_F(TavodbSqlTest, FailuresNameTheStatementAndWhereItStands)
{
    struct Case
    {
        std::vector<std::wstring> args;  // after the database
        std::string input;
        std::string err;
    };
    const Case cases[] = {
        // The first line holding SQL, after blank lines and comments, without its indent.
        {{L"SELECT 1", L"SELECT 2;\n\n  -- which\n  SELECT nosuch\n FROM t"}, "",
         "tavodb-sql: no such column: nosuch\n  SQL argument 2, line 4: SELECT nosuch\n"
         "                                 ^\n"},
        // Lines of standard input count dot commands and blank lines too; the
        // place's line follows the first when it is a later one.
        {{}, "SELECT 1;\n.mode csv\n\nSELECT 'x' AS\n  a, nosuch FROM t;\n",
         "tavodb-sql: no such column: nosuch\n  line 4: SELECT 'x' AS\n  line 5: a, nosuch FROM t;\n             ^\n"},
        // The caret counts display columns: two for each CJK character and
        // for the emoji (a surrogate pair on Windows), one for an accented letter.
        {{L"SELECT '\u65E5\u672C', '\U0001F600', '\u00E9' FROM WHERE"}, "",
         Utf8(L"tavodb-sql: near \"WHERE\": syntax error\n"
              L"  SQL argument 1: SELECT '\u65E5\u672C', '\U0001F600', '\u00E9' FROM WHERE\n") +
             std::string(18 + 30, ' ') + "^\n"},
        // A long line is cut around the place.
        {{L"SELECT " + std::wstring(200, L'1') + L" + nosuch + " + std::wstring(200, L'2')}, "",
         "tavodb-sql: no such column: nosuch\n  SQL argument 1: ..." + std::string(37, '1') + " + nosuch + " +
             std::string(51, '2') + "...\n" + std::string(18 + 3 + 40, ' ') + "^\n"},
        {{}, "SELECT 1; SELECT\n  2; UPDATE nope SET a = 1;\n", "tavodb-sql: no such table: nope\n  line 2: UPDATE nope SET a = 1;\n"},
        // Control characters show as blanks.
        {{L"SELECT\t*\tFROM nope"}, "", "tavodb-sql: no such table: nope\n  SQL argument 1: SELECT * FROM nope\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> args = {L"--format=csv", Db()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.input.empty() ? Utf8(args.back()) : c.input);
        const ToolRun run = Tool(args, c.input);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST_F(TavodbSqlTest, FormatsInAnyLetterCase)
{
    for (const wchar_t* option : {L"--format=CSV", L"--format=Csv", L"--format=cSv"}) {
        const ToolRun run = Tool({option, Db(), L"SELECT 1, 'a'"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "1,a\r\n");
    }
    const ToolRun run = Tool({L"--format", L"JSON", Db(), L"SELECT 1"});
    EXPECT_EQ(run.out, "[{\"1\":1}]\n");
}


// A database name that SQLite would read as a URI keeping its data in memory
// is a file name: the data is kept in a file of that name (POSIX), or the
// name is refused as no file can have it (Windows: no colon in file names).
TEST_F(TavodbSqlTest, AFileColonNameIsAPlainFileName)
{
    const std::wstring name = L"file:keep.db?mode=memory";
    const ToolRun run = Tool({L"--create", name, L"CREATE TABLE kept(x); INSERT INTO kept VALUES('stays')"});
#ifndef _WIN32
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(RawDb(dir / name).Scalar("SELECT x FROM kept"), "stays");
    const ToolRun again = Tool({L"--format=csv", name, L"SELECT x FROM kept"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "stays\r\n");
#else
    EXPECT_NE(run.status, 0) << "the writes went to no file";
    EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
#endif
}

} // namespace
