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

    void Clear()
    {
        code = 0;
        message.clear();  // keeps its storage: a success allocates nothing
    }
    void Set(int failure, std::wstring text)
    {
        code = failure;
        message = std::move(text);
    }
};

} // namespace tavodb

#endif // TAVODB_CORE_LASTERROR_H
