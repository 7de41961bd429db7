/**
 * @file TAVODB.h
 * @brief TAVODB: wide-text access to an SQLite 3 database file.
 *
 * A host constructs a CTAVODBOperation, connects it to a database file, runs
 * SQL through it and reads rows back as wide-string cells. Every text that
 * crosses this interface is wide text (UTF-16 on Windows, UTF-32 on Linux);
 * every text handed to SQLite is UTF-8.
 *
 * Failures reach the host in up to three ways, fixed per family of members:
 *
 * | Members                                   | Result on failure         | Error log entry     | Raises CTAVODBException |
 * |-------------------------------------------|---------------------------|---------------------|-------------------------|
 * | ConnectDB                                 | false (missing file, no separator) | on a failed open | code 0 on a failed open |
 * | ExecuteSQL, SaveDataToDBEx, Read*FromTable, AttachDatabase, DetachDatabase | false (SaveDataToDBEx: last row id) | every failure | codes 7, 10, 11, 13, 18 |
 * | Begin/Commit/RollbackTransaction          | SQLite's code; -1 without a handle | when SQLite gives a message | never |
 * | SaveBlobSQL, ReadBlobSQL, SaveBinaryFile, LoadBinaryFile | false         | never               | never                   |
 * | GetBlobSize, ReadBlobRange, WriteBlobRange, StoreFile, ExtractFile | false | never           | never                   |
 *
 * Memory: the library allocates with operator new (on Linux the process's
 * own, a host's replacement included; on Windows the one of the DLL's own
 * C++ runtime). Where it fails, the members that never raise keep that
 * promise: the blob and file members give false and the transaction
 * members SQLite's code (-1 without a handle), with 7 (TAVODB_NOMEM) as the
 * last error; GetLastErrorMessage gives an empty text when not even its copy
 * fits; GetColumnNames, GetLastErrorCode, GetLastErrorOffset,
 * GetConnectionGeneration and Interrupt allocate nothing. Only when an
 * object's very first call cannot make its state is no reason kept
 * (GetLastErrorCode() stays 0). The members that raise (ConnectDB,
 * ConnectReadOnly, the statement members, ForEachRow, ForEachTypedRow,
 * SetBusyTimeout, and the Get*Values accessors on an object's first use)
 * may raise std::bad_alloc as well as CTAVODBException.
 *
 * The error log is the file TAVODB.log in the folder of the loaded TAVODB
 * library (TAVODB.dll, libTAVODB.so). It is UTF-8 text without byte-order
 * mark and with CR LF line ends: every construction of a CTAVODBOperation
 * empties it and writes a four-line start-up block; every logged failure
 * appends a five-line entry ("Time: ", "ID  : ", "SQL : ", "MSG : ", a line
 * of 46 asterisks). A NUL character inside a logged text is written as
 * U+2400 (the symbol for null), so every entry keeps its five lines. The
 * log's folder is the library's, made absolute when the library is loaded.
 *
 * Ownership: every cell (a wchar_t array) and every blob byte array that the
 * library hands out belongs to the host, who releases it with delete[]. The
 * library never releases a cell: emptying a container, the next read of the
 * same shape and destruction of the object release only the containers' own
 * storage (row vectors, list nodes, tree nodes, keys).
 *
 * Nested reads: a classic read replaces the rows of its container, so a read
 * into the container that a loop walks (ReadFromTable inside a loop over
 * GetTableValues()) empties the vector under the loop, which then reads
 * freed memory. The sound forms: move the rows out first
 * (auto rows = std::move(GetTableValues()); the next read empties the
 * container anyway) and walk those; read the inner rows into another
 * container (ReadListFromTable, ReadMapFromTable); or read through
 * ForEachRow, which fills no container, on either side of the loop, nested
 * at any depth (see ForEachRow).
 *
 * Cells are plain wide text. Printed through the C library (printf("%ls"),
 * std::wcout) they are converted to the locale's multibyte encoding, so they
 * print whole only in a UTF-8 locale (std::setlocale(LC_ALL, "") with such a
 * LANG): in the "C" locale a program starts in, a non-ASCII character fails
 * to convert (std::wcout shows '?', printf ends the text there).
 *
 * Sizes: long and unsigned int are 32 bits in the 32-bit and the 64-bit
 * Windows DLL alike, so the row id of SaveDataToDBEx and the blob byte counts
 * have the same ranges and rules in both; only pointers and size_t are
 * narrower in the 32-bit one.
 *
 * Threads: the library starts no threads. A CTAVODBOperation serves one
 * thread at a time, with one exception: Interrupt may be called from any
 * thread at any moment. Objects of their own serve threads of their own.
 * ConnectDB changes the process's current directory for the duration of the
 * open: the library lets one ConnectDB of the process at a time do so (a
 * lock of its own), and returns to exactly the directory it left, so
 * connects of several threads never restore each other's directories. Other
 * threads that resolve relative paths during an open see the database's
 * folder. Writes to the error log are serialised internally, so entries
 * never mix.
 *
 * SQL text holding a NUL character before its end is refused by every member
 * that takes SQL text, with nothing run: code 21 (logged, result false) for
 * the statement members, false for the blob members. ConnectDB refuses a path
 * holding a NUL: false, nothing created or logged.
 */
#ifndef TAVODB_H
#define TAVODB_H

/// @brief The library's version; the build and the package files read it from here.
#define TAVODB_VERSION_MAJOR 1
#define TAVODB_VERSION_MINOR 3
#define TAVODB_VERSION_PATCH 0

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#  if defined(TAVODB_STATIC)
#    define TAVODB_API
#  elif defined(TAVODB_BUILDING)
#    define TAVODB_API __declspec(dllexport)
#  else
#    define TAVODB_API __declspec(dllimport)
#  endif
#else
#  define TAVODB_API __attribute__((visibility("default")))
#endif

/**
 * @def TAVODB_API
 * @brief Marks what the library exports: dllexport while TAVODB.dll is built,
 *        dllimport in its hosts, nothing with TAVODB_STATIC; on POSIX the
 *        default visibility.
 */
/** @def TAVODB_VERSION_MINOR
 *  @brief The library's minor version, beside TAVODB_VERSION_MAJOR. */
/** @def TAVODB_VERSION_PATCH
 *  @brief The library's patch version, beside TAVODB_VERSION_MAJOR. */

// The exported classes hold and pass standard-library objects (std::wstring,
// containers): a host must be built with the same compiler and standard
// library as the library itself. MSVC warns about such members (C4251); with
// that rule the warning says nothing, so it is off for these declarations.
#if defined(_MSC_VER)
#  pragma warning(push)
#  pragma warning(disable : 4251)
#endif

/**
 * @brief Codes carried by CTAVODBException: SQLite's primary result codes as
 *        their integer values, and 0 for a failed open.
 */
