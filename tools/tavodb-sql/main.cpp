// tavodb-sql DATABASE [SQL]...: runs SQL through the TAVODB library and
// prints the rows of queries. See Options.cpp for the usage text.
#include "Console.h"
#include "Options.h"
#include "Runner.h"
#include "host_text.h"

#include <sqlite3.h>

#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tavosql;
    // Each connection of this program is used by one thread (the others only
    // flush standard output, or call Interrupt(), which sqlite3_interrupt
    // allows from any thread): SQLite may leave out the lock it otherwise
    // takes in every call on a connection, several per cell read. Before
    // anything starts SQLite; if something has, the setting is refused and
    // everything works as before.
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    PrepareStreams();
    std::vector<std::wstring> args = tavo_host::WideArguments(argc, argv);
    if (!args.empty())
        args.erase(args.begin());  // the program name
    const ParseResult parsed = ParseArguments(args);
    if (!parsed.ok) {
        WriteErr("tavodb-sql: " + parsed.error + " (try tavodb-sql --help)\n");
        return kExitUsage;
    }
    if (parsed.options.help) {
        WriteOut(UsageText());
        return kExitOk;
    }
    if (parsed.options.version) {
        WriteOut(VersionText());
        return kExitOk;
    }
    try {
        return RunStatements(parsed.options);
    } catch (const std::exception& e) {
        WriteErr(std::string("tavodb-sql: ") + e.what() + "\n");
        return kExitFailed;
    }
}
