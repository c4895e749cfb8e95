// DescriptionWidget: placeholders, translated captions and the picture.
#include "Widgets/DescriptionWidget.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>
#include <qcltest/tempdir.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

namespace {

using namespace widgettest;

// The six copies are joined with no separator, and the first test compares the whole string, so a
// changed space or full stop fails it.
const QString kPlaceholder = QString("Description is description...").repeated(6);

// Each test gets a fresh fixture, so titles, texts and pictures set on one panel don't reach the
// next test.
class Description : public ::testing::Test {
protected:
    // The language is selected before the panel is built.
    Description()
        : language((useLanguage("da", {{"Close", "Zumachen"},
                                       {"TestTitleKey", "Titel eins"},
                                       {"TestBodyKey", "Text von %1"}}),
                    true))
    {
    }

    // The lookup goes by object name and gives null when no child of that type has it. The tests
    // use the result unchecked, so renaming a child in the widget crashes them instead of failing
    // an expectation.
    QLabel* label(const char* name) { return panel.findChild<QLabel*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) { return panel.findChild<QPushButton*>(QString::fromLatin1(name)); }

    // Must stay declared before panel: members are initialised in declaration order, and the comma
    // expression runs useLanguage before the panel's constructor reads its captions. The value
    // true itself is not used.
    bool language;
    DescriptionWidget panel;
};

TEST_F(Description, ANewPanelShowsThePlaceholdersAndTheLogo)
{
    settle(&panel);
    EXPECT_EQ(label("descriptionTitleLabel")->text().toStdString(), "Test Name");
    EXPECT_EQ(label("descriptionLabel")->text(), kPlaceholder);
    EXPECT_EQ(button("descriptionCloseButton")->text().toStdString(), "Zumachen");
    EXPECT_EQ(givenPicture(label("testPictureLabel")), "logo.png");
}

TEST_F(Description, LocalizeTranslatesOnlyTheCloseCaption)
{
    panel.setTitle("TestTitleKey");
    panel.setDescription("TestBodyKey", {"mir"});
    // The same keys now have other texts, so a label that still shows the German one was not
    // looked up again.
    useLanguage("db", {{"Close", "Shut"}, {"TestTitleKey", "Title one"}, {"TestBodyKey", "Text by %1"}});
    panel.localize();
    EXPECT_EQ(button("descriptionCloseButton")->text().toStdString(), "Shut");
    EXPECT_EQ(label("descriptionTitleLabel")->text().toStdString(), "Titel eins");
    EXPECT_EQ(label("descriptionLabel")->text().toStdString(), "Text von mir");

    // Keys are resolved when they are set: the title set again turns English, while the
    // description, not set again, stays German.
    panel.setTitle("TestTitleKey");
    EXPECT_EQ(label("descriptionTitleLabel")->text().toStdString(), "Title one");
    EXPECT_EQ(label("descriptionLabel")->text().toStdString(), "Text von mir");
}

TEST_F(Description, SetPictureShowsTheFile)
{
    qcltest::TempDir folder("qcl_widgets");
    const QString path = QString::fromStdString(folder.path() + "/test_full.png");
    QImage picture(360, 211, QImage::Format_RGB32);
    // One flat colour survives scaling, and PNG is lossless, so the shown pixel can be compared
    // exactly.
    picture.fill(QColor(0x12, 0x9a, 0x34));
    ASSERT_TRUE(picture.save(path));

    settle(&panel);
    panel.setPicture(path);
    EXPECT_EQ(shownColour(&panel, label("testPictureLabel")), 0x129a34u);

    // A file that cannot be loaded leaves the label empty (white), not the logo.
    panel.setPicture(QString::fromStdString(folder.path() + "/missing.png"));
    EXPECT_EQ(shownColour(&panel, label("testPictureLabel")), 0xffffffu);
}

TEST_F(Description, ALongTextScrollsVerticallyOnly)
{
    panel.resize(480, 494);
    settle(&panel);
    // The text has to be loaded before setDescription looks up its key. Its 6600 characters
    // contain spaces to wrap at, so it overflows in height only.
    useLanguage("dc", {{"LongBody", QString("A long line of description text. ").repeated(200)}});
    panel.setDescription("LongBody", {});
    auto* area = panel.findChild<QScrollArea*>("descriptionScrollArea");
    // Waiting for the vertical bar first means the horizontal check below runs on a finished
    // layout, not on one where neither bar has appeared yet.
    ASSERT_TRUE(waitUntil([area] { return area->verticalScrollBar()->isVisible(); }));
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
}

TEST_F(Description, CloseButtonEmitsCloseClicked)
{
    settle(&panel);
    // The spy records only signals emitted after it is built, so it has to precede the click.
    QSignalSpy closed(&panel, &DescriptionWidget::closeClicked);
    QTest::mouseClick(button("descriptionCloseButton"), Qt::LeftButton);
    EXPECT_EQ(closed.count(), 1);
}

} // namespace
