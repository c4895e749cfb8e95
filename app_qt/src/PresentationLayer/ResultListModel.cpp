/*
 * Turns groups of stored results into rows of cell adapters that work out their texts when they
 * are read. update() gives each adapter its item by value, and only the icon lookup reaches back,
 * through the model, to the service. An item's status steers its result cell: display, tooltip and
 * the details flag all branch on it. Requests for a session or for the best results go straight to
 * the service and touch no rows here; the rows change when an update with the ResultsChanged bit
 * comes in.
 */
#include "PresentationLayer/ResultListModel.h"

#include "Widgets/Text/ScoreText.h"
#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "ServiceLayer/testexec/ListUpdate.h"
#include "ServiceLayer/testexec/ResultGrouping.h"

#include <QFileInfo>
#include <QIcon>
#include <QSize>
#include <QStringList>

namespace QtUI {

namespace {

// Used both as an error string to compare with and as a text key: a FAILED item carrying it is
// shown as Results_NA instead of STATUS_FAILED and gets no error tooltip.
const char kNoResult[] = "Results_NA";
const char kBatteryDiagram[] = "gl_korrad_battery_diagram";

enum RowType { ResultCell = 0, TestRow = 1, GroupRow = 2 };

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

// The frame rate of a tooltip in 'g' format with five significant digits and
// a "." whatever the locale.
QString number(double value)
{
    // For example, 59.94012 gives "59.94", and 123456.7 gives "1.2346e+05", because 'g' changes to
    // exponent form once the exponent reaches the precision.
    return QString::number(value, 'g', 5);
}

} // namespace

// --- GroupAdapter -------------------------------------------------------------

ResultListModel::GroupAdapter::GroupAdapter(const tfw::ResultItem& item) : m_item(item) {}

QVariant ResultListModel::GroupAdapter::display() const
{
    return translate(text(m_item.testGroupKey()));
}

QVariant ResultListModel::GroupAdapter::type() const
{
    return GroupRow;
}

// --- DetailsAdapter -----------------------------------------------------------

ResultListModel::DetailsAdapter::DetailsAdapter(const tfw::ResultItem& item, const ResultListModel* model)
    : m_item(item), m_model(model)
{
}

QVariant ResultListModel::DetailsAdapter::display() const
{
    return translate(text(m_item.resultId()));
}

QVariant ResultListModel::DetailsAdapter::decoration() const
{
    const BenchmarkService* service = m_model->benchmarkService();
    if (!service)
        return QVariant::fromValue(QIcon());
    const QString path = text(service->config()->imagePath() + "/" + m_item.resultId() + ".png");
    // The file is checked first because a QIcon made from a missing path is still not null; a view
    // could then not tell it from a real icon. The check runs at every read of the decoration.
    return QVariant::fromValue(QFileInfo(path).isFile() ? QIcon(path) : QIcon());
}

QVariant ResultListModel::DetailsAdapter::toolTip() const
{
    const QString api = BenchModel::apiText(m_item.testInfo().minimum_api);
    return translate(text(m_item.descriptionKey()), QStringList{api, api});
}

QVariant ResultListModel::DetailsAdapter::type() const
{
    return TestRow;
}

QVariant ResultListModel::DetailsAdapter::testId() const
{
    return text(m_item.testNameWithVariant());
}

QVariant ResultListModel::DetailsAdapter::hasDetails() const
{
    return true;
}

bool ResultListModel::DetailsAdapter::isEnabled() const
{
    return true;
}

// --- ResultAdapter ------------------------------------------------------------

ResultListModel::ResultAdapter::ResultAdapter(tfw::ResultItem item) : m_item(std::move(item)) {}

QVariant ResultListModel::ResultAdapter::display() const
{
    // For an OK item with score text "1234", unit "fps" and flags, the cell reads "1234 fps*". The
    // battery diagram result has no score line; its cell shows a fixed caption instead. A status
    // without a case of its own falls to Results_NA.
    switch (m_item.status()) {
    case tfw::OK:
        if (m_item.resultId() == kBatteryDiagram)
            return translate(QStringLiteral("Results_ShowBatteryDiagram"));
        // One pass, so that a unit holding "%" is shown as it is.
        return QStringLiteral("%1 %2%3").arg(scoreText(m_item.score()), text(m_item.unit()),
                                             m_item.hasFlags() ? QStringLiteral("*") : QString());
    case tfw::INCOMPATIBLE:
        return translate(QStringLiteral("STATUS_INCOMPATIBLE"));
    case tfw::CANCELLED:
        return translate(QStringLiteral("STATUS_CANCELLED"));
    case tfw::FAILED:
        return translate(m_item.errorString() == kNoResult ? QStringLiteral("Results_NA")
                                                           : QStringLiteral("STATUS_FAILED"));
    default:
        return translate(QStringLiteral("Results_NA"));
    }
}

QVariant ResultListModel::ResultAdapter::toolTip() const
{
    const int status = m_item.status();
    if (status == tfw::FAILED) {
        // The error string is itself a text key. For kNoResult the tooltip stays empty, since the
        // cell already says Results_NA.
        const std::string error = m_item.errorString();
        return error == kNoResult ? QString() : translate(text(error));
    }
    if (status != tfw::OK)
        return QVariant();
    // Both lines are optional: a frame result of 59.94 run on configuration "A" gives "(59.94
    // fps)", a line break and "A", if "fps" is its rate unit. With neither line the tooltip is an
    // empty string.
    QStringList lines;
    if (m_item.isFrames())
        lines << QStringLiteral("(%1 %2)").arg(number(m_item.fps()), text(m_item.fpsUnit()));
    const std::string configuration = m_item.configurationName();
    if (!configuration.empty())
        lines << text(configuration);
    return lines.join(QLatin1Char('\n'));
}

QVariant ResultListModel::ResultAdapter::type() const
{
    return ResultCell;
}

QVariant ResultListModel::ResultAdapter::testId() const
{
    return text(m_item.testNameWithVariant());
}

QVariant ResultListModel::ResultAdapter::hasDetails() const
{
    // ResultsPage::onResultClicked opens the detail panel only when the cell reports details, so
    // failed, cancelled and incompatible results cannot be opened.
    return m_item.status() == tfw::OK;
}

// --- ResultListModel ----------------------------------------------------------

ResultListModel::ResultListModel(QObject* parent) : BenchModel(parent) {}

ResultListModel::~ResultListModel() = default;

void ResultListModel::setBenchmarkService(BenchmarkService* service)
{
    m_service = service;
}

void ResultListModel::selectSession(qint64 sessionId)
{
    if (m_service)
        m_service->selectSession(sessionId);
}

void ResultListModel::selectBestResults()
{
    // -1 stands for the best results, as in the id of row 0 in SessionHistoryModel; update()
    // likewise takes only numbers from 0 up as a stored session.
    if (m_service)
        m_service->selectSession(-1);
}

void ResultListModel::update(const ListUpdate& listUpdate)
{
    if (!(listUpdate.flags() & ListUpdate::ResultsChanged))
        return;
    // The reset makes the persistent indexes into this model invalid, among them the one
    // ResultsPage keeps for its open description. The rows must change only between the begin and
    // end calls.
    beginResetModel();
    rows.clear();
    const tfw::ResultItemRows groups = listUpdate.selectedSession() >= 0
                                           ? removeEmptyResultGroups(listUpdate.resultGroups())
                                           : listUpdate.resultGroups();
    for (const std::vector<tfw::ResultItem>& group : groups) {
        if (group.empty())
            continue;
        const tfw::ResultItem& first = group.front();
        if (first.isFirstInGroup()) {
            // Header and test row get the same number of cells: a group of three variants gives
            // one title cell plus three, in both rows, so that each postfix stands above its
            // result.
            QVector<QSharedPointer<Adapter>> header{QSharedPointer<Adapter>(new GroupAdapter(first))};
            for (const tfw::ResultItem& item : group)
                header << QSharedPointer<Adapter>(new TextAdapter(text(item.variantPostfix())));
            rows << header;
        }
        QVector<QSharedPointer<Adapter>> row{QSharedPointer<Adapter>(new DetailsAdapter(first, this))};
        for (const tfw::ResultItem& item : group)
            row << QSharedPointer<Adapter>(new ResultAdapter(item));
        rows << row;
    }
    endResetModel();
}

tfw::ResultItem ResultListModel::resultItem(const QModelIndex& index) const
{
    if (!index.isValid())
        return tfw::ResultItem();
    // The adapter classes are siblings, so at most one cast succeeds and their order does not
    // matter. A cell with another adapter, such as a TextAdapter, matches none and gives the empty
    // item, as a null adapter would.
    const Adapter* adapter = adapterAt(index);
    if (auto* details = dynamic_cast<const DetailsAdapter*>(adapter))
        return details->item();
    if (auto* result = dynamic_cast<const ResultAdapter*>(adapter))
        return result->item();
    if (auto* group = dynamic_cast<const GroupAdapter*>(adapter))
        return group->item();
    return tfw::ResultItem();
}

} // namespace QtUI
