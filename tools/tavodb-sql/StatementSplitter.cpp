#include "StatementSplitter.h"

#include "ScriptLines.h"
#include "host_text.h"

#include <sqlite3.h>

#include <cstring>

namespace tavosql {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// True when |text| holds something besides white space, comments and ';';
// an unclosed block comment counts as a comment.
bool HoldsSql(std::string_view text)
{
    // Expects text that begins outside quotes and comments. Quotes need no case here: the opening
    // one already counts as SQL.
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (IsSpace(c) || c == ';') {
            ++i;
        } else if (c == '-' && next == '-') {
            const std::size_t end = text.find('\n', i);
            i = end == std::string_view::npos ? text.size() : end;
        } else if (c == '/' && next == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            return true;
        }
    }
    return false;
}

std::size_t LineBreaks(std::string_view text)
{
    // memchr leaps over a long line at once.
    std::size_t breaks = 0;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        if (found == nullptr)
            break;
        ++breaks;
        at = static_cast<const char*>(found) + 1;
    }
    return breaks;
}

} // namespace

void StatementSplitter::Add(std::string_view text)
{
    DropTaken();
    m_text.append(text);
    Scan();
}

void StatementSplitter::DropTaken()
{
    if (m_start > 0) {
        // The statements before the rest are cut and taken.
        m_text.erase(0, m_start);
        m_scanned -= m_start;
        for (std::size_t& blank : m_blankLines)
            blank -= m_start;
        m_start = 0;
    }
    ReleaseLargeBuffer(m_text);
}

void StatementSplitter::Scan()
{
    // The rules of the lexer are sqlite3_complete's: a quote ends at the
    // next of its own character (so a doubled one closes and reopens), a
    // bracket at the next ']', a line comment before the line break.
    std::size_t i = m_scanned;
    const std::size_t size = m_text.size();
    while (i < size) {
        const char c = m_text[i];
        if (c == '\n') {
            if (m_state == State::LineComment)
                m_state = State::Normal;
            if (m_state == State::Normal && !m_lineHoldsText) {
                m_blankLines.push_back(i);
                m_sqlSinceBlank = false;
            }
            m_lineHoldsText = false;
            ++i;
            continue;
        }
        if (!IsSpace(c))
            m_lineHoldsText = true;
        if (c == '\0')
            m_restHoldsNul = true;
        switch (m_state) {
        case State::Quote: {
            // Nothing inside a quote matters but its end and a NUL (line
            // breaks there end no statement and make no blank line): leap
            // to the end, the whole quote when it is long.
            const char* const from = m_text.data() + i;
            const void* found = std::memchr(from, m_close, size - i);
            const std::size_t end = found == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(found) - m_text.data());
            if (!m_restHoldsNul && std::memchr(from, '\0', end - i) != nullptr)
                m_restHoldsNul = true;
            if (end == size) {
                i = size;
            } else {
                m_state = State::Normal;
                m_lineHoldsText = true;  // its closing character
                i = end + 1;
            }
            break;
        }
        case State::LineComment:
            ++i;
            break;
        case State::BlockComment:
            if (c == '*' && i + 1 == size) {
                m_scanned = i;  // a '/' may follow in the next piece
                return;
            }
            if (c == '*' && m_text[i + 1] == '/') {
                m_state = State::Normal;
                i += 2;
            } else {
                ++i;
            }
            break;
        case State::Normal:
            if ((c == '-' || c == '/') && i + 1 == size) {
                m_scanned = i;  // a comment may begin with the next piece
                return;
            }
            if (c == '-' && m_text[i + 1] == '-') {
                m_state = State::LineComment;
                i += 2;
            } else if (c == '/' && m_text[i + 1] == '*') {
                m_state = State::BlockComment;
                i += 2;
            } else if (c == ';') {
                ++i;
                if (Complete(i))
                    Cut(i);
            } else {
                if (c == '\'' || c == '"' || c == '`' || c == '[') {
                    m_state = State::Quote;
                    m_close = c == '[' ? ']' : c;
                }
                if (!IsSpace(c))
                    m_restHoldsSql = m_sqlSinceBlank = true;
                ++i;
            }
            break;
        }
    }
    m_scanned = i;
}

