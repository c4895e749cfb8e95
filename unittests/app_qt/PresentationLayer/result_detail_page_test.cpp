// The result detail page on real widgets: the score, renderer and flags
// lines as a reader sees them, the chart widgets it keeps, and its bar.
#include "PresentationLayer/ResultDetailPage.h"

#include "Widgets/ChartWidget.h"

#include <qcltest/results_support.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <cstdlib>

namespace {

using namespace resultstest;

// The first item of the test in a session that holds the group.
tfw::ResultItem item(const std::string& testName, const tfw::ResultGroup& stored)
{
    // Session 1000 is both stored and selected, so its one group is what the update carries as the
    // shown results.
    Stored state;
    state.sessions = {session(1000, "GPU")};
    state.selected = 1000;
    state.sessionResults = {stored};
    const ListUpdate update = listUpdate(state, ListUpdate::ResultsChanged);
    // The match is on the name with its variant, so "t_var_off" is found as an item of its own,
    // apart from "t_var".
    for (const std::vector<tfw::ResultItem>& row : update.resultGroups())
        for (const tfw::ResultItem& i : row)
            if (i.testNameWithVariant() == testName)
                return i;
    // ADD_FAILURE marks the running test as failed without leaving it; the empty item gives the
    // caller something to go on with.
    ADD_FAILURE() << testName;
    return tfw::ResultItem();
}

std::string chartsJson(int count)
{
    // The separator comes before each chart but the first: 0 charts give an empty string, 2 give
    // "{...}, {...}", so the text can stand inside a JSON array as it is.
    std::string charts;
    for (int i = 0; i < count; ++i)
        charts += std::string(i ? ", " : "") + "{\"chart_id\": \"c\", \"sample_axis\": \"Fps\", \"domain\": "
                                               "{\"name\": \"s\", \"values\": [0, 1]}, "
                                               "\"values\": [{\"name\": \"a\", \"values\": [1, 2]}]}";
    return charts;
}

// What the label shows (rich text rendered to plain text).
std::string shown(const ResultDetailPage& page, const char* name)
{
    // Labels are found by object name. EXPECT is used because ASSERT cannot return from a function
    // with a result; the null check below then keeps a missing label from crashing the test.
    auto* label = page.findChild<QLabel*>(name);
    EXPECT_NE(label, nullptr) << name;
    if (!label)
        return "";
    // A label set to plain text shows tags literally, so only text that looks rich on a label not
    // set that way is parsed as HTML. The rendered result loses its tags and compares as a reader
    // sees it.
    QTextDocument document;
    if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText)
        document.setHtml(label->text());
    else
        document.setPlainText(label->text());
    return document.toPlainText().toStdString();
}

TEST(ResultDetailPage, ScoreLines)
{
    // The group is what is stored, the test name picks the item out of it, and the score is the
    // whole line expected on the label.
    struct Case {
        const char* name;
        std::string test;
        tfw::ResultGroup group;
        std::string score;
    };
    // Small scores keep three significant digits (0.23 gives 0.230, 5 gives 5.00), while larger
    // ones are rounded to a whole number and never shortened to an exponent (1234.5678 gives 1235,
    // 1234567 stays). The frame rate has six digits: 47.66666 gives 47.6667. Flags add an asterisk
    // after the unit.
    const std::vector<Case> cases = {
        {"whole part", "t_var", group("GPU", resultJson("t_var", "OK", 1234.5678)), "Score: 1235 MPixels/s"},
        {"no exponent", "t_var", group("GPU", resultJson("t_var", "OK", 1234567)),
         "Score: 1234567 MPixels/s"},
        {"below one", "t_var", group("GPU", resultJson("t_var", "OK", 0.23)), "Score: 0.230 MPixels/s"},
        {"frames", "t_frames", group("GPU", resultJson("t_frames", "OK", 2880, "", 47.66666)),
         "Score: 2880 Frames (47.6667 Fps)"},
        {"flags", "t_var", group("GPU", resultJson("t_var", "OK", 5), "\"A\", \"B\""),
         "Score: 5.00 MPixels/s*"},
    };
    // One page serves all cases, so each setResult must replace everything the case before left,
    // such as the Fps part once "flags" follows "frames".
    ResultDetailPage page;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.setResult(item(c.test, c.group));
        EXPECT_EQ(shown(page, "resultNameLabel"), c.test);
        EXPECT_EQ(shown(page, "scoreLabel"), c.score);
        EXPECT_EQ(shown(page, "rendererLabel"), "Renderer: GPU");
    }
    // An empty unit leaves the number and one blank inside the coloured part.
    page.setResult(item("t_plain", group("GPU", resultJson("t_plain", "OK", 7))));
    // The raw markup is compared here, because shown() would drop the tags and could not tell on
    // which side of the closing tag the blank stands.
    EXPECT_EQ(page.findChild<QLabel*>("scoreLabel")->text(), "Score: <FONT color=\"#4699B8\">7.00 </FONT>");
}

TEST(ResultDetailPage, FlagsLineIsShownOnlyWithFlags)
{
    ResultDetailPage page;
    // isVisible() is true only while the page itself is shown as well, so the page is settled
    // before the flags line is checked.
    resultstest::settle(&page);
    auto* flags = page.findChild<QLabel*>("flagsLabel");
    // "A" has no text in the dictionary and shows as it is, NETWORK_ERROR becomes its sentence,
    // and a blank follows each flag, hence the one at the end of the expected line.
    page.setResult(item("t_var", group("GPU", resultJson("t_var", "OK", 5), "\"A\", \"NETWORK_ERROR\"")));
    EXPECT_TRUE(flags->isVisible());
    EXPECT_EQ(shown(page, "flagsLabel"), "*: A Network error. Please try again later. ");
    // The same test without flags on the same page: the line must hide again and the score must
    // lose its asterisk.
    page.setResult(item("t_var", group("GPU", resultJson("t_var", "OK", 5))));
    EXPECT_FALSE(flags->isVisible());
    EXPECT_EQ(shown(page, "scoreLabel"), "Score: 5.00 MPixels/s");
}

