#include "Gauges.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

// On x86 the fill sizes come straight from long double, which must then be the
// x87 extended type: a 64-bit significand and a 15-bit exponent. A build with
// -mlong-double-64 or -mlong-double-128 would draw different bars.
#if defined(__x86_64__) || defined(__i386__)
static_assert(std::numeric_limits<long double>::radix == 2 && std::numeric_limits<long double>::digits == 64
        && std::numeric_limits<long double>::max_exponent == 16384,
    "the gauge's fill sizes need long double to be the x87 80-bit extended type");
#define ZK_GAUGE_X87_LONG_DOUBLE 1
#endif

namespace {

// The text of the range error, "Value must be between %d and %d". The ends are
// worked out in 64 bits, so MaxValue - 1 and MinValue + 1 never wrap.
std::out_of_range RangeError(long long low, long long high)
{
    return std::out_of_range("Value must be between " + std::to_string(low) + " and " + std::to_string(high));
}

// A positive number m * 2^e, m held to at most 64 significant bits.
struct Extended {
    std::uint64_t m;
    int e;
};

// v * 2^e rounded to 64 significant bits, to nearest with ties to even, which is
// how the x87 rounds each result in its extended precision.
Extended RoundToExtended(unsigned __int128 v, int e)
{
    const auto high = static_cast<std::uint64_t>(v >> 64);
    const int bits = high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<std::uint64_t>(v));
    if (bits > 64) {
        const int drop = bits - 64;
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
        const unsigned __int128 rest = v & ((half << 1) - 1);
        v >>= drop;
        e += drop;
        if (rest > half || (rest == half && (v & 1) != 0))
            ++v;
        // Rounding up 2^64 - 1 carries into a 65th bit; the bit dropped then is 0.
        if ((v >> 64) != 0) {
            v >>= 1;
            ++e;
        }
    }
    return { static_cast<std::uint64_t>(v), e };
}

std::uint64_t Magnitude(int v)
{
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// size * (percentDone * 0.01) in the extended type, truncated towards zero.
// Both factors are 32-bit, so the product stays far below 2^62.
long long ExtendedProduct(int size, int percentDone)
{
#ifdef ZK_GAUGE_X87_LONG_DOUBLE
    const long double product = static_cast<long double>(size) * (static_cast<long double>(percentDone) * 0.01L);
    return static_cast<long long>(product);
#else
    return GaugeExtendedProductBySignificands(size, percentDone);
#endif
}

} // namespace

long long GaugeExtendedProductBySignificands(int size, int percentDone)
{
    // 0.01 in the extended type: the 64-bit significand nearest to 2^70 / 100
    // (the remainder is 24, so it rounds down), scaled by 2^-70.
    constexpr std::uint64_t hundredth = 11805916207174113034u;
    if (size == 0 || percentDone == 0)
        return 0;
    const Extended fraction = RoundToExtended(static_cast<unsigned __int128>(Magnitude(percentDone)) * hundredth, -70);
    const Extended product = RoundToExtended(static_cast<unsigned __int128>(Magnitude(size)) * fraction.m, fraction.e);
    // The product is below 2^62 and holds 64 significant bits, so its exponent
    // is negative; a shift of 64 or more leaves no whole part.
    const int shift = -product.e;
    const auto whole = static_cast<long long>(shift >= 64 ? 0 : product.m >> shift);
    return (size < 0) != (percentDone < 0) ? -whole : whole;
}

int GaugeHorizontalFillSize(int width, int percentDone)
{
    const long long fill = ExtendedProduct(width, percentDone);
    if (fill > width)
        return width;
    return fill < 0 ? 0 : static_cast<int>(fill);
}

int GaugeVerticalFillSize(int height, int percentDone)
{
    const long long fill = ExtendedProduct(height, percentDone);
    if (fill >= height)
        return static_cast<int>(static_cast<long long>(height) - 1);
    return fill < 0 ? 0 : static_cast<int>(fill);
}

TGauge::TGauge(QWidget* parent)
    : QWidget(parent)
{
    // Every paint covers the whole control, frame included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(100, 100);
}

void TGauge::SetMinValue(int value)
{
    if (value == m_minValue)
        return;
    if (value > m_maxValue && !m_loading)
        throw RangeError(-2147483647LL, static_cast<long long>(m_maxValue) - 1);
    m_minValue = value;
    if (m_progress < value)
        m_progress = value;
    repaint();
}

void TGauge::SetMaxValue(int value)
{
    if (value == m_maxValue)
        return;
    if (value < m_minValue && !m_loading)
        throw RangeError(static_cast<long long>(m_minValue) + 1, 2147483647LL);
    m_maxValue = value;
    if (m_progress > value)
        m_progress = value;
    repaint();
}

void TGauge::SetProgress(int value)
{
    const int before = PercentDone();
    // Not std::clamp: while loading, the minimum may lie above the maximum.
    if (value < m_minValue)
        value = m_minValue;
    else if (value > m_maxValue)
        value = m_maxValue;
    if (value == m_progress)
        return;
    m_progress = value;
    if (PercentDone() != before)
        repaint();
}

