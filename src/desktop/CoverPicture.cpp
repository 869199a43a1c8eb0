// The decoding of a picture for the cache (PictureForCache, CoverArt.h): the one part
// of the desktop layer that uses Qt.
#include "CoverArt.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cstdint>

namespace {

constexpr std::int64_t kMaxDecodedBytes = std::int64_t(kPictureMaxMegabytes) * 1024 * 1024;

// Whether a picture of that size, decoded to that format, stays within the bounds.
bool WithinBounds(const QSize& size, QImage::Format format)
{
    if (!size.isValid() || size.isEmpty() || size.width() > kPictureMaxSide || size.height() > kPictureMaxSide)
        return false;
    const int depth = format == QImage::Format_Invalid ? 32 : std::max(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
    return std::int64_t(size.width()) * size.height() * (depth / 8) <= kMaxDecodedBytes;
}

} // namespace

std::string PictureForCache(std::string_view picture)
{
    const TPictureType type = PictureType(picture);
    if (type == TPictureType::None)
        return {};
    const char* const format = type == TPictureType::Png ? "png" : "jpeg";
    QByteArray bytes = QByteArray::fromRawData(picture.data(), static_cast<qsizetype>(picture.size()));
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    // The header tells the size and the format the pixels decode to: nothing is
    // decoded beyond the bounds.
    if (!reader.canRead() || !WithinBounds(reader.size(), reader.imageFormat()))
        return {};
    QImage image = reader.read();
    if (image.isNull() || !WithinBounds(image.size(), image.format()))
        return {};
    if (image.width() > kPictureCachedSide || image.height() > kPictureCachedSide) {
        // Never below one pixel, however long and thin the picture.
        const double scale = double(kPictureCachedSide) / std::max(image.width(), image.height());
        const int width = std::clamp(int(image.width() * scale + 0.5), 1, kPictureCachedSide);
        const int height = std::clamp(int(image.height() * scale + 0.5), 1, kPictureCachedSide);
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            return {};
    }
    if (type == TPictureType::Jpeg && image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    QByteArray written;
    QBuffer target(&written);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, format);
    if (type == TPictureType::Jpeg)
        writer.setQuality(90);
    if (!writer.write(image))
        return {};
    return written.toStdString();
}
