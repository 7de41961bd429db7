#include "Dump.h"

#include "SqlLiterals.h"
#include "SqlText.h"
#include "host_text.h"

#include <sqlite3.h>


namespace tavosql {

namespace {

// The text gathered for the output, handed on in pieces of about this size.
constexpr std::size_t kPiece = 64 * 1024;

class Writer
{
public:
    explicit Writer(const std::function<bool(std::string_view)>& out) : m_out(out) { m_text.reserve(2 * kPiece); }

    // Where the next text goes; Flush() (or Full()) hands it on.
    std::string& Text() { return m_text; }
    void Add(std::string_view text) { m_text.append(text.data(), text.size()); }
    // Hands the text on once it fills a piece; false once |out| has failed.
    bool Full()
    {
        if (m_text.size() >= kPiece)
            Flush();
        return !m_failed;
    }
    bool Flush()
    {
        if (!m_failed && !m_text.empty())
            m_failed = !m_out(m_text);
        m_text.clear();
        return !m_failed;
    }
    bool Failed() const { return m_failed; }

private:
    const std::function<bool(std::string_view)>& m_out;
    std::string m_text;
    bool m_failed = false;
};

bool HasComment(const std::string& sql)
{
    return sql.find("/*") != std::string::npos || sql.find("--") != std::string::npos;
}


// |text| with each '\'' doubled (SQLite's %q).
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out;
}

struct SchemaRow
{
    std::string name;
    std::string type;
    std::string sql;
};

class Dumper
{
public:
    Dumper(CTAVODBOperation& db, const std::vector<std::wstring>& patterns, Writer& writer)
        : m_db(db), m_writer(writer)
    {
        // The shell's filter: a table whose name matches, or a shadow table
        // of a virtual table whose name matches.
        if (patterns.empty()) {
            m_filter = L"true";
            return;
        }
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            const std::wstring p = L"?" + std::to_wstring(i + 1);
            if (i != 0)
                m_filter += L" OR ";
            m_filter += L"name LIKE " + p + L" ESCAPE '\\' OR EXISTS ("
                        L"  SELECT 1 FROM sqlite_schema WHERE "
                        L"    name LIKE " + p + L" ESCAPE '\\' AND"
                        L"    sql LIKE 'CREATE VIRTUAL TABLE%' AND"
                        L"    substr(o.name, 1, length(name)+1) == (name||'_')"
                        L")";
            m_params.emplace_back(patterns[i]);
        }
    }

