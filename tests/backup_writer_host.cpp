// A second process that writes to a database in a loop, for the backup
// tests: each transaction adds one row and keeps a summary row in step with
// the rows, so that any state it committed satisfies
//   summary.n = count(rows) = max(rows.n)  and  summary.total = sum(rows.n).
// It makes STARTED after its first commit and stops once STOP exists.
//
// backup_writer_host DATABASE STARTED STOP
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

bool Exists(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

bool Run(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK)
        std::fprintf(stderr, "backup_writer_host: %s: %s\n", sql.c_str(), message != nullptr ? message : "");
    sqlite3_free(message);
    return code == SQLITE_OK;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK)
        return 3;
    sqlite3_busy_timeout(db, 600000);  // the backups hold their read lock for a whole copy
    int status = 0;
    for (long long n = 1; !Exists(argv[3]); ++n) {
        const std::string k = std::to_string(n);
        if (!Run(db, "BEGIN IMMEDIATE; INSERT INTO rows(n, pad) VALUES(" + k + ", randomblob(3000)); "
                     "UPDATE summary SET n = " + k + ", total = total + " + k + "; COMMIT")) {
            status = 1;
            break;
        }
        if (n == 1) {
            std::FILE* started = std::fopen(argv[2], "wb");
            if (started == nullptr) {
                status = 4;
                break;
            }
            std::fclose(started);
        }
    }
    sqlite3_close(db);
    return status;
}
