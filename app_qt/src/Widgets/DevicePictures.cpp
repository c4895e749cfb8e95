#include "Widgets/DevicePictures.h"

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace {

struct Kept {
    qint64 bytes;
    QDateTime modified;
    DevicePictures::Picture picture;
};

// Decodes the file's bytes as PNG alone.
DevicePictures::Picture decode(const QFileInfo& info, const QSize& size, qreal ratio)
{
    DevicePictures::Picture result;
    QFile file(info.filePath());
    // A FIFO or a device would not end, or not open at once.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return result;
    QByteArray bytes = file.read(DevicePictures::kMaxFileBytes + 1);
    if (bytes.size() > DevicePictures::kMaxFileBytes) {
        result.tooLarge = true;
        return result;
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    if (!reader.canRead())
        return result;
    // The size the header claims, read before anything is decoded; a size
    // the header does not tell is not decoded either.
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.width() > DevicePictures::kMaxSide ||
        claimed.height() > DevicePictures::kMaxSide) {
        result.tooLarge = true;
        return result;
    }
    const QImage image = reader.read();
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
