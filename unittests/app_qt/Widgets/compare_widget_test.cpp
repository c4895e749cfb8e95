// CompareWidget: score texts, the bar (from grabbed pixels), the your-device
// look, clicks and the device picture.
#include "Widgets/CompareWidget.h"

#include "Widgets/DevicePictures.h"

#include <qcltest/png_chunks.h>
#include <qcltest/widget_support.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <limits>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using namespace widgettest;

const QRgb kBackground = 0xffffff;
const QRgb kBar = 0xf5fcee;
const QRgb kYourBar = 0xe8f8d9;

class CompareRow : public ::testing::Test {
protected:
    void SetUp() override { useLanguage("cw", {{"Results_NA", "k.A."}, {"YourDevice", "Mein Gerät"}}); }

    CompareWidget* make(double score, double reference, double fps = -1.0, const QString& unit = "MHash/s",
                        const QString& subtitle = QStringLiteral("OpenCL 3.0"),
                        const QString& name = "Device A", const QString& image = QString())
    {
        row.reset(CompareWidget::create(name, subtitle, score, reference, fps, unit, image, nullptr));
        row->resize(600, 75);
        settle(row.get());
        return row.get();
    }
    QLabel* label(const char* name) { return row->findChild<QLabel*>(QString::fromLatin1(name)); }
    // The colour at x in the top margin of the row, where no child draws.
    QRgb colourAt(int x) { return shownColourAt(row.get(), QPoint(x, 2)); }

    std::unique_ptr<CompareWidget> row;
};

struct NoScoreCase {
    const char* name;
    double score;
    double fps;
    QString unit;
};

