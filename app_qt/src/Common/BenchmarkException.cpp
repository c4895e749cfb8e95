/*
 * Passes the text to std::runtime_error and keeps the key beside it, so what() never contains the
 * key.
 */
#include "Common/BenchmarkException.h"

BenchmarkException::BenchmarkException() : std::runtime_error("unknown error") {}

BenchmarkException::BenchmarkException(const std::string& key, const std::string& message)
    : std::runtime_error(message), m_messageKey(key)
{
}

BenchmarkException::~BenchmarkException() = default;
