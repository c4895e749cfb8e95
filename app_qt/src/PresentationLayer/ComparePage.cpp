/*
 * Shows the user's results per test, a ranking of other devices for the selected test, and a duel
 * against one of them. User actions (choosing a test, typing a filter, clicking a device) only
 * send requests to the BenchmarkService; the data comes back through updateLists, whose flags say
 * which lists to rebuild. The last ranking is kept in m_comparison, and loadMoreResults turns it
 * into rows page by page as the user scrolls. The duel column takes the place of the test list
 * while it is open.
 */
#include "PresentationLayer/ComparePage.h"

#include "Widgets/Text/Translate.h"
#include "ServiceLayer/config/ApplicationConfig.h"
#include "ServiceLayer/worker/BenchmarkService.h"
#include "Widgets/CompareWidget.h"
#include "Widgets/DuelWidget.h"
#include "Widgets/FormParts.h"
#include "Widgets/ScrollWidget.h"
#include "Widgets/SelectableScrollWidget.h"
#include "Widgets/TestWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace QtUI {
namespace Ui {

// The widget tree of the page. The pointers own nothing: each widget and layout ends up with a Qt
// parent that deletes it, so they must not be used after the page is gone.
class ComparePage {
public:
    QVBoxLayout* verticalLayout;
    QWidget* mainWidget;
    QHBoxLayout* horizontalLayout_3;
    QWidget* comparePanel;
    QVBoxLayout* verticalLayout_6;
    QWidget* topBar;
    QHBoxLayout* horizontalLayout_6;
    QLabel* sectionTitleLabel;
    QHBoxLayout* horizontalLayout;
    SelectableScrollWidget* testListWidget;
    QWidget* compareListPanel;
    QVBoxLayout* verticalLayout_3;
    ScrollWidget* compareScrollWidget;
    QWidget* searchPanel;
    QHBoxLayout* horizontalLayout_2;
    QLineEdit* searchLineEdit;
    QLabel* loupeLabel;
    QWidget* duelPanel;
    QVBoxLayout* verticalLayout_7;
    QWidget* duelTopBar;
    QHBoxLayout* horizontalLayout_8;
    QPushButton* duelSectionHiddenButton;
    QLabel* duelSectionTitleLabel;
    QPushButton* duelSectionCloseButton;
    QWidget* deviceHeaderWidget;
    QHBoxLayout* horizontalLayout_4;
    QLabel* yourDeviceLabel;
    QLabel* otherDeviceLabel;
    ScrollWidget* duelScrollWidget;
    QLabel* bottomLine1;
    QLabel* bottomLine2;

    // A named layout with spacing and margins.
    template <typename Box>
    static Box* box(QWidget* widget, const char* name, int spacing, int left, int top, int right, int bottom)
    {
        // The base helper takes only margins, so the spacing is set here. The numbers run spacing,
        // left, top, right, bottom: the search panel's 0, 10, 10, 1, 10 means no spacing and a
        // right margin of 1.
        Box* layout = formparts::box<Box>(widget, name, left, top, right, bottom);
        layout->setSpacing(spacing);
        return layout;
    }

    // The object name is what the "#name" selectors of the page's style sheet match; a widget
    // renamed here without its selector loses its look without any error.
    template <typename W> static W* named(QWidget* parent, const char* name)
    {
        auto* widget = new W(parent);
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    }

    // Equal minimum and maximum heights fix the bar at 44 pixels, while 16777215, Qt's largest
    // widget size, leaves the width free.
    static QWidget* bar(QWidget* parent, const char* name)
    {
        auto* widget = named<QWidget>(parent, name);
        widget->setMinimumSize(QSize(0, 44));
        widget->setMaximumSize(QSize(16777215, 44));
        return widget;
    }

    // The vertical Expanding policy lets the button fill the height of its bar, so the whole strip
    // reacts to the mouse and not just the area around the text.
    static QPushButton* flatButton(QWidget* parent, const char* name)
    {
        auto* button = named<QPushButton>(parent, name);
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        button->setFlat(true);
        return button;
    }