enum ETAVODBError : std::int32_t
{
    TAVODB_OK = 0,          ///< success; also the code of a failed open's exception
    TAVODB_ERROR = 1,       ///< SQL error or missing database
    TAVODB_INTERNAL = 2,    ///< internal logic error in SQLite
    TAVODB_PERM = 3,        ///< access permission denied
    TAVODB_ABORT = 4,       ///< callback routine requested an abort
    TAVODB_BUSY = 5,        ///< the database file is locked
    TAVODB_LOCKED = 6,      ///< a table in the database is locked
    TAVODB_NOMEM = 7,       ///< out of memory (raised by the failure policy)
    TAVODB_READONLY = 8,    ///< attempt to write a read-only database
    TAVODB_INTERRUPT = 9,   ///< operation interrupted
    TAVODB_IOERR = 10,      ///< disk I/O error (raised by the failure policy)
    TAVODB_CORRUPT = 11,    ///< the database disk image is malformed (raised)
    TAVODB_NOTFOUND = 12,   ///< unknown opcode in file control
    TAVODB_FULL = 13,       ///< database or disk is full (raised)
    TAVODB_CANTOPEN = 14,   ///< unable to open the database file
    TAVODB_PROTOCOL = 15,   ///< database lock protocol error
    TAVODB_EMPTY = 16,      ///< internal use only
    TAVODB_SCHEMA = 17,     ///< the database schema changed
    TAVODB_TOOBIG = 18,     ///< string or blob too big (raised)
    TAVODB_CONSTRAINT = 19, ///< constraint violation
    TAVODB_MISMATCH = 20,   ///< data type mismatch
    TAVODB_MISUSE = 21,     ///< library used incorrectly (also: no open database)
    TAVODB_NOLFS = 22,      ///< large file support unavailable
    TAVODB_AUTH = 23,       ///< authorization denied
    TAVODB_FORMAT = 24,     ///< not used
    TAVODB_RANGE = 25,      ///< bind parameter index out of range
    TAVODB_NOTADB = 26,     ///< file is not a database
    TAVODB_NOTICE = 27,     ///< notification from sqlite3_log
    TAVODB_WARNING = 28,    ///< warning from sqlite3_log
    TAVODB_ROW = 100,       ///< a row is ready
    TAVODB_DONE = 101       ///< statement finished
};

/**
 * @brief The exception the library raises: a code and SQLite's message.
 *
 * It derives from no standard exception class, so a handler for
 * std::exception does not catch it; catch it by its own type. It is raised
 * after a failed open (code 0) and by the failure policy of the statement
 * members for the codes 7, 10, 11, 13 and 18, always after the matching
 * error log entry has been written; GetMsg() then equals that entry's
 * "MSG : " text.
 */
class TAVODB_API CTAVODBException
{
public:
    /** @brief Stores a copy of @p msg, then @p code. */
    CTAVODBException(ETAVODBError code, std::wstring msg);
    /** @brief Copies the message, then the code. */
    CTAVODBException(const CTAVODBException& other);
    /** @brief Copies the message, then the code. @return this object. */
    CTAVODBException& operator=(const CTAVODBException& other);
    ~CTAVODBException();

    /** @brief The code: an SQLite primary result code, or 0 after a failed open. */
    ETAVODBError GetID();
    /** @brief A copy of SQLite's message, as wide text. */
    std::wstring GetMsg();

private:
    std::wstring m_strMsg;
    ETAVODBError m_eCode;
};

namespace TAVO
{
/**
 * @brief One row of a blob query (ReadBlobSQL, list form).
 *
 * The record's copy and destructor are member-wise: destroying a record
 * releases neither pBlob nor the cells of vRow, which belong to the host
 * (release each with delete[]).
 */
struct TAVODB_API _SResultRowWithBlob
{
    unsigned char* pBlob = nullptr; ///< copy of column 0, allocated with new[] (never null once filled)
    unsigned int nBlobSize = 0;     ///< number of bytes in pBlob
    std::vector<wchar_t*> vRow;     ///< cells of columns 1 .. n-1, each allocated with new[]
};

/** @brief SQLite's types of a value (added in 1.2). */
enum class ValueType : int
{
    Null,
    Integer,
    Real,
    Text,
    Blob
};

/**
 * @brief A parameter of ForEachTypedRow, bound with its own type (added in 1.2).
 *
 * Made implicitly from nullptr (NULL), a `const wchar_t*` (nullptr as NULL),
 * a `const std::wstring&` (all of its characters, NULs included), an int, a
 * long, a long long or a double; Value::Blob(bytes, size) for bytes (null
 * @p bytes binds NULL, a non-null pointer with size 0 an empty blob). Text
 * and bytes are borrowed, not copied: they must stay valid for the call.
 * A NaN binds NULL, as SQLite stores it. A text binds exactly its @p length
 * characters from @p text on, NULs included, and nothing beyond them is
 * read: a Value filled by hand may point into the middle of a buffer, with
 * or without a terminator. A surrogate pair cut by @p length (UTF-16) binds
 * as a lone surrogate does, as U+FFFD.
 */
struct Value
{
    ValueType type = ValueType::Null;   ///< which of the fields below holds the value
    long long integer = 0;          ///< Integer
    double real = 0;                ///< Real
    const wchar_t* text = nullptr;  ///< Text: its characters
    std::size_t length = 0;         ///< Text: how many wide characters
    const void* bytes = nullptr;    ///< Blob: its bytes
    unsigned int size = 0;          ///< Blob: how many bytes

    /// @brief NULL.
    Value(std::nullptr_t = nullptr) noexcept {}
    /// @brief The text up to its terminator; nullptr binds NULL.
    Value(const wchar_t* value) noexcept
        : type(value != nullptr ? ValueType::Text : ValueType::Null), text(value),
          length(value != nullptr ? std::char_traits<wchar_t>::length(value) : 0)
    {
    }
    /// @brief All of the text's characters, NULs included.
    Value(const std::wstring& value) noexcept : type(ValueType::Text), text(value.c_str()), length(value.size()) {}
    /// @brief An integer.
    Value(int value) noexcept : type(ValueType::Integer), integer(value) {}
    /// @brief An integer.
    Value(long value) noexcept : type(ValueType::Integer), integer(value) {}
    /// @brief An integer.
    Value(long long value) noexcept : type(ValueType::Integer), integer(value) {}
    /// @brief A real; a NaN binds NULL.
    Value(double value) noexcept : type(ValueType::Real), real(value) {}
    /** @brief @p size bytes at @p bytes, as a blob. */
    static Value Blob(const void* bytes, unsigned int size) noexcept
    {
        Value value;
        value.type = ValueType::Blob;
        value.bytes = bytes;
        value.size = size;
        return value;
    }
};

/**
 * @brief One value of a row of ForEachTypedRow, with SQLite's type for it (added in 1.2).
 *
 * Borrowed like ForEachRow's cells: valid until the visitor returns.
 */
struct Cell
{
    ValueType type;              ///< SQLite's type of the value: which of the fields below hold it
    long long integer;           ///< Integer; also set for Real (truncated toward zero, saturated at the limits)
    double real;                 ///< Real; also set for Integer
    const wchar_t* text;         ///< Integer, Real, Text: the value's text as ForEachRow gives it; nullptr for Null and Blob
    const unsigned char* bytes;  ///< Blob: all of its bytes, zeros included; nullptr otherwise
    unsigned int size;           ///< Blob: how many bytes; Text: how many wide characters (NULs included); otherwise 0
};
/**
 * @brief What a host function or aggregate returns: a value it owns (added in 1.3).
 *
 * Made implicitly from nullptr (NULL), an int, a long, a long long, a double
 * (a NaN gives NULL, as SQLite stores it), a `const wchar_t*` (nullptr gives
 * NULL) or a std::wstring (all of its characters, NULs included);
 * Result::Blob(bytes, size) for bytes (null @p bytes gives NULL, a non-null
 * pointer with size 0 an empty blob). The text and bytes are copied.
 */
struct Result
{
    ValueType type = ValueType::Null;  ///< which of the members below holds the value; Null: none
    long long integer = 0;             ///< Integer
    double real = 0;                   ///< Real
    std::wstring text;                 ///< Text: all of its characters, NULs included
    std::vector<unsigned char> bytes;  ///< Blob: all of its bytes

