/*
 * Gives the shell its input lines by one of two paths, chosen in Read. When built with libedit and
 * attached to a terminal at both ends, the constructor sets up an editor and a history, and Read
 * goes through ReadEdited; otherwise Read prints the prompt itself and takes a plain line. Both
 * paths put the blocking call between LineBegins and LineEnds, so that a Ctrl+C can end it.
 */
#include "LineEditor.h"

#include "host_text.h"

#ifdef TAVODB_SQL_LIBEDIT
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>
#endif

namespace tavosql {

#ifdef TAVODB_SQL_LIBEDIT

namespace {

constexpr int kHistoryLines = 1000;

// ~/.tavodb_sql_history: $HOME, else the user's home folder; empty without one.
std::string HistoryPath()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const struct passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || *home == '\0')
        return {};
    return std::string(home) + "/.tavodb_sql_history";
}

// libedit reads and writes characters in the locale's encoding: UTF-8,
// as the tool reads and writes everything.
void UseUtf8Characters()
{
    // Only LC_CTYPE is set, so number formatting stays as it was. An environment with LANG=C gives
    // a codeset other than UTF-8 and so falls to C.UTF-8.
    const char* set = std::setlocale(LC_CTYPE, "");
    if (set == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace

LineEditor::LineEditor(InterruptKey& key) : m_key(key)
{
    // Returning here leaves both pointers null, which sends Read down the plain path.
    if (!InputIsTerminal() || isatty(STDOUT_FILENO) == 0)
        return;
    UseUtf8Characters();
    m_editor = el_init("tavodb-sql", stdin, stdout, stderr);
    m_history = history_init();
    if (m_editor == nullptr || m_history == nullptr)
        return;
    HistEvent event;
    history(m_history, &event, H_SETSIZE, kHistoryLines);
    history(m_history, &event, H_SETUNIQUE, 1);
    m_historyPath = HistoryPath();
    if (!m_historyPath.empty())
        history(m_history, &event, H_LOAD, m_historyPath.c_str());
    el_set(m_editor, EL_CLIENTDATA, this);
    el_set(m_editor, EL_PROMPT, &LineEditor::PromptOf);
    el_set(m_editor, EL_EDITOR, "emacs");
    el_set(m_editor, EL_HIST, history, m_history);
    el_source(m_editor, nullptr);  // the user's ~/.editrc, as other libedit programs read it
}

LineEditor::~LineEditor()
{
    // The editor goes first because it was handed the history through EL_HIST.
    if (m_editor != nullptr)
        el_end(m_editor);
    if (m_history != nullptr)
        history_end(m_history);
}

const char* LineEditor::PromptOf(EditLine* editor)
{
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return static_cast<LineEditor*>(self)->m_prompt;
}

LineRead LineEditor::ReadEdited(std::wstring& line)
{
    int count = 0;
    m_key.LineBegins();
    // Cleared so that an old EINTR is not taken for an interrupted read, and saved below before
    // LineEnds, whose own system calls may change it.
    errno = 0;
    const char* text = el_gets(m_editor, &count);
    const int error = errno;
    m_key.LineEnds();
    if (text == nullptr || count <= 0) {
        // A count of 0 is the end of the input; a negative one is a failed read, which counts as
        // interrupted only with EINTR or a noted key press.
        if (count < 0 && (error == EINTR || InterruptKey::Pressed())) {
            WriteOut("^C\n");  // libedit's terminal mode echoes no control keys
            return LineRead::Interrupted;
        }
        return LineRead::End;
    }
    std::string bytes(text, static_cast<std::size_t>(count));
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        bytes.pop_back();
    Remember(bytes);
    line = tavo_host::FromUtf8(bytes);
    return LineRead::Line;
}

void LineEditor::Remember(const std::string& line)
{
    if (line.find_first_not_of(" \t") == std::string::npos)
        return;
    HistEvent event;
    history(m_history, &event, H_ENTER, line.c_str());
    if (m_historyPath.empty())
        return;
    // Statements may hold what others should not read: a new history file
    // is its owner's alone (an existing one keeps its mode).
    const int made = open(m_historyPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (made >= 0)
        close(made);
    // H_SAVE writes out the whole history after each line, so a session that ends abruptly keeps
    // its earlier lines.
    history(m_history, &event, H_SAVE, m_historyPath.c_str());
}

#else

LineEditor::LineEditor(InterruptKey& key) : m_key(key) {}

LineEditor::~LineEditor() = default;

#endif

LineRead LineEditor::Read(const char* prompt, std::wstring& line)
{
#ifdef TAVODB_SQL_LIBEDIT
    if (m_editor != nullptr && m_history != nullptr) {
        m_prompt = prompt;
        FlushOut();
        return ReadEdited(line);
    }
#endif
    WriteOut(prompt);
    // The prompt has no line break, so it is flushed before the read blocks.
    FlushOut();
    m_key.LineBegins();
    const LineRead read = ReadInputLine(line);
    m_key.LineEnds();
    if (read == LineRead::Interrupted)
        WriteOut("\n");  // after the ^C the terminal showed
    return read;
}

} // namespace tavosql
