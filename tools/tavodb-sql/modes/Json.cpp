// The json mode: an array of objects keyed by column name, one object per
// line (the sqlite3 shell's layout). Integers and reals are numbers (a real
// in the fewest digits that read back as the same value), texts strings, a
// blob a string of its bytes in hexadecimal, NULL null; "[]" for a query
// without rows.
#include "Mode.h"
#include "ModeText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tavosql {

namespace {

void AppendJsonString(std::string& out, std::wstring_view cell)
{
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < cell.size(); ++i) {
        const auto c = static_cast<unsigned long>(cell[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        AppendUtf8(out, cell.substr(start, i - start));
        start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        }
        }
    }
    AppendUtf8(out, cell.substr(start));
    out += '"';
}

// The shortest text that reads back as the same double, with ".0" when it
// would read as an integer; infinities as 1e999 and -1e999, as the sqlite3
// shell writes them (SQLite stores no NaN).
void AppendJsonReal(std::string& out, double value)
{
    if (std::isinf(value)) {
        out += value < 0 ? "-1e999" : "1e999";
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out += text;
    if (text.find_first_of(".e") == std::string_view::npos)
        out += ".0";
}

void AppendJsonBlob(std::string& out, const unsigned char* bytes, unsigned int size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    out += '"';
    for (unsigned int i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    out += '"';
}

class JsonMode : public Mode
{
public:
    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        m_keys.clear();
        for (const std::string& name : names) {
            std::string key;
            AppendKey(key, name);
            m_keys.push_back(key + ':');
        }
        m_rows = 0;
    }

    void Row(const Cells& cells) override
    {
        // The line break before each object but the first: a row's line is
        // whole once the next row (or the end) comes, as in the sqlite3 shell.
        m_line = m_rows++ == 0 ? "[{" : ",\n{";
        for (std::size_t column = 0; column < cells.size(); ++column) {
            if (column > 0)
                m_line += ',';
            if (column < m_keys.size())
                m_line += m_keys[column];
            else
                m_line += "\"\":";
            const TAVO::Cell& cell = cells[column];
            switch (cell.type) {
            case TAVO::ValueType::Null: m_line += "null"; break;
            case TAVO::ValueType::Integer: AppendShown(m_line, cell, std::string()); break;
            case TAVO::ValueType::Real: AppendJsonReal(m_line, cell.real); break;
            case TAVO::ValueType::Text: AppendJsonString(m_line, std::wstring_view(cell.text, cell.size)); break;
            case TAVO::ValueType::Blob: AppendJsonBlob(m_line, cell.bytes, cell.size); break;
            }
        }
        m_line += '}';
        Write(m_line);
    }

    void End(std::size_t rows, bool ran, bool columns) override
    {
        if (rows > 0)
            Write("]\n");
        else if (ran && columns)
            Write("[]\n");
    }

private:
    // A UTF-8 name as a JSON string.
    static void AppendKey(std::string& out, const std::string& name)
    {
        out += '"';
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (byte < 0x20) {
                const char* escape = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : c == '\b' ? "\\b" : c == '\f' ? "\\f" : nullptr;
                if (escape != nullptr) {
                    out += escape;
                } else {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(byte));
                    out += buffer;
                }
            } else {
                out += c;
            }
        }
        out += '"';
    }

    std::vector<std::string> m_keys;  // each name as a JSON string, with its ':'
    std::size_t m_rows = 0;
};

} // namespace

std::unique_ptr<Mode> MakeJsonMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<JsonMode>(settings, sink);
}

} // namespace tavosql
