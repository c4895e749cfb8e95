#pragma once
// The model of the home page's selection list: the device configurations,
// the test groups and the tests of the last list update, one row each, the
// tests with one cell per variant. It turns check-state writes into requests
// to the benchmark service and never changes its own rows in answer: the
// service's worker answers with a new list update, which reaches `update`.
//
// Rows, in order: one device row per configuration (row type 3, one cell);
// then for each test entry of the update (the items of one test, by variant;
// an empty entry gives no row) a group row when the test opens a group (row
// type 2; then one plain-text cell per variant holding its postfix) and the
// test's row (row type 1; then one cell per variant, row type 0).
//
// Cells:
//   device  display the configuration's name; tool tip its status key; test
//           id (role 257) its type; checked when it is the selected
//           configuration; enabled only when the update held two or more
//           configurations and this one is enabled; checking it asks the
//           service to select it; unchecking is accepted and sends nothing.
//   group   display the translated group name; checked when the group is
//           selected, partly checked when only some of its available tests
//           are; a write asks the service to select or deselect the
//           group, unless its first test must run alone (below).
//   header  display the translated test id; icon "<image folder>/<test
//           id>.png" (empty without a service or a file); tool tip the
//           translated "<test name>_desc" with the first minimum API's
//           compact JSON as both arguments; test id the test id; enabled
//           when the test is available; not checkable.
//   variant display the translated incompatibility text; test id the test
//           name without the variant postfix; checked when selected; enabled
//           when available; a write asks the service to select or deselect
//           the variant, unless the test must run alone (below).
// A test that carries the requirement "runalone" is never checked from the
// list: checking it (or its group, when it is the group's first test) is
// refused and announced with runAloneSelected(test id); the page confirms and
// calls selectTest. Without a service every write is refused.
//
// `update` acts only on updates with a configuration, test or selection bit
// (0x01, 0x02, 0x04). The views are reset only when the number of
// configurations plus tests differs from the last applied update; otherwise
// the rows are replaced under them and announced with dataChanged over
// column 0 of every row. GUI thread only.

#include "Widgets/BenchModel.h"

#include <QObject>

#include <cstdint>
#include <string>

class BenchmarkService;
class ListUpdate;

namespace QtUI {

class TestListModel : public BenchModel {
    Q_OBJECT
public:
    explicit TestListModel(QObject* parent = nullptr);
    ~TestListModel() override;

    void setBenchmarkService(BenchmarkService* service);
    BenchmarkService* benchmarkService() const { return m_benchmarkService; }
    // Selects a test through the service, after the user confirmed that it
    // runs alone.
    void selectTest(const std::string& testId);
    void update(const ListUpdate& listUpdate);

    int selectedConfiguration() const { return m_selectedConfiguration; }
    bool severalConfigurations() const { return m_severalConfigurations; }

signals:
    void runAloneSelected(std::string testId);
    // Declared for the home page to pass on; the model never emits it.
    void configSelected(int index);

private:
    class DeviceAdapter;
    class ItemAdapter;
    class GroupAdapter;
    class HeaderAdapter;
    class TestAdapter;

    BenchmarkService* m_benchmarkService = nullptr;
    uint64_t m_lastCount = 0;
    int32_t m_selectedConfiguration = -1;
    bool m_severalConfigurations = false;
};

} // namespace QtUI