int TGauge::PercentDone() const
{
    const long long range = static_cast<long long>(m_maxValue) - m_minValue;
    if (range == 0)
        return 0;
    return static_cast<int>((static_cast<long long>(m_progress) - m_minValue) * 100 / range);
}

void TGauge::SetKind(TGaugeKind kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    repaint();
}

void TGauge::SetShowText(bool show)
{
    if (show == m_showText)
        return;
    m_showText = show;
    repaint();
}

void TGauge::SetBorderStyle(TGaugeBorderStyle style)
{
    if (style == m_borderStyle)
        return;
    m_borderStyle = style;
    repaint();
}

void TGauge::SetForeColor(const QColor& color)
{
    if (color == m_foreColor)
        return;
    m_foreColor = color;
    repaint();
}

void TGauge::SetBackColor(const QColor& color)
{
    if (color == m_backColor)
        return;
    m_backColor = color;
    repaint();
}

void TGauge::paintEvent(QPaintEvent*)
{
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QRect r = rect();
    if (m_borderStyle == bsSingle)
        r.adjust(1, 1, -1, -1);

    QImage drawing(size(), QImage::Format_RGB32);
    drawing.fill(Qt::black);
    PaintKind(drawing, r);
    // Exclusive-or onto black: the picture as drawn, and the frame outside R
    // stays black.
    QPainter combine(&image);
    combine.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    combine.drawImage(0, 0, drawing);

    if (m_showText) {
        // Aliased white text, so that exclusive-or turns every pixel it covers
        // into the exact inverse of the colour beneath.
        QFont font = this->font();
        font.setStyleStrategy(QFont::NoAntialias);
        QImage text(size(), QImage::Format_RGB32);
        text.fill(Qt::black);
        QPainter painter(&text);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.setClipRect(r);
        const QString percent = QString::number(PercentDone()) + QLatin1Char('%');
        const QFontMetrics metrics(font, &text);
        // The centre is measured over R's width and height plus one, like the
        // bars, and the halves truncate towards zero.
        const int x = (r.width() + 1 - metrics.horizontalAdvance(percent)) / 2;
        const int y = (r.height() + 1 - metrics.height()) / 2;
        painter.drawText(x, y + metrics.ascent(), percent);
        painter.end();
        combine.drawImage(0, 0, text);
    }
    combine.end();

    QPainter(this).drawImage(0, 0, image);
}

// Draws the kind into image within r. The bar rules measure r as one pixel wider
// and taller than it is (its exclusive right and bottom edges minus its left and
// top, plus one) and give the filled part's far edges in the control's own
// coordinates.
void TGauge::PaintKind(QImage& image, const QRect& r) const
{
    QPainter painter(&image);
    painter.setClipRect(r);
    const int w = r.width() + 1;
    const int h = r.height() + 1;
    const int percent = PercentDone();
    const QColor color = palette().color(backgroundRole());

    switch (m_kind) {
    case gkText:
        painter.fillRect(r, m_backColor);
        break;
    case gkHorizontalBar: {
        painter.fillRect(r, m_backColor);
        const int fill = GaugeHorizontalFillSize(w, percent);
        const QRect part(QPoint(r.left(), r.top()), QPoint(fill - 1, h - 1));
        if (part.isValid())
            painter.fillRect(part, m_foreColor);
        break;
    }
    case gkVerticalBar: {
        painter.fillRect(r, m_backColor);
        const int fill = GaugeVerticalFillSize(h, percent);
        const QRect part(QPoint(r.left(), h - fill), QPoint(w - 1, h - 1));
        if (part.isValid())
            painter.fillRect(part, m_foreColor);
        break;
    }
    case gkPie: {
        painter.fillRect(r, color);
        // A one-pixel pen draws one pixel beyond the rectangle's far edges.
        const QRect ellipse = r.adjusted(0, 0, -1, -1);
        painter.setPen(m_foreColor);
        painter.setBrush(m_backColor);
        painter.drawEllipse(ellipse);
        if (percent > 0) {
            painter.setBrush(m_foreColor);
            // From twelve o'clock, clockwise; Qt counts sixteenths of a degree.
            painter.drawPie(ellipse, 90 * 16, -percent * 360 * 16 / 100);
        }
        break;
    }
    case gkNeedle: {
        painter.fillRect(r, color);
        // The upper half of an ellipse twice as tall as r, its centre on r's
        // bottom edge; the needle turns from nine o'clock at 0 % to three
        // o'clock at 100 %.
        const QRect ellipse(r.left(), r.top(), r.width() - 1, 2 * r.height() - 1);
        painter.setPen(m_foreColor);
        painter.setBrush(m_backColor);
        painter.drawPie(ellipse, 0, 180 * 16);
        const QPointF centre(ellipse.left() + ellipse.width() / 2.0, r.bottom());
        const double angle = std::numbers::pi * (1.0 - percent / 100.0);
        const QPointF tip(centre.x() + std::cos(angle) * ellipse.width() / 2.0,
            centre.y() - std::sin(angle) * ellipse.height() / 2.0);
        painter.drawLine(centre, tip);
        break;
    }
    }
}