    // A label without text serves as a coloured rule: the height is fixed here and the colour
    // comes from the style sheet by object name.
    static QLabel* line(QWidget* parent, const char* name, int height)
    {
        auto* label = named<QLabel>(parent, name);
        label->setMinimumSize(QSize(0, height));
        label->setMaximumSize(QSize(16777215, height));
        return label;
    }

    // Builds the tree from the outside in, since each widget needs its parent first: the ranking
    // side, the duel side, then the two rules at the bottom. It connects no signals; the page's
    // constructor does so afterwards.
    void setupUi(QWidget* page)
    {
        if (page->objectName().isEmpty())
            page->setObjectName(QStringLiteral("ComparePage"));
        page->resize(1280, 716);
        page->setMinimumSize(QSize(0, 0));
        page->setMaximumSize(QSize(16777215, 16777215));
        // Set on the page, so it reaches all descendants, including rows added later. The ID
        // selectors pick single widgets, while the QScrollBar rules apply to each scroll bar below
        // the page.
        page->setStyleSheet(QStringLiteral(
            "QWidget#compareListPanel { border: 1px solid #dadada; }\n"
            "QWidget#topBar, QWidget#duelTopBar { background-color: #527134; }\n"
            "QLabel#sectionTitleLabel, QLabel#duelSectionTitleLabel { background-color: #527134; color: "
            "white; "
            "font-weight: bold; font-size: 16px; }\n"
            "QPushButton#duelSectionCloseButton, QPushButton#duelSectionHiddenButton { background-color: "
            "#527134; "
            "border: none; min-width: 70px; max-width: 70px; color: white; font-weight: normal; font-size: "
            "16px; "
            "}\n"
            "QPushButton#duelSectionCloseButton:hover { background-color: #577837; }\n"
            "QPushButton#duelSectionCloseButton:pressed { background-color: #4d6a31; }\n"
            "QPushButton#duelSectionHiddenButton { color: #527134; }\n"
            "QWidget#searchPanel { border: solid #dadada; border-top-width: 1px; border-right-width: 1px; "
            "border-bottom-width: 0px; border-left-width: 0px; }\n"
            "QWidget#deviceHeaderWidget, QLabel#yourDeviceLabel, QLabel#otherDeviceLabel { background-color: "
            "#e8f8d9; font-size: 14px; }\n"
            "QLabel#bottomLine1 { background-color: #83b553; }\n"
            "QLabel#bottomLine2 { background-color: #a4e268; }\n"
            "QLineEdit#searchLineEdit { font-size: 14px; border: 1px solid #ccc; background-color: white; "
            "outline: "
            "none; }\n"
            "QLabel#loupeLabel { border-image: url(:/loupe.png) 0 0 0 0 stretch stretch; }\n"
            "QWidget#testListWidget, QWidget#compareScrollWidget, QWidget#duelScrollWidget, "
            "QWidget#searchPanel { "
            "background-color: #ffffff; }\n"
            "QScrollBar:vertical { width: 27px; margin: 10px; border-radius: 3px; background: #eee; }\n"
            "QScrollBar::handle:vertical { border-radius: 3px; background: #ccc; min-height: 340px; }\n"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none; }\n"
            "QScrollBar::up-arrow:vertical, QScrollBar::down-arrow:vertical { width: 0px; height: 0px; "
            "border: "
            "none; }\n"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { border: none; background: none; "
            "}\n"));

        verticalLayout = box<QVBoxLayout>(page, "verticalLayout", 0, 0, 0, 0, 0);
        mainWidget = named<QWidget>(page, "mainWidget");
        horizontalLayout_3 = box<QHBoxLayout>(mainWidget, "horizontalLayout_3", 0, 0, 0, 0, 0);

        comparePanel = named<QWidget>(mainWidget, "comparePanel");
        comparePanel->setMinimumSize(QSize(0, 0));
        verticalLayout_6 = box<QVBoxLayout>(comparePanel, "verticalLayout_6", 0, 0, 0, 0, 0);
        topBar = bar(comparePanel, "topBar");
        horizontalLayout_6 = box<QHBoxLayout>(topBar, "horizontalLayout_6", 0, 0, 0, 0, 0);
        // Equal spacers on both sides of the title keep it in the middle of the bar.
        horizontalLayout_6->addItem(formparts::horizontalSpacer());
        sectionTitleLabel = named<QLabel>(topBar, "sectionTitleLabel");
        sectionTitleLabel->setAlignment(Qt::AlignCenter);
        horizontalLayout_6->addWidget(sectionTitleLabel);
        horizontalLayout_6->addItem(formparts::horizontalSpacer());
        verticalLayout_6->addWidget(topBar);

        // Created without a parent because it is nested: addLayout below hands it to
        // verticalLayout_6, which then owns it.
        horizontalLayout = box<QHBoxLayout>(nullptr, "horizontalLayout", 0, 0, 0, 0, 0);
        testListWidget = named<SelectableScrollWidget>(comparePanel, "testListWidget");
        horizontalLayout->addWidget(testListWidget);
        compareListPanel = named<QWidget>(comparePanel, "compareListPanel");
        verticalLayout_3 = box<QVBoxLayout>(compareListPanel, "verticalLayout_3", 0, 1, 0, 0, 0);
        compareScrollWidget = named<ScrollWidget>(compareListPanel, "compareScrollWidget");
        compareScrollWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        verticalLayout_3->addWidget(compareScrollWidget);
        searchPanel = named<QWidget>(compareListPanel, "searchPanel");
        horizontalLayout_2 = box<QHBoxLayout>(searchPanel, "horizontalLayout_2", 0, 10, 10, 1, 10);
        searchLineEdit = named<QLineEdit>(searchPanel, "searchLineEdit");
        searchLineEdit->setMinimumSize(QSize(0, 32));
        horizontalLayout_2->addWidget(searchLineEdit);
        loupeLabel = named<QLabel>(searchPanel, "loupeLabel");
        loupeLabel->setMinimumSize(QSize(32, 32));
        horizontalLayout_2->addWidget(loupeLabel);
        verticalLayout_3->addWidget(searchPanel);
        horizontalLayout->addWidget(compareListPanel);
        // One part for the tests and two for the ranking: 1200 pixels split into about 400 and
        // 800, as far as the minimum sizes allow. When showDuel hides the test list, the ranking
        // takes its share as well.
        horizontalLayout->setStretch(0, 1);
        horizontalLayout->setStretch(1, 2);
        verticalLayout_6->addLayout(horizontalLayout);
        horizontalLayout_3->addWidget(comparePanel);

        duelPanel = named<QWidget>(mainWidget, "duelPanel");
        duelPanel->setMinimumSize(QSize(0, 0));
        verticalLayout_7 = box<QVBoxLayout>(duelPanel, "verticalLayout_7", 0, 0, 0, 0, 0);
        duelTopBar = bar(duelPanel, "duelTopBar");
        horizontalLayout_8 = box<QHBoxLayout>(duelTopBar, "horizontalLayout_8", 10, 0, 0, 0, 0);
        // This button stays visible to the layout but not to the eye: its text has the colour of
        // the bar. It is as wide as the close button on the other side and so keeps the title
        // centred; hiding it would shift the title to the left.
        duelSectionHiddenButton = flatButton(duelTopBar, "duelSectionHiddenButton");
        horizontalLayout_8->addWidget(duelSectionHiddenButton);
        horizontalLayout_8->addItem(formparts::horizontalSpacer());
        duelSectionTitleLabel = named<QLabel>(duelTopBar, "duelSectionTitleLabel");
        horizontalLayout_8->addWidget(duelSectionTitleLabel);
        horizontalLayout_8->addItem(formparts::horizontalSpacer());
        duelSectionCloseButton = flatButton(duelTopBar, "duelSectionCloseButton");
        horizontalLayout_8->addWidget(duelSectionCloseButton);
        verticalLayout_7->addWidget(duelTopBar);
        deviceHeaderWidget = named<QWidget>(duelPanel, "deviceHeaderWidget");
        deviceHeaderWidget->setMinimumSize(QSize(0, 54));
        deviceHeaderWidget->setMaximumSize(QSize(16777215, 54));
        horizontalLayout_4 = box<QHBoxLayout>(deviceHeaderWidget, "horizontalLayout_4", 0, 6, 6, 6, 6);
        yourDeviceLabel = named<QLabel>(deviceHeaderWidget, "yourDeviceLabel");
        horizontalLayout_4->addWidget(yourDeviceLabel);
        horizontalLayout_4->addItem(formparts::horizontalSpacer());
        otherDeviceLabel = named<QLabel>(deviceHeaderWidget, "otherDeviceLabel");
        otherDeviceLabel->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        otherDeviceLabel->setWordWrap(true);
        horizontalLayout_4->addWidget(otherDeviceLabel);
        // Stretch goes by layout index, and the spacer counts: 0 is the user's label, 1 the
        // spacer, 2 the other device's label. Both labels get equal shares, so the headings stand
        // over the two halves of the column.
        horizontalLayout_4->setStretch(0, 1);
        horizontalLayout_4->setStretch(2, 1);
        verticalLayout_7->addWidget(deviceHeaderWidget);
        duelScrollWidget = named<ScrollWidget>(duelPanel, "duelScrollWidget");
        duelScrollWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        verticalLayout_7->addWidget(duelScrollWidget);
        horizontalLayout_3->addWidget(duelPanel);
        // The duel gets a third of the width, or more if fitDuelColumn asks for it. A hidden
        // widget takes no room, so the ranking side has the full width until the duel opens.
        horizontalLayout_3->setStretch(0, 2);
        horizontalLayout_3->setStretch(1, 1);
        verticalLayout->addWidget(mainWidget);

        bottomLine1 = line(page, "bottomLine1", 1);
        verticalLayout->addWidget(bottomLine1);
        bottomLine2 = line(page, "bottomLine2", 2);
        verticalLayout->addWidget(bottomLine2);

        retranslateUi(page);
    }

