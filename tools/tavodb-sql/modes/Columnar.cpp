// The sqlite3 shell's columnar modes: column, table, box and markdown.
// Widths count characters (as the shell does, not display columns): the
// widest of the header, the cells and the .width set for the column (a
// cell wider than a set width wraps there). A tab moves to the next stop
// of eight; any other control character (CR LF as one) starts another line
// of the cell. When a cell runs over lines, rows are parted: a blank line
// (column), a rule (table, box).
//
// The shell reads all rows before it writes one; here the widths and the
// parting are measured on the first kMeasuredRows rows, held back until
// then, and later rows stream with those widths: a wider cell pushes the
// rest of its line out, memory stays flat.
#include "Mode.h"
#include "ModeText.h"

#include <algorithm>
#include <cstdlib>

namespace tavosql {

namespace {

enum class Frame { Column, Table, Box, Markdown };

// The lines |text| shows as, each at most |limit| characters (0: no limit).
void SplitLines(const std::string& text, std::size_t limit, std::vector<std::string>& lines)
{
    if (limit == 0)
        limit = 1000000;
    // The common case, one line as it is, reusing the line's storage.
    bool plain = true;
    for (const char c : text)
        plain = plain && static_cast<unsigned char>(c) >= ' ';
    if (plain && (text.size() <= limit || CharCount(text) <= limit)) {
        lines.resize(1);
        lines[0].assign(text);
        return;
    }
    lines.clear();
    std::size_t i = 0;
    for (;;) {
        std::string line;
        std::size_t n = 0;
        while (n < limit && i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= ' ') {
                ++n;
                line += text[i++];
                while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                    line += text[i++];
            } else if (c == '\t') {
                do {
                    ++n;
                    line += ' ';
                } while ((n & 7) != 0 && n < limit);
                ++i;
            } else {
                break;
            }
        }
        lines.push_back(std::move(line));
        if (i >= text.size())
            break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < ' ' && c != '\t') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            ++i;
            if (i >= text.size())
                break;
        }
    }
}

std::vector<std::string> Lines(const std::string& text, std::size_t limit)
{
    std::vector<std::string> lines;
    SplitLines(text, limit, lines);
    return lines;
}

// What a line of cells begins with, parts them with, and ends with.
struct Edges
{
    const char* open;
    const char* between;
    const char* close;
};

Edges EdgesOf(Frame frame)
{
    switch (frame) {
    case Frame::Column: return {"", "  ", "\n"};
    case Frame::Box: return {"\xE2\x94\x82 ", " \xE2\x94\x82 ", " \xE2\x94\x82\n"};
    case Frame::Table:
    case Frame::Markdown: break;
    }
    return {"| ", " | ", " |\n"};
}

void Repeat(std::string& out, const char* piece, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out += piece;
}

class ColumnarMode : public Mode
{
public:
    static constexpr std::size_t kMeasuredRows = 1000;

    ColumnarMode(const OutputSettings& settings, Sink sink, Frame frame) : Mode(settings, sink), m_frame(frame) {}

    void Header(const std::vector<std::string>& names) override
    {
        m_names = names;
        m_held.clear();
        m_measured = false;
        m_rows = 0;
    }

    void Row(const Cells& cells) override
    {
        if (m_measured) {
            m_row.resize(cells.size());
            for (std::size_t column = 0; column < cells.size(); ++column) {
                m_row[column].clear();
                AppendShown(m_row[column], cells[column], m_settings.nullText);
            }
            WriteRow(m_row);
            return;
        }
        std::vector<std::string> row(cells.size());
        for (std::size_t column = 0; column < cells.size(); ++column)
            AppendShown(row[column], cells[column], m_settings.nullText);
        m_held.push_back(std::move(row));
        if (m_held.size() == kMeasuredRows)
            Measure();
    }

    void End(std::size_t rows, bool, bool) override
    {
        if (rows == 0)
            return;
        if (!m_measured)
            Measure();
        m_line.clear();
        if (m_frame == Frame::Table)
            Rule("+", "-", "+", "+");
        else if (m_frame == Frame::Box)
            Rule("\xE2\x94\x94", "\xE2\x94\x80", "\xE2\x94\xB4", "\xE2\x94\x98");
        if (!m_line.empty())
            Write(m_line);
        m_held.clear();
    }

private:
    // The width set for |column| by .width: 0 when none.
    int SetWidth(std::size_t column) const
    {
        return column < m_settings.widths.size() ? m_settings.widths[column] : 0;
    }

    std::size_t Limit(std::size_t column) const
    {
        return static_cast<std::size_t>(std::abs(SetWidth(column)));
    }

