// Whole files between the disk and blob values. These operations report by
// their result alone: they write no log entry and raise no CTAVODBException.
#include "core/Statement.h"
#include "core/TAVODBConnection.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Closes the stream when it goes out of scope, unless Close() did already.
class FileStream
{
public:
    explicit FileStream(std::FILE* stream) : m_pStream(stream) {}
    ~FileStream() { Close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::FILE* Get() const { return m_pStream; }
    bool Close()
    {
        std::FILE* stream = m_pStream;
        m_pStream = nullptr;
        return stream == nullptr || std::fclose(stream) == 0;
    }

private:
    std::FILE* m_pStream;
};

// Compiles the first statement of |sql| with the legacy sqlite3_prepare;
// on failure keeps the reason as the connection's last error.
bool PrepareLegacy(CTAVODBConnection& connection, const wchar_t* path, const wchar_t* sql,
                   tavodb::Statement& statement)
{
    connection.Error().Clear();
    if (path == nullptr || sql == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"the path or the SQL text is null");
    if (connection.Handle() == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"no database is open");
    const std::unique_ptr<char[]> text(tavodb::CopyToUTF8(sql));
    if (text == nullptr)
        return connection.Fail(SQLITE_NOMEM, L"out of memory");
    const int code = sqlite3_prepare(connection.Handle(), text.get(), -1, statement.Out(), nullptr);
    if (code != SQLITE_OK)
        return connection.FailWithSQLiteMessage(code, text.get());
    if (statement.Get() == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"the SQL text holds no statement");
    return true;
}

// With the legacy sqlite3_prepare a failed step reports only 1 for most
// failures; the real code comes from resetting the statement.
int StepCode(sqlite3_stmt* statement, int step)
{
    if (step == SQLITE_ROW || step == SQLITE_DONE)
        return step;
    const int code = sqlite3_reset(statement);
    return code != SQLITE_OK ? code : step;
}

} // namespace

bool CTAVODBConnection::SaveBinaryFile(const wchar_t* path, const wchar_t* sql)
{
    // The content is bound in place (SQLITE_STATIC), so it must outlive the
    // statement: declared first, released after the statement is finalized.
    std::unique_ptr<unsigned char[]> content;
    tavodb::Statement statement;
    if (!PrepareLegacy(*this, path, sql, statement))
        return false;

    FileStream file(tavodb::platform::OpenFileStream(path, "rb"));
    if (file.Get() == nullptr)
        return Fail(SQLITE_CANTOPEN, L"cannot open the file for reading");
    std::int64_t size = 0;
    if (!tavodb::platform::MeasureFileStream(file.Get(), size))
        return Fail(SQLITE_IOERR, L"cannot measure the file");
    // Nothing larger than SQLite can bind: a failed bind would store NULL.
    // Checked on 64-bit sizes, before any narrowing: with a 32-bit size_t a
    // file of 4 GiB and 5 bytes would otherwise count as 5 bytes.
    const std::int64_t limit = std::min<std::int64_t>(INT_MAX, sqlite3_limit(m_pDB, SQLITE_LIMIT_LENGTH, -1));
    if (size > limit)
        return Fail(SQLITE_TOOBIG, L"the file is larger than SQLite's length limit");
    // The measured size is only where reading starts: a file under /proc
    // measures 0 and holds bytes, and a file may grow while it is read. The
    // buffer has a byte more than is expected, and grows while that byte
    // fills, so the read ends only at the end of the file; an empty file
    // still binds a (zero-length) blob rather than NULL. A file that this
    // process has no room for (a 32-bit one may lack a free gigabyte) cannot
    // be read whole.
    std::size_t capacity = static_cast<std::size_t>(size) + 1;  // at most 2^31: fits any size_t
    content.reset(new (std::nothrow) unsigned char[capacity]);
    if (content == nullptr)
        return Fail(SQLITE_NOMEM, L"no memory to read the file whole");
    std::size_t count = 0;
    for (;;) {
        count += std::fread(content.get() + count, 1, capacity - count, file.Get());
        if (count < capacity)
            break;  // the end of the file, or a read error
        if (static_cast<std::int64_t>(count) > limit)
            return Fail(SQLITE_TOOBIG, L"the file is larger than SQLite's length limit");
        const auto grown = static_cast<std::size_t>(
            std::min<std::int64_t>(limit + 1, std::max<std::int64_t>(2 * static_cast<std::int64_t>(capacity), 4096)));
        std::unique_ptr<unsigned char[]> larger(new (std::nothrow) unsigned char[grown]);
        if (larger == nullptr)
            return Fail(SQLITE_NOMEM, L"no memory to read the file whole");
        std::memcpy(larger.get(), content.get(), count);
        content = std::move(larger);
        capacity = grown;
    }
    if (std::ferror(file.Get()) != 0)
        return Fail(SQLITE_IOERR, L"cannot read the whole file");  // a part would be stored as the whole
    file.Close();

    // A statement without a parameter still runs; its step decides.
    // count <= limit <= INT_MAX: the last read ended short of the buffer.
    const int bound = sqlite3_bind_blob(statement.Get(), 1, content.get(), static_cast<int>(count), SQLITE_STATIC);
    if (bound != SQLITE_OK && bound != SQLITE_RANGE)
        return FailWithSQLiteMessage(bound);
    const int step = StepCode(statement.Get(), sqlite3_step(statement.Get()));
    if (step == SQLITE_DONE)
        return true;
    if (step == SQLITE_ROW)
        return Fail(SQLITE_ROW, L"the statement yielded a row where none was expected");
    return FailWithSQLiteMessage(step);
}

bool CTAVODBConnection::LoadBinaryFile(const wchar_t* path, const wchar_t* sql)
{
    tavodb::Statement statement;
    if (!PrepareLegacy(*this, path, sql, statement))
        return false;

    // A failed step (busy, locked, corrupt) leaves the host's file as it was.
    const int step = StepCode(statement.Get(), sqlite3_step(statement.Get()));
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        return FailWithSQLiteMessage(step);
    const void* bytes = nullptr;
    int count = 0;
    if (step == SQLITE_ROW && sqlite3_column_count(statement.Get()) > 1) {
        bytes = sqlite3_column_blob(statement.Get(), 1);
        count = sqlite3_column_bytes(statement.Get(), 1);
    }

    FileStream file(tavodb::platform::OpenFileStream(path, "wb+"));
    if (file.Get() == nullptr)
        return Fail(SQLITE_CANTOPEN, L"cannot open the file for writing");
    // Written straight from SQLite's value, which lives until the statement
    // is finalized, after this function's last use of it.
    const auto size = static_cast<std::size_t>(count);
    if (size > 0 && std::fwrite(bytes, 1, size, file.Get()) != size)
        return Fail(SQLITE_IOERR, L"cannot write the whole file");
    if (!file.Close())
        return Fail(SQLITE_IOERR, L"cannot write the whole file");
    return true;
}
