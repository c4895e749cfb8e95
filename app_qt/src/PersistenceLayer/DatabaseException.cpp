/*
 * Builds database failures under one fixed message key: two overloads only convert their message
 * and delegate to the std::string form.
 */
#include "PersistenceLayer/DatabaseException.h"

#include "Common/MessageKeys.h"

DatabaseException::DatabaseException(const std::string& message, const QSqlError& error)
    : BenchmarkException(MessageKeys::DatabaseError, composeText(message, error))
{
}

DatabaseException::DatabaseException(const QString& message, const QSqlError& error)
    : DatabaseException(message.toStdString(), error)
{
}

// A literal could convert to std::string or QString; this exact match avoids the ambiguity.
DatabaseException::DatabaseException(const char* message, const QSqlError& error)
    : DatabaseException(std::string(message), error)
{
}

DatabaseException::DatabaseException(const std::string& file, const DatabaseException& cause)
    : BenchmarkException(MessageKeys::DatabaseError, file + ": " + cause.what())
{
}

DatabaseException::~DatabaseException() = default;

std::string DatabaseException::composeText(const std::string& message, const QSqlError& error)
{
    // A default QSqlError has two empty texts, so "x" becomes "x (, )".
    return message + " (" + error.databaseText().toStdString() + ", " + error.driverText().toStdString() +
           ")";
}
