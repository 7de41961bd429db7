#include "Import.h"

#include "ImportReader.h"
#include "SqlText.h"
#include "host_text.h"

#include <vector>

namespace tavosql {

namespace {

// A field as sqlite3 binds it: its text up to the first NUL.
std::wstring FieldText(const std::string& field)
{
    const std::size_t nul = field.find('\0');
    return tavo_host::FromUtf8(nul == std::string::npos ? std::string_view(field)
                                                        : std::string_view(field).substr(0, nul));
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The column definitions of a new table from the names of the first record,
// as sqlite3 makes them: each "NAME" TEXT, four to a line; an empty name is
// "?"; names that occur more than once (letter case aside) get "_" and their
// position, with as many leading zeros as make every name unique. |renames|
// lists what was renamed, empty when nothing was.
std::string ColumnDefinitions(std::vector<std::string> names, std::string& renames)
{
    for (std::string& name : names)
        if (name.empty())
            name = "?";
    std::vector<bool> repeated(names.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = 0; j < names.size(); ++j)
            if (i != j && AsciiLower(names[i]) == AsciiLower(names[j]))
                repeated[i] = true;
    std::vector<std::string> final = names;
    for (std::size_t zeros = 0;; ++zeros) {
        for (std::size_t i = 0; i < names.size(); ++i)
            final[i] = repeated[i] ? names[i] + "_" + std::string(zeros, '0') + std::to_string(i + 1) : names[i];
        bool unique = true;
        for (std::size_t i = 0; unique && i < final.size(); ++i)
            for (std::size_t j = i + 1; unique && j < final.size(); ++j)
                unique = AsciiLower(final[i]) != AsciiLower(final[j]);
        if (unique)
            break;
    }
    std::string definitions = "(\n";
    renames.clear();
    for (std::size_t i = 0; i < final.size(); ++i) {
        if (i != 0)
            definitions += i % 4 != 0 ? ", " : ",\n ";
        definitions += DoubleQuoted(final[i]) + " TEXT";
        if (repeated[i]) {
            if (!renames.empty())
                renames += ",\n";
            renames += DoubleQuoted(names[i]) + " to " + DoubleQuoted(final[i]);
        }
    }
    definitions += ")";
    return definitions;
}

// The separator |text| as one byte, or |error| set as sqlite3 words it.
int Separator(const std::wstring& text, const char* kind, std::string& error)
{
    const std::string utf8 = tavo_host::ToUtf8(text);
    if (utf8.empty())
        error = std::string("Error: non-null ") + kind + " separator required for import";
    else if (utf8.size() > 1)
        error = std::string("Error: multi-character ") + kind + " separators not allowed for import";
    return utf8.empty() ? 0 : static_cast<unsigned char>(utf8[0]);
}

// How many values a row of |table| takes (SELECT *'s columns); 0 when
// there is no such table.
long long ColumnCount(CTAVODBOperation& db, const std::wstring& table)
{
    long long count = 0;
    db.ForEachTypedRow(L"SELECT count(*) FROM pragma_table_xinfo(?1) WHERE hidden <> 1", {table},
                       [&count](const std::vector<TAVO::Cell>& cells) {
                           count = cells[0].integer;
                           return true;
                       });
    return count;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

bool Import(CTAVODBOperation& db, const std::wstring& file, const std::wstring& table,
            const ImportOptions& options, std::vector<std::string>& messages)
{
    int col = ',';
    int row = '\n';
    bool ascii = false;
    if (!options.csv) {
        std::string wrong;
        col = Separator(options.colSeparator, "column", wrong);
        if (wrong.empty()) {
            // CR LF, the csv mode's output row separator, reads as LF.
            row = Separator(options.rowSeparator == L"\r\n" ? std::wstring(L"\n") : options.rowSeparator, "row",
                            wrong);
        }
        if (!wrong.empty()) {
            messages.push_back(wrong);
            return false;
        }
        ascii = col == 0x1F && row == 0x1E;
    }
    const std::string name = tavo_host::ToUtf8(file);
    ImportFileBytes bytes(file);
    if (!bytes.Open()) {
        messages.push_back("Error: cannot open \"" + name + "\"");
        return false;
    }
    ImportReader reader(bytes, name, col, row, ascii, messages);
    for (unsigned long n = 0; n < options.skip; ++n) {
        while (reader.Read() && reader.Term() == col) {
        }
    }

    const std::string quotedTable = DoubleQuoted(tavo_host::ToUtf8(table));
    long long columns = ColumnCount(db, table);
    if (columns == 0) {
        std::vector<std::string> names;
        while (reader.Read()) {
            names.push_back(reader.Field().substr(0, reader.Field().find('\0')));
            if (reader.Term() != col)
                break;
        }
        if (names.empty()) {
            messages.push_back(name + ": empty file");
            return false;
        }
        std::string renames;
        const std::string create = "CREATE TABLE " + quotedTable + ColumnDefinitions(names, renames);
        if (!renames.empty())
            messages.push_back("Columns renamed during .import " + name + " due to duplicates:\n" + renames);
        if (!db.ExecuteSQL(tavo_host::FromUtf8(create))) {
            messages.push_back(create + "\n failed:\n" + LastMessage(db, "cannot create the table"));
            return false;
        }
        columns = ColumnCount(db, table);
        if (columns == 0) {
            messages.push_back("Error: " + LastMessage(db, "no columns"));
            return false;
        }
    }

    std::wstring insert = tavo_host::FromUtf8("INSERT INTO " + quotedTable + " VALUES(?");
    for (long long i = 1; i < columns; ++i)
        insert += L",?";
    insert += L")";
    const auto count = static_cast<std::size_t>(columns);
    std::vector<std::wstring> texts(count);
    std::vector<TAVO::Value> values(count);
    bool lastFailed = false;

    Savepoint savepoint(db, L"tavodb_import");
    if (!savepoint.Open()) {
        messages.push_back("Error: " + LastMessage(db, "cannot begin the import"));
        return false;
    }
    do {
        const int startLine = reader.Line();
        std::size_t i = 0;
        for (; i < count; ++i) {
            const bool got = reader.Read();
            // The end of the file before a record's first field: no record.
            if (!got && i == 0)
                break;
            // In the ascii mode an empty record is none.
            if (ascii && (!got || reader.Field().empty()) && i == 0)
                break;
            if (got) {
                texts[i] = FieldText(reader.Field());
                values[i] = texts[i];
            } else {
                values[i] = nullptr;
            }
            if (i + 1 < count && reader.Term() != col) {
                messages.push_back(name + ":" + std::to_string(startLine) + ": expected " + std::to_string(count) +
                                   " columns but found " + std::to_string(i + 1) +
                                   " - filling the rest with NULL");
                for (std::size_t j = i + 1; j < count; ++j)
                    values[j] = nullptr;
                i = count + 1;
            }
        }
        if (reader.Term() == col) {
            do {
                reader.Read();
                ++i;
            } while (reader.Term() == col);
            messages.push_back(name + ":" + std::to_string(startLine) + ": expected " + std::to_string(count) +
                               " columns but found " + std::to_string(i) + " - extras ignored");
        }
        if (i >= count) {
            lastFailed = !db.ForEachTypedRow(insert, values, {});
            if (lastFailed)
                messages.push_back(name + ":" + std::to_string(startLine) + ": INSERT failed: " +
                                   LastMessage(db, "unknown error"));
        }
    } while (reader.Term() != ImportReader::kEnd);
    return !lastFailed;
}

} // namespace

bool ImportFile(CTAVODBOperation& db, const std::wstring& file, const std::wstring& table,
                const ImportOptions& options, std::string& error)
{
    std::vector<std::string> messages;
    bool ok = false;
    try {
        ok = Import(db, file, table, options, messages);
    } catch (CTAVODBException& failure) {
        messages.push_back("Error: " + tavo_host::ToUtf8(failure.GetMsg()));
        ok = false;
    }
    error = Joined(messages);
    return ok;
}

} // namespace tavosql
