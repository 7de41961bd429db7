// A file layer of the tests' own in front of the calls that StoreFile and
// ExtractFile make on the host's files (tavodb::platform::PieceFileCalls):
// every call goes on to the system's, on real files, and the ones asked for
// fail as the system would report them. For test programs linked with the
// library's object files, where that layer can be reached.
#ifndef TAVODB_TESTS_FAILINGFILES_H
#define TAVODB_TESTS_FAILINGFILES_H

#include <functional>

namespace tavotest {

// Put in front of the system's calls for the object's life. One at a time.
class FailingFiles
{
public:
    FailingFiles();
    ~FailingFiles();
    FailingFiles(const FailingFiles&) = delete;
    FailingFiles& operator=(const FailingFiles&) = delete;

    // Once |bytes| have been read in all, every read reports a read error
    // (-1). Negative: reads never fail.
    void FailReadsAfter(long long bytes);
    // Once |bytes| have been written in all, every write fails (as on a full
    // disk); the bytes before reach the file. Negative: writes never fail.
    void FailWritesAfter(long long bytes);
    // Closing a file reports failure (the file is closed all the same).
    void FailCloses(bool on);
    // Putting a file in another's place fails; both stay as they were.
    void FailReplaces(bool on);
    // Called after every read that succeeds with the bytes read so far, and
    // after every write that succeeds with the bytes written so far: what a
    // test does "in the middle".
    std::function<void(long long)> afterRead;
    std::function<void(long long)> afterWrite;
    // Files created and removed through the layer since construction.
    int Created() const;
    int Removed() const;
};

} // namespace tavotest

#endif // TAVODB_TESTS_FAILINGFILES_H
