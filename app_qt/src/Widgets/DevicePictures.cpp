#include "Widgets/DevicePictures.h"

#include <png_decoder/png_decoder.h>

#include <QCache>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Kept {
    qint64 bytes;
    QDateTime modified;
    DevicePictures::Picture picture;
};

// The pixels as 8-bit RGB or RGBA; null when the bytes do not decode. Text
// chunks are skipped unread.
QImage decodePng(const std::uint8_t* data, std::size_t size)
{
    png_decoder::Decoder decoder(data, size);
    if (decoder.readHeader(true) != png_decoder::Decoder::Status::ok || !decoder.sizeFitsData())
        return QImage();
    const png_decoder::Layout& layout = decoder.layout();
    if (layout.channels != 3 && layout.channels != 4)
        return QImage();
    QImage image(int(layout.width), int(layout.height),
                 layout.channels == 3 ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    if (image.isNull() || std::size_t(image.bytesPerLine()) < layout.rowBytes)
        return QImage();
    std::vector<png_bytep> rows(layout.height);
    for (png_uint_32 r = 0; r < layout.height; ++r)
        rows[r] = image.scanLine(int(r));
    if (!decoder.readRows(rows.data()))
        return QImage();
    return image;
}

// Decodes the file's bytes as PNG alone.
DevicePictures::Picture decode(const QFileInfo& info, const QSize& size, qreal ratio)
{
    DevicePictures::Picture result;
    QFile file(info.filePath());
    // A FIFO or a device would not end, or not open at once.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return result;
    const QByteArray bytes = file.read(DevicePictures::kMaxFileBytes + 1);
    if (bytes.size() > DevicePictures::kMaxFileBytes) {
        result.tooLarge = true;
        return result;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    // The size the header claims, read before anything is decoded; a size
    // the header does not tell is not decoded either.
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!png_decoder::claimedSize(data, std::size_t(bytes.size()), width, height))
        return result;
    if (width == 0 || height == 0 || width > png_uint_32(DevicePictures::kMaxSide) ||
        height > png_uint_32(DevicePictures::kMaxSide)) {
        result.tooLarge = true;
        return result;
    }
    const QImage image = decodePng(data, std::size_t(bytes.size()));
    if (image.isNull())
        return result;
    const QSize target(qRound(size.width() * ratio), qRound(size.height() * ratio));
    result.pixmap = QPixmap::fromImage(image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    result.pixmap.setDevicePixelRatio(ratio);
    return result;
}

// Keyed by the size asked for and the path.
QCache<QString, Kept>& keptPictures()
{
    static QCache<QString, Kept> kept(DevicePictures::kMaxKept);
    // Pixmaps go before the application object they need.
    static const bool clearedAtExit = [] {
        qAddPostRoutine([] { keptPictures().clear(); });
        return true;
    }();
    Q_UNUSED(clearedAtExit);
    return kept;
}

} // namespace

DevicePictures::Picture DevicePictures::scaled(const QString& path, const QSize& size, qreal ratio)
{
    if (path.isEmpty())
        return Picture();
    const QFileInfo info(path);
    const qint64 bytes = info.exists() ? info.size() : -1;
    const QDateTime modified = info.lastModified();
    const QString key = QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) +
                        QLatin1Char('@') + QString::number(ratio) + QLatin1Char(':') + path;
    QCache<QString, Kept>& kept = keptPictures();
    if (const Kept* known = kept.object(key))
        if (known->bytes == bytes && known->modified == modified)
            return known->picture;
    Kept* fresh = new Kept{bytes, modified, decode(info, size, ratio)};
    const Picture picture = fresh->picture;
    kept.insert(key, fresh);
    return picture;
}
