#include "StatementSplitter.h"

#include <cstddef>

namespace tavosql {

namespace {

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == L'\v';
}

bool IsWordChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
           c == L'$' || static_cast<unsigned long>(c) >= 0x80;
}

bool SameWord(const std::wstring& word, const wchar_t* upper)
{
    std::size_t i = 0;
    for (; i < word.size() && upper[i] != L'\0'; ++i) {
        wchar_t c = word[i];
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
        if (c != upper[i])
            return false;
    }
    return i == word.size() && upper[i] == L'\0';
}

// A run of text [begin, end) of the input.
struct Span
{
    std::size_t begin;
    std::size_t end;
};

// Reads the input once, noting where statements end (at ';') and where
// lines end outside quotes and comments.
class Scanner
{
public:
    explicit Scanner(const std::wstring& text) : m_text(text) {}

    void Run()
    {
        std::size_t i = 0;
        std::size_t start = 0;
        while (i < m_text.size()) {
            const wchar_t c = m_text[i];
            const wchar_t next = i + 1 < m_text.size() ? m_text[i + 1] : L'\0';
            if (c == L'\'' || c == L'"' || c == L'`' || c == L'[') {
                const wchar_t close = c == L'[' ? L']' : c;
                const std::size_t found = m_text.find(close, i + 1);
                i = found == std::wstring::npos ? m_text.size() : found + 1;
                m_lastWordIsEnd = false;
                ++m_tokens;
            } else if (c == L'-' && next == L'-') {
                const std::size_t found = m_text.find(L'\n', i);
                i = found == std::wstring::npos ? m_text.size() : found;  // the line break still cuts
            } else if (c == L'/' && next == L'*') {
                const std::size_t found = m_text.find(L"*/", i + 2);
                i = found == std::wstring::npos ? m_text.size() : found + 2;
            } else if (c == L'\n') {
                m_lineEnds.push_back(i);
                ++i;
            } else if (c == L';') {
                ++i;
                if (!m_inTrigger || m_lastWordIsEnd) {
                    m_statements.push_back(Span{start, i});
                    m_lineEnds.clear();
                    start = i;
                    ResetStatement();
                } else {
                    m_lastWordIsEnd = false;
                    ++m_tokens;
                }
            } else if (IsWordChar(c)) {
                std::size_t end = i;
                while (end < m_text.size() && IsWordChar(m_text[end]))
                    ++end;
                Word(m_text.substr(i, end - i));
                i = end;
            } else {
                if (!IsSpace(c)) {
                    m_lastWordIsEnd = false;
                    ++m_tokens;
                }
                ++i;
            }
        }
        m_rest = Span{start, m_text.size()};
    }

    const std::vector<Span>& Statements() const { return m_statements; }
    const Span& Rest() const { return m_rest; }
    // Line ends inside the rest, outside quotes and comments.
    const std::vector<std::size_t>& LineEnds() const { return m_lineEnds; }

private:
    // Notes the statement's first words: CREATE [TEMP|TEMPORARY] TRIGGER
    // opens a body whose inner semicolons do not end the statement.
    void Word(const std::wstring& word)
    {
        if (m_tokens == 0)
            m_create = SameWord(word, L"CREATE");
        else if (m_create && m_tokens == 1 && (SameWord(word, L"TEMP") || SameWord(word, L"TEMPORARY")))
            m_temp = true;
        else if (m_create && (m_tokens == 1 || (m_tokens == 2 && m_temp)) && SameWord(word, L"TRIGGER"))
            m_inTrigger = true;
        // Inside the body, CASE ... END is an expression, not the body's end.
        m_lastWordIsEnd = false;
        if (m_inTrigger && SameWord(word, L"CASE"))
            ++m_cases;
        else if (SameWord(word, L"END") && m_cases > 0)
            --m_cases;
        else
            m_lastWordIsEnd = SameWord(word, L"END");
        ++m_tokens;
    }

    void ResetStatement()
    {
        m_tokens = 0;
        m_cases = 0;
        m_create = m_temp = m_inTrigger = m_lastWordIsEnd = false;
    }

    const std::wstring& m_text;
    std::vector<Span> m_statements;
    std::vector<std::size_t> m_lineEnds;
    Span m_rest{0, 0};
    std::size_t m_tokens = 0;
    std::size_t m_cases = 0;  // CASE expressions open in a trigger body
    bool m_create = false;
    bool m_temp = false;
    bool m_inTrigger = false;
    bool m_lastWordIsEnd = false;
};

// As HoldsSql; |openComment| is what an unclosed block comment counts as.
bool HoldsSqlOr(const std::wstring& text, bool openComment)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const wchar_t c = text[i];
        const wchar_t next = i + 1 < text.size() ? text[i + 1] : L'\0';
        if (IsSpace(c) || c == L';') {
            ++i;
        } else if (c == L'-' && next == L'-') {
            const std::size_t found = text.find(L'\n', i);
            i = found == std::wstring::npos ? text.size() : found;
        } else if (c == L'/' && next == L'*') {
            const std::size_t found = text.find(L"*/", i + 2);
            if (found == std::wstring::npos)
                return openComment;
            i = found + 2;
        } else {
            return true;
        }
    }
    return false;
}

} // namespace

bool HoldsSql(const std::wstring& text)
{
    return HoldsSqlOr(text, true);
}

namespace {

void AddStatement(std::vector<std::wstring>& out, const std::wstring& input, std::size_t begin, std::size_t end)
{
    while (begin < end && IsSpace(input[begin]))
        ++begin;
    while (end > begin && IsSpace(input[end - 1]))
        --end;
    std::wstring text = input.substr(begin, end - begin);
    if (HoldsSqlOr(text, false))
        out.push_back(std::move(text));
}

} // namespace

std::vector<std::wstring> SplitStatements(const std::wstring& input)
{
    Scanner scanner(input);
    scanner.Run();
    std::vector<std::wstring> out;
    for (const Span& span : scanner.Statements())
        AddStatement(out, input, span.begin, span.end);
    // After the last ';': a line of nothing but white space ends a statement.
    std::size_t begin = scanner.Rest().begin;
    std::size_t lineBegin = begin;
    for (const std::size_t lineEnd : scanner.LineEnds()) {
        bool blank = true;
        for (std::size_t i = lineBegin; i < lineEnd && blank; ++i)
            blank = IsSpace(input[i]);
        if (blank) {
            AddStatement(out, input, begin, lineEnd);
            begin = lineEnd + 1;
        }
        lineBegin = lineEnd + 1;
    }
    AddStatement(out, input, begin, scanner.Rest().end);
    return out;
}

TypedText SplitTyped(const std::wstring& input)
{
    Scanner scanner(input);
    scanner.Run();
    TypedText typed;
    for (const Span& span : scanner.Statements())
        AddStatement(typed.complete, input, span.begin, span.end);
    typed.rest = input.substr(scanner.Rest().begin);
    typed.restHoldsSql = HoldsSql(typed.rest);
    return typed;
}

} // namespace tavosql