    // Sets the initial texts through Qt's own translation. The page's localize runs later and
    // replaces some of them with entries looked up through translate, so for those the text given
    // here does not last.
    void retranslateUi(QWidget* page)
    {
        const char* context = "ComparePage";
        page->setWindowTitle(QCoreApplication::translate(context, "ComparePage"));
        sectionTitleLabel->setText(QCoreApplication::translate(context, "Compare"));
        searchLineEdit->setPlaceholderText(
            QCoreApplication::translate(context, "Type here to filter result"));
        loupeLabel->setText(QString());
        duelSectionHiddenButton->setText(QCoreApplication::translate(context, "Close"));
        duelSectionTitleLabel->setText(QCoreApplication::translate(context, "Duel"));
        duelSectionCloseButton->setText(QCoreApplication::translate(context, "Close"));
        // More than a default: localize reads this text back from the label and uses it as the key
        // for its lookup, so a change here must match an existing key.
        yourDeviceLabel->setText(QCoreApplication::translate(context, "Your device"));
        otherDeviceLabel->setText(QCoreApplication::translate(context, "Other device"));
        bottomLine1->setText(QString());
        bottomLine2->setText(QString());
    }
};

} // namespace Ui

// The tree comes first, as the rest refers to its widgets. The signals are connected while the
// lists are still empty, so no row is ever added without its handlers in place.
ComparePage::ComparePage(QWidget* parent) : QWidget(parent), ui(new Ui::ComparePage)
{
    ui->setupUi(this);
    // The cast drops a fraction: a ratio of 1.5 counts as 1 and keeps the normal picture, while 2
    // takes the high-resolution one.
    if (int(devicePixelRatio()) > 1)
        ui->loupeLabel->setStyleSheet(QStringLiteral(
            "QLabel#loupeLabel         {             border-image: url(:/retina_loupe.png) 0 0 0 0 "
            "stretch stretch;         }"));

    connect(ui->testListWidget, &SelectableScrollWidget::currentItemChanged, this,
            &ComparePage::onTestItemChanged);
    // textEdited reports only what the user types, not a text set by the program, so changing the
    // field from code sends no request.
    connect(ui->searchLineEdit, &QLineEdit::textEdited, this, &ComparePage::onSearchFilter);
    connect(ui->compareScrollWidget, &ScrollWidget::scrolled, this, &ComparePage::onScrolled);
    connect(ui->compareScrollWidget, &ScrollWidget::resized, this,
            &ComparePage::onCompareScrollWidgetResized);
    connect(ui->duelSectionCloseButton, &QPushButton::clicked, this, &ComparePage::onDuelCloseClicked);

    ui->duelPanel->hide();
    // Qt sends LayoutRequest to the widget whose layout has become invalid, here the content
    // widget inside the scroll area. A filter on the scroll area itself would miss it.
    ui->duelScrollWidget->scrollArea()->widget()->installEventFilter(this);

    // The user's own row starts with placeholder values, which updateLists replaces with the first
    // comparison. It lies in the panel above the scroll widget, not among its rows, so it stays in
    // view while the ranking scrolls and is not counted by loadMoreResults. Created without a
    // parent, it gets one from insertWidget.
    m_yourDevice = CompareWidget::create(QStringLiteral("YourDevice"), QString(), -1.0, 0.0, -1.0, QString(),
                                         QStringLiteral(":/retina_device.png"), nullptr);
    ui->verticalLayout_3->insertWidget(0, m_yourDevice, 0);
    m_yourDevice->show();

    ui->searchLineEdit->setPlaceholderText(QString());
    localize();
}

