#pragma once
// Gateway to the compare database of other devices' top results.
// The order of the virtual operations is fixed.

#include <tfw/listrecords.h>

#include <string>
#include <vector>

class CompareDataGateway {
public:
    virtual ~CompareDataGateway() = default;

    // Opens the database file; a missing file opens nothing.
    virtual void open(const std::string& path) = 0;
    // The ranking of every device for the result of the item, best first,
    // restricted to devices whose name contains the filter.
    virtual std::vector<tfw::CompareResult> compareResults(const tfw::ResultItem& item,
                                                           const std::string& deviceFilter) = 0;
    // The results of one device for one API.
    virtual std::vector<tfw::CompareResult> duelResults(const std::string& api,
                                                        const std::string& deviceId) = 0;
};
