// ExtractFile: the bytes of one cell into a file, in pieces. They are
// written to a new file beside the target, which takes the target's place
// (one rename) only once all of it is written and closed: a failure at any
// point leaves the target as it was and removes the new file. The one
// buffer is a piece; the cell is read in one read transaction, so the file
// is one state of it.
#include "blob/BlobCell.h"

#include "core/TAVODBConnection.h"
#include "platform/platform.h"
#include "text/TextConversion.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

namespace {

using tavodb::BlobHandle;
using tavodb::CellAddress;
using tavodb::CellNames;
namespace platform = tavodb::platform;

// How many names beside the target are tried for the new file before
// giving up: another ExtractFile to the same target may hold one.
constexpr int kPartNames = 100;

// The new file beside the target: removed when it goes out of scope, unless
// it has taken the target's place.
class PartFile
{
public:
    PartFile() = default;
    ~PartFile()
    {
        if (m_pFile != nullptr)
            platform::PieceFiles().close(m_pFile);
        if (!m_strPath.empty())
            platform::PieceFiles().remove(m_strPath.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Creates "TARGET.tavodb-part" (or with a number after it, when that
    // name is taken). False when no new file can be made there.
    bool Create(const wchar_t* target)
    {
        std::wstring name = target;
        name += L".tavodb-part";
        const std::size_t stem = name.size();
        for (int attempt = 0; attempt < kPartNames; ++attempt) {
            name.resize(stem);
            if (attempt > 0)
                name += std::to_wstring(attempt);
            m_pFile = platform::PieceFiles().createNew(name.c_str());
            if (m_pFile != nullptr) {
                m_strPath = std::move(name);
                return true;
            }
            if (!platform::PathExists(name))
                return false;  // not a name taken: the folder refuses
        }
        return false;
    }
    bool Write(const void* from, std::size_t count) { return platform::PieceFiles().write(m_pFile, from, count); }
    bool Close()
    {
        void* const file = m_pFile;
        m_pFile = nullptr;
        return platform::PieceFiles().close(file);
    }
    // Puts the closed file in the place of |target|.
    bool Replace(const wchar_t* target)
    {
        if (!platform::PieceFiles().replace(m_strPath.c_str(), target))
            return false;
        m_strPath.clear();
        return true;
    }

private:
    void* m_pFile = nullptr;
    std::wstring m_strPath;
};

// True when |path| is a file of one of |db|'s databases (main, temp,
// attached), or the journal or WAL beside it, however it is spelled (a link,
// another letter case): the rename would put the cell in the place of a
// database the connection reads and writes.
bool IsDatabaseFile(sqlite3* db, const wchar_t* path)
{
    platform::FileIdentity target;
    if (!platform::QueryFileIdentity(path, target))
        return false;  // nothing there yet
    for (int i = 0; const char* const schema = sqlite3_db_name(db, i); ++i) {
        const char* const name = sqlite3_db_filename(db, schema);
        if (name == nullptr || *name == '\0')
            continue;  // in memory or temporary: no file of its own
        const std::wstring file = tavodb::ToWideString(name);
        for (const wchar_t* suffix : {L"", L"-journal", L"-wal"}) {
            platform::FileIdentity own;
            if (platform::QueryFileIdentity(file + suffix, own) && own == target)
                return true;
        }
    }
    return false;
}

bool Extract(CTAVODBConnection& connection, const wchar_t* path, const CellAddress& cell)
{
    CellNames names;
    if (!names.Take(connection, cell))
        return false;
    if (path == nullptr)
        return connection.Fail(SQLITE_MISUSE, L"the path is null");
    if (IsDatabaseFile(connection.Handle(), path))
        return connection.Fail(SQLITE_MISUSE, L"the file is a file of this connection's databases");
    BlobHandle blob;
    int code = blob.Open(connection.Handle(), names, cell.rowid, false);
    if (code != SQLITE_OK)
        return connection.FailWithSQLiteMessage(code);
    const int size = sqlite3_blob_bytes(blob.Get());
    const int room = std::min<int>(size, static_cast<int>(tavodb::kFilePiece));
    const std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[room > 0 ? static_cast<std::size_t>(room) : 1u]);
    if (piece == nullptr)
        return tavodb::FailForMemory(connection);

    PartFile part;
    if (!part.Create(path))
        return connection.Fail(SQLITE_CANTOPEN, L"cannot create a new file beside the file");
    for (int done = 0; done < size;) {
        const int count = std::min(size - done, room);
        code = sqlite3_blob_read(blob.Get(), piece.get(), count, done) & 0xFF;
        if (code != SQLITE_OK)
            return connection.FailWithSQLiteMessage(code);
        if (!part.Write(piece.get(), static_cast<std::size_t>(count)))
            return connection.Fail(SQLITE_IOERR, L"cannot write the whole file");
        done += count;
    }
    code = blob.Close();  // ends the read transaction it began
    if (code != SQLITE_OK)
        return connection.FailWithSQLiteMessage(code);
    if (!part.Close())
        return connection.Fail(SQLITE_IOERR, L"cannot write the whole file");
    if (!part.Replace(path))
        return connection.Fail(SQLITE_CANTOPEN, L"cannot put the new file in the place of the file");
    return true;
}

} // namespace

bool CTAVODBOperation::ExtractFile(const wchar_t* path, const std::wstring& table, const std::wstring& column,
                                   long long rowid, const std::wstring& database)
{
    CTAVODBConnection* const connection = tavodb::QuietConnection(m_pConnection);
    return connection != nullptr && tavodb::RunQuietly(*connection, [&] {
               return Extract(*connection, path, CellAddress{database, table, column, rowid});
           });
}
