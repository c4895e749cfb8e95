#include "PresentationLayer/TestListModel.h"

#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/worker/ServiceMetaTypes.h"

#include <tfw/listrecords.h>

#include <QIcon>

#include <set>

namespace QtUI {

namespace {

enum RowType { VariantCell = 0, TestRow = 1, GroupRow = 2, DeviceRow = 3 };

const char kRunAlone[] = "runalone";

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

QVariant checkValue(bool checked)
{
    return QVariant(int(checked ? Qt::Checked : Qt::Unchecked));
}

} // namespace

// One device configuration, by its position in the update's list.
class TestListModel::DeviceAdapter : public Adapter {
public:
    DeviceAdapter(const tfw::Configuration& configuration, TestListModel* model, int32_t position)
        : m_configuration(configuration), m_model(model), m_position(position)
    {
    }
    QVariant display() const override { return fromStd(m_configuration.name()); }
    QVariant toolTip() const override { return fromStd(m_configuration.status()); }
    QVariant type() const override { return DeviceRow; }
    QVariant checkState() const override
    {
        return checkValue(m_model->m_selectedConfiguration == m_position);
    }
    QVariant testId() const override { return fromStd(m_configuration.type()); }
    bool isEnabled() const override
    {
        return m_model->m_severalConfigurations && m_configuration.isEnabled();
    }
    bool isCheckable() const override { return true; }
    bool setChecked(int state) override
    {
        // A device row is only ever checked; unchecking is accepted as is.
        if (!m_model->m_benchmarkService)
            return false;
        if (state == Qt::Checked)
            m_model->m_benchmarkService->selectConfiguration(m_position);
        return true;
    }

private:
    tfw::Configuration m_configuration;
    TestListModel* m_model;
    int32_t m_position;
};

// A cell of one test item: the group header, the test header and the
// variant cells.
class TestListModel::ItemAdapter : public Adapter {
public:
    ItemAdapter(const tfw::TestItem& item, TestListModel* model) : m_item(item), m_model(model) {}

protected:
    // Checking a test that must run alone is refused and announced, so that
    // the page can confirm it first.
    bool refusedToRunAlone(int state) const
    {
        if (!m_item.hasRequirement(kRunAlone) || state != Qt::Checked)
            return false;
        emit m_model->runAloneSelected(m_item.testId());
        return true;
    }

