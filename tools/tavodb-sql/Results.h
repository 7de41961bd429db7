// What the library's object hands back, as the tool prints it: the rows a
// read left in a container, and the message of a failure.
#ifndef TAVODB_SQL_RESULTS_H
#define TAVODB_SQL_RESULTS_H

#include "ResultWriter.h"
#include "TAVODB.h"

#include <string>
#include <vector>

namespace tavosql {

// The rows the last read left in its container (the keyed one when |map|,
// its key first), as text; the container is emptied and every cell released.
std::vector<Row> TakeRows(CTAVODBOperation& db, bool map);

// The message of the object's last failure, as the library keeps it (the
// error log may be unwritable, or another run's), UTF-8.
std::string LastError(const CTAVODBOperation& db);

} // namespace tavosql

#endif // TAVODB_SQL_RESULTS_H