TEST(ResultDetailPage, StoredTextsShowAsTyped)
{
    ResultDetailPage page;
    // Both the configuration name and the flag look like markup. If the page put them into rich
    // text unescaped, shown() would swallow the tags and the comparisons would fail.
    page.setResult(item("t_var", group("<b>x", resultJson("t_var", "OK", 5), "\"<i>y\"")));
    EXPECT_EQ(shown(page, "rendererLabel"), "Renderer: <b>x");
    EXPECT_EQ(shown(page, "flagsLabel"), "*: <i>y ");
    // A configuration that names a dictionary key is not translated.
    page.setResult(item("t_var", group("Close", resultJson("t_var", "OK", 5))));
    EXPECT_EQ(shown(page, "rendererLabel"), "Renderer: Close");
}

TEST(ResultDetailPage, KeepsOneChartWidgetPerChartOfTheShownResult)
{
    ResultDetailPage page;
    page.resize(640, 900);
    resultstest::settle(&page);
    // The counts go from nothing to three, to none, back to three and down to two, so widgets must
    // be both made and given up on one page.
    const int sequence[] = {3, 0, 3, 2};
    for (int charts : sequence) {
        SCOPED_TRACE(charts);
        page.setResult(item("t_var", group("GPU", resultJson("t_var", "OK", 5), "", chartsJson(charts))));
        QApplication::processEvents();
        // findChildren also returns hidden children, so a leftover chart widget counts even if it
        // cannot be seen.
        const QList<ChartWidget*> widgets = page.findChildren<ChartWidget*>();
        EXPECT_EQ(widgets.size(), charts);
        for (ChartWidget* widget : widgets)
            EXPECT_EQ(widget->chart().sampleAxis(), "Fps");
    }
}

// No test stores a chart: such a result is its name, score and renderer
// lines together in the middle of the page, not a name stretched over the
// space where charts would be. With charts, the charts take that space.
TEST(ResultDetailPage, WithoutAChartTheDetailLinesStandTogetherInThePage)
{
    ResultDetailPage page;
    page.resize(1180, 620);
    resultstest::settle(&page);
    auto* bar = page.findChild<QWidget*>("diagramTopBar");
    auto* name = page.findChild<QLabel*>("resultNameLabel");
    auto* score = page.findChild<QLabel*>("scoreLabel");
    auto* renderer = page.findChild<QLabel*>("rendererLabel");
    // The second 0 checks that the space taken by the two charts is given back.
    const int sequence[] = {0, 2, 0};
    for (int charts : sequence) {
        SCOPED_TRACE(charts);
        page.setResult(item("t_var", group("GPU", resultJson("t_var", "OK", 5), "", chartsJson(charts))));
        QApplication::processEvents();
        const QList<ChartWidget*> widgets = page.findChildren<ChartWidget*>();
        if (charts == 0) {
            // A label exactly as high as its size hint has not been stretched by the layout.
            EXPECT_EQ(name->height(), name->sizeHint().height());
            EXPECT_LE(score->y() - name->geometry().bottom(), 12);
            // The free space between bar and name is compared with that below the renderer line:
            // 200 above and 208 below pass, 200 and 220 do not. Positions are relative to the
            // parent, so this holds only while bar and labels share the page's coordinates.
            const int above = name->y() - bar->geometry().bottom();
            const int below = page.height() - renderer->geometry().bottom();
            EXPECT_LE(std::abs(above - below), 12) << above << " above, " << below << " below";
        } else {
            ASSERT_EQ(widgets.size(), charts);
            int chartHeight = 0;
            for (ChartWidget* widget : widgets) {
                EXPECT_GT(widget->y(), renderer->geometry().bottom());
                chartHeight += widget->height();
            }
            // The heights are summed without the gaps between charts; at a page height of 620 they
            // must come to more than 310.
            EXPECT_GT(chartHeight, page.height() / 2);
        }
    }
}

TEST(ResultDetailPage, BarTitleFollowsTheLanguageAndCloseIsSignalled)
{
    ResultDetailPage page;
    resultstest::settle(&page);
    auto* title = page.findChild<QLabel*>("titleLabel");
    auto* close = page.findChild<QPushButton*>("closeButton");
    EXPECT_EQ(title->text(), "Results");
    EXPECT_EQ(close->text(), "Close");
    page.setResult(item("t_var", group("GPU", resultJson("t_var", "OK", 5))));

    // The language translates both the title and the test name, so a name that stays "t_var" shows
    // that localize() leaves the result's lines alone.
    Dictionary::instance()->parseFile(
        "yy", "<resources><string name=\"TabResults\">Ergebnisse</string><string name=\"t_var\">Neu</string>"
              "</resources>");
    Dictionary::instance()->setLanguage("yy");
    page.localize();
    // The texts are copied first and checked after the language is back to "en": the dictionary is
    // shared, and other tests expect English texts.
    const QString titleText = title->text();
    const std::string name = shown(page, "resultNameLabel");
    Dictionary::instance()->setLanguage("en");
    EXPECT_EQ(titleText, "Ergebnisse");
    // The name follows at the next result only.
    EXPECT_EQ(name, "t_var");

    // The spy records only what is emitted after it is made, so it comes before the click.
    QSignalSpy closed(&page, &ResultDetailPage::closeClicked);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
