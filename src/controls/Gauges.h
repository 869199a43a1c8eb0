#pragma once
// The level gauge: a small control that shows a value between a minimum and a
// maximum as text, a horizontal or vertical bar, a pie or a needle. The main
// window puts two horizontal bars side by side as its two-channel level meter
// and sets their Progress every 10 ms while sound runs, so a gauge repaints
// only when the whole-number percentage it shows changes.
//
// Painting
// --------
// Every paint builds the picture in off-screen images and copies it onto the
// control in one step. The paint rectangle R is the client area, shrunk by one
// pixel on every side when the border is single; the frame outside R stays
// black. R's right and bottom edges are exclusive, but the bar rules measure
// R as Right - Left + 1 by Bottom - Top + 1 and place the filled part in the
// control's own coordinates. A 96 x 9 gauge with a single border therefore has
// W = 95 and H = 8, and its horizontal bar fills x from 1 up to (not
// including) the fill size. The percentage text, when shown, is combined with
// exclusive-or, so it shows in the inverse of the colours beneath it.
//
// Errors
// ------
// Setting MinValue above MaxValue throws std::out_of_range with the text
// "Value must be between %d and %d" filled with -2147483647 and MaxValue - 1;
// setting MaxValue below MinValue throws it filled with MinValue + 1 and
// 2147483647. The numbers are worked out in 64 bits, so they never wrap. The
// property keeps its former value, except while the gauge is loading (SetLoading), when the
// two ends may pass each other until both are set. Progress never fails: it is
// clamped into the range.
#include <QColor>
#include <QWidget>

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar, gkPie, gkNeedle };
enum TGaugeBorderStyle { bsNone, bsSingle };

class TGauge : public QWidget {
    Q_OBJECT
public:
    // 100 x 100 pixels; a horizontal bar from 0 to 100 at 0, black on white,
    // with a single border and the percentage shown.
    explicit TGauge(QWidget* parent = nullptr);

    int MinValue() const { return m_minValue; }
    // Raises Progress to the new minimum when it was below; repaints.
    void SetMinValue(int value);
    int MaxValue() const { return m_maxValue; }
    // Lowers Progress to the new maximum when it was above; repaints.
    void SetMaxValue(int value);
    int Progress() const { return m_progress; }
    // Clamps value into MinValue..MaxValue and repaints at once only when
    // PercentDone changes; neighbouring values that share a percentage cost
    // nothing but the store.
    void SetProgress(int value);
    // (Progress - MinValue) * 100 / (MaxValue - MinValue), truncated; 0 when
    // the range is empty.
    int PercentDone() const;

    // The setters below store a new value and repaint at once; the same value
    // again does nothing.
    TGaugeKind Kind() const { return m_kind; }
    void SetKind(TGaugeKind kind);
    bool ShowText() const { return m_showText; }
    void SetShowText(bool show);
    TGaugeBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TGaugeBorderStyle style);
    // The colour of the filled part.
    QColor ForeColor() const { return m_foreColor; }
    void SetForeColor(const QColor& color);
    // The colour of the unfilled part.
    QColor BackColor() const { return m_backColor; }
    void SetBackColor(const QColor& color);

    // True while the owner sets the gauge up from its design, when MinValue and
    // MaxValue may be set in either order without the range check.
    bool Loading() const { return m_loading; }
    void SetLoading(bool loading) { m_loading = loading; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintKind(QImage& image, const QRect& r) const;

    int m_minValue = 0;
    int m_maxValue = 100;
    int m_progress = 0;
    TGaugeKind m_kind = gkHorizontalBar;
    bool m_showText = true;
    TGaugeBorderStyle m_borderStyle = bsSingle;
    QColor m_foreColor = Qt::black;
    QColor m_backColor = Qt::white;
    bool m_loading = false;
};

// The filled width of a horizontal bar whose paint rectangle measures `width`
// (W above) at `percentDone`:
// width * (percentDone * 0.01) truncated, at most width. Worked out in 80-bit
// extended precision with 0.01 rounded to that precision (slightly below one
// hundredth) and each product rounded to it, so the result is at times one less
// than width * percentDone / 100: for width 95 at 20, 40, 60 and 80 per cent it
// is 18, 37, 56 and 75. Results below 0 are given as 0 (nothing is filled).
int GaugeHorizontalFillSize(int width, int percentDone);

// The filled height of a vertical bar whose paint rectangle measures `height`
// (H above): the same product, one less than height when it reaches height,
// and 0 when it is negative.
int GaugeVerticalFillSize(int height, int percentDone);

// size * (percentDone * 0.01) truncated towards zero, rounded as the 80-bit
// extended type rounds, but worked out on integer significands. Builds whose
// long double is not that type use it for both fill sizes; everywhere else it
// serves to check the two against each other.
long long GaugeExtendedProductBySignificands(int size, int percentDone);