    void Measure()
    {
        const std::size_t columns = m_names.size();
        m_widths.assign(columns, 0);
        m_multiLine = false;
        for (std::size_t column = 0; column < columns; ++column) {
            m_widths[column] = Limit(column);
            m_names[column] = Lines(m_names[column], Limit(column)).front();
            m_widths[column] = std::max(m_widths[column], CharCount(m_names[column]));
        }
        for (const auto& row : m_held) {
            for (std::size_t column = 0; column < row.size() && column < columns; ++column) {
                const std::vector<std::string> lines = Lines(row[column], Limit(column));
                m_multiLine = m_multiLine || lines.size() > 1;
                for (const std::string& line : lines)
                    m_widths[column] = std::max(m_widths[column], CharCount(line));
            }
        }
        m_measured = true;
        m_line.clear();
        if (m_frame == Frame::Table)
            Rule("+", "-", "+", "+");
        else if (m_frame == Frame::Box)
            Rule("\xE2\x94\x8C", "\xE2\x94\x80", "\xE2\x94\xAC", "\xE2\x94\x90");
        if (m_frame != Frame::Column || m_settings.headers) {
            const Edges edges = EdgesOf(m_frame);
            m_line += edges.open;
            for (std::size_t column = 0; column < columns; ++column) {
                if (column > 0)
                    m_line += edges.between;
                if (m_frame == Frame::Column) {
                    Pad(m_names[column], column);
                } else {
                    const std::size_t n = CharCount(m_names[column]);
                    const std::size_t room = m_widths[column] > n ? m_widths[column] - n : 0;
                    m_line.append(room / 2, ' ');
                    m_line += m_names[column];
                    m_line.append((room + 1) / 2, ' ');
                }
            }
            m_line += edges.close;
            if (m_frame == Frame::Column) {
                for (std::size_t column = 0; column < columns; ++column) {
                    if (column > 0)
                        m_line += "  ";
                    m_line.append(m_widths[column], '-');
                }
                m_line += '\n';
            } else if (m_frame == Frame::Table) {
                Rule("+", "-", "+", "+");
            } else if (m_frame == Frame::Box) {
                Rule("\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x94\xA4");
            } else {
                Rule("|", "-", "|", "|");
            }
        }
        Write(m_line);
        for (const auto& row : m_held)
            WriteRow(row);
        m_held.clear();
    }

    // A rule across the columns: |left|, |fill| over each column and its
    // two blanks, |middle| between columns, |right| and a line break.
    void Rule(const char* left, const char* fill, const char* middle, const char* right)
    {
        m_line += left;
        for (std::size_t column = 0; column < m_widths.size(); ++column) {
            if (column > 0)
                m_line += middle;
            Repeat(m_line, fill, m_widths[column] + 2);
        }
        m_line += right;
        m_line += '\n';
    }

    // |text| padded to its column's width, on the side .width says.
    void Pad(const std::string& text, std::size_t column)
    {
        const std::size_t n = CharCount(text);
        const std::size_t room = m_widths[column] > n ? m_widths[column] - n : 0;
        if (SetWidth(column) < 0)
            m_line.append(room, ' ');
        m_line += text;
        if (SetWidth(column) >= 0)
            m_line.append(room, ' ');
    }

    void WriteRow(const std::vector<std::string>& row)
    {
        const std::size_t columns = m_widths.size();
        std::vector<std::vector<std::string>>& cells = m_cells;
        cells.resize(columns);
        std::size_t height = 1;
        for (std::size_t column = 0; column < columns; ++column) {
            SplitLines(column < row.size() ? row[column] : std::string(), Limit(column), cells[column]);
            height = std::max(height, cells[column].size());
        }
        m_line.clear();
        if (m_rows > 0 && (m_multiLine || height > 1)) {
            if (m_frame == Frame::Column)
                m_line += '\n';
            else if (m_frame == Frame::Table)
                Rule("+", "-", "+", "+");
            else if (m_frame == Frame::Box)
                Rule("\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x94\xA4");
        }
        m_multiLine = m_multiLine || height > 1;
        ++m_rows;
        const Edges edges = EdgesOf(m_frame);
        for (std::size_t line = 0; line < height; ++line) {
            m_line += edges.open;
            for (std::size_t column = 0; column < columns; ++column) {
                if (column > 0)
                    m_line += edges.between;
                Pad(line < cells[column].size() ? cells[column][line] : m_empty, column);
            }
            m_line += edges.close;
        }
        Write(m_line);
    }

    Frame m_frame;
    std::vector<std::string> m_names;
    std::vector<std::vector<std::string>> m_held;
    std::vector<std::string> m_row;                  // a streamed row's cells
    std::vector<std::vector<std::string>> m_cells;   // its cells' lines
    const std::string m_empty;
    std::vector<std::size_t> m_widths;
    bool m_measured = false;
    bool m_multiLine = false;
    std::size_t m_rows = 0;  // rows written
};

} // namespace

std::unique_ptr<Mode> MakeColumnMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<ColumnarMode>(settings, sink, Frame::Column);
}

std::unique_ptr<Mode> MakeTableMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<ColumnarMode>(settings, sink, Frame::Table);
}

std::unique_ptr<Mode> MakeBoxMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<ColumnarMode>(settings, sink, Frame::Box);
}

std::unique_ptr<Mode> MakeMarkdownMode(const OutputSettings& settings, Sink sink)
{
    return std::make_unique<ColumnarMode>(settings, sink, Frame::Markdown);
}

} // namespace tavosql
