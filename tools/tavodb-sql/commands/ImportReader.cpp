#include "ImportReader.h"

#include "host_text.h"

#include <utility>

namespace tavosql {

ImportFileBytes::ImportFileBytes(const std::wstring& path)
{
#if defined(_MSC_VER)
    if (_wfopen_s(&m_file, path.c_str(), L"rb") != 0)
        m_file = nullptr;
#elif defined(_WIN32)
    m_file = _wfopen(path.c_str(), L"rb");
#else
    m_file = std::fopen(tavo_host::ToUtf8(path).c_str(), "rb");
#endif
}

ImportFileBytes::~ImportFileBytes()
{
    if (m_file != nullptr)
        std::fclose(m_file);
}

bool ImportFileBytes::Fill()
{
    m_at = 0;
    m_size = std::fread(m_block.get(), 1, kBlock, m_file);
    return m_size != 0;
}

ImportReader::ImportReader(ImportFileBytes& file, std::string name, int colSeparator, int rowSeparator, bool plain,
                           std::vector<std::string>& messages)
    : m_file(file), m_name(std::move(name)), m_col(colSeparator), m_row(rowSeparator), m_plain(plain),
      m_messages(messages)
{
}

void ImportReader::Warn(int line, const char* what)
{
    m_messages.push_back(m_name + ":" + std::to_string(line) + ": " + what);
}

bool ImportReader::ReadPlain()
{
    m_field.clear();
    int c = m_file.Get();
    if (c == kEnd) {
        m_term = kEnd;
        return false;
    }
    while (c != kEnd && c != m_col && c != m_row) {
        m_field += static_cast<char>(c);
        c = m_file.Get();
    }
    if (c == m_row)
        ++m_line;
    m_term = c;
    return true;
}

bool ImportReader::ReadCsv()
{
    m_field.clear();
    int c = m_file.Get();
    if (c == kEnd) {
        m_term = kEnd;
        return false;
    }
    const int quote = '"';
    if (c == quote) {
        // Every byte after the opening quote is kept (the first of a
        // doubled quote included) until a quote followed by a
        // separator, a CR LF or the end; the field then ends at its
        // last quote.
        int pc = 0;
        int ppc = 0;
        const int startLine = m_line;
        for (;;) {
            c = m_file.Get();
            if (c == m_row)
                ++m_line;
            if (c == quote && pc == quote) {
                pc = 0;
                continue;
            }
            if ((c == m_col && pc == quote) || (c == m_row && pc == quote) ||
                (c == m_row && pc == '\r' && ppc == quote) || (c == kEnd && pc == quote)) {
                m_field.resize(m_field.rfind('"'));
                m_term = c;
                break;
            }
            if (pc == quote && c != '\r')
                Warn(m_line, "unescaped \" character");
            if (c == kEnd) {
                Warn(startLine, "unterminated \"-quoted field");
                m_term = c;
                break;
            }
            m_field += static_cast<char>(c);
            ppc = pc;
            pc = c;
        }
    } else {
        // A byte-order mark before the first field is no part of it.
        if (c == 0xEF && !m_notFirst) {
            m_field += static_cast<char>(c);
            c = m_file.Get();
            if (c == 0xBB) {
                m_field += static_cast<char>(c);
                c = m_file.Get();
                if (c == 0xBF) {
                    m_notFirst = true;
                    return ReadCsv();
                }
            }
        }
        while (c != kEnd && c != m_col && c != m_row) {
            m_field += static_cast<char>(c);
            c = m_file.Get();
        }
        if (c == m_row) {
            ++m_line;
            if (!m_field.empty() && m_field.back() == '\r')
                m_field.pop_back();
        }
        m_term = c;
    }
    m_notFirst = true;
    return true;
}

} // namespace tavosql