ComparePage::~ComparePage() = default;

// The page also works without a service: each use of the pointer tests it for null first, requests
// are then dropped and rows get no device picture. The page never deletes the service.
void ComparePage::setBenchmarkService(BenchmarkService* service)
{
    m_service = service;
}

void ComparePage::localize()
{
    ui->sectionTitleLabel->setText(translate(QStringLiteral("TabCompare")));
    ui->yourDeviceLabel->setText(translate(ui->yourDeviceLabel->text()));
    ui->searchLineEdit->setPlaceholderText(translate(QStringLiteral("Search")));
}

QString ComparePage::imagePath() const
{
    return m_service ? QString::fromStdString(m_service->config()->imagePath()) : QString();
}

// The flags are bits, so one update can renew several lists, and a list whose bit is missing keeps
// its rows. A renewed list is cleared and rebuilt as a whole; rows are not matched with earlier
// ones.
void ComparePage::updateLists(const ListUpdate& update)
{
    const int32_t flags = update.flags();
    // A copy, because scrolling reads further rows from it long after the caller's update may be
    // gone.
    if (flags & ListUpdate::CompareChanged)
        m_comparison = update;

    if (flags & ListUpdate::BestResultsChanged) {
        ui->testListWidget->clear();
        for (const tfw::ResultItem& item : update.bestResults()) {
            const QString name = translate(QString::fromStdString(item.testNameWithVariant()));
            const QString description = translate(QString::fromStdString(item.descriptionKey()));
            TestWidget* row =
                TestWidget::createForCompare(name, description, QStringList(), ui->testListWidget);
            // The result's id has two uses: it names the picture file, and onTestItemChanged later
            // hands it to the service to say which test to compare.
            row->setTestId(item.resultId());
            row->setIcon(QIcon(imagePath() + QStringLiteral("/") + QString::fromStdString(item.resultId()) +
                               QStringLiteral(".png")));
            ui->testListWidget->addWidget(row);
        }
        // The rebuild discards the earlier selection, so the first test becomes the current one
        // whatever was chosen before.
        ui->testListWidget->setCurrentRow(0);
    }

    // The duel is rebuilt with new best results too. An update that carries no duel rows therefore
    // empties the column.
    if (flags & (ListUpdate::BestResultsChanged | ListUpdate::DuelChanged)) {
        ui->duelScrollWidget->clear();
        for (const tfw::CompareItem& item : update.duelResults()) {
            // Duel items use their fields in another way than the test list above: resultId is the
            // key of the row's title, and testNameWithVariant is the picture's file name, to which
            // no extension is added.
            DuelWidget* row = DuelWidget::create(
                translate(QString::fromStdString(item.resultId())),
                imagePath() + QStringLiteral("/") + QString::fromStdString(item.testNameWithVariant()),
                item.score(), item.fps(), item.compareScore(), item.compareFps(),
                QString::fromStdString(item.unit()), ui->duelScrollWidget);
            ui->duelScrollWidget->addWidget(row);
        }
    }

    if (flags & ListUpdate::CompareChanged) {
        const tfw::ResultItem& item = m_comparison.compareItem();
        m_yourDevice->setScore(item.score(), item.fps());
        m_yourDevice->setUnit(QString::fromStdString(item.unit()));
        // The first entry's score is the reference, the same one loadMoreResults gives to the
        // ranking's rows, so the user's row is measured on the same scale. With an empty ranking
        // there is no first entry, and the earlier reference stays.
        if (!m_comparison.compareResults().empty())
            m_yourDevice->setReferenceScore(m_comparison.compareResults().front().score());
        // Must come before loading: loadMoreResults starts at the number of rows present, so 30
        // leftover rows would make it skip the first 30 new results.
        ui->compareScrollWidget->clear();
        loadMoreResults();
    }
}

