// The reading side of .import: a file's bytes, and its fields as the
// sqlite3 shell (3.40) cuts them.
#ifndef TAVODB_SQL_COMMANDS_IMPORT_READER_H
#define TAVODB_SQL_COMMANDS_IMPORT_READER_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tavosql {

// The bytes of a file, one at a time, read in large blocks.
class ImportFileBytes
{
public:
    explicit ImportFileBytes(const std::wstring& path);
    ~ImportFileBytes();
    ImportFileBytes(const ImportFileBytes&) = delete;
    ImportFileBytes& operator=(const ImportFileBytes&) = delete;

    bool Open() const { return m_file != nullptr; }
    // The next byte, or ImportReader::kEnd at the end of the file (or a read error).
    int Get()
    {
        if (m_at == m_size && !Fill())
            return EOF;
        return static_cast<unsigned char>(m_block[m_at++]);
    }

private:
    bool Fill();

    static constexpr std::size_t kBlock = 64 * 1024;
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_block{new char[kBlock]};
    std::size_t m_at = 0;
    std::size_t m_size = 0;
};

// One field at a time, with the character that ended it (a separator or
// kEnd) and the line it is on. In csv form a field in double quotes keeps
// separators, line breaks and doubled quotes, and a UTF-8 byte-order mark
// before the first field is dropped; the plain form (the ascii mode) knows
// no quotes. Quotes out of place are noted in |messages|, in sqlite3's words.
class ImportReader
{
public:
    static constexpr int kEnd = EOF;

    ImportReader(ImportFileBytes& file, std::string name, int colSeparator, int rowSeparator, bool plain,
                 std::vector<std::string>& messages);

    // The next field into Field(); false at the end of the file (no field).
    bool Read() { return m_plain ? ReadPlain() : ReadCsv(); }

    const std::string& Field() const { return m_field; }
    // What ended the last field: the column or row separator, or kEnd.
    int Term() const { return m_term; }
    // The line the reader is on, counted from 1.
    int Line() const { return m_line; }

private:
    void Warn(int line, const char* what);
    bool ReadPlain();
    bool ReadCsv();

    ImportFileBytes& m_file;
    std::string m_name;
    int m_col;
    int m_row;
    bool m_plain;
    std::vector<std::string>& m_messages;
    std::string m_field;
    int m_term = 0;
    int m_line = 1;
    bool m_notFirst = false;
};

} // namespace tavosql

#endif // TAVODB_SQL_COMMANDS_IMPORT_READER_H
