// DevicePictures on files of its own: text chunks are skipped unread, and
// every size asked for gets its own picture.
#include "Widgets/DevicePictures.h"

#include <qcltest/png_chunks.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtGlobal>

#include <zlib.h>

#include <string>

namespace {

std::string deflated(const std::string& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(&out[0]), &size,
                              reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size()), 9));
    out.resize(size);
    return out;
}

// An opaque green picture of width x height pixels with the given chunk,
// times `copies`, both before and after its image data.
std::string pictureWithChunks(int width, int height, const char* type, const std::string& data, int copies)
{
    std::string file = qcltest::pngSignatureAndHeader(std::uint32_t(width), std::uint32_t(height));
    for (int i = 0; i < copies; ++i)
        qcltest::appendPngChunk(file, type, data);
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back('\0'); // no filter
        for (int x = 0; x < width; ++x)
            rows += std::string("\x00\xff\x00\xff", 4);
    }
    qcltest::appendPngChunk(file, "IDAT", deflated(rows));
    for (int i = 0; i < copies; ++i)
        qcltest::appendPngChunk(file, type, data);
    qcltest::appendPngChunk(file, "IEND", "");
    return file;
}

int warnings = 0;

void countWarnings(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        ++warnings;
}

struct TextCase {
    const char* name;
    const char* type;
    std::string data;
};

TEST(DevicePictures, TextChunksAreSkippedUnread)
{
    // Zeros that inflate beyond what a chunk may take (libpng's default
    // 8,000,000 bytes, the decoder's 8 MiB) from about 8 kB each; a stream
    // that is no deflate stream at all. Only an inflating reader notices
    // either: it warns, or refuses the picture.
    const std::string zeros = deflated(std::string((8u << 20) + 1, '\0'));
    const TextCase cases[] = {
        {"zTXt", "zTXt", std::string("Comment\0\0", 9) + zeros},
        {"iTXt", "iTXt", std::string("Comment\0\1\0\0\0", 12) + zeros},
        {"damagedZTXt", "zTXt", std::string("Comment\0\0", 9) + "no deflate stream"},
    };
    QTemporaryDir dir;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = pictureWithChunks(3, 2, c.type, c.data, 4);
        ASSERT_LT(qint64(bytes.size()), DevicePictures::kMaxFileBytes);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".png"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();

        warnings = 0;
        const QtMessageHandler previous = qInstallMessageHandler(countWarnings);
        const DevicePictures::Picture picture = DevicePictures::scaled(path, QSize(30, 20), 1.0);
        qInstallMessageHandler(previous);

        EXPECT_EQ(warnings, 0);
        EXPECT_FALSE(picture.tooLarge);
        ASSERT_EQ(picture.pixmap.size(), QSize(30, 20));
        EXPECT_EQ(picture.pixmap.toImage().pixel(15, 10), QColor(Qt::green).rgb());
    }
}

TEST(DevicePictures, EachSizeAskedForGetsItsOwnPicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("device.png"));
    QImage square(100, 100, QImage::Format_RGB32);
    square.fill(Qt::red);
    ASSERT_TRUE(square.save(path));

    // The same file for two rows' sizes and two ratios, each asked twice.
    struct Asked {
        QSize size;
        qreal ratio;
        QSize pixels;
    };
    const Asked asked[] = {{QSize(62, 62), 1.0, QSize(62, 62)},
                           {QSize(31, 31), 1.0, QSize(31, 31)},
                           {QSize(31, 31), 2.0, QSize(62, 62)},
                           {QSize(62, 62), 2.0, QSize(124, 124)}};
    for (int round = 0; round < 2; ++round)
        for (const Asked& a : asked) {
            const DevicePictures::Picture picture = DevicePictures::scaled(path, a.size, a.ratio);
            EXPECT_EQ(picture.pixmap.size(), a.pixels) << a.size.width() << " at " << a.ratio;
            EXPECT_EQ(picture.pixmap.devicePixelRatio(), a.ratio);
        }
}

} // namespace
