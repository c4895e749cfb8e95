#pragma once
// The compare-data gateway used when the compare database cannot be opened:
// it opens nothing and answers every comparison with an empty list.

#include "Common/CompareDataGateway.h"

class NullCompareDataGateway : public CompareDataGateway {
public:
    ~NullCompareDataGateway() override;

    void open(const std::string& path) override;
    std::vector<tfw::CompareResult> compareResults(const tfw::ResultItem& item,
                                                   const std::string& deviceFilter) override;
    std::vector<tfw::CompareResult> duelResults(const std::string& api, const std::string& deviceId) override;
};