    // False when a read failed or the output could not be written.
    bool Run(std::string& error)
    {
        m_writer.Add("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
        std::vector<SchemaRow> tables;
        const bool listed = Query(
            L"SELECT name, type, sql FROM sqlite_schema AS o WHERE (" + m_filter +
                L") AND type=='table'  AND sql NOT NULL ORDER BY tbl_name='sqlite_sequence', rowid",
            m_params, [&](const std::vector<TAVO::Cell>& cells) {
                tables.push_back({Text(cells[0]), Text(cells[1]), Text(cells[2])});
                return true;
            });
        if (!listed)
            Failed();
        for (const SchemaRow& table : tables) {
            DumpTable(table);
            if (m_writer.Failed())
                break;
        }
        if (!m_writer.Failed()) {
            const bool others = Query(
                L"SELECT sql FROM sqlite_schema AS o WHERE (" + m_filter +
                    L") AND sql NOT NULL  AND type IN ('index','trigger','view')",
                m_params, [&](const std::vector<TAVO::Cell>& cells) {
                    const std::string sql = Text(cells[0]);
                    // A trailing "--" comment would swallow the ';'.
                    m_writer.Add(sql);
                    m_writer.Add(sql.find("--") != std::string::npos ? "\n;\n" : ";\n");
                    return m_writer.Full();
                });
            if (!others && !m_writer.Failed())
                Failed();
        }
        if (m_writableSchema)
            m_writer.Add("PRAGMA writable_schema=OFF;\n");
        m_writer.Add(m_error.empty() ? "COMMIT;\n" : "ROLLBACK; -- due to errors\n");
        if (!m_writer.Flush()) {
            error = "cannot write the output";
            return false;
        }
        error = m_error;
        return m_error.empty();
    }

private:
    // ForEachTypedRow, with a raised failure (a damaged file, no memory)
    // turned into false: the dump goes on with the next table, as sqlite3's
    // does. The object's last error describes the failure either way.
    bool Query(const std::wstring& sql, const std::vector<TAVO::Value>& params,
               const CTAVODBOperation::TypedRowVisitor& visit)
    {
        try {
            return m_db.ForEachTypedRow(sql, params, visit);
        } catch (CTAVODBException&) {
            return false;
        }
    }

    std::string Text(const TAVO::Cell& cell)
    {
        std::string utf8;
        if (cell.text != nullptr)
            AssignUtf8(utf8, cell.text, cell.size);
        return utf8;
    }

    void Failed()
    {
        if (m_error.empty())
            m_error = LastMessage(m_db, "the dump failed");
    }

    void DumpTable(const SchemaRow& table)
    {
        const std::string& name = table.name;
        std::string& text = m_writer.Text();
        if (name == "sqlite_sequence") {
            text += "DELETE FROM sqlite_sequence;\n";
        } else if (name.size() == 12 && name.compare(0, 11, "sqlite_stat") == 0) {
            text += "ANALYZE sqlite_schema;\n";
        } else if (name.compare(0, 7, "sqlite_") == 0) {
            return;
        } else if (table.sql.compare(0, 20, "CREATE VIRTUAL TABLE") == 0) {
            // Written into the schema as it is: its shadow tables follow as
            // ordinary tables.
            if (!m_writableSchema) {
                text += "PRAGMA writable_schema=ON;\n";
                m_writableSchema = true;
            }
            text += "INSERT INTO sqlite_schema(type,name,tbl_name,rootpage,sql)VALUES('table','" + Escaped(name) +
                    "','" + Escaped(name) + "',0,'" + Escaped(table.sql) + "');\n";
            return;
        } else {
            AppendTableSchema(text, table.sql);
        }
        if (table.type == "table")
            DumpRows(name);
    }

    void DumpRows(const std::string& table)
    {
        // The columns PRAGMA table_info lists: generated columns are left
        // out, as an INSERT without column names expects.
        const std::wstring wideTable = tavo_host::FromUtf8(table);
        std::string select = "SELECT ";
        bool first = true;
        const bool described =
            Query(L"PRAGMA table_info(" + Literal(wideTable) + L")", {}, [&](const std::vector<TAVO::Cell>& cells) {
                if (!first)
                    select += ',';
                first = false;
                select += QuotedName(Text(cells[1]));
                return true;
            });
        if (!described || first) {
            Failed();
            return;
        }
        select += " FROM " + QuotedName(table);
        const std::string prefix = "INSERT INTO " + QuotedName(table) + " VALUES(";
        std::string scratch;
        const std::wstring query = tavo_host::FromUtf8(select);
        const CTAVODBOperation::TypedRowVisitor insert = [&](const std::vector<TAVO::Cell>& cells) {
            std::string& text = m_writer.Text();
            text += prefix;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i != 0)
                    text += ',';
                AppendLiteral(text, cells[i], scratch);
            }
            text += ");\n";
            return m_writer.Full();
        };
        if (Query(query, {}, insert) || m_writer.Failed())
            return;
        Failed();
        if ((m_db.GetLastErrorCode() & 0xFF) == TAVODB_CORRUPT) {
            // As sqlite3: a mark, then the rows that can be read when
            // SQLite walks the table the other way.
            m_writer.Add("/****** CORRUPTION ERROR *******/\n");
            long long reverse = 0;
            Query(L"PRAGMA reverse_unordered_selects", {}, [&reverse](const std::vector<TAVO::Cell>& cells) {
                reverse = cells[0].integer;
                return false;
            });
            const std::wstring toggle = L"PRAGMA reverse_unordered_selects=";
            m_db.ExecuteSQL(toggle + (reverse != 0 ? L"OFF" : L"ON"));
            Query(query, {}, insert);
            m_db.ExecuteSQL(toggle + (reverse != 0 ? L"ON" : L"OFF"));
        }
    }

    CTAVODBOperation& m_db;
    Writer& m_writer;
    std::wstring m_filter;
    std::vector<TAVO::Value> m_params;
    bool m_writableSchema = false;
    std::string m_error;
};

} // namespace

// A table's CREATE statement as sqlite3 prints it: a text that a comment
// leaves open is closed first ("*/" or a line break) so that the ';' ends
// it; CREATE TABLE "name" becomes CREATE TABLE IF NOT EXISTS "name".
void AppendTableSchema(std::string& text, std::string sql)
{
    if (HasComment(sql)) {
        for (const char* close : {"", "*/", "\n"}) {
            if (sqlite3_complete((sql + close + ";").c_str()) != 0) {
                sql += close;
                break;
            }
        }
    }
    if (sql.size() > 13 && sql.compare(0, 13, "CREATE TABLE ") == 0 && (sql[13] == '\'' || sql[13] == '"'))
        text += "CREATE TABLE IF NOT EXISTS " + sql.substr(13);
    else
        text += sql;
    text += ";\n";
}

bool WriteDump(CTAVODBOperation& db, const std::vector<std::wstring>& patterns,
               const std::function<bool(std::string_view utf8)>& out, std::string& error)
{
    error.clear();
    Writer writer(out);
    try {
        // One consistent state of the database, read inside a savepoint.
        Savepoint savepoint(db, L"tavodb_dump");
        if (!savepoint.Open()) {
            error = LastMessage(db, "cannot read the database");
            return false;
        }
        Dumper dumper(db, patterns, writer);
        return dumper.Run(error);
    } catch (CTAVODBException& failure) {
        writer.Flush();
        error = tavo_host::ToUtf8(failure.GetMsg());
        return false;
    }
}

} // namespace tavosql