    tfw::TestItem m_item;
    TestListModel* m_model;
};

// The header of a group, from the first variant of the group's first test.
class TestListModel::GroupAdapter : public ItemAdapter {
public:
    using ItemAdapter::ItemAdapter;
    QVariant display() const override { return translate(fromStd(m_item.groupName())); }
    QVariant type() const override { return GroupRow; }
    // Checked when every available test of the group is selected; partly
    // checked when only some are.
    QVariant checkState() const override
    {
        if (m_item.isGroupSelected())
            return QVariant(int(Qt::Checked));
        return QVariant(int(m_someSelected ? Qt::PartiallyChecked : Qt::Unchecked));
    }
    bool isCheckable() const override { return true; }
    void setSomeSelected(bool someSelected) { m_someSelected = someSelected; }
    bool setChecked(int state) override
    {
        if (!m_model->m_benchmarkService || refusedToRunAlone(state))
            return false;
        m_model->m_benchmarkService->setGroupSelection(m_item.groupName(), state == Qt::Checked);
        return true;
    }

private:
    bool m_someSelected = false;
};

// The header of a test row, from the test's first variant.
class TestListModel::HeaderAdapter : public ItemAdapter {
public:
    using ItemAdapter::ItemAdapter;
    QVariant display() const override { return translate(fromStd(m_item.testId())); }
    QVariant decoration() const override
    {
        BenchmarkService* service = m_model->m_benchmarkService;
        if (!service)
            return QIcon();
        return QIcon(fromStd(service->config()->imagePath() + "/" + m_item.testId() + ".png"));
    }
    QVariant toolTip() const override
    {
        const QString api = BenchModel::apiText(m_item.testInfo().minimum_api);
        return translate(fromStd(m_item.testName() + "_desc"), {api, api});
    }
    QVariant type() const override { return TestRow; }
    QVariant testId() const override { return fromStd(m_item.testId()); }
    bool isEnabled() const override { return m_item.isAvailable(); }
};

// One variant of a test.
class TestListModel::TestAdapter : public ItemAdapter {
public:
    using ItemAdapter::ItemAdapter;
    QVariant display() const override { return translate(fromStd(m_item.incompatibleText())); }
    QVariant type() const override { return VariantCell; }
    QVariant checkState() const override { return checkValue(m_item.isSelected()); }
    QVariant testId() const override { return fromStd(m_item.testName()); }
    bool isEnabled() const override { return m_item.isAvailable(); }
    bool isCheckable() const override { return true; }
    bool setChecked(int state) override
    {
        if (!m_model->m_benchmarkService || refusedToRunAlone(state))
            return false;
        m_model->m_benchmarkService->setTestSelection(m_item.testId(), state == Qt::Checked);
        return true;
    }
};

TestListModel::TestListModel(QObject* parent) : BenchModel(parent)
{
    // runAloneSelected carries a std::string through a queued connection.
    registerServiceMetaTypes();
}

TestListModel::~TestListModel() = default;

void TestListModel::setBenchmarkService(BenchmarkService* service)
{
    m_benchmarkService = service;
}

void TestListModel::selectTest(const std::string& testId)
{
    if (m_benchmarkService)
        m_benchmarkService->setTestSelection(testId, true);
}

void TestListModel::update(const ListUpdate& listUpdate)
{
    if (!(listUpdate.flags() & ListUpdate::kTestListFlags))
        return;
    const std::vector<tfw::Configuration>& configurations = listUpdate.configurations();
    const tfw::TestItemRows& tests = listUpdate.testGroups();
    const uint64_t total = configurations.size() + tests.size();

    std::set<std::string> groupsWithSelected;
    for (const std::vector<tfw::TestItem>& entry : tests) {
        for (const tfw::TestItem& item : entry) {
            if (item.isAvailable() && item.isSelected())
                groupsWithSelected.insert(item.groupName());
        }
    }

    QVector<QVector<QSharedPointer<Adapter>>> built;
    for (size_t i = 0; i < configurations.size(); ++i)
        built.append({QSharedPointer<Adapter>(new DeviceAdapter(configurations[i], this, int32_t(i)))});
    for (const std::vector<tfw::TestItem>& entry : tests) {
        if (entry.empty())
            continue;
        const tfw::TestItem& first = entry.front();
        if (first.isFirstInGroup()) {
            auto* header = new GroupAdapter(first, this);
            header->setSomeSelected(groupsWithSelected.count(first.groupName()) != 0);
            QVector<QSharedPointer<Adapter>> group{QSharedPointer<Adapter>(header)};
            for (const tfw::TestItem& item : entry)
                group.append(QSharedPointer<Adapter>(new TextAdapter(fromStd(item.variantPostfix()))));
            built.append(group);
        }
        QVector<QSharedPointer<Adapter>> test{QSharedPointer<Adapter>(new HeaderAdapter(first, this))};
        for (const tfw::TestItem& item : entry)
            test.append(QSharedPointer<Adapter>(new TestAdapter(item, this)));
        built.append(test);
    }

    // Equal counts of configurations and tests replace the rows under the
    // views. Group rows are not counted, so the number of rows can still
    // change (a test of a new group in place of a hidden one): the views are
    // reset then too, since they never learn of rows any other way.
    const bool reset = total != m_lastCount || built.size() != rows.size();
    if (reset)
        beginResetModel();
    rows = built;
    m_severalConfigurations = configurations.size() >= 2;
    m_selectedConfiguration = listUpdate.selectedConfiguration();
    if (reset)
        endResetModel();
    else
        refreshAll();
    m_lastCount = total;
}

} // namespace QtUI
