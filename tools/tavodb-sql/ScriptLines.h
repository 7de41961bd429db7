// Where a script's lines come from: standard input, or a file (.read, -init).
#ifndef TAVODB_SQL_SCRIPTLINES_H
#define TAVODB_SQL_SCRIPTLINES_H

#include <cstdio>
#include <memory>
#include <string>

namespace tavosql {

// Frees the memory of |buffer| when it is large (a long line or statement
// was in it): a buffer kept for reuse would otherwise hold it for the rest
// of the run, beside the copies the statement's run makes.
void ReleaseLargeBuffer(std::string& buffer);

class LineSource
{
public:
    virtual ~LineSource() = default;
    // The next line with its line break (the last may have none); false at
    // the end.
    virtual bool Next(std::string& line) = 0;
};

class StandardInputLines : public LineSource
{
public:
    bool Next(std::string& line) override;
};

class FileLines : public LineSource
{
public:
    // The lines of the file |path| ('/' or '\\' between folders on
    // Windows); nullptr when it cannot be opened.
    static std::unique_ptr<FileLines> Open(const std::wstring& path);
    ~FileLines() override;
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;

    bool Next(std::string& line) override;

private:
    explicit FileLines(std::FILE* file) : m_file(file) {}

    std::FILE* m_file;
};

} // namespace tavosql

#endif // TAVODB_SQL_SCRIPTLINES_H
