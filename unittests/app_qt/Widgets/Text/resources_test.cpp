// The compiled-in resources: every picture the views name (a drawing, with
// its twice as large "retina_" twin), check boxes that stand out on their
// rows, captions that contrast with the pictures under them, the tests'
// pictures in the image folder of a program in <build>/bin, generators that
// write the same bytes on every run, and an English entry for every key the
// shell and the test selection views translate.
#include "Common/MessageKeys.h"
#include "Widgets/Text/LocalizationParser.h"
#include "Widgets/Text/PresentationResources.h"
#include "ServiceLayer/config/ApplicationConfig.h"

#include <gtest/gtest.h>
#include <qcltest/run_command.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every picture the views name.
const std::vector<std::string> kViewPictures = {"logo",
                                                "start",
                                                "start_hover",
                                                "start_pressed",
                                                "start_disabled",
                                                "select",
                                                "select_hover",
                                                "select_pressed",
                                                "select_disabled",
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
                                                "group_checkbox_mixed",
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
                                                "stop_hover",
                                                "loupe",
                                                "duel_blue_arrow_left",
                                                "duel_blue_arrow_right",
                                                "duel_red_arrow",
                                                "duel_green_arrow",
                                                "duel_arrow_blank",
                                                "device",
                                                "display",
                                                "chipset",
                                                "gpu",
                                                "3d_api",
                                                "ram",
                                                "storage",
                                                "features",
                                                "battery",
                                                "front_camera",
                                                "back_camera",
                                                "windows",
                                                "org_logo",
                                                "social_twitter",
                                                "social_linkedin",
                                                "social_youtube",
                                                "social_vimeo",
                                                "social_gplus",
                                                "social_facebook"};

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
    // home page, rows, loading and stopping screens
    "AppVersionCorporate", "Start", "StartAll", "SelectTests", "StabilityTestTitle", "StabilityTestBody",
    "Onscreen", "Offscreen", "TestLoading", "IsLoading", "IsStopping", "BestResults", "Version",
    // a moment the views cannot name
    "TimeUnknown",
    // statuses the rows show
    "STATUS_CANNOT_CREATE_TEST", "STATUS_INTEL_ON_AMD", "STATUS_OCL10", "STATUS_OCL_OLDDRIVER",
    "NotSupported", "Missing_single_context", "Missing_battery", "NotInThisBuild"};

// Gives a null image when the name is not among the resources; callers check for that, so a
// missing picture is reported by name.
QImage picture(const std::string& name)
{
    return QImage(QString::fromStdString(":/" + name + ".png"));
}

// The relative luminance of a colour, and the contrast ratio of two, as
// readability guidelines for text define them.
double luminance(QRgb colour)
{
    // Turns a stored channel value of 0 to 255 into linear light: the darkest values are divided,
    // the others follow a power curve. 0 gives 0 and 255 gives 1.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0. Alpha is ignored, which means
    // that a picture with transparent parts must be flattened first.
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour)) +
           0.0722 * channel(qBlue(colour));
}

// The order of the two colours does not matter. The 0.05 keeps the division finite for black:
// white on black gives 1.05 / 0.05 = 21, the highest value, and equal colours give 1, the lowest.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The picture drawn over a ground of one colour.
QImage over(const QImage& image, QRgb ground)
{
    // The format has no alpha, so the result holds the colours that are really seen. A null
    // picture has size 0 x 0 and gives a null result, which lets a caller test for a missing
    // picture after flattening.
    QImage result(image.size(), QImage::Format_RGB32);
    result.fill(ground);
    QPainter painter(&result);
    painter.drawImage(0, 0, image);
    return result;
}