    /** @brief NULL. */
    Result(std::nullptr_t = nullptr) noexcept {}
    /** @brief An integer. */
    Result(int value) : type(ValueType::Integer), integer(value) {}
    /** @brief An integer. */
    Result(long value) : type(ValueType::Integer), integer(value) {}
    /** @brief An integer. */
    Result(long long value) : type(ValueType::Integer), integer(value) {}
    /** @brief A real; a NaN gives NULL. */
    Result(double value) : type(std::isnan(value) ? ValueType::Null : ValueType::Real), real(std::isnan(value) ? 0 : value) {}
    /** @brief The text up to its terminator; nullptr gives NULL. */
    Result(const wchar_t* value)
        : type(value != nullptr ? ValueType::Text : ValueType::Null), text(value != nullptr ? value : L"")
    {
    }
    /** @brief All characters of @p value, NULs included. */
    Result(std::wstring value) : type(ValueType::Text), text(std::move(value)) {}
    /** @brief A copy of @p size bytes at @p bytes as a blob; null @p bytes gives NULL. */
    static Result Blob(const void* bytes, unsigned int size)
    {
        Result result;
        if (bytes != nullptr) {
            result.type = ValueType::Blob;
            const auto* first = static_cast<const unsigned char*>(bytes);
            result.bytes.assign(first, first + size);
        }
        return result;
    }
};

/**
 * @brief Where SQL may call a host function or aggregate (added in 1.3).
 *
 * Choose Direct unless the function must run from a database's own schema:
 * a Direct function runs only in SQL the host itself hands to this object,
 * so a database file from elsewhere cannot make the host's code run from a
 * view, trigger, CHECK, index, generated column or default it holds.
 * Innocuous lets the schema call it too: declare only functions that have
 * no effect beyond their result and reveal nothing (no file, no state of
 * the process, no other connection).
 */
enum class FunctionUse : int
{
    Direct,    ///< only SQL the host runs (SQLITE_DIRECTONLY): a schema's use fails with "unsafe use of NAME()"
    Innocuous  ///< also a database's views, triggers, CHECKs, indexes and defaults (SQLITE_INNOCUOUS)
};

/**
 * @brief The state of one host aggregate over one group (added in 1.3).
 *
 * Made by the aggregate's factory for each group, handed every row of the
 * group through Step, asked once for its value through Final (also for an
 * empty table without GROUP BY), and destroyed afterwards, also when the
 * statement fails or is interrupted midway. An exception from Step or
 * Final fails the statement as one from a host function does.
 */
class Aggregate
{
public:
    /** @brief Destroys the group's state. */
    virtual ~Aggregate() = default;
    /** @brief Takes the arguments of one row of the group; they are valid during the call. */
    virtual void Step(const std::vector<Cell>& args) = 0;
    /** @brief The aggregate's value for the group. */
    virtual Result Final() = 0;
};

/** @brief SQLite's run-time limits, in the order of its SQLITE_LIMIT_* codes (added in 1.3). */
enum class Limit : int
{
    Length,             ///< the longest text or blob, in bytes
    SqlLength,          ///< the longest SQL text, in bytes
    Column,             ///< columns of a table, index or result
    ExprDepth,          ///< depth of an expression tree
    CompoundSelect,     ///< terms of a compound SELECT
    VdbeOp,             ///< instructions of one compiled statement
    FunctionArg,        ///< arguments of a function
    Attached,           ///< attached databases
    LikePatternLength,  ///< the longest LIKE or GLOB pattern
    VariableNumber,     ///< the highest parameter number
    TriggerDepth,       ///< depth of recursive triggers
    WorkerThreads       ///< worker threads of one statement
};
} // namespace TAVO

class CTAVODBConnection;

/**
 * @brief A database object: one SQLite database file, worked in wide text.
 *
 * States: bare (just constructed), Open (connected), Closed (disconnected or
 * after a failed open). Members other than ConnectDB and DisconnectDB work on
 * a bare object as on a Closed one: there is no database, so statements fail
 * with code 21 (logged, result false), transactions give -1 and the blob
 * members give false; the accessors return empty containers.
 *
 * Copying is refused: each object owns its connection alone.
 *
 * Result rows (`std::vector<wchar_t*>`) hold one cell per column; a cell is a
 * null-terminated wide array allocated with new[]; SQL NULL gives an array
 * holding only the terminator. Integers and reals arrive as SQLite's text
 * rendering of them; a blob column arrives as its bytes read as UTF-8, up to
 * the first zero byte. Malformed UTF-8 decodes to U+FFFD per bad sequence.
 */
class TAVODB_API CTAVODBOperation
{
public:
    /**
     * @brief Constructs a bare object. Empties the error log and writes a
     *        fresh start-up block to it (when the TAVODB library is loaded).
     */
    CTAVODBOperation();
    /** @brief Closes a held database and releases the connection. Cells are not released. */
    virtual ~CTAVODBOperation();

    /** @brief Not copyable: two objects sharing one connection would both release it. */
    CTAVODBOperation(const CTAVODBOperation&) = delete;
    /** @brief Not assignable, for the same reason. */
    CTAVODBOperation& operator=(const CTAVODBOperation&) = delete;

    /**
     * @brief Connects to the database file at @p path.
     *
     * The path must hold a backslash (on Linux a backslash or a slash): the
     * part up to the last one is the folder, entered for the time of the
     * open; the rest is the file name handed to SQLite, which may be empty
     * (a private temporary database). The current directory is the same
     * afterwards, whatever happens.
     *
     * The file opened is always the one the path names, the one the
     * existence test looked at: a name beginning with "file:" is a file name,
     * never read as a URI, and what follows it ("?mode=memory") is part of
     * the name. SQLite's name ":memory:" still opens a database in memory.
     *
     * @param path   the database file
     * @param create false: fail (return false) when nothing exists at @p path;
     *               true: SQLite creates a missing file
     * @return true when connected, also when a database was already open (the
     *         new path is then ignored); false when @p create is false and
     *         nothing exists at @p path, or the path holds no separator.
     *         Also false, with code 14 for GetLastErrorCode() and nothing
     *         opened, created or logged: a path holding a NUL, or a character
     *         that has no UTF-8 form (a lone surrogate; on Linux also a
     *         surrogate code point or a value above U+10FFFF), which SQLite
     *         would receive as U+FFFD, naming another file.
     * @throws CTAVODBException with code 0 when the open fails, after an error
     *         log entry with SQLite's code, an empty SQL text and its message.
     */
    bool ConnectDB(const std::wstring& path, bool create);
    /** @brief Closes the database, if one is open. The containers keep their rows. */
    void DisconnectDB();

    /**
     * @brief Runs every statement of @p sql in turn, stopping at the first that fails.
     * @return true on success; false after a failure that is not raised.
     * @throws CTAVODBException for the codes 7, 10, 11, 13, 18, after the log entry.
     * Every failure is logged with the code, @p sql and SQLite's message.
     */
    bool ExecuteSQL(const std::wstring& sql);
    /**
     * @brief Runs @p sql like ExecuteSQL and returns the last inserted row id.
     * @return the low 32 bits of SQLite's last inserted row id on the
     *         handle, read as a signed 32-bit number, after success and after
     *         a failure that is not raised alike; 0 with no database open.
     *         The same on 32-bit and 64-bit Windows (long is 32 bits on both).
     * @throws CTAVODBException as ExecuteSQL.
     */
    long SaveDataToDBEx(const std::wstring& sql);

