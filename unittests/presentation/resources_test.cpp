// The compiled-in resources: every picture the views name (and its twice as
// large "retina_" twin), the tests' pictures in the image folder of a program
// in <build>/bin, and an English entry for every key the shell and the test
// selection views translate.
#include "Common/MessageKeys.h"
#include "PresentationLayer/LocalizationParser.h"
#include "PresentationLayer/PresentationResources.h"
#include "ServiceLayer/ApplicationConfig.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <set>
#include <string>
#include <vector>

namespace {

// Checks that the names used in views, in the test list and in the message keys lead to something
// real: a picture or an English text. Pictures come from the compiled-in resources or from the
// image folder on disk, and the texts from the localization XML. The test list at QCL_TEST_LIST is
// read anew where it is needed, so a test added there is checked without a change here, apart from
// the expected number of ids. The fixture registers the resources before the first test opens one.
const std::vector<std::string> kViewPictures = {"logo",
                                                "start",
                                                "start_hover",
                                                "start_pressed",
                                                "select",
                                                "select_hover",
                                                "select_pressed",
                                                "start_bg",
                                                "home_base",
                                                "home_active",
                                                "results_base",
                                                "results_active",
                                                "compare_base",
                                                "compare_active",
                                                "info_base",
                                                "info_active",
                                                "settings_base",
                                                "settings_active",
                                                "arrow",
                                                "checkbox_check",
                                                "checkbox_uncheck",
                                                "group_checkbox_check",
                                                "group_checkbox_uncheck",
                                                "cpu",
                                                "config_acc",
                                                "config_cpu",
                                                "config_dgpu",
                                                "config_igpu",
                                                "config_mgpu",
                                                "config_soc",
                                                "skip",
                                                "skip_hover",
                                                "stop",
                                                "stop_hover"};

// Keys the shell and the test selection views pass to translate ("Ok", which
// only the already-running box uses, is deliberately no entry).
const std::vector<std::string> kShellKeys = {
    // start-up and the splash screen
    "AlreadyRunningTitle", "AlreadyRunningBody", "Loading", "LoadingDeviceInfo", "ConnectingToServer",
    "SyncronizingChecksum", "SyncronizingLoadingString",
    // main window
    "SyncLotDialogTitle", "SyncLotDialogBody", "NoInternetDialogTitle", "NoInternetDialogBody", "Close",
    "ConfirmDialogBody", "OK", "Cancel", "Retry", "Yes", "No", "TabHome", "TabResults", "TabCompare",
    "TabInfo", "TabSettings",
    // licence and terms of use
    "LicenseDialogTitle", "LicenseDialogBody", "PrivacyDialogTitle", "PrivacyDialogBody", "Accept", "Decline",
    // home page, rows and loading screen
    "AppVersionCorporate", "Start", "StartAll", "SelectTests", "StabilityTestTitle", "StabilityTestBody",
    "Onscreen", "Offscreen", "TestLoading", "IsLoading", "BestResults", "Version",
    // statuses the rows show
    "STATUS_CANNOT_CREATE_TEST", "STATUS_INTEL_ON_AMD", "STATUS_OCL10", "STATUS_OCL_OLDDRIVER",
    "NotSupported", "Missing_single_context", "Missing_battery", "NotInThisBuild"};

// Gives a null image when the name is unknown or the file cannot be decoded, so callers have to
// test isNull before they use pixels.
QImage picture(const std::string& name)
{
    return QImage(QString::fromStdString(":/" + name + ".png"));
}

// The centre pixel stands for the whole picture, which is enough because isFlat confirms that the
// pictures have one colour.
QRgb colourOf(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

// Compares the four corners and the centre instead of all pixels. The image must not be null or
// empty.
bool isFlat(const QImage& image)
{
    const QRgb colour = image.pixel(0, 0);
    return image.pixel(image.width() - 1, 0) == colour && image.pixel(0, image.height() - 1) == colour &&
           image.pixel(image.width() - 1, image.height() - 1) == colour && colourOf(image) == colour;
}

// Uses EXPECT because ASSERT works only in functions that return nothing. If the file cannot be
// opened or parsed, the array is empty, and the count of ids in the image folder test catches
// that.
QJsonArray shippedTests()
{
    QFile file(QStringLiteral(QCL_TEST_LIST));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object().value("tests").toArray();
}

// A test has one id for each of its variants, made of its name and the postfix. The name "blur"
// with the postfixes "_a" and "_b" would give "blur_a" and "blur_b". A test without postfixes adds
// no id.
std::vector<std::string> shippedTestIds()
{
    std::vector<std::string> ids;
    for (const QJsonValue& test : shippedTests()) {
        for (const QJsonValue& postfix : test.toObject().value("variant_postfixes").toArray())
            ids.push_back((test.toObject().value("test_name").toString() + postfix.toString()).toStdString());
    }
    return ids;
}

class Resources : public ::testing::Test {
protected:
    // Paths that start with ":/" are found only after the resources are registered. Once for the
    // whole suite is enough.
    static void SetUpTestSuite() { initPresentationResources(); }
};

TEST_F(Resources, EveryViewPictureLoadsWithItsTwiceAsLargeTwin)
{
    std::set<QRgb> colours;
    for (const std::string& name : kViewPictures) {
        const QImage normal = picture(name);
        const QImage retina = picture("retina_" + name);
        // Has to stop the test, since the size and colour checks below would read pixels of a null
        // image.
        ASSERT_FALSE(normal.isNull()) << name;
        ASSERT_FALSE(retina.isNull()) << "retina_" << name;
        // Twice the width and twice the height, so four times the pixels.
        EXPECT_EQ(retina.size(), normal.size() * 2) << name;
        EXPECT_TRUE(isFlat(normal)) << name;
        colours.insert(colourOf(normal));
        colours.insert(colourOf(retina));
    }
    // 34 names with two pictures each must give 68 colours. A name that leads to another picture's
    // file would repeat a colour and make the set smaller.
    EXPECT_EQ(colours.size(), kViewPictures.size() * 2) << "every picture has a colour of its own";
}

TEST_F(Resources, ShippedTestsHaveTheirPicturesInTheImageFolder)
{
    // This program lives in <build>/bin, as the application does.
    ApplicationConfig config;
    // canonicalPath resolves links and ".." so that two spellings of one folder compare equal. For
    // a missing folder it is empty on both sides, but then the pictures below fail to load.
    EXPECT_EQ(QDir(QString::fromStdString(config.imagePath())).canonicalPath(),
              QDir(QStringLiteral(QCL_IMAGE_DIR)).canonicalPath());

    const std::vector<std::string> ids = shippedTestIds();
    // Keeps the loop from passing on an empty list. A new variant in the test list needs this
    // number raised.
    EXPECT_EQ(ids.size(), 7u);
    for (const std::string& id : ids) {
        // Three pictures for each id, the first without a suffix: 21 files for 7 ids.
        for (const char* suffix : {"", "_full", "_loading"}) {
            const std::string path = config.imagePath() + "/" + id + suffix + ".png";
            EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << path;
        }
    }
}

TEST_F(Resources, MessageBoxStyleNamesBothButtons)
{
    QFile css(":/QMessageBox.css");
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(css.readAll());
    // The names after "#" are object names, which must match those of the buttons, or the style
    // would silently not apply. The search is for plain text and does not check the CSS syntax.
    for (const char* selector :
         {"QPushButton#acceptButton", "QPushButton#rejectButton", "QPushButton#okButton",
          "#acceptButton:hover", "#rejectButton:pressed", "QLabel"})
        EXPECT_TRUE(text.contains(selector)) << selector;
}

TEST_F(Resources, EveryTranslatedKeyHasAnEnglishEntry)
{
    QFile file(":/localization/strings_en.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const LocalizationTable table = parseLocalizationXml(QString::fromUtf8(file.readAll()));
    // Prints the parser's own message, and stops because the entries of a failed parse mean
    // nothing.
    ASSERT_TRUE(table.ok) << table.error.toStdString();
    std::set<std::string> keys;
    for (const LocalizationEntry& entry : table.entries) {
        EXPECT_FALSE(entry.text.trimmed().isEmpty()) << entry.key.toStdString();
        // insert reports false for a key that is already there. Without this check the set would
        // hide a duplicate entry.
        EXPECT_TRUE(keys.insert(entry.key.toStdString()).second) << "duplicate " << entry.key.toStdString();
    }

    // Begins with the fixed keys and adds those built from data: a title and a body for each
    // message key, then a description, a group name and the variant ids for each test. Group names
    // may repeat, which only repeats a check.
    std::vector<std::string> expected = kShellKeys;
    for (const std::string& key : MessageKeys::all()) {
        expected.push_back(MessageKeys::titleEntry(key));
        expected.push_back(MessageKeys::bodyEntry(key));
    }
    for (const QJsonValue& value : shippedTests()) {
        const QJsonObject test = value.toObject();
        const std::string name = test.value("test_name").toString().toStdString();
        // The description belongs to the test's name without a postfix, so all variants share one
        // text.
        expected.push_back(name + "_desc");
        expected.push_back(test.value("group_name").toString().toStdString());
    }
    for (const std::string& id : shippedTestIds())
        expected.push_back(id);

    // keys is a set, so the count is 1 or 0; duplicates were already reported above.
    for (const std::string& key : expected)
        EXPECT_EQ(keys.count(key), 1u) << "no English entry for " << key;
    // Keys are case-sensitive: "OK" is one of the required entries, while "Ok" must stay out.
    EXPECT_EQ(keys.count("Ok"), 0u);
}

} // namespace