// What a 22 x 22 check box (or its twin) shows inside its frame: "empty",
// "tick" (two diagonal strokes meeting low on the left, the right one the
// longer), "bar" (one horizontal stroke across the middle), or "other".
// Pixels that differ clearly from the box's fill, its commonest colour
// inside the frame, are the mark.
std::string markOf(const QImage& box)
{
    // Pixels per unit of the 22-pixel design: 1 for the normal box and 2 for its twin, so the
    // limits below hold for both.
    const double unit = box.width() / 22.0;
    // Leaves out 5 units on each side. For the normal box that is columns and rows 5 to 16, for
    // the twin 10 to 33. The last row and column belong to the rectangle, hence the <= in the
    // loops.
    const QRect inside(int(5 * unit), int(5 * unit), int(12 * unit), int(12 * unit));
    std::map<QRgb, int> colours;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++colours[box.pixel(x, y)];
    // The mark must cover less of the inside than the plain fill does, or the two would change
    // places. On a tie the smallest colour value wins, as the map is sorted and the first maximum
    // is returned.
    const QRgb fill = std::max_element(colours.begin(), colours.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first;
    // One channel that differs by more than 64 is enough. Faint pixels of a smoothed edge stay
    // below that and do not widen the mark.
    const auto isMark = [fill](QRgb c) {
        return std::max({std::abs(qRed(c) - qRed(fill)), std::abs(qGreen(c) - qGreen(fill)),
                         std::abs(qBlue(c) - qBlue(fill))}) > 64;
    };
    // The middle height of the mark in each column that it crosses.
    std::vector<double> middles;
    // Both start outside the picture, so the first mark pixel sets them.
    int top = box.height(), bottom = -1;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        double sum = 0;
        int count = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            if (isMark(box.pixel(x, y))) {
                sum += y;
                ++count;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        // Columns without a mark pixel add nothing, so the size of the list is the number of
        // columns the mark crosses, and index 0 is its leftmost one.
        if (count)
            middles.push_back(sum / count);
    }
    if (middles.empty())
        return "empty";
    const double height = bottom - top + 1;
    // Rows count downwards, so high is the lowest point on screen. If several columns share that
    // value, the last of them is returned.
    const auto [low, high] = std::minmax_element(middles.begin(), middles.end());
    // A bar is at most 5 units high, at least 8 wide, level to within 1 unit and centred to within
    // 1.5. The 0.5 moves from a row's index to its centre: a stroke on rows 10 and 11 has the
    // middle 10.5 and gives 11, the middle of a 22-pixel box.
    if (height <= 5 * unit && middles.size() >= 8 * unit && *high - *low <= unit &&
        std::abs((*low + *high) / 2 + 0.5 - 11 * unit) <= 1.5 * unit)
        return "bar";
    // The tick's lowest point, between the two strokes.
    const size_t vertex = size_t(high - middles.begin());
    // How far the stroke climbs from the lowest point to the mark's left end, and below to its
    // right end.
    const double leftRise = *high - middles.front();
    const double rightRise = *high - middles.back();
    // Column middles of 9, 10, 11, 12, 11, 10, 9, 8, 7, 6 make a tick if the mark is at least 6
    // units high: the lowest point is at index 3, in the left half of 10 columns, the left rise is
    // 3 and the right rise 6, more than 1.5 times as much. A mirrored tick fails on the place of
    // its lowest point.
    if (height >= 6 * unit && vertex > 0 && vertex < middles.size() / 2 && leftRise >= 1.5 * unit &&
        rightRise >= 1.5 * leftRise)
        return "tick";
    return "other";
}

// The lowest contrast between text of colour and the picture's pixels in the
// rectangle given as fractions of its size.
double lowestContrast(const QImage& image, QRgb text, const QRectF& band)
{
    // Starts above any possible contrast, which ends at 21, so the first pixel replaces it. The
    // band must cover at least one pixel for the result to mean anything. The image has to be
    // opaque, as alpha does not enter the contrast.
    double lowest = 1e9;
    for (int y = int(band.top() * image.height()); y < int(band.bottom() * image.height()); ++y)
        for (int x = int(band.left() * image.width()); x < int(band.right() * image.width()); ++x)
            lowest = std::min(lowest, contrast(image.pixel(x, y), text));
    return lowest;
}

// Colours are compared with their alpha, so the same colour at two opacities counts twice.
int colourCount(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// A file that cannot be opened gives the same empty array as an empty one, so a comparison of two
// results needs its own check for emptiness.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a generator with Debian's python3, its environment entries
// ("NAME=value") added through env; true when it ended with 0.
bool runGenerator(const QStringList& arguments, const QStringList& environment = {})
{
    // The env program reads NAME=value arguments up to the first that is not one and runs the rest
    // as the command, so the variables have to come before the interpreter.
    std::vector<std::string> command{"env"};
    for (const QString& entry : environment)
        command.push_back(entry.toStdString());
    command.push_back(QCL_PYTHON3);
    for (const QString& argument : arguments)
        command.push_back(argument.toStdString());
    const qcltest::CommandResult result = qcltest::runCommand(command, 120000);
    // All three are needed: a command that never started or ran out of time has no exit code worth
    // reading.
    return result.started && !result.timedOut && result.exitCode == 0;
}

// Every PNG file of folder has the same bytes in other.
void expectSameFiles(const QString& folder, const QString& other)
{
    // Only the names in folder are looked up, so extra files in other go unnoticed. Callers choose
    // the order of the two accordingly.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    // An empty or mistyped folder would otherwise pass without comparing a single file.
    EXPECT_FALSE(names.isEmpty()) << folder.toStdString();
    for (const QString& name : names) {
        const QByteArray bytes = fileBytes(folder + "/" + name);
        // Two unreadable files would compare equal, both being empty.
        EXPECT_FALSE(bytes.isEmpty()) << name.toStdString();
        EXPECT_EQ(bytes, fileBytes(other + "/" + name)) << name.toStdString() << " differs between two runs";
    }
}

// A fatal assertion cannot be used in a function that returns a value. On failure the array is
// empty, and the checks on its size or contents fail in the tests.
QJsonArray shippedTests()
{
    QFile file(QStringLiteral(QCL_TEST_LIST));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object().value("tests").toArray();
}

// One id for each variant: a test named "x" with the postfixes "_a" and "_b" gives x_a and x_b. A
// test with an empty postfix list gives no id at all.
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
    // GoogleTest calls this once, before the suite's first test and so before any ":/" path is
    // opened.
    static void SetUpTestSuite() { initPresentationResources(); }
};

TEST_F(Resources, EveryViewPictureIsADrawingWithItsTwiceAsLargeTwin)
{
    for (const std::string& name : kViewPictures) {
        const QImage normal = picture(name);
        const QImage retina = picture("retina_" + name);
        ASSERT_FALSE(normal.isNull()) << name;
        ASSERT_FALSE(retina.isNull()) << "retina_" << name;
        // Both sides must be exactly double, so a picture whose size was rounded on the way fails.
        EXPECT_EQ(retina.size(), normal.size() * 2) << name;
        // Shapes with smoothed edges, never one flat colour; the duel's
        // blank side is empty on purpose.
        if (name == "duel_arrow_blank")
            continue;
        // Two flat colours with hard edges give just 2; a third can only come from smoothing or
        // from more detail.
        EXPECT_GE(colourCount(normal), 3) << name;
        EXPECT_GE(colourCount(retina), 3) << "retina_" << name;
    }
}

TEST_F(Resources, CheckBoxesStandOutOnTheirRowsAndDifferByState)
{
    // Test rows are white or light green where checked; group rows are green.
    struct Row {
        const char* prefix;
        std::vector<QRgb> grounds;
    };
    // The colours are given without an alpha byte. Neither the flattening nor the contrast looks
    // at it.
    for (const Row& row : {Row{"checkbox_", {0xffffffu, 0xf5fceeu}}, Row{"group_checkbox_", {0xa4e268u}}}) {
        for (const char* ratio : {"", "retina_"}) {
            std::vector<QImage> states;
            for (const char* state : {"check", "uncheck", "mixed"}) {
                const std::string name = std::string(ratio) + row.prefix + state;
                // Only group rows have a mixed state, so there is no "checkbox_mixed" picture to
                // load.
                if (std::string(state) == "mixed" && std::string(row.prefix) == "checkbox_")
                    continue;
                const QImage image = picture(name).convertToFormat(QImage::Format_ARGB32);
                ASSERT_FALSE(image.isNull()) << name;
                for (QRgb ground : row.grounds) {
                    // The box's edge: its darkest pixel against the row.
                    const QImage shown = over(image, ground);
                    // 1 is the contrast of a colour with itself, so a box that vanishes on its row
                    // stays at 1 and fails.
                    double best = 1.0;
                    for (int y = 0; y < shown.height(); ++y)
                        for (int x = 0; x < shown.width(); ++x)
                            best = std::max(best, contrast(shown.pixel(x, y), ground));
                    EXPECT_GE(best, 3.0) << name << " on " << std::hex << ground;
                }
                // Flattened on white so that only visible differences count: fully transparent
                // pixels with different hidden colours come out the same.
                states.push_back(over(image, 0xffffffu));
            }
            // The states differ inside the box, where the mark is.
            for (size_t i = 0; i < states.size(); ++i)
                for (size_t j = i + 1; j < states.size(); ++j) {
                    // Trims 5 pixels from each side whatever the ratio: 12 x 12 remain of a normal
                    // box and 34 x 34 of its twin. A difference in the outermost frame alone is
                    // not enough.
                    const QImage a = states[i].copy(states[i].rect().adjusted(5, 5, -5, -5));
                    const QImage b = states[j].copy(states[j].rect().adjusted(5, 5, -5, -5));
                    EXPECT_NE(a, b) << row.prefix << ratio << " states " << i << " and " << j;
                }
        }
    }
}

TEST_F(Resources, EachCheckBoxStateShowsItsOwnMark)
{
    // The mixed state must show a bar and not a fainter tick, so that it cannot be taken for
    // checked.
    const std::pair<const char*, const char*> boxes[] = {
        {"checkbox_check", "tick"},          {"checkbox_uncheck", "empty"},
        {"group_checkbox_check", "tick"},    {"group_checkbox_mixed", "bar"},
        {"group_checkbox_uncheck", "empty"},
    };
    for (const auto& [box, mark] : boxes) {
        for (const char* ratio : {"", "retina_"}) {
            const std::string name = ratio + std::string(box);
            const QImage image = picture(name).convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(image.isNull()) << name;
            // markOf compares colours without their alpha, so the box is flattened before it is
            // handed over.
            EXPECT_EQ(markOf(over(image, 0xffffffu)), mark) << name;
        }
    }
}

TEST_F(Resources, CaptionsContrastWithThePicturesUnderThem)
{
    // picture, caption colour as the views set it, where the caption lies.
    struct Caption {
        // The file name without its ending or "retina_" prefix; the loop below adds both.
        std::string picture;
        QRgb colour;
        QRectF band;
    };
    // Bands are fractions of the picture, so the same rectangle fits the normal picture and its
    // twin. They have to follow the views: if a caption moves or grows there, its band must change
    // here.
    const QRectF menuBand(0.2, 0.8, 0.6, 0.14); // bottom-aligned, 10 px text
    const QRectF middle(0.3, 0.44, 0.4, 0.12);  // centred text
    std::vector<Caption> captions;
    // The caption changes colour with the state, white on the base picture and dark on the active
    // one, so each has to be measured against its own picture.
    for (const char* button : {"home", "results", "compare", "info", "settings"}) {
        captions.push_back({std::string(button) + "_base", 0xffffffu, menuBand});
        captions.push_back({std::string(button) + "_active", 0x342f27u, menuBand});
    }
    for (const char* state : {"", "_hover", "_pressed"}) {
        captions.push_back({std::string("start") + state, 0x000000u, middle});
        captions.push_back({std::string("select") + state, 0xffffffu, middle});
    }
    // The duel's lead text, 12 px, centred on the arrow's body.
    captions.push_back({"duel_green_arrow", 0xffffffu, QRectF(0.25, 0.42, 0.5, 0.16)});
    captions.push_back({"duel_red_arrow", 0xffffffu, QRectF(0.25, 0.42, 0.5, 0.16)});
    // Disabled buttons are held to the same limit, with the dark grey their captions are given.
    captions.push_back({"start_disabled", 0x333333u, middle});
    captions.push_back({"select_disabled", 0x333333u, middle});
    for (const Caption& caption : captions) {
        for (const char* ratio : {"", "retina_"}) {
            const std::string name = ratio + caption.picture;
            // This ground is also the caption colour of the active menu pictures. A transparent
            // pixel under such a caption would have contrast 1 and fail, so those pictures must be
            // opaque there.
            const QImage image = over(picture(name).convertToFormat(QImage::Format_ARGB32), 0x342f27u);
            ASSERT_FALSE(image.isNull()) << name;
            // The worst pixel of the band decides, not the average, so one unreadable spot under
            // the text is enough to fail. 4.5 is the usual minimum for normal-sized text, stricter
            // than the 3 asked of the check boxes' edges.
            EXPECT_GE(lowestContrast(image, caption.colour, caption.band), 4.5) << name;
        }
    }
}

TEST_F(Resources, ShippedTestsHaveTheirPicturesInTheImageFolder)
{
    // This program lives in <build>/bin, as the application does.
    ApplicationConfig config;
    // The canonical form resolves links and ".." parts, so two spellings of the same folder
    // compare equal.
    EXPECT_EQ(QDir(QString::fromStdString(config.imagePath())).canonicalPath(),
              QDir(QStringLiteral(QCL_IMAGE_DIR)).canonicalPath());

    const std::vector<std::string> ids = shippedTestIds();
    // Fixed on purpose: whoever adds a test or a variant to the list has to change this number,
    // and the new id then needs its three pictures below.
    EXPECT_EQ(ids.size(), 7u);
    // Name suffix and exact pixel size of each kind. The id "x" needs x.png, x_full.png and
    // x_loading.png.
    const std::vector<std::pair<const char*, QSize>> kinds = {
        {"", QSize(62, 62)}, {"_full", QSize(360, 211)}, {"_loading", QSize(1280, 720)}};
    for (const std::string& id : ids) {
        for (const auto& kind : kinds) {
            const std::string path = config.imagePath() + "/" + id + kind.first + ".png";
            const QImage image(QString::fromStdString(path));
            ASSERT_FALSE(image.isNull()) << path;
            EXPECT_EQ(image.size(), kind.second) << path;
            // A higher limit than for the view pictures, as these are scenes and not simple
            // shapes.
            EXPECT_GE(colourCount(image), 16) << path << " is a picture, not a flat colour";
        }
    }
}

TEST_F(Resources, TheViewPictureGeneratorWritesTheSameBytesEveryRun)
{
    // The folder and all that is written to it are removed when the test ends, also when an
    // assertion ends it early.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(runGenerator({QStringLiteral(QCL_APP_PICTURES), "--resources", folder.path()}));
    // The built folder comes first, so each picture in it must have been made again with the same
    // bytes.
    expectSameFiles(QStringLiteral(QCL_VIEW_PICTURES_DIR), folder.path());
    // Covers what the comparison cannot: a picture the views name but the generator does not write
    // would be missing from both folders.
    for (const std::string& name : kViewPictures) {
        for (const char* ratio : {"", "retina_"}) {
            const QString file = QString::fromStdString(ratio + name + ".png");
            EXPECT_TRUE(QFile::exists(folder.path() + "/" + file)) << file.toStdString();
        }
    }
}

TEST_F(Resources, TheTestPictureGeneratorWritesTheSameBytesEveryRun)
{
    // One test's pictures serve: the fluid's scene, the one drawn from a
    // (seeded) random source, made again from a list of that test alone.
    const QString testName = QStringLiteral("cl_fluid_64k");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QJsonObject list;
    // Copies the whole object of that test, so the generator sees the same settings as in the full
    // list.
    for (const QJsonValue& test : shippedTests())
        if (test.toObject().value("test_name").toString() == testName)
            list["tests"] = QJsonArray{test};
    // Fails here if the test was renamed or removed from the list, before the generator runs on an
    // empty one.
    ASSERT_EQ(list["tests"].toArray().size(), 1);
    const QString listPath = folder.filePath(QStringLiteral("tests.json"));
    QFile listFile(listPath);
    ASSERT_TRUE(listFile.open(QIODevice::WriteOnly));
    listFile.write(QJsonDocument(list).toJson());
    // Closing writes out what is still buffered; the generator is another process and would
    // otherwise read an incomplete list.
    listFile.close();
    const QString images = folder.filePath(QStringLiteral("images"));
    // The folder is created here and checked first, so that a failure below is the generator's
    // own.
    ASSERT_TRUE(QDir().mkpath(images));

    // The inputs are the files named at build time. The one environment entry tells Python where
    // to find further modules.
    ASSERT_TRUE(runGenerator(
        {QStringLiteral(QCL_TEST_PICTURES), "--images", images, "--tests", listPath, "--face-frame",
         QStringLiteral(QCL_FACEFINDER_FRAME), "--face-boxes", QStringLiteral(QCL_FACEFINDER_BOXES), "--flow",
         QStringLiteral(QCL_MOTIONFIELD_FLOW), "--pinwheels", QStringLiteral(QCL_PINWHEELS), "--hashing",
         QStringLiteral(QCL_HASHING_PICTURES), "--path-frame", QStringLiteral(QCL_PATHTRACER_FRAME)},
        {QStringLiteral("PYTHONPATH=" QCL_VIDEOMAKER_DIR)}));
    // The new folder comes first this time: the built one also holds the other tests' pictures,
    // which this run did not make.
    expectSameFiles(images, QStringLiteral(QCL_IMAGE_DIR));
    // The comparison ignores missing files, so the list is checked as well: exactly three, in name
    // order, where "." sorts before "_".
    EXPECT_EQ(QDir(images).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name),
              QStringList({testName + ".png", testName + "_full.png", testName + "_loading.png"}));
}

