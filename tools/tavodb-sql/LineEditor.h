// The lines of the interactive shell: edited and remembered where the
// platform allows it.
#ifndef TAVODB_SQL_LINEEDITOR_H
#define TAVODB_SQL_LINEEDITOR_H

#include "Console.h"
#include "InterruptKey.h"

#include <string>

#ifdef TAVODB_SQL_LIBEDIT
#include <histedit.h>
#endif

namespace tavosql {

// Reads the shell's lines after a prompt:
//  - Linux, built with libedit, standard input and output a terminal: with
//    libedit's line editing (emacs keys, Up and Down through the history,
//    Ctrl+L clearing the screen; ~/.editrc read) and a history kept in
//    ~/.tavodb_sql_history (made readable by its owner only);
//  - a Windows console: through the console's own line editing and history;
//  - otherwise line by line as typed or piped, without editing.
// A Ctrl+C caught by |key| ends the read with LineRead::Interrupted.
class LineEditor
{
public:
    explicit LineEditor(InterruptKey& key);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // |prompt| (UTF-8) first; |line| without its line break.
    LineRead Read(const char* prompt, std::wstring& line);

private:
    InterruptKey& m_key;
#ifdef TAVODB_SQL_LIBEDIT
    static const char* PromptOf(EditLine* editor);
    LineRead ReadEdited(std::wstring& line);
    void Remember(const std::string& line);

    EditLine* m_editor = nullptr;
    History* m_history = nullptr;
    std::string m_historyPath;  // empty: no home folder found, the history lasts the session
    const char* m_prompt = "";
#endif
};

} // namespace tavosql

#endif // TAVODB_SQL_LINEEDITOR_H
