#pragma once
// The device pictures of the compare rows, files of the synchronised folder
// named by the downloaded compare database. A picture is read as PNG alone
// (the format is neither guessed from the content nor from the name) by the
// project's PNG decoder, which skips text chunks unread, from a regular file
// of at most kMaxFileBytes whose header claims at most kMaxSide pixels a
// side. Each file is decoded once, scaled to the size a row
// shows, and kept with its outcome (shown, too large, unreadable) until the
// file's size or modification time changes, or until kMaxKept other
// pictures have been asked for since; every row of the same device then
// shares that one picture. GUI thread only.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QtGlobal>

class DevicePictures {
public:
    // Bytes of one picture file. The shipped pictures are 124 x 124 PNG
    // files of 356 bytes at most.
    static constexpr qint64 kMaxFileBytes = 256 * 1024;
    // Pixels a side that a picture's header may claim (the shipped: 124).
    static constexpr int kMaxSide = 1024;
    // Pictures kept, each at most the size of a row's icon (62 x 62 pixels
    // at the device pixel ratio: 61 kB at ratio 2).
    static constexpr int kMaxKept = 256;

    struct Picture {
        // Scaled to fit the size asked for, at its ratio; null when the file
        // is missing, is no PNG or cannot be decoded, or is too large.
        QPixmap pixmap;
        // More than kMaxFileBytes, or a header claiming more than kMaxSide
        // pixels a side (or telling no size).
        bool tooLarge = false;
    };

    // The picture of the file, scaled (keeping its aspect, smoothly) to fit
    // size times ratio, with that device pixel ratio.
    static Picture scaled(const QString& path, const QSize& size, qreal ratio);
};
