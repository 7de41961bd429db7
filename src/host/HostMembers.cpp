// The database object's members for the host's code that SQL calls: they
// reach the registry of the object's connection, made on first need. None of
// them raises: a connection object that cannot be had is a failure with 7.
#include "TAVODB.h"

#include "core/ProcessLocks.h"
#include "core/TAVODBConnection.h"

#include <sqlite3.h>

#include <new>

namespace {

// Forwards each registration to the host registry of the connection, passing the current database
// handle along. With a null handle the registry only records the entry, so registering before a
// database is open works.
CTAVODBConnection* Reach(CTAVODBConnection*& connection)
{
    if (connection == nullptr)
        tavodb::PublishConnection(connection, new (std::nothrow) CTAVODBConnection);
    return connection;
}

} // namespace

bool CTAVODBOperation::CreateFunction(const std::wstring& name, int argCount, bool deterministic,
                                      TAVO::FunctionUse use, const ScalarFunction& function)
{
    CTAVODBConnection* const connection = Reach(m_pConnection);
    // The empty factory marks this as a scalar function. If the function is empty too, the
    // registry drops the entry with this name and argument count.
    return connection != nullptr &&
           connection->Host().AddFunction(connection->Handle(), name, argCount, deterministic, use, function,
                                          AggregateFactory());
}

bool CTAVODBOperation::CreateAggregate(const std::wstring& name, int argCount, bool deterministic,
                                       TAVO::FunctionUse use, const AggregateFactory& factory)
{
    CTAVODBConnection* const connection = Reach(m_pConnection);
    // Aggregates share one list with scalar functions, so this replaces a scalar of the same name
    // and argument count.
    return connection != nullptr && connection->Host().AddFunction(connection->Handle(), name, argCount,
                                                                   deterministic, use, ScalarFunction(), factory);
}

bool CTAVODBOperation::CreateCollation(const std::wstring& name, const Collation& compare)
{
    CTAVODBConnection* const connection = Reach(m_pConnection);
    // An empty comparison removes the collation.
    return connection != nullptr && connection->Host().AddCollation(connection->Handle(), name, compare);
}

void CTAVODBOperation::SetProgressHandler(unsigned int instructions, const ProgressHandler& handler)
{
    CTAVODBConnection* const connection = Reach(m_pConnection);
    // Zero instructions or an empty handler turns the callback off.
    if (connection != nullptr)
        connection->Host().SetProgressHandler(connection->Handle(), instructions, handler);
}

int CTAVODBOperation::SetLimit(TAVO::Limit limit, int value)
{
    CTAVODBConnection* const connection = Reach(m_pConnection);
    // Returns the previous limit; a negative value only reads it. Without an open database the
    // result is -1 even though a value such as 500 is kept.
    return connection != nullptr ? connection->Host().SetLimit(connection->Handle(), static_cast<int>(limit), value)
                                 : -1;
}