void PrintTo(const NoScoreCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompareNoScore : public CompareRow, public ::testing::WithParamInterface<NoScoreCase> {};

TEST_P(CompareNoScore, ShowsNotAvailableWithoutUnitFpsOrBar)
{
    make(GetParam().score, 4196, GetParam().fps, GetParam().unit);
    EXPECT_EQ(label("scoreLabel")->text(), "k.A.");
    EXPECT_TRUE(label("metricLabel")->isHidden());
    EXPECT_TRUE(label("fpsLabel")->isHidden());
    EXPECT_EQ(row->barWidth(), 0);
    EXPECT_EQ(colourAt(1), kBackground);
}

INSTANTIATE_TEST_SUITE_P(
    Scores, CompareNoScore,
    ::testing::Values(NoScoreCase{"noResult", -1.0, -1.0, QString()},
                      NoScoreCase{"zero", 0.0, 0.0, "MHash/s"}, NoScoreCase{"negative", -5.0, 0.0, "MHash/s"},
                      NoScoreCase{"notANumber", std::numeric_limits<double>::quiet_NaN(), 0.0, "MHash/s"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BarCase {
    const char* name;
    double score;
    double reference;
    double fraction; // of the row's width
};

void PrintTo(const BarCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompareBar : public CompareRow, public ::testing::WithParamInterface<BarCase> {};

TEST_P(CompareBar, BarCoversTheScoreAsAFractionOfTheReference)
{
    const BarCase& c = GetParam();
    make(c.score, c.reference);
    EXPECT_EQ(row->barWidth(), qRound(600 * c.fraction));
    if (c.fraction > 0.1) {
        EXPECT_EQ(colourAt(int(600 * c.fraction) - 3), kBar);
    }
    if (c.fraction < 0.99) {
        EXPECT_EQ(colourAt(int(600 * c.fraction) + 3), kBackground);
    }
    // Just inside the right border line.
    EXPECT_EQ(colourAt(596), c.fraction >= 1.0 ? kBar : kBackground);
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, CompareBar,
    ::testing::Values(BarCase{"half", 2098, 4196, 0.5}, BarCase{"equal", 4196, 4196, 1.0},
                      BarCase{"above", 8392, 4196, 1.0},
                      // Ratios far beyond an int's range stop at the row's edge.
                      BarCase{"huge", 1e12, 1e-12, 1.0},
                      BarCase{"infiniteScore", std::numeric_limits<double>::infinity(), 10, 1.0},
                      // A reference that is not finite and above 0 gives no bar.
                      BarCase{"zeroReference", 2098, 0, 0.0}, BarCase{"negativeReference", 2098, -4196, 0.0},
                      BarCase{"infiniteReference", 2098, std::numeric_limits<double>::infinity(), 0.0},
                      BarCase{"nanReference", 2098, std::numeric_limits<double>::quiet_NaN(), 0.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CompareRow, ScoreAndFpsTexts)
{
    make(2098.04, 4196, 60.06, "MHash/s");
    EXPECT_EQ(label("scoreLabel")->text(), "2098");
    EXPECT_EQ(label("fpsLabel")->text(), "(60.1 FPS)");
    EXPECT_FALSE(label("fpsLabel")->isHidden());
    EXPECT_EQ(label("metricLabel")->text(), "MHash/s");
    EXPECT_FALSE(label("metricLabel")->isHidden());

    make(2098, 4196, 0.0);
    EXPECT_EQ(label("scoreLabel")->text(), "2098");
    EXPECT_TRUE(label("fpsLabel")->isHidden());

    // Small scores keep three significant digits: a ranking of CPU devices
    // does not read as a column of "0.0" and "0.9".
    const std::pair<double, const char*> scores[] = {{0.89, "0.890"}, {0.23, "0.230"}, {0.0123, "0.0123"},
                                                     {22.5, "22.5"},  {22.1, "22.1"},  {150.25, "150"}};
    for (const auto& [score, text] : scores) {
        make(score, 4196, -1, "MHash/s");
        EXPECT_EQ(label("scoreLabel")->text(), text) << score;
    }
}

TEST_F(CompareRow, NullSubtitleGivesTheYourDeviceLook)
{
    make(2098, 4196, -1, "MHash/s", QString(), "YourDevice");
    EXPECT_EQ(label("deviceNameLabel")->text(), "Mein Gerät");
    EXPECT_TRUE(label("manufacturerLabel")->isHidden());
    EXPECT_TRUE(label("openArrowLabel")->isHidden());
    EXPECT_EQ(colourAt(100), kYourBar);
    EXPECT_TRUE(row->subtitle().isNull());

    // An empty subtitle is an ordinary row with an empty second line.
    make(2098, 4196, -1, "MHash/s", QStringLiteral(""), "Device <b>B</b>");
    EXPECT_FALSE(label("manufacturerLabel")->isHidden());
    EXPECT_FALSE(label("openArrowLabel")->isHidden());
    EXPECT_EQ(colourAt(100), kBar);
    // Downloaded names are plain text, shown as they are.
    EXPECT_EQ(label("deviceNameLabel")->text(), "Device <b>B</b>");
    EXPECT_EQ(label("deviceNameLabel")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label("manufacturerLabel")->textFormat(), Qt::PlainText);
}

TEST_F(CompareRow, SetScoreAloneKeepsTheBarUntilTheReferenceIsSetAgain)
{
    make(2098, 4196);
    row->setScore(4196, -1);
    row->setUnit("MHash/s");
    EXPECT_EQ(label("scoreLabel")->text(), "4196");
    EXPECT_EQ(row->barWidth(), 300);
    row->localize();
    EXPECT_EQ(row->barWidth(), 600);
    row->setScore(-1, -1);
    row->setReferenceScore(4196);
    EXPECT_EQ(row->barWidth(), 0);
}

TEST_F(CompareRow, LeftPressThenReleaseEmitsOnce)
{
    make(2098, 4196);
    QSignalSpy clicked(row.get(), &CompareWidget::clicked);
    const QPoint point = centreIn(row.get(), label("deviceNameLabel"));

    click(row.get(), point);
    EXPECT_EQ(clicked.count(), 1);
    // A release without a new press, a right click, a release with no press.
    release(row.get(), row.get(), point);
    click(row.get(), point, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
    // A press on the row followed by a release far outside still counts.
    QWidget* grabber = press(row.get(), point);
    release(grabber, row.get(), QPoint(-200, 500));
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(CompareRow, PictureScaledToTheIconAtTheDevicePixelRatio)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("device.png");
    QImage square(300, 300, QImage::Format_RGB32);
    square.fill(Qt::red);
    ASSERT_TRUE(square.save(file));

    make(2098, 4196, -1, "MHash/s", "OpenCL 3.0", "Device A", file);
    const QPixmap shown = label("deviceIconLabel")->pixmap(Qt::ReturnByValue);
    const int side = retina() ? 124 : 62;
    EXPECT_EQ(shown.size(), QSize(side, side));
    EXPECT_EQ(shown.devicePixelRatio(), qApp->devicePixelRatio());

    make(2098, 4196, -1, "MHash/s", "OpenCL 3.0", "Device A", dir.filePath("missing.png"));
    EXPECT_TRUE(label("deviceIconLabel")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(CompareRow, PictureClaimingMoreThanTheBoundShowsTheDefault)
{
    QTemporaryDir dir;
    auto write = [&dir](const QString& name, const std::string& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        return file.fileName();
    };
    auto picture = [&dir](const QString& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_TRUE(image.save(dir.filePath(name)));
        return dir.filePath(name);
    };
    const QImage defaultPicture = QPixmap(QStringLiteral(":/device.png")).toImage();
    ASSERT_FALSE(defaultPicture.isNull());
    auto shown = [this] { return label("deviceIconLabel")->pixmap(Qt::ReturnByValue).toImage(); };

    // Headers that claim more than the bound over no pixel data: a decoder
    // that trusted them would make room for the claimed pixels.
    for (const QString& file :
         {write("huge.png", qcltest::pngHeaderOnly(60000, 60000)),
          write("wide.png", qcltest::pngHeaderOnly(1025, 1)), picture("tall.png", 2, 1025)}) {
        SCOPED_TRACE(file.toStdString());
        make(2098, 4196, -1, "MHash/s", "OpenCL 3.0", "Device A", file);
        EXPECT_EQ(shown(), defaultPicture);
    }
    // At the bound the picture itself shows, scaled to the icon.
    make(2098, 4196, -1, "MHash/s", "OpenCL 3.0", "Device A", picture("edge.png", 1024, 1024));
    const int side = retina() ? 124 : 62;
    EXPECT_EQ(shown().size(), QSize(side, side));
    EXPECT_EQ(shown().pixel(side / 2, side / 2), QColor(Qt::red).rgb());
}

TEST_F(CompareRow, PicturesAreReadAsPngAloneWithinTheByteBound)
{
    QTemporaryDir dir;
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    auto shown = [this] { return label("deviceIconLabel")->pixmap(Qt::ReturnByValue).toImage(); };

    // A JPEG named as the shipped pictures are: its content would choose a
    // JPEG decoder.
    const QString jpeg = dir.filePath("jpeg.png");
    ASSERT_TRUE(red.save(jpeg, "JPG"));
    make(2098, 4196, -1, "MHash/s", "OpenCL 3.0", "Device A", jpeg);
    EXPECT_TRUE(shown().isNull());

    // A PNG padded after its end up to the bound shows; one byte more is too
    // large a file, which shows the default picture.
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(red.save(&buffer, "PNG"));
    auto padded = [&](const QString& name, qint64 bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png + QByteArray(int(bytes - png.size()), '\0'));
        return file.fileName();
    };
    const int side = retina() ? 124 : 62;
    make(2098, 4196, -1, "MHash/s", "OpenCL 3.0", "Device A",
         padded("edge.png", DevicePictures::kMaxFileBytes));
    ASSERT_EQ(shown().size(), QSize(side, side));
    EXPECT_EQ(shown().pixel(side / 2, side / 2), QColor(Qt::red).rgb());
    make(2098, 4196, -1, "MHash/s", "OpenCL 3.0", "Device A",
         padded("past.png", DevicePictures::kMaxFileBytes + 1));
    EXPECT_EQ(shown(), QPixmap(QStringLiteral(":/device.png")).toImage());
}

TEST_F(CompareRow, PictureDecodedOnceForEveryRowOfItsDevice)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("device.png");
    auto save = [&file](int side, Qt::GlobalColor colour) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(file));
        return QFileInfo(file).size();
    };
    const qint64 redBytes = save(300, Qt::red);
    auto pictureOf = [](CompareWidget* row) {
        return row->findChild<QLabel*>(QStringLiteral("deviceIconLabel"))->pixmap(Qt::ReturnByValue);
    };

    // Rows of one device, as the pages of a ranking build them again and
    // again, share one decoded picture.
    std::vector<std::unique_ptr<CompareWidget>> rows;
    for (int i = 0; i < 30; ++i)
        rows.emplace_back(
            CompareWidget::create("Device A", "OpenCL 3.0", 2098, 4196, -1, "MHash/s", file, nullptr));
    const QPixmap first = pictureOf(rows.front().get());
    ASSERT_FALSE(first.isNull());
    for (const auto& row : rows)
        EXPECT_EQ(pictureOf(row.get()).cacheKey(), first.cacheKey());

    // A picture the synchronisation replaced is decoded afresh.
    ASSERT_NE(save(200, Qt::blue), redBytes);
    make(2098, 4196, -1, "MHash/s", "OpenCL 3.0", "Device A", file);
    const QImage replaced = label("deviceIconLabel")->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(replaced.pixel(replaced.width() / 2, replaced.height() / 2), QColor(Qt::blue).rgb());
}

} // namespace