TEST_F(Resources, MessageBoxStyleNamesBothButtons)
{
    QFile css(":/QMessageBox.css");
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(css.readAll());
    // Rules starting with # apply by object name. A rule whose name fits no widget has no effect
    // and gives no error, so a button renamed on one side only would quietly lose its style.
    for (const char* selector :
         {"QPushButton#acceptButton", "QPushButton#rejectButton", "QPushButton#okButton",
          "#acceptButton:hover", "#rejectButton:pressed", "QLabel"})
        EXPECT_TRUE(text.contains(selector)) << selector;
}

TEST_F(Resources, EveryTranslatedKeyHasAnEnglishEntry)
{
    // Reads the compiled-in copy, the one the program itself ships, and not a file from the source
    // folder.
    QFile file(":/localization/strings_en.xml");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const LocalizationTable table = parseLocalizationXml(QString::fromUtf8(file.readAll()));
    ASSERT_TRUE(table.ok) << table.error.toStdString();
    std::set<std::string> keys;
    for (const LocalizationEntry& entry : table.entries) {
        EXPECT_FALSE(entry.text.trimmed().isEmpty()) << entry.key.toStdString();
        // The parser lists duplicates instead of merging them, so they can be caught here. In the
        // dictionary the later one would win without a word. The second member of insert's result
        // is false when the key was already there.
        EXPECT_TRUE(keys.insert(entry.key.toStdString()).second) << "duplicate " << entry.key.toStdString();
    }

    // The keys come from three sources: the list above, a title and a body for each message key,
    // and the shipped test list. A new message or test is therefore checked without a change here.
    std::vector<std::string> expected = kShellKeys;
    for (const std::string& key : MessageKeys::all()) {
        expected.push_back(MessageKeys::titleEntry(key));
        expected.push_back(MessageKeys::bodyEntry(key));
    }
    for (const QJsonValue& value : shippedTests()) {
        const QJsonObject test = value.toObject();
        const std::string name = test.value("test_name").toString().toStdString();
        expected.push_back(name + "_desc");
        // Tests may share a group and so push the same name more than once; that is harmless, as
        // each is only looked up.
        expected.push_back(test.value("group_name").toString().toStdString());
    }
    for (const std::string& id : shippedTestIds())
        expected.push_back(id);

    // A set counts 0 or 1, and every missing key is reported in one run, as the check does not end
    // the test.
    for (const std::string& key : expected)
        EXPECT_EQ(keys.count(key), 1u) << "no English entry for " << key;
    // Keys are case sensitive, so "OK" above is a different entry. Without one of its own, "Ok" is
    // shown as the key itself.
    EXPECT_EQ(keys.count("Ok"), 0u);
}

} // namespace