// Maps a result's image name to a file below the synchronised folder, or to an empty string if it
// would lead outside. With the root "/data", "/devices/a.png" gives "/data/image/devices/a.png"
// and, after the replacement, "/data/image/device/a.png". The replacement comes before the checks,
// so the path that is checked is the one returned.
QString ComparePage::devicePicturePath(const QString& syncRoot, const QString& deviceImage)
{
    QString path = syncRoot + QStringLiteral("/image") + deviceImage;
    path.replace(QStringLiteral("/devices"), QStringLiteral("/device"));
    // The picture must lie inside the synchronised image folder, by its
    // written path and, when it exists, by the path its links resolve to.
    const QString folder = QDir::cleanPath(syncRoot + QStringLiteral("/image"));
    // cleanPath resolves ".." in the text alone, without looking at the disk:
    // "/data/image/../x.png" becomes "/data/x.png" and fails the test below.
    const QString cleaned = QDir::cleanPath(path);
    // The slash after the folder matters: an image name of "2/x.png" gives "/data/image2/x.png",
    // which begins with "/data/image" but lies in another folder.
    if (!cleaned.startsWith(folder + QStringLiteral("/")))
        return QString();
    const QFileInfo file(cleaned);
    // A missing file has no canonical path to compare, so it passes on its written path alone and
    // its name is still returned.
    if (file.exists()) {
        // The folder is resolved too, since the root may itself be reached through a link. An
        // empty result must be refused separately: the prefix would shrink to "/", which matches
        // any absolute path.
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        if (realFolder.isEmpty() || !file.canonicalFilePath().startsWith(realFolder + QStringLiteral("/")))
            return QString();
    }
    return cleaned;
}