    /**
     * @brief Empties the table container, then reads the rows of @p sql into it.
     * Rows captured before a failure stay. Failure reporting as ExecuteSQL.
     */
    bool ReadFromTable(const std::wstring& sql);
    /** @brief The table container, in SQLite's delivery order. The reference stays valid for the object's life. */
    std::vector<std::vector<wchar_t*>>& GetTableValues();
    /** @brief As ReadFromTable, into the list container. */
    bool ReadListFromTable(const std::wstring& sql);
    /** @brief The list container. The reference stays valid for the object's life. */
    std::list<std::vector<wchar_t*>>& GetListTableValues();
    /**
     * @brief Empties the keyed container, then files each row of @p sql
     *        under the text of its first column; the row holds the other columns.
     *
     * Keys compare as std::wstring does, by the value of each code unit. Wide
     * characters are UTF-16 units on Windows and code points on Linux, so
     * keys holding characters above U+FFFF (surrogate pairs on Windows) can
     * sort differently against keys holding U+E000..U+FFFF on the two
     * platforms. Rows with equal keys keep their arrival order.
     */
    bool ReadMapFromTable(const std::wstring& sql);
    /** @brief The keyed container. The reference stays valid for the object's life. */
    std::multimap<std::wstring, std::vector<wchar_t*>>& GetMapTableValues();
    /** @brief Releases nothing and returns 0; the host releases cells itself. */
    int FreeMemory();

    /**
     * @brief Runs "begin transaction;". @return SQLite's code, 0 on success; -1 with no database open. Logs when SQLite gives a message; never raises.
     * The first begin on a database also compiles the rollback that
     * DiscardTransaction runs; when that compile fails (7 for no memory)
     * nothing begins and its code is the result.
     */
    int BeginTransaction();
    /** @brief Runs "commit transaction;", as BeginTransaction. */
    int CommitTransaction();
    /** @brief Runs "rollback transaction;", as BeginTransaction. */
    int RollbackTransaction();
    /**
     * @brief Attaches the database file @p file under @p alias.
     * Both are passed as SQL string literals (quotes doubled), so any text is
     * taken literally. Failure reporting as ExecuteSQL, with the formed
     * ATTACH statement as the logged SQL. A @p file holding a character that
     * has no UTF-8 form (a lone surrogate), which SQLite would receive as
     * U+FFFD, naming another file, is refused with 14 (logged, false), with
     * nothing opened or created.
     */
    bool AttachDatabase(const std::wstring& file, const std::wstring& alias);
    /** @brief Detaches @p alias; as AttachDatabase. */
    bool DetachDatabase(const std::wstring& alias);

    /**
     * @brief Binds @p size bytes at @p data (in place, not copied) to parameter 1
     *        of the first statement of @p sql and steps it once.
     * A null @p data binds SQL NULL; a non-null pointer with size 0 an empty blob.
     * @return true exactly when the step reported done (101); false for a
     *         compile or bind failure (the statement then does not run), a
     *         row, any error, or a size of 2^31 bytes or more. Never logs or raises.
     */
    bool SaveBlobSQL(const std::wstring& sql, const unsigned char* data, unsigned int size);
    /**
     * @brief Runs the query @p sql; leaves in @p data / @p size a copy of column 0 of its last row.
     * @p data receives a new[] array of exactly @p size bytes (a distinct array
     * also for NULL or an empty blob), owned by the host; arrays made for
     * earlier rows are released; the value @p data held on entry never is.
     * With no row, @p data and @p size keep their values.
     * @return true exactly when the query ran to its end. Never logs or raises.
     */
    bool ReadBlobSQL(const std::wstring& sql, unsigned char*& data, unsigned int& size);
    /**
     * @brief Empties @p rows (without releasing their arrays), then appends one
     *        record per row of @p sql: column 0 as a blob copy, the others as cells.
     * @return true exactly when the query ran to its end. Never logs or raises.
     */
    bool ReadBlobSQL(const std::wstring& sql, std::list<TAVO::_SResultRowWithBlob>& rows);
    /**
     * @brief Reads the whole file @p path and binds it to parameter 1 of @p sql, stepped once.
     * @return true exactly when the step reported done; false for a null
     *         argument, a file that cannot be read whole (also one the process
     *         has no room for: a 32-bit host seldom has a free gigabyte in
     *         one piece), a file above SQLite's length limit (10^9 bytes by
     *         default) or 2^31 - 1 bytes, or a failed statement. Never logs or raises.
     */
    bool SaveBinaryFile(const wchar_t* path, const wchar_t* sql);
    /**
     * @brief Writes column 1 of the first row of @p sql to the file @p path, replacing it.
     * A query without a row, a one-column query or NULL write an empty file.
     * @return true when the bytes were written and the file closed; false for
     *         a null argument, a statement that does not compile or fails while
     *         stepping (the file is then untouched), or a failed write.
     *         Never logs or raises.
     */
    bool LoadBinaryFile(const wchar_t* path, const wchar_t* sql);

    // ---- Beyond the classic members --------------------------------------
    //
    // Added in 1.1. They change no result, log entry or exception of the
    // members above, nor the object's layout: a host built against an older
    // header keeps working with this library.

    /**
     * @brief The code of the latest member call on this object that can fail: 0 after a success.
     *
     * Every member but the accessors (Get*Values, FreeMemory, the three
     * getters here and GetLastErrorOffset) and Interrupt sets it. After a logged failure it is the entry's code,
     * also when the entry could not be written; after a failed open SQLite's
     * code (the exception carries 0); after ConnectDB's plain false 14
     * (TAVODB_CANTOPEN); for the transaction members SQLite's code (21 with
     * no database open); for the blob and file members SQLite's code where an
     * SQLite call failed, otherwise one of the library's: 14 for a file that
     * cannot be opened, 10 for one that cannot be read or written whole, 18
     * for a size refused, 21 for no database, no statement or a null argument,
     * 100 for a statement that yielded a row where none was expected, 7 when
     * the library's own memory ran out (see "Memory" in the file's notes).
     * Each object has its own; it is set before any exception is raised.
     */
    int GetLastErrorCode() const;
    /**
     * @brief The message that goes with GetLastErrorCode(): empty after a success.
     * After a logged failure it is exactly the entry's "MSG : " text. A copy:
     * when no memory is left for it, an empty text (it never raises).
     */
    std::wstring GetLastErrorMessage() const;
    /**
     * @brief Column names of the rows that the latest read on this object delivered.
     *
     * Set by ReadFromTable, ReadListFromTable, ReadMapFromTable (all columns,
     * the key's first), the list form of ReadBlobSQL and ForEachRow: the
     * names SQLite reports, decoded like cells, taken with the first row of
     * the last statement that delivered one; empty when none did. After
     * ForEachRow they are the statement's names, also when it yielded no row.
     * Once the object has connected, the reference stays valid for its life;
     * before that it is a shared empty list.
     */
    const std::vector<std::wstring>& GetColumnNames() const;
    /**
     * @brief How long statements wait for another connection's lock before failing with 5.
     *
     * Applies to the open database and to every later ConnectDB of this
     * object. 0 or less turns waiting off, which is the default.
     * @return SQLite's code; 0 when no database is open (the value is kept).
     */
    int SetBusyTimeout(int milliseconds);

