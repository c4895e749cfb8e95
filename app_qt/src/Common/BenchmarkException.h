#pragma once
// The application's own error type: a text for people and a message key that
// selects the error box the user sees (Common/MessageKeys.h). It travels by
// value through queued signals, registered as the meta-type "BenchmarkException".

#include <QMetaType>

#include <stdexcept>
#include <string>

class BenchmarkException : public std::runtime_error {
public:
    // Message "unknown error" and an empty key; needed by the meta-type system.
    BenchmarkException();
    BenchmarkException(const std::string& key, const std::string& message);
    BenchmarkException(const BenchmarkException& other) = default;
    BenchmarkException& operator=(const BenchmarkException& other) = default;
    ~BenchmarkException() override;

    const std::string& messageKey() const { return m_messageKey; }

private:
    std::string m_messageKey;
};

Q_DECLARE_METATYPE(BenchmarkException)