bool StatementSplitter::Complete(std::size_t end)
{
    if (m_restHoldsNul) {
        // sqlite3_complete reads up to a NUL; the library refuses the text
        // anyway, so a NUL counts as a blank here.
        std::string copy = m_text.substr(m_start, end - m_start);
        for (char& c : copy)
            if (c == '\0')
                c = ' ';
        return sqlite3_complete(copy.c_str()) != 0;
    }
    if (end == m_text.size())
        return sqlite3_complete(m_text.c_str() + m_start) != 0;
    // Ends the string at |end| without copying it; the byte must be back before Scan reads on.
    const char saved = m_text[end];
    m_text[end] = '\0';
    const bool complete = sqlite3_complete(m_text.c_str() + m_start) != 0;
    m_text[end] = saved;
    return complete;
}

Statement StatementSplitter::Piece(std::string_view piece, std::size_t begin) const
{
    // Trimmed of white space; its line is that of its first character.
    std::size_t first = 0;
    std::size_t end = piece.size();
    while (first < end && IsSpace(piece[first]))
        ++first;
    while (end > first && IsSpace(piece[end - 1]))
        --end;
    Statement statement;
    statement.sql = tavo_host::FromUtf8(piece.substr(first, end - first));
    statement.line = 1 + m_linesBefore + LineBreaks(std::string_view(m_text).substr(m_start, begin - m_start)) +
                     LineBreaks(piece.substr(0, first));
    return statement;
}

void StatementSplitter::PassLines(std::size_t end)
{
    m_linesBefore += LineBreaks(std::string_view(m_text).substr(m_start, end - m_start));
}

void StatementSplitter::Cut(std::size_t end)
{
    // A lone ';' is complete too but yields no statement, only its lines count. Piece and
    // PassLines both measure from the old m_start, so it moves after them.
    if (m_restHoldsSql)
        m_complete.push_back(Piece(std::string_view(m_text).substr(m_start, end - m_start), m_start));
    PassLines(end);
    m_start = end;
    m_restHoldsSql = m_sqlSinceBlank = m_lineHoldsText = m_restHoldsNul = false;
    m_blankLines.clear();
}

std::vector<Statement> StatementSplitter::TakeComplete()
{
    std::vector<Statement> complete;
    complete.swap(m_complete);
    // Their text is in the statements now: a long one is not kept twice
    // while it runs.
    DropTaken();
    return complete;
}

bool StatementSplitter::RestHoldsSql() const
{
    // An open block comment sets no flag of its own, hence the test of the state.
    return m_restHoldsSql || m_state == State::Quote || m_state == State::BlockComment ||
           m_scanned < m_text.size();
}

bool StatementSplitter::AtBoundary() const
{
    return m_state == State::Normal && !m_sqlSinceBlank && m_scanned == m_text.size();
}

std::vector<Statement> StatementSplitter::TakeRest()
{
    std::vector<Statement> pieces;
    const std::string_view text(m_text);
    std::size_t begin = m_start;
    // The end of the text serves as a last cut, so the loop also takes the final piece.
    m_blankLines.push_back(text.size());
    for (const std::size_t end : m_blankLines) {
        const std::string_view piece = text.substr(begin, end - begin);
        if (HoldsSql(piece))
            pieces.push_back(Piece(piece, begin));
        begin = end;
    }
    ClearRest();
    return pieces;
}

void StatementSplitter::ClearRest()
{
    PassLines(m_text.size());
    m_text.clear();
    ReleaseLargeBuffer(m_text);
    m_start = m_scanned = 0;
    m_state = State::Normal;
    m_restHoldsSql = m_sqlSinceBlank = m_lineHoldsText = m_restHoldsNul = false;
    m_blankLines.clear();
}

std::vector<Statement> SplitStatements(const std::wstring& text)
{
    StatementSplitter splitter;
    splitter.Add(tavo_host::ToUtf8(text));
    // The rest lies behind every completed statement, so taking it second keeps the order of the
    // text.
    std::vector<Statement> statements = splitter.TakeComplete();
    for (Statement& piece : splitter.TakeRest())
        statements.push_back(std::move(piece));
    return statements;
}

} // namespace tavosql