    /**
     * @brief Receives the cells of one row: one pointer per column, nullptr
     *        for SQL NULL, otherwise the value's text decoded like a cell.
     *        The pointers are valid only until the visitor returns. Return
     *        false to stop the statement (a success).
     */
    using RowVisitor = std::function<bool(const std::vector<const wchar_t*>& cells)>;
    /**
     * @brief Runs exactly one statement with @p params bound, handing each row to @p visit as it arrives.
     *
     * @p params are bound in order to the parameters 1..n as text (UTF-8),
     * nullptr as NULL. Refused, with nothing run, one log entry and false:
     * text after the statement other than blanks, semicolons and comments, or
     * no statement at all (code 21); more or fewer parameters than the
     * statement has (code 25). A statement without result columns runs to its
     * end (@p visit may then be empty). Nothing is allocated per row or cell.
     * @return true when the statement ran to its end or @p visit stopped it;
     *         false after a failure that is not raised.
     * @throws CTAVODBException for the codes 7, 10, 11, 13, 18, after the log
     *         entry. An exception thrown by @p visit reaches the caller after
     *         the statement has been reset; the last error then describes
     *         whatever the visitor called last.
     *
     * Calls from inside @p visit, on this same object:
     * - ForEachRow nests at any depth (for each order, read its items). Each
     *   call has cells of its own: an outer visitor's cells stay valid across
     *   a nested call, until that outer visitor returns.
     * - Every other member runs as usual: SQLite lets other statements run
     *   on the connection while this one is stepping (what they change is
     *   what this statement may see next, as SQLite defines it).
     * - Right after a nested call, GetLastErrorCode(), GetLastErrorMessage()
     *   and GetColumnNames() describe the nested call. Once this call
     *   returns, they describe this call again, whatever @p visit called.
     * - DisconnectDB ends this statement after @p visit returns: ForEachRow
     *   then returns false with code 21, "the database was closed during the
     *   statement" (logged once, never raised), and nothing is leaked. The
     *   same when @p visit disconnects and connects again: the statement
     *   belonged to the database that was closed.
     * - Destroying the object from inside its own visitor is undefined, as
     *   for any C++ object whose member is running.
     *
     * Compiled statements are kept for reuse, a few per connection: calling
     * ForEachRow again with the same @p sql text (also with other @p params)
     * compiles nothing. A kept statement is reset as soon as its call ends,
     * by any road, so it holds no lock between calls; a schema change, an
     * attach or a detach in between gives the results of a fresh compile,
     * also when the text no longer compiles (the compile's code, message and
     * GetLastErrorOffset() place, no column names);
     * DisconnectDB and destruction release every kept statement.
     */
    bool ForEachRow(const std::wstring& sql, const std::vector<const wchar_t*>& params, const RowVisitor& visit);

    // ---- Added in 1.2 ------------------------------------------------------

    /** @brief Receives the values of one row, each with its type; valid until the visitor returns. */
    using TypedRowVisitor = std::function<bool(const std::vector<TAVO::Cell>& cells)>;
    /**
     * @brief ForEachRow with typed values: each parameter bound with its own
     *        type, each value handed on with SQLite's type for it.
     *
     * Everything else is as ForEachRow: exactly one statement, the refusals
     * (21, 25), the failure policy, stopping, exceptions from @p visit,
     * nesting, calls from inside @p visit and the kept statements. A blob
     * arrives whole (zero bytes included); a text holding a NUL arrives with
     * all of its characters counted in Cell::size. Nothing is allocated per
     * row or cell. A text parameter longer than SQLite takes, or a blob of
     * 2^31 bytes or more, is refused with code 18 (logged, raised). A braced
     * list of parameters takes the std::initializer_list form (added in
     * 1.3), which makes no vector.
     *
     * What the typed road costs against the plain one (ForEachRow), on
     * 200,000 rows of an integer, a real, a 16-character text and a 12-byte
     * blob read whole (Linux x86-64, SQLite 3.40.1, instructions counted by
     * callgrind): ForEachTypedRow 3,323 per row, ForEachRow 4,160 (0.80 of
     * it), SQLite's own typed loop with the texts decoded to wide 2,707
     * (1.23 of it), SQLiteCpp's typed getters 3,880. Typed cells cost less
     * than text cells here: integers and most reals get their text from the
     * library's own formatting, byte for byte SQLite's (a real whose
     * fifteenth digit is not certain gets SQLite's own rendering). 100,000
     * typed inserts in one transaction cost 1.15 times one reused prepared
     * statement bound and reset per row. (Valgrind computes long double
     * as double, so under callgrind the library takes its cautious road for
     * reals; a native run renders more of them itself.) In time, natively:
     * the read takes 0.46 to 0.57 of ForEachRow's, 0.96 to 1.11 of SQLite's
     * typed loop and 0.66 to 0.69 of SQLiteCpp's; the inserts 1.17 to 1.20
     * of the reused statement.
     */
    bool ForEachTypedRow(const std::wstring& sql, const std::vector<TAVO::Value>& params, const TypedRowVisitor& visit);

    /**
     * @brief Stops the statement running on this object, if any, at SQLite's next check (sqlite3_interrupt).
     *
     * The one member that may be called from any thread at any moment: also
     * while another thread runs a member of this object, connects it or
     * disconnects it. On an object with no database open it does nothing.
     *
     * The member running the statement fails with code 9 (TAVODB_INTERRUPT):
     * logged once where that member logs, never raised. A classic read keeps
     * the rows it had captured; an interrupted write inside a transaction
     * rolls the whole transaction back (SQLite's rule). The object serves the
     * next call at once: a statement that starts after Interrupt has returned
     * runs as usual. An Interrupt that comes while a ForEachRow visitor runs
     * stops the statement at its next row, and the nested calls the visitor
     * makes meanwhile with it. As SQLite counts it, a statement runs from its
     * first step: an Interrupt in the instant between a member's compile of a
     * statement and that first step is lost, so a host that must be sure calls
     * it again while the member has not returned.
     *
     * It sets nothing that GetLastErrorCode() and its kin read (those belong
     * to the thread that runs the members), and it does not stop BackupTo.
     * It allocates nothing and never raises.
     */
    void Interrupt();

    /**
     * @brief Connects to the existing database file at @p path for reading only.
     *
     * ConnectDB(path, false) in every other way: the same path rules and
     * current-directory handling, the same lock, the same failure reporting
     * (false for a missing file or a path without a separator; a failed open
     * logs SQLite's code and raises CTAVODBException with code 0). The file
     * is opened read-only (SQLITE_OPEN_READONLY): every write fails with 8
     * (TAVODB_READONLY) through the usual failure policy, logged where the
     * member logs, not raised. A missing file is never created, and the file
     * itself is never written; for a database in WAL mode SQLite may still
     * create its -wal and -shm files beside it, as for any reader.
     *
     * The file opened is always the one the path names (a name beginning with
     * "file:" is not read as a URI). Also false, with code 14: a path that
     * ends with its separator (no file named), and as for ConnectDB a path
     * holding a NUL or a character that has no UTF-8 form. With a database already open
     * the new path is ignored as by ConnectDB: true when that database is
     * read-only, false with code 21 when it is open for writing.
     */
    bool ConnectReadOnly(const std::wstring& path);