// Adds the next page of the ranking. The number of rows already in the scroll widget is the only
// record of the position, so nothing else may add rows there. If kPageSize were 20, 45 results
// would appear as rows 0 to 19, 20 to 39 and 40 to 44, and a fourth call would do nothing.
void ComparePage::loadMoreResults()
{
    const std::vector<tfw::CompareResult>& ranking = m_comparison.compareResults();
    const int total = int(ranking.size());
    const int shown = ui->compareScrollWidget->count();
    // This also stops an empty ranking, for which front() below would be undefined.
    if (shown >= total)
        return;
    const int end = std::min(shown + kPageSize, total);
    const double reference = ranking.front().score();
    const QString syncRoot =
        m_service ? QString::fromStdString(m_service->config()->synchronizationPath()) : QString();
    const QString unit = QString::fromStdString(m_comparison.compareItem().unit());
    for (int i = shown; i < end; ++i) {
        const tfw::CompareResult& result = ranking[size_t(i)];
        // Without a root the path would begin at "/image" on the disk itself, so the row gets no
        // picture instead.
        const QString picture =
            syncRoot.isEmpty() ? QString()
                               : devicePicturePath(syncRoot, QString::fromStdString(result.deviceImage()));
        CompareWidget* row = CompareWidget::create(
            QString::fromStdString(result.deviceName()), QString::fromStdString(result.api()), result.score(),
            reference, result.fps(), unit, picture, ui->compareScrollWidget);
        connect(row, &CompareWidget::clicked, this, &ComparePage::onDeviceClicked);
        ui->compareScrollWidget->addWidget(row);
    }
}

