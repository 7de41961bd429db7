// The outcome of the latest member call on a database object that can fail.
#ifndef TAVODB_CORE_LASTERROR_H
#define TAVODB_CORE_LASTERROR_H

#include <string>
#include <utility>

namespace tavodb {

struct LastError
{
    int code = 0;
    std::wstring message;
    // Where in the failed SQL text the failure lies, in the wide characters
    // of that text; -1 when there is no such place.
    int offset = -1;

    void Clear()
    {
        code = 0;
        message.clear();  // keeps its storage: a success allocates nothing
        offset = -1;
    }
    void Set(int failure, std::wstring text, int position = -1)
    {
        code = failure;
        message = std::move(text);
        offset = position;
    }
};

} // namespace tavodb

#endif // TAVODB_CORE_LASTERROR_H