    /**
     * @brief Copies the main database, page by page through SQLite's online backup, to the file at @p path.
     *
     * @p path is a file name as SQLite takes one: absolute, or relative to
     * the current directory (which is not changed); on Linux a backslash is
     * part of a name there. A missing file is created, an existing database
     * replaced. Other connections may read and write the database meanwhile:
     * the copy is one consistent state of it, read in one step under a read
     * lock (writers elsewhere wait for it, or fail with 5, as for any reader).
     * The busy timeout (SetBusyTimeout) applies to the locks of both files.
     *
     * The database's own file is refused under any name: the files are
     * compared themselves (device and inode on Linux, volume and file index
     * on Windows), so a hard link, a symbolic link, another spelling or
     * letter case of it is refused like its own name, before anything is
     * opened or made beside it.
     *
     * Replacing a database larger than the copy: SQLite commits the copy
     * first and then shortens the file to the copy's length. When only that
     * shortening fails (or the size query it makes), the destination already
     * holds the whole copy, committed, and BackupTo returns true: the file
     * keeps its old length, unused space that SQLite ignores and reuses.
     * Every other failure returns false, and a false always leaves a
     * database that was there as it was.
     *
     * @return true when the destination holds the whole copy. False with
     *         the last error set on any failure: no database (21), a path
     *         that cannot be opened or written (14, 8), a path holding a NUL
     *         or a character that has no UTF-8 form (14, as for ConnectDB,
     *         nothing opened), a full disk (13), an I/O error (10), a
     *         database locked beyond the busy timeout (5), a write
     *         transaction open on this object (5), the database's own file
     *         as destination (21), an existing file that is no database
     *         (26, left as it was), no memory (7: an allocation of the
     *         host's operator new that failed; on an object that never
     *         connected and gets no memory for its connection, a plain false
     *         with code 0). A failed copy leaves nothing that could be taken
     *         for a database: a file it created is removed; a database that
     *         was there is left as it was (SQLite rolls the replacement
     *         back). Never logs or raises; Interrupt does not stop it.
     */
    bool BackupTo(const std::wstring& path);

    /**
     * @brief Where in its SQL text the latest failed call went wrong: a wide-character position, -1 if none.
     *
     * After a statement that SQLite could not compile (a syntax error, an
     * unknown table or column), the position of the token SQLite names
     * (sqlite3_error_offset), counted as the host's std::wstring counts
     * characters: UTF-16 units on Windows (a character beyond U+FFFF counts
     * two), code points on Linux. For a text of several statements
     * (ExecuteSQL and the other sqlite3_exec members) it counts from the
     * start of the whole text; for AttachDatabase and DetachDatabase from the
     * start of the statement they formed, as logged. For a text refused
     * because it holds a NUL character, the position of that NUL.
     *
     * -1 after a success, after a failure while a statement ran (busy,
     * constraint, interrupted ...), and after members that take no SQL text.
     * Set and cleared together with GetLastErrorCode(); an accessor itself.
     */
    int GetLastErrorOffset() const;

    // ---- Added in 1.3 ------------------------------------------------------

    /**
     * @brief Rolls back the open transaction as RollbackTransaction does; what it fails to roll back never commits.
     *
     * It steps the rollback that BeginTransaction compiled, so it allocates
     * nothing of its own; codes, log entries and the last error are as for
     * RollbackTransaction (1, "cannot rollback - no transaction is active",
     * when none is open). If it fails all the same and the transaction stays
     * open (SQLite has to compile the statement anew after a schema change,
     * and finds no memory), that transaction is never committed: the next
     * commit of it, by CommitTransaction or by COMMIT through any member,
     * fails with 19 (TAVODB_CONSTRAINT) and SQLite rolls it back; any
     * rollback of it, or closing the database, ends that rule.
     * TAVO::Transaction rolls back through this member.
     * @return SQLite's code, 0 on success; -1 with no database open. Never raises.
     */
    int DiscardTransaction();

    /**
     * @brief Tells the databases this object has held apart: the count of databases it has closed.
     *
     * 0 on a bare object; each close of a database moves it on by one
     * (DisconnectDB, and the close that follows a failed open). ConnectDB
     * while a database is open keeps that database and the count. A
     * transaction begun while the count was N belongs to a database that is
     * gone once the count is no longer N, whatever this object has opened
     * since. Never raises; like Interrupt, it sets no last error.
     */
    std::uint64_t GetConnectionGeneration() const;

    /**
     * @brief ForEachTypedRow with its parameters as a braced list, e.g.
     *        `db.ForEachTypedRow(sql, {id, L"name", 2.5}, visit)`.
     *
     * The same call as the std::vector form (which stays, for a host that
     * builds its parameters at run time): a braced list picks this form, and
     * the parameters are bound from the list itself, with no vector made on
     * either side, so that a call allocates nothing. Results, refusals and
     * exceptions are those of the vector form.
     */
    bool ForEachTypedRow(const std::wstring& sql, std::initializer_list<TAVO::Value> params,
                         const TypedRowVisitor& visit);

    //
    // Host code that SQL calls: functions, aggregates, collations and a
    // progress handler, and SQLite's run-time limits. They belong to the
    // object: registered on the database open now and on every database it
    // opens later, until replaced or removed or the object is destroyed; on
    // a bare object they are kept for the next connect. None of these
    // members logs or raises.
    //
    // Host code called by SQLite never lets an exception cross SQLite. It may
    // call back into this object as a ForEachRow visitor may (nested
    // statements work); DisconnectDB from inside it ends the running
    // statement once the callback returns, which then fails with 21, "the
    // database was closed during the statement". Destroying the object from
    // inside such a callback is undefined.
    //
    // Safe defaults, on every connection: SQLite's fts3_tokenizer() is
    // refused in both its forms (with one argument it hands SQL a pointer
    // into the process, with two it makes the process call any address SQL
    // names), and a host function runs only in the host's own SQL unless it
    // is declared FunctionUse::Innocuous.

    /**
     * @brief A host function: its value from the arguments of one call.
     *
     * The arguments are as ForEachTypedRow's cells (text as wide characters,
     * NULs included and counted in Cell::size; blobs whole) and valid during
     * the call. An exception fails the statement with code 1 and, as its
     * message, the what() of a std::exception (read as UTF-8), the message of
     * a CTAVODBException, or "the host function NAME failed" for anything
     * else; the running member then reports that failure as it reports any.
     */
    using ScalarFunction = std::function<TAVO::Result(const std::vector<TAVO::Cell>& args)>;
    /** @brief Makes the state of a host aggregate for one group; an empty pointer or an exception fails the statement. */
    using AggregateFactory = std::function<std::unique_ptr<TAVO::Aggregate>()>;
    /**
     * @brief Compares two texts for a collation: negative, 0 or positive as @p a sorts before, with or after @p b.
     *
     * The views hold all characters of each text, NULs included, and are
     * valid during the call. An exception stops the statement, which fails
     * with code 1 and the exception's message (as for a ScalarFunction).
     */
    using Collation = std::function<int(std::wstring_view a, std::wstring_view b)>;
    /** @brief Called every so many instructions of a running statement: false stops it. */
    using ProgressHandler = std::function<bool()>;

