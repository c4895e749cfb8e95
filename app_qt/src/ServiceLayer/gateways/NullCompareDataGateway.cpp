/*
 * Ignores the path, item, filter and identifiers it is given, so callers get an empty vector to
 * loop over instead of an error to handle.
 */
#include "ServiceLayer/gateways/NullCompareDataGateway.h"

NullCompareDataGateway::~NullCompareDataGateway() = default;

void NullCompareDataGateway::open(const std::string&) {}

std::vector<tfw::CompareResult> NullCompareDataGateway::compareResults(const tfw::ResultItem&,
                                                                       const std::string&)
{
    return {};
}

std::vector<tfw::CompareResult> NullCompareDataGateway::duelResults(const std::string&, const std::string&)
{
    return {};
}
