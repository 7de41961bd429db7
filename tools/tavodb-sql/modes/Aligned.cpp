// The aligned table, tavodb-sql's own default: columns padded to their
// widest cell by display width (CJK and emoji take two columns), control
// characters escaped so that every row stays one line, memory flat.
#include "Mode.h"
#include "ModeText.h"

#include "host_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tavosql {

namespace {

void AppendHex(std::string& out, unsigned long c)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
    out += buffer;
}

// Appends a cell to |out| and returns its display width: control characters
// spelled out (\n, \r, \t, \xHH).
std::size_t AppendTableCell(std::string& out, std::wstring_view cell)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < cell.size();) {
        const auto c = static_cast<unsigned long>(cell[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++width;
            ++i;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
            width += 2;
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendHex(out, c);
            width += 4;
            ++i;
        } else {
            const char32_t code = tavo_host::NextCodePoint(cell, i);
            tavo_host::AppendUtf8(out, code);
            // Below U+0300 every character takes one column.
            width += code < 0x300 ? 1 : tavo_host::DisplayWidth(code);
        }
    }
    return width;
}

// The widths are measured on the first kMeasuredRows rows, which are held
// back until then; later rows stream, a wider cell pushing the rest of its
// row out. A blank line parts two results.
class AlignedMode : public Mode
{
public:
    static constexpr std::size_t kMeasuredRows = 1000;

    using Mode::Mode;

    void Header(const std::vector<std::string>& names) override
    {
        if (m_wrote)
            Write("\n");
        m_wrote = true;
        m_held.clear();
        m_widths.clear();
        m_measured = false;
        m_rows = 0;
        m_header = m_settings.headers && !names.empty();
        m_nullText = tavo_host::FromUtf8(m_settings.nullText);
        if (m_header) {
            m_held.emplace_back();
            for (const std::string& name : names)
                Add(m_held.back(), tavo_host::FromUtf8(name));
        }
    }

    void Row(const Cells& cells) override
    {
        ++m_rows;
        m_line.clear();
        if (m_measured) {
            for (std::size_t column = 0; column < cells.size(); ++column) {
                const std::size_t width = AppendTableCell(m_line, Text(cells[column]));
                if (column + 1 < cells.size()) {
                    const std::size_t wanted = column < m_widths.size() ? m_widths[column] : 0;
                    m_line.append(wanted > width ? wanted - width + 2 : 2, ' ');
                }
            }
            m_line += '\n';
            Write(m_line);
            return;
        }
        std::vector<TableCell> row;
        row.reserve(cells.size());
        for (const TAVO::Cell& cell : cells)
            Add(row, Text(cell));
        m_held.push_back(std::move(row));
        if (m_rows == kMeasuredRows)
            Flush();
    }

    void End(std::size_t rows, bool, bool) override
    {
        if (!m_measured && rows > 0)
            Flush();
        m_held.clear();
    }

private:
    struct TableCell
    {
        std::string text;  // UTF-8, control characters escaped
        std::size_t width = 0;
    };

    static void Add(std::vector<TableCell>& row, std::wstring_view text)
    {
        TableCell out;
        out.width = AppendTableCell(out.text, text);
        row.push_back(std::move(out));
    }

    // The whole text of a cell (a text's NULs included, escaped); a blob's
    // bytes as UTF-8 up to the first zero byte.
    std::wstring_view Text(const TAVO::Cell& cell)
    {
        switch (cell.type) {
        case TAVO::ValueType::Null:
            return m_nullText;
        case TAVO::ValueType::Text:
            return std::wstring_view(cell.text, cell.size);
        case TAVO::ValueType::Blob: {
            const void* zero = std::memchr(cell.bytes, 0, cell.size);
            const std::size_t size = zero != nullptr
                                         ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - cell.bytes)
                                         : cell.size;
            m_blobText = tavo_host::FromUtf8(std::string_view(reinterpret_cast<const char*>(cell.bytes), size));
            return m_blobText;
        }
        case TAVO::ValueType::Integer:
        case TAVO::ValueType::Real:
            break;
        }
        return cell.text;
    }

    void Flush()
    {
        for (const auto& row : m_held) {
            if (m_widths.size() < row.size())
                m_widths.resize(row.size(), 0);
            for (std::size_t column = 0; column < row.size(); ++column)
                m_widths[column] = std::max(m_widths[column], row[column].width);
        }
        m_measured = true;
        for (std::size_t r = 0; r < m_held.size(); ++r) {
            WriteRow(m_held[r]);
            if (r == 0 && m_header) {
                std::vector<TableCell> dashes(m_held[0].size());
                for (std::size_t column = 0; column < dashes.size(); ++column) {
                    dashes[column].text.assign(m_widths[column], '-');
                    dashes[column].width = m_widths[column];
                }
                WriteRow(dashes);
            }
        }
        m_held.clear();
    }

    void WriteRow(const std::vector<TableCell>& row)
    {
        m_line.clear();
        for (std::size_t column = 0; column < row.size(); ++column) {
            m_line += row[column].text;
            if (column + 1 < row.size()) {
                const std::size_t width = column < m_widths.size() ? m_widths[column] : 0;
                m_line.append(width > row[column].width ? width - row[column].width + 2 : 2, ' ');
            }
        }
        m_line += '\n';
        Write(m_line);
    }

    bool m_wrote = false;  // a result has been written: the next starts with a blank line
    bool m_header = false;
    bool m_measured = false;
    std::size_t m_rows = 0;
    std::vector<std::vector<TableCell>> m_held;
    std::vector<std::size_t> m_widths;
    std::wstring m_nullText;
    std::wstring m_blobText;
};

} // namespace

std::unique_ptr<Mode> MakeAlignedMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<AlignedMode>(settings, sink);
}

} // namespace tavosql