    /**
     * @brief Makes @p function callable from SQL as @p name with @p argCount arguments.
     *
     * @p argCount -1 takes any number of arguments; a function of a fixed
     * count takes precedence over the one of any count. @p deterministic
     * tells SQLite that the same arguments always give the same value (it
     * may then compute it once, and use it in indexes and generated
     * columns). @p use: FunctionUse::Direct unless the schema of a database
     * must call it (see FunctionUse). The same @p name (compared as SQLite
     * does: ASCII letters in any case) and @p argCount replace an earlier
     * function or aggregate; an empty @p function removes it.
     *
     * @return true when registered on the open database (and kept for later
     *         ones), or kept on an object with no database open. False with
     *         21 for an empty @p name, one above 255 UTF-8 bytes or holding a
     *         NUL, or an @p argCount outside -1..127; with SQLite's code when
     *         SQLite refuses (5 while a running statement uses the function
     *         it would replace, 7 without memory): the registry then stays as
     *         it was. Sets the last error (0 on success).
     */
    bool CreateFunction(const std::wstring& name, int argCount, bool deterministic, TAVO::FunctionUse use,
                        const ScalarFunction& function);
    /**
     * @brief Makes an aggregate callable from SQL as @p name with @p argCount arguments.
     *
     * For each group SQLite meets, @p factory makes one TAVO::Aggregate;
     * Step receives each row's arguments, Final gives the group's value, and
     * the state is destroyed afterwards (also when the statement fails or is
     * interrupted). It cannot serve as a window function. Everything else as
     * CreateFunction, with which it shares the names: an aggregate replaces a
     * function of the same name and @p argCount, and the other way round; an
     * empty @p factory removes either.
     */
    bool CreateAggregate(const std::wstring& name, int argCount, bool deterministic, TAVO::FunctionUse use,
                         const AggregateFactory& factory);
    /**
     * @brief Makes @p compare the collation @p name (COLLATE name in SQL).
     *
     * SQLite hands texts in UTF-8: each is decoded, as cells are, for the
     * call. The same name replaces the collation; an empty @p compare
     * removes it. Refusals and result as CreateFunction (no @p argCount).
     */
    bool CreateCollation(const std::wstring& name, const Collation& compare);
    /**
     * @brief Calls @p handler about every @p instructions virtual-machine instructions of each statement of the object.
     *
     * When it returns false (or raises) the statement stops and fails with
     * code 9, as after Interrupt. @p instructions 0 or an empty @p handler
     * removes it. It applies to the open database and every later one; on
     * a bare object it is kept. Sets the last error to 0.
     */
    void SetProgressHandler(unsigned int instructions, const ProgressHandler& handler);
    /**
     * @brief Sets one of SQLite's run-time limits on the open database and on every later one.
     *
     * SQLite caps @p value at the maximum it was compiled with. A negative
     * @p value only reads the limit.
     * @return the value in force before the call; on an object with no
     *         database open -1 (a @p value of 0 or more is kept for the next
     *         connect). -1 with the last error 21 for a @p limit that is not
     *         one of TAVO::Limit's. Otherwise sets the last error to 0.
     */
    int SetLimit(TAVO::Limit limit, int value);

    // ---- Blobs in pieces and whole files in bounded memory ----------------
    //
    // These work on one cell, named by @p database (a schema name: "main",
    // "temp" or an attached database's alias), @p table, @p column and the
    // row's @p rowid, through SQLite's incremental blob I/O: the value is
    // never held in memory whole. They report by their result and the last
    // error alone: never a log entry, never an exception. On an object with
    // no database open they give false with 21 (TAVODB_MISUSE), as for a
    // name holding a NUL character; the last error is 0 after a success.

    /**
     * @brief Stores in @p size the size in bytes of the blob or text in the cell.
     * @return true with @p size set; false, @p size then untouched, with 21
     *         when no database is open or a name holds a NUL character,
     *         otherwise SQLite's code (1 for a missing table, column or row,
     *         or a cell that holds neither a blob nor a text).
     */
    bool GetBlobSize(const std::wstring& table, const std::wstring& column, long long rowid, unsigned int& size,
                     const std::wstring& database = L"main");
    /**
     * @brief Copies the @p count bytes at @p offset of the cell's blob or text into @p into.
     * A count of 0 reads nothing (@p into may then be null) and succeeds for
     * any @p offset up to the value's size.
     * @return true when all @p count bytes were copied; false with 1 when the
     *         range reaches past the end of the value (nothing copied), 21
     *         for a null @p into with a count above 0, otherwise SQLite's
     *         code as for GetBlobSize.
     */
    bool ReadBlobRange(const std::wstring& table, const std::wstring& column, long long rowid, unsigned int offset,
                       void* into, unsigned int count, const std::wstring& database = L"main");
    /**
     * @brief Overwrites the @p count bytes at @p offset of the cell's blob or text with those at @p from.
     * The value keeps its size (SQLite's rule): make room first, e.g. with
     * zeroblob(N) in an UPDATE. Outside a transaction the bytes are committed
     * before the call returns; inside one they belong to it.
     * @return true when written; false with 1 when the range reaches past the
     *         end of the value (nothing written), 8 (TAVODB_READONLY) on a
     *         read-only database, 21 for a null @p from with a count above
     *         0, otherwise SQLite's code as for GetBlobSize (5 for a lock
     *         another connection holds, 13 or 10 when the commit fails).
     */
    bool WriteBlobRange(const std::wstring& table, const std::wstring& column, long long rowid, unsigned int offset,
                        const void* from, unsigned int count, const std::wstring& database = L"main");
    /**
     * @brief Sets the cell of the existing row to the whole file at @p path, read in pieces.
     *
     * The cell (of any type before) becomes a blob of the file's size, set to
     * zeroblob(size) and then filled piece by piece, inside one savepoint:
     * a failure at any point rolls it back and leaves the cell as it was.
     * The library holds at most one piece (1 MiB) of the file in memory,
     * whatever its size; SQLite's page cache is bounded by its own setting.
     * Inside a transaction of the host the savepoint nests in it (the
     * commit is the host's). An empty file stores an empty blob.
     * @return true when the whole file is in the cell; false with the cell
     *         as it was: 21 for a null @p path (or as for GetBlobSize), 14 for a file that cannot be
     *         opened, 10 when the file cannot be read whole (also when it
     *         changes its size while it is read), 18 (TAVODB_TOOBIG) for a
     *         file above SQLite's length limit (10^9 bytes by default) or
     *         2^31 - 1 bytes, 7 for no memory, 13 for a full database, 1 for
     *         a missing table, column or row, otherwise SQLite's code (8 on a
     *         read-only database, 5 for a lock). Some failures (a full disk,
     *         an I/O error, no memory) make SQLite roll back the whole
     *         transaction of a host that had one open (SQLite's rule).
     */
    bool StoreFile(const wchar_t* path, const std::wstring& table, const std::wstring& column, long long rowid,
                   const std::wstring& database = L"main");
    /**
     * @brief Writes the cell's blob or text, read in pieces, to the file at @p path, replacing it.
     *
     * The bytes go to a new file beside @p path ("PATH.tavodb-part", or with
     * a number after it when that name is taken), which is renamed over
     * @p path only when all of it is written and closed: a reader of
     * @p path sees the old file or the whole new one. A failure at any point
     * leaves @p path as it was (or missing, when it was missing) and removes
     * the new file. The library holds at most one piece (1 MiB) in memory.
     * The cell is read in one read transaction: the file is one state of it.
     * The new file is not flushed to the disk before the rename.
     * @return true when @p path holds all of the value; false: 21 for a null
     *         @p path (or as for GetBlobSize), 1 for a missing table, column or row or a cell holding
     *         neither blob nor text (SQL NULL included), 14 when no new file
     *         can be made beside @p path or it cannot replace @p path (on
     *         Windows, a file another program holds open without sharing),
     *         10 for a failed write or a failed read of the database, 7 for
     *         no memory, otherwise SQLite's code.
     */
    bool ExtractFile(const wchar_t* path, const std::wstring& table, const std::wstring& column, long long rowid,
                     const std::wstring& database = L"main");

private:
    CTAVODBConnection* m_pConnection;  ///< owned; null until first needed
};

