// The locks that the whole process shares. Never destroyed, so that a static
// object's destructor can still connect, disconnect or interrupt at exit.
#ifndef TAVODB_CORE_PROCESSLOCKS_H
#define TAVODB_CORE_PROCESSLOCKS_H

#include <mutex>

class CTAVODBConnection;

namespace tavodb {

// The current directory belongs to the whole process: connects (of any
// objects) enter, open and return one at a time under this lock, and a
// relative path resolved under it means what it meant to the last connect.
std::mutex& ConnectLock();

// What another thread's Interrupt reads: every object's connection pointer
// and every connection's SQLite handle change only under this lock, and
// Interrupt uses them only under it. The statement members never take it.
std::mutex& HandleLock();

// Stores |connection| in a database object's connection pointer |field|,
// under HandleLock.
void PublishConnection(CTAVODBConnection*& field, CTAVODBConnection* connection);

} // namespace tavodb

#endif // TAVODB_CORE_PROCESSLOCKS_H
