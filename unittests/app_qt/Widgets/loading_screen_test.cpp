// LoadingScreen: texts by variant, the picture of the image folder, the
// stopping screen, progress.
#include "Widgets/LoadingScreen.h"

#include <qcltest/widget_support.h>

#include <gtest/gtest.h>
#include <qcltest/tempdir.h>

#include <QImage>
#include <QLabel>
#include <QProgressBar>

#include <ostream>
#include <string>

namespace {

using namespace widgettest;

// Fills the %s of the "IsLoading" text, so the loading line reads "QuintorCL laedt" whatever test
// is shown.
const std::string applicationName = "QuintorCL";

// Builds a test with two variants: index 0 has the postfix "" and index 1 "_off". Test name plus
// postfix is the key of the shown name and the stem of the picture file, so ("ocl_facefinder", 1)
// leads to "ocl_facefinder_off" and "ocl_facefinder_off_loading.png".
tfw::TestItem item(const std::string& testName, int variant)
{
    tfw::TestInfo info;
    info.setTestName(testName);
    info.variant_postfixes = {"", "_off"};
    tfw::TestItem result;
    result.setTestInfo(info);
    result.setVariantIndex(variant);
    return result;
}

struct TextCase {
    // Becomes part of the generated test name, so it must be unique and hold nothing but letters,
    // digits and underscores.
    const char* name;
    const char* testName;
    int variant;
    const char* shownName;
    const char* description;
};

// GoogleTest finds this overload through the namespace of TextCase. Without it a failure would
// print the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoadingTexts : public ::testing::TestWithParam<TextCase> {
protected:
    void SetUp() override
    {
        // "ocl_unknown" has no entry on purpose: the cases with that name check that the key
        // itself is shown instead.
        useLanguage("ls", {{"ocl_facefinder", "Gesichter"},
                           {"ocl_facefinder_off", "Gesichter abseits"},
                           {"TestLoading", "Mosaik von %s"},
                           {"IsLoading", "%s laedt"}});
    }
};

TEST_P(LoadingTexts, NameLoadingLineAndDescription)
{
    const TextCase& c = GetParam();
    LoadingScreen screen;
    // The folder does not exist, so the texts are checked without any picture to load.
    screen.setTest(item(c.testName, c.variant), "/nowhere", applicationName);
    EXPECT_EQ(screen.findChild<QLabel*>("testNameLabel")->text().toStdString(), c.shownName);
    EXPECT_EQ(screen.findChild<QLabel*>("descriptionLabel")->text().toStdString(), c.description);
    EXPECT_EQ(screen.findChild<QLabel*>("loadingTextLabel")->text().toStdString(),
              applicationName + " laedt");
}

// The description uses the name without the postfix: variant 1 is shown as "Gesichter abseits" but
// described as "Mosaik von Gesichter". Variant 0 has an empty description. Without a language
// entry the same rules work on the raw key, giving "ocl_unknown_off" and "Mosaik von ocl_unknown".
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadingTexts,
    ::testing::Values(TextCase{"onscreen", "ocl_facefinder", 0, "Gesichter", ""},
                      TextCase{"offscreen", "ocl_facefinder", 1, "Gesichter abseits", "Mosaik von Gesichter"},
                      TextCase{"no_entry", "ocl_unknown", 0, "ocl_unknown", ""},
                      TextCase{"no_entry_off", "ocl_unknown", 1, "ocl_unknown_off",
                               "Mosaik von ocl_unknown"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The loading picture of the face test's "_off" variant, flat #214365, in
// the image folder.
bool saveOffscreenPicture(const std::string& folder)
{
    // One flat colour survives any scaling unchanged, so a single sampled pixel is enough to
    // recognise the picture. 64 by 36 has the same proportions as the 640 by 360 screens below.
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(QColor(0x21, 0x43, 0x65));
    // save() returns false when the file cannot be written; the callers assert on that, so a
    // missing file is not mistaken for a wrong picture.
    return picture.save(QString::fromStdString(folder + "/ocl_facefinder_off_loading.png"));
}

TEST(LoadingScreen, PictureComesFromTheImageFolder)
{
    qcltest::TempDir images("qcl_images");
    ASSERT_TRUE(saveOffscreenPicture(images.path()));

    LoadingScreen screen;
    screen.resize(640, 360);
    settle(&screen);
    QWidget* content = screen.findChild<QWidget*>("contentWidget");
    EXPECT_EQ(shownColour(&screen, content, QPoint(5, 5)), 0x000000u); // no picture yet

    screen.setTest(item("ocl_facefinder", 1), images.path(), applicationName);
    EXPECT_EQ(shownColour(&screen, content, QPoint(5, 5)), 0x214365u);

    // Another variant names another file, which this folder lacks.
    screen.setTest(item("ocl_facefinder", 0), images.path(), applicationName);
    // Black again, not the former colour: a missing file must also remove the picture of the test
    // shown before.
    EXPECT_EQ(shownColour(&screen, content, QPoint(5, 5)), 0x000000u);
}

// The screen of a test that is stopping: the band names the test and says
// "Stopping", over black even where the test has a picture, with a busy bar.
TEST(LoadingScreen, StoppingNamesTheTestOverBlackWithABusyBar)
{
    useLanguage("ls", {{"ocl_facefinder_off", "Gesichter abseits"},
                       {"TestLoading", "Mosaik von %s"},
                       {"IsLoading", "%s laedt"},
                       {"IsStopping", "Haelt an"}});
    qcltest::TempDir images("qcl_images");
    ASSERT_TRUE(saveOffscreenPicture(images.path()));

    LoadingScreen screen;
    screen.resize(640, 360);
    // Picture, description and a half-full bar are set first. Each would remain visible if
    // setStopping() failed to replace it, which is what the expectations below look for.
    screen.setTest(item("ocl_facefinder", 1), images.path(), applicationName);
    screen.setProgress(0.5f);
    screen.setStopping(item("ocl_facefinder", 1));
    settle(&screen);
    EXPECT_EQ(screen.findChild<QLabel*>("testNameLabel")->text().toStdString(), "Gesichter abseits");
    EXPECT_EQ(screen.findChild<QLabel*>("loadingTextLabel")->text().toStdString(), "Haelt an");
    EXPECT_TRUE(screen.findChild<QLabel*>("descriptionLabel")->text().isEmpty());
    EXPECT_EQ(shownColour(&screen, screen.findChild<QWidget*>("contentWidget"), QPoint(5, 5)), 0x000000u);
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // fraction.
    EXPECT_EQ(screen.findChild<QProgressBar*>("progressBar")->maximum(), 0);
}

TEST(LoadingScreen, ProgressBusyThenFractions)
{
    LoadingScreen screen;
    QProgressBar* bar = screen.findChild<QProgressBar*>("progressBar");
    // A negative progress means unknown. It comes before the fractions so that the loop also
    // proves the range returns from 0 to 100.
    screen.setProgress(-1);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);
    // The last two steps tell rounding from truncation: 0.254 is 25.4 percent and gives 25, while
    // 0.256 is 25.6 percent and gives 26.
    const struct {
        float fraction;
        int value;
    } steps[] = {{0.5f, 50}, {0.254f, 25}, {0.256f, 26}};
    for (const auto& step : steps) {
        screen.setProgress(step.fraction);
        EXPECT_EQ(bar->maximum(), 100);
        EXPECT_EQ(bar->value(), step.value) << step.fraction;
    }
}

} // namespace