namespace TAVO
{
// Header-only helpers: inline, nothing exported.

/** @brief Releases every cell of @p rows with delete[] and empties the container. */
inline void ReleaseCells(std::vector<std::vector<wchar_t*>>& rows)
{
    for (std::vector<wchar_t*>& row : rows)
        for (wchar_t* cell : row)
            delete[] cell;
    rows.clear();
}

/** @brief Releases every cell of @p rows with delete[] and empties the container. */
inline void ReleaseCells(std::list<std::vector<wchar_t*>>& rows)
{
    for (std::vector<wchar_t*>& row : rows)
        for (wchar_t* cell : row)
            delete[] cell;
    rows.clear();
}

/** @brief Releases every cell of @p rows with delete[] and empties the container (the keys are strings). */
inline void ReleaseCells(std::multimap<std::wstring, std::vector<wchar_t*>>& rows)
{
    for (auto& entry : rows)
        for (wchar_t* cell : entry.second)
            delete[] cell;
    rows.clear();
}

/** @brief Releases every blob and cell of @p rows with delete[] and empties the list. */
inline void ReleaseCells(std::list<_SResultRowWithBlob>& rows)
{
    for (_SResultRowWithBlob& record : rows) {
        delete[] record.pBlob;
        for (wchar_t* cell : record.vRow)
            delete[] cell;
    }
    rows.clear();
}

/**
 * @brief @p text as one SQL string literal: in single quotes, every quote inside doubled.
 * For hosts that still build statements by hand; ForEachRow binds parameters instead.
 */
inline std::wstring SqlLiteral(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size() + 2);
    out += L'\'';
    for (const wchar_t c : text) {
        if (c == L'\'')
            out += L'\'';
        out += c;
    }
    out += L'\'';
    return out;
}

/**
 * @brief A transaction bound to a scope, for hosts whose code throws: begun
 *        by the constructor, rolled back by the destructor unless committed.
 *
 * It runs the transaction members of @p db and reports as they do (their
 * codes, their log entries, the last error); it never raises. A rollback in
 * the destructor that fails is swallowed and leaves its failure as the
 * object's last error. When the begin fails (a transaction already open, no
 * database) the guard holds nothing. Not copyable; movable, the moved-from
 * guard holding nothing. The database object must outlive the guard.
 *
 * It never commits or rolls back a transaction it did not begin. The
 * transaction belongs to the database that was open when the guard began
 * (CTAVODBOperation::GetConnectionGeneration() tells): once that database is
 * closed (DisconnectDB, also when ConnectDB opens the same file or another
 * one again), SQLite has rolled the guard's transaction back; Commit() and
 * Rollback() then return 21 (TAVODB_MISUSE, no database) with nothing run,
 * and the destructor does nothing, whatever transaction is open by then.
 *
 * What it rolls back is never committed later: it rolls back through
 * CTAVODBOperation::DiscardTransaction, whose statement BeginTransaction
 * compiled, so the rollback needs no memory of its own when it runs; should
 * it fail all the same and leave the transaction open, no member commits
 * that transaction (a COMMIT of it fails with 19 and rolls it back).
 *
 * @code
 * TAVO::Transaction transaction(db);
 * db.ExecuteSQL(L"INSERT INTO item(name) VALUES('a')");  // may throw CTAVODBException
 * db.ExecuteSQL(L"INSERT INTO item(name) VALUES('b')");
 * if (transaction.Commit() != 0)
 *     ...;  // not committed: the destructor rolls back
 * @endcode
 */
class Transaction
{
public:
    /** @brief Begins a transaction on @p db (BeginTransaction). */
    explicit Transaction(CTAVODBOperation& db)
        : m_pDB(&db), m_nBeginCode(db.BeginTransaction()), m_bOpen(m_nBeginCode == 0),
          m_nGeneration(db.GetConnectionGeneration())
    {
    }
    /** @brief Rolls back (DiscardTransaction) unless committed, rolled back or its database closed; a failure is swallowed. */
    ~Transaction() { End(); }

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    /** @brief Takes over @p other's transaction; @p other then holds none. */
    Transaction(Transaction&& other) noexcept
        : m_pDB(other.m_pDB), m_nBeginCode(other.m_nBeginCode), m_bOpen(other.m_bOpen),
          m_nGeneration(other.m_nGeneration)
    {
        other.m_bOpen = false;
    }
    /** @brief Rolls back this guard's own transaction first, then takes over @p other's. */
    Transaction& operator=(Transaction&& other) noexcept
    {
        if (this != &other) {
            End();
            m_pDB = other.m_pDB;
            m_nBeginCode = other.m_nBeginCode;
            m_bOpen = other.m_bOpen;
            m_nGeneration = other.m_nGeneration;
            other.m_bOpen = false;
        }
        return *this;
    }

    /** @brief BeginTransaction's code: 0 when the transaction began; -1 with no database open. */
    int GetBeginCode() const { return m_nBeginCode; }
    /**
     * @brief True while the guard holds its transaction: begun, not yet
     *        committed or rolled back, its database not closed since.
     */
    bool IsOpen() const { return m_bOpen && OnItsDatabase(); }

    /**
     * @brief Commits (CommitTransaction). @return its code, 0 on success; -1,
     *        with nothing run, when the guard holds no transaction; 21, with
     *        nothing run, once the database it began on has been closed.
     * After a failed commit the guard still holds the transaction (a commit
     * refused with 5 leaves it open in SQLite): Commit() may be called again,
     * and the destructor rolls it back.
     */
    int Commit()
    {
        if (!m_bOpen)
            return -1;
        if (!OnItsDatabase()) {
            m_bOpen = false;
            return kClosed;
        }
        const int code = m_pDB->CommitTransaction();
        m_bOpen = code != 0;
        return code;
    }
    /**
     * @brief Rolls back now (DiscardTransaction). @return its code; -1 and 21
     *        as Commit(). Afterwards the guard holds nothing, whatever the code.
     */
    int Rollback()
    {
        if (!m_bOpen)
            return -1;
        m_bOpen = false;
        return OnItsDatabase() ? m_pDB->DiscardTransaction() : kClosed;
    }

private:
    static constexpr int kClosed = 21;  // TAVODB_MISUSE: the guard's database is closed

    bool OnItsDatabase() const { return m_pDB->GetConnectionGeneration() == m_nGeneration; }
    void End() noexcept
    {
        if (!m_bOpen)
            return;
        m_bOpen = false;
        if (OnItsDatabase())
            m_pDB->DiscardTransaction();  // never raises
    }

    CTAVODBOperation* m_pDB;
    int m_nBeginCode;
    bool m_bOpen;
    std::uint64_t m_nGeneration;  ///< the database object's GetConnectionGeneration() when the guard began
};
} // namespace TAVO

#if defined(_MSC_VER)
#  pragma warning(pop)
#endif

#endif // TAVODB_H
