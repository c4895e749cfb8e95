#pragma once
// A database failure: a BenchmarkException with the key "DatabaseError" whose
// text is the message followed by " (", the database's error text, ", ", the
// driver's error text and ")", or another failure's text after the name of
// the file it concerns.

#include "Common/BenchmarkException.h"

#include <QSqlError>
#include <QString>

#include <string>

class DatabaseException : public BenchmarkException {
public:
    DatabaseException(const std::string& message, const QSqlError& error);
    DatabaseException(const QString& message, const QSqlError& error);
    DatabaseException(const char* message, const QSqlError& error);
    // The cause's text after "<file>: ".
    DatabaseException(const std::string& file, const DatabaseException& cause);
    DatabaseException(const DatabaseException& other) = default;
    DatabaseException& operator=(const DatabaseException& other) = default;
    ~DatabaseException() override;

    static std::string composeText(const std::string& message, const QSqlError& error);
};
