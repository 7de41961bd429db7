// Cutting SQL text into statements, as it is typed or read.
#ifndef TAVODB_SQL_STATEMENTSPLITTER_H
#define TAVODB_SQL_STATEMENTSPLITTER_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavosql {

// One statement as the splitter cut it, and where it began.
struct Statement
{
    std::wstring sql;
    std::size_t line = 1;  // of its first character, counted from 1 in the text taken
};

// Takes SQL text piece by piece (UTF-8) and cuts it into statements.
//
// A statement ends at a ';' where SQLite's own rule (sqlite3_complete) says
// that the text since the previous statement is complete: a ';' outside
// quotes ('', "", ``, []) and comments (-- and /* */), and inside the body
// of a CREATE TRIGGER only the ';' of its "END;" (SQLite counts END there
// only as the first word after a ';'). It may span lines and keeps its ';'.
//
// The text after the last such ';' is the rest. Taken as a whole (at the end
// of the input, or before a dot command), a line of nothing but white space
// outside quotes and block comments ends a statement there too. Pieces with
// nothing but white space, comments and semicolons are dropped; the others
// are trimmed of surrounding white space.
class StatementSplitter
{
public:
    // Appends |text| and cuts the statements it completes.
    void Add(std::string_view text);

    // The statements completed since the last call, in order.
    std::vector<Statement> TakeComplete();

    // True when the rest holds something besides white space, comments and
    // ';' (an unclosed quote or block comment counts: its text goes on).
    bool RestHoldsSql() const;

    // True when the rest ends at a statement boundary: outside quotes and
    // comments, with nothing but white space, comments and ';' after its
    // last blank line. A dot command may begin here.
    bool AtBoundary() const;

    // The rest, cut at its blank lines; the splitter is empty afterwards.
    std::vector<Statement> TakeRest();

    // Forgets the rest (white space and comments before a dot command, or a
    // statement dropped half-typed).
    void ClearRest();

    // Counts one line that the caller took for itself (a dot command), so
    // that the lines of later statements are counted in the whole input.
    void SkipLine() { ++m_linesBefore; }

private:
    enum class State { Normal, Quote, LineComment, BlockComment };

    void Scan();
    // Drops the text before m_start, which is cut and taken.
    void DropTaken();
    void Cut(std::size_t end);
    bool Complete(std::size_t end);
    // |piece| of m_text (beginning at m_start) as a statement.
    Statement Piece(std::string_view piece, std::size_t begin) const;
    // Counts the line breaks of m_text from m_start to |end| as lines before.
    void PassLines(std::size_t end);

    std::string m_text;        // UTF-8; the rest begins at m_start
    std::size_t m_start = 0;
    std::size_t m_scanned = 0;  // bytes of m_text read so far
    State m_state = State::Normal;
    char m_close = '\0';             // the character that ends the open quote
    bool m_restHoldsSql = false;     // something besides white space, comments and ';' since m_start
    bool m_sqlSinceBlank = false;    // ... since the last blank line of the rest
    bool m_lineHoldsText = false;    // the current line holds something besides white space
    bool m_restHoldsNul = false;     // a NUL byte since m_start
    std::vector<std::size_t> m_blankLines;  // the line break ending each blank line of the rest
    std::size_t m_linesBefore = 0;  // line breaks before m_start, in all the text taken
    std::vector<Statement> m_complete;
};

// The statements of a whole text: every statement SQLite sees complete, then
// the rest cut at its blank lines.
std::vector<Statement> SplitStatements(const std::wstring& text);

} // namespace tavosql

#endif // TAVODB_SQL_STATEMENTSPLITTER_H