// Works only as a slot: sender() names the clicked row and is null in a direct call, which then
// does nothing. The row itself carries the texts that identify the device, so no index into
// m_comparison is needed.
void ComparePage::onDeviceClicked()
{
    auto* row = qobject_cast<CompareWidget*>(sender());
    if (!row || row == m_yourDevice)
        return;
    if (m_service)
        m_service->selectDuelDevice(row->subtitle().toStdString(), row->name().toStdString());
    // Opens the column with whatever rows it holds; new ones are put there only by updateLists.
    showDuel();
}

// A null current item, as when no row is selected, fails the cast and sends no request. The typed
// filter goes along, so it stays in force when the user moves to another test.
void ComparePage::onTestItemChanged(SelectableWidget* current, SelectableWidget*)
{
    auto* row = qobject_cast<TestWidget*>(current);
    if (row && m_service)
        m_service->selectCompareTest(row->testId(), m_filter.toStdString());
}

void ComparePage::onSearchFilter(const QString& filter)
{
    // Stored even if no request follows, so that the next selected test uses it. The page filters
    // nothing itself: the service gets the text, and a changed ranking returns as a CompareChanged
    // update.
    m_filter = filter;
    // Without a current test row there is no test to compare.
    auto* row = qobject_cast<TestWidget*>(ui->testListWidget->currentItem());
    if (row && m_service)
        m_service->selectCompareTest(row->testId(), m_filter.toStdString());
}

void ComparePage::onDuelCloseClicked()
{
    hideDuel();
}

// Loads ahead of the end: a position of 0.95 adds a page, exactly 0.9 does not. Repeated signals
// near the end do no harm, as loadMoreResults returns once the whole ranking is shown.
void ComparePage::onScrolled(double value)
{
    if (value > 0.9)
        loadMoreResults();
}

void ComparePage::onCompareScrollWidgetResized(QSize size)
{
    Q_UNUSED(size);
    m_yourDevice->resize(ui->compareScrollWidget->size());
}

bool ComparePage::eventFilter(QObject* watched, QEvent* event)
{
    // The duel's rows are laid out again: after rows were added, shown (as
    // the duel opens) or changed.
    if (event->type() == QEvent::LayoutRequest && watched == ui->duelScrollWidget->scrollArea()->widget())
        fitDuelColumn();
    // The event is passed on, not consumed, so the content widget still carries out its own
    // layout.
    return QWidget::eventFilter(watched, event);
}

void ComparePage::fitDuelColumn()
{
    // The scroll area keeps each row at its minimum width and shows no
    // horizontal bar, so a narrower column would cut the other device's
    // side off: the column takes the rows' width beside the vertical bar,
    // and the ranking beside it gives way.
    const QScrollArea* area = ui->duelScrollWidget->scrollArea();
    // The size hint is used because the bar may not be showing yet, and its current width would
    // then say little. With rows of at least 400 pixels, a bar of 27 and a frame of 1, the column
    // gets 400 + 27 + 2 = 429.
    const int bar = area->verticalScrollBar()->sizeHint().width();
    ui->duelScrollWidget->setMinimumWidth(area->widget()->minimumSizeHint().width() + bar +
                                          2 * area->frameWidth());
}

// The duel takes the test list's room, while the ranking stays, so another device can be clicked
// without closing the duel. The hidden list keeps its current row, and the search field goes on
// filtering for that test.
void ComparePage::showDuel()
{
    ui->testListWidget->hide();
    ui->duelPanel->show();
}

// Only visibility changes: the duel's rows remain until updateLists replaces them.
void ComparePage::hideDuel()
{
    ui->testListWidget->show();
    ui->duelPanel->hide();
}

} // namespace QtUI
