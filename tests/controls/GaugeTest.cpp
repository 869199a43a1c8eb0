// The level gauge: its properties and range errors, its repaint rule observed on
// a shown window, the fill sizes, and the pixels it paints, grabbed offscreen.
#include "Gauges.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// The ends of int, for ranges whose span or product would not fit in an int.
constexpr int IntMin = std::numeric_limits<int>::min();
constexpr int IntMax = std::numeric_limits<int>::max();
// Opaque black as a QRgb with full alpha, the colour expected for the frame and for everything
// outside the inside.
constexpr QRgb Black = 0xff000000;

// Any range with min <= max, reached without passing through an invalid one.
void SetRange(TGauge& gauge, int min, int max)
{
    // Lowering the minimum to IntMin first means the new maximum can never fall below it, and the
    // final minimum then cannot lie above that maximum. From the default 0..100, setting 200..300
    // directly would fail at 200, which is above 100; here it goes IntMin..100, IntMin..300,
    // 200..300.
    gauge.SetMinValue(IntMin);
    gauge.SetMaxValue(max);
    gauge.SetMinValue(min);
}

QImage Picture(TGauge& gauge)
{
    // grab() renders the widget without showing it; RGB32 makes every pixel() an opaque QRgb that
    // can be compared with Black and QColor::rgb().
    return gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Every pixel of the picture: black outside `inside`, `fore` on the part of
// `foreArea` within it, `back` on the rest of it.
::testing::AssertionResult Shows(
    const QImage& image, const QRect& inside, const QRect& foreArea, const QColor& fore, const QColor& back)
{
    // Stops at the first wrong pixel and reports its place and both values in hex.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // An empty QRect contains no point, so passing QRect() as foreArea expects no fore
            // pixel at all; a QRect built from two QPoints includes both corners.
            const QRgb expected = !inside.contains(x, y) ? Black : foreArea.contains(x, y) ? fore.rgb() : back.rgb();
            if (image.pixel(x, y) != expected)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                                     << image.pixel(x, y) << ", expected " << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Gauge, StartsWithTheDesignDefaults)
{
    TGauge gauge;
    EXPECT_EQ(gauge.size(), QSize(100, 100));
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_EQ(gauge.PercentDone(), 0);
    EXPECT_EQ(gauge.Kind(), gkHorizontalBar);
    EXPECT_TRUE(gauge.ShowText());
    EXPECT_EQ(gauge.BorderStyle(), bsSingle);
    EXPECT_EQ(gauge.ForeColor(), QColor(Qt::black));
    EXPECT_EQ(gauge.BackColor(), QColor(Qt::white));
    EXPECT_FALSE(gauge.Loading());
    // The gauge declares that it paints every one of its pixels itself, so Qt does not erase its
    // background first.
    EXPECT_TRUE(gauge.testAttribute(Qt::WA_OpaquePaintEvent));
}

TEST(Gauge, PercentDoneIsTheTruncatedShareOfTheRange)
{
    struct Case {
        int min, max, progress, percent;
    };
    // Worked truncation: 65 of 128 is 50.78 %, shown as 50; 66 of 128 is 51.56 %, shown as 51; 11
    // in 10..13 is 1 of 3, 33.3 %, shown as 33. IntMin..IntMax spans 4294967295, and 0 lies
    // 2147483648 above IntMin, just over half, so 50.
    const Case cases[] = {
        { 0, 100, 42, 42 },
        { 0, 128, 64, 50 },
        { 0, 128, 65, 50 },
        { 0, 128, 66, 51 },
        { 0, 128, 127, 99 },
        { 0, 128, 128, 100 },
        { 10, 13, 11, 33 },
        { -50, 50, 0, 50 },
        { -50, 50, -50, 0 },
        // The widest range: neither the difference nor the product may wrap.
        { IntMin, IntMax, 0, 50 },
        { IntMin, IntMax, IntMax, 100 },
        { IntMin, IntMax, IntMin + 1, 0 },
        // An empty range shows 0 %.
        { 5, 5, 5, 0 },
        { IntMax, IntMax, IntMax, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.progress);
        TGauge gauge;
        // The range is set before the progress, because SetProgress clamps into the range that is
        // current.
        SetRange(gauge, c.min, c.max);
        gauge.SetProgress(c.progress);
        EXPECT_EQ(gauge.Progress(), c.progress);
        EXPECT_EQ(gauge.PercentDone(), c.percent);
    }
}

TEST(Gauge, ProgressIsClampedIntoTheRange)
{
    struct Case {
        int value, stored;
    };
    const Case cases[] = {
        { 15, 15 },
        { 10, 10 },
        { 20, 20 },
        { 9, 10 },
        { -5, 10 },
        { IntMin, 10 },
        { 21, 20 },
        { 25, 20 },
        { IntMax, 20 },
    };
    TGauge gauge;
    SetRange(gauge, 10, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Resetting to 15 first makes every case a change from a value inside 10..20, so each
        // clamp to an end is checked on its own and not left over from the case before.
        gauge.SetProgress(15);
        gauge.SetProgress(c.value);
        EXPECT_EQ(gauge.Progress(), c.stored);
    }
}

TEST(Gauge, MovingAnEndPastProgressTakesProgressAlong)
{
    struct Case {
        const char* what;
        std::function<void(TGauge&)> set;
        int progress;
    };
    // Each case starts from 0..100 with progress 50. Raising the minimum above 50, or lowering the
    // maximum below it, is expected to drag progress to that end; moves that leave 50 inside the
    // range keep it.
    const Case cases[] = {
        { "minimum raised above it", [](TGauge& g) { g.SetMinValue(60); }, 60 },
        { "minimum raised below it", [](TGauge& g) { g.SetMinValue(40); }, 50 },
        { "minimum raised to it", [](TGauge& g) { g.SetMinValue(50); }, 50 },
        { "minimum raised just above it", [](TGauge& g) { g.SetMinValue(51); }, 51 },
        { "maximum lowered just below it", [](TGauge& g) { g.SetMaxValue(49); }, 49 },
        { "maximum lowered to it", [](TGauge& g) { g.SetMaxValue(50); }, 50 },
        { "maximum lowered below it", [](TGauge& g) { g.SetMaxValue(30); }, 30 },
        { "maximum lowered above it", [](TGauge& g) { g.SetMaxValue(70); }, 50 },
        { "both ends onto one value", [](TGauge& g) { g.SetMaxValue(0), g.SetMinValue(0); }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGauge gauge;
        gauge.SetProgress(50);
        c.set(gauge);
        EXPECT_EQ(gauge.Progress(), c.progress);
    }
}

TEST(Gauge, AnEndSetPastTheOtherFailsWithItsTextAndKeepsEverything)
{
    struct Case {
        int min, max;
        bool setMin;
        int value;
        const char* text;
    };
    // The text quotes the allowed values from the other end's neighbour. For 0..128 a new minimum
    // may lie from IntMin + 1 to 127, and a new maximum from 1 to IntMax. For IntMin..IntMin the
    // upper bound is IntMin - 1, -2147483649, which int cannot hold.
    const Case cases[] = {
        { 0, 128, true, 129, "Value must be between -2147483647 and 127" },
        { 0, 128, false, -1, "Value must be between 1 and 2147483647" },
        { -20, -10, true, 0, "Value must be between -2147483647 and -11" },
        { -20, -10, false, -30, "Value must be between -19 and 2147483647" },
        { -20, -10, true, IntMax, "Value must be between -2147483647 and -11" },
        { -20, -10, false, IntMin, "Value must be between -19 and 2147483647" },
        // The numbers are worked out without wrapping at the ends of int.
        { IntMin, IntMin, true, 0, "Value must be between -2147483647 and -2147483649" },
        { IntMax, IntMax, false, 0, "Value must be between 2147483648 and 2147483647" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TGauge gauge;
        SetRange(gauge, c.min, c.max);
        // Progress sits at the maximum, so any move caused by the failing call would show up in
        // the last check.
        gauge.SetProgress(c.max);
        std::string what;
        try {
            if (c.setMin)
                gauge.SetMinValue(c.value);
            else
                gauge.SetMaxValue(c.value);
        } catch (const std::out_of_range& e) {
            what = e.what();
        }
        EXPECT_EQ(what, c.text);
        // A setter that throws must leave both ends and the progress as they were.
        EXPECT_EQ(gauge.MinValue(), c.min);
        EXPECT_EQ(gauge.MaxValue(), c.max);
        EXPECT_EQ(gauge.Progress(), c.max);
    }
}

TEST(Gauge, WhileLoadingTheEndsMayBeSetInEitherOrder)
{
    TGauge gauge;
    gauge.SetProgress(50);
    // While loading, an end may pass the other without throwing, and progress still follows: 50 is
    // dragged up to the new minimum 200 while the maximum is still 100.
    gauge.SetLoading(true);
    EXPECT_NO_THROW(gauge.SetMinValue(200));
    EXPECT_EQ(gauge.Progress(), 200);
    EXPECT_NO_THROW(gauge.SetMaxValue(300));
    // Once loading ends the range is 200..300 with progress at its bottom, so 0 %.
    gauge.SetLoading(false);
    EXPECT_EQ(gauge.MinValue(), 200);
    EXPECT_EQ(gauge.MaxValue(), 300);
    EXPECT_EQ(gauge.Progress(), 200);
    EXPECT_EQ(gauge.PercentDone(), 0);

    // The other way round: the maximum -5 lies below the minimum 200, so progress drops to -5.
    // After the minimum becomes -10, progress sits at the top of -10..-5, which is 100 %.
    gauge.SetLoading(true);
    EXPECT_NO_THROW(gauge.SetMaxValue(-5));
    EXPECT_EQ(gauge.Progress(), -5);
    EXPECT_NO_THROW(gauge.SetMinValue(-10));
    gauge.SetLoading(false);
    EXPECT_EQ(gauge.PercentDone(), 100);
    // Outside loading the check applies again, and 0 lies above the maximum -5.
    EXPECT_THROW(gauge.SetMinValue(0), std::out_of_range);
    EXPECT_EQ(gauge.MinValue(), -10);
}

// Counts the paint events one widget receives.
class PaintCounter : public QObject {
public:
    // The test resets this to zero before each step.
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false means the gauge still receives and handles every paint event; the filter
        // only counts them.
        return false;
    }
};

// One of the window's meter gauges, shown in a window of its own.
class GaugeRepaint : public ::testing::Test {
protected:
    // Declared before the window, so it is destroyed after it and outlives the gauge it filters;
    // the window deletes the gauge as its child.
    PaintCounter counter;
    QWidget window;
    TGauge* gauge = new TGauge(&window);

    void SetUp() override
    {
        window.resize(212, 80);
        // The meter gauge's place and size in the window, with a range of 0..128 and no text.
        gauge->setGeometry(8, 53, 96, 9);
        gauge->SetMaxValue(128);
        gauge->SetShowText(false);
        gauge->installEventFilter(&counter);
        window.show();
        // Waits up to 30 s for the window to be exposed and for the gauge's first paint, then
        // drains pending events, so each step's count starts from a gauge at rest.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return counter.paints > 0; }, 30000));
        QCoreApplication::processEvents();
    }
};

TEST_F(GaugeRepaint, RepaintsAtOnceOnlyWhenWhatItShowsChanges)
{
    struct Step {
        const char* what;
        std::function<void(TGauge&)> run;
        int paints;
    };
    // Range 0..128: 64 is 50 %; 65, and 64 again, stay at 50 %; 66 is 51.56 %, so 51 %. A clamped
    // -10 gives 0 %, and 1 gives 0.78 %, which truncates to 0. Moving either end repaints even
    // though the percentage stays 100 %, because progress follows the lowered maximum.
    const Step steps[] = {
        { "64: 0 % to 50 %", [](TGauge& g) { g.SetProgress(64); }, 1 },
        { "65: still 50 %", [](TGauge& g) { g.SetProgress(65); }, 0 },
        { "64: still 50 %", [](TGauge& g) { g.SetProgress(64); }, 0 },
        { "66: 51 %", [](TGauge& g) { g.SetProgress(66); }, 1 },
        { "66 again", [](TGauge& g) { g.SetProgress(66); }, 0 },
        { "-10 clamps to 0", [](TGauge& g) { g.SetProgress(-10); }, 1 },
        { "-20 clamps to 0 again", [](TGauge& g) { g.SetProgress(-20); }, 0 },
        { "1: still 0 %", [](TGauge& g) { g.SetProgress(1); }, 0 },
        { "300 clamps to 128", [](TGauge& g) { g.SetProgress(300); }, 1 },
        { "the same kind", [](TGauge& g) { g.SetKind(gkHorizontalBar); }, 0 },
        { "another kind", [](TGauge& g) { g.SetKind(gkVerticalBar); }, 1 },
        { "text off again", [](TGauge& g) { g.SetShowText(false); }, 0 },
        { "text on", [](TGauge& g) { g.SetShowText(true); }, 1 },
        { "the same border", [](TGauge& g) { g.SetBorderStyle(bsSingle); }, 0 },
        { "no border", [](TGauge& g) { g.SetBorderStyle(bsNone); }, 1 },
        { "the same fore colour", [](TGauge& g) { g.SetForeColor(Qt::black); }, 0 },
        { "another fore colour", [](TGauge& g) { g.SetForeColor(Qt::red); }, 1 },
        { "the same back colour", [](TGauge& g) { g.SetBackColor(Qt::white); }, 0 },
        { "another back colour", [](TGauge& g) { g.SetBackColor(Qt::blue); }, 1 },
        { "the same maximum", [](TGauge& g) { g.SetMaxValue(128); }, 0 },
        { "a lower maximum", [](TGauge& g) { g.SetMaxValue(100); }, 1 },
        { "the same minimum", [](TGauge& g) { g.SetMinValue(0); }, 0 },
        { "a higher minimum", [](TGauge& g) { g.SetMinValue(10); }, 1 },
        { "a minimum above the maximum", [](TGauge& g) { EXPECT_THROW(g.SetMinValue(101), std::out_of_range); }, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Counting right after the call catches a synchronous repaint. Counting again after
        // processEvents checks that no further paint was queued, so a step expected to paint once
        // paints exactly once.
        counter.paints = 0;
        step.run(*gauge);
        EXPECT_EQ(counter.paints, step.paints) << "painted at once";
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints, step.paints) << "painted later";
    }
}

TEST(GaugeFillSize, MatchesTheExtendedPrecisionProduct)
{
    struct Case {
        int size, percent, horizontal, vertical;
    };
    // More workings: 95 at 50 % is 47.5, so 47; 99 at 50 % is 49.5, so 49; 95 at 2 % is 1.9, so 1.
    // At and above 100 % the upright bar is one short: 95 gives 94, and size 0 gives -1.
    const Case cases[] = {
        // 0.01 in extended precision lies below one hundredth, so 95 at 20, 40,
        // 60 and 80 per cent falls just short of the whole number.
        { 95, 20, 18, 18 },
        { 95, 40, 37, 37 },
        { 95, 60, 56, 56 },
        { 95, 80, 75, 75 },
        { 95, 0, 0, 0 },
        { 95, 1, 0, 0 },
        { 95, 2, 1, 1 },
        { 95, 50, 47, 47 },
        { 95, 100, 95, 94 },
        // Beyond 100 % the bars stop at the full size, or one less upright.
        { 95, 101, 95, 94 },
        { 95, 102, 95, 94 },
        { 95, 110, 95, 94 },
        { 8, 100, 8, 7 },
        { 8, 50, 4, 4 },
        { 99, 50, 49, 49 },
        { 99, 2, 1, 1 },
        { 100, 7, 7, 7 },
        { 0, 50, 0, -1 },
        // Below zero nothing is filled.
        { 95, -10, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " at " << c.percent << " %");
        EXPECT_EQ(GaugeHorizontalFillSize(c.size, c.percent), c.horizontal);
        EXPECT_EQ(GaugeVerticalFillSize(c.size, c.percent), c.vertical);
    }
}

// The integer working of the product, used where long double is not the x87
// type, must agree with the x87 everywhere.
TEST(GaugeFillSize, SignificandWorkingAgreesWithTheX87)
{
#if defined(__x86_64__) || defined(__i386__)
    // The reference multiplies in native long double and truncates toward zero on the conversion
    // to long long. That result holds even IntMin times IntMin scaled by a hundredth.
    const auto x87 = [](int size, int percent) {
        return static_cast<long long>(static_cast<long double>(size) * (static_cast<long double>(percent) * 0.01L));
    };
    // Checks every pair in the small grid, 404 sizes by 116 percentages, then every pair of the
    // large values. ASSERT_EQ ends the test at the first disagreement.
    for (int size = -3; size <= 400; ++size)
        for (int percent = -5; percent <= 110; ++percent)
            ASSERT_EQ(GaugeExtendedProductBySignificands(size, percent), x87(size, percent))
                << size << " at " << percent;
    const int large[] = { IntMin, IntMin + 1, -1000003, 65536, 1 << 30, 2000000011, IntMax };
    for (int size : large)
        for (int percent : large)
            ASSERT_EQ(GaugeExtendedProductBySignificands(size, percent), x87(size, percent))
                << size << " at " << percent;
#else
    GTEST_SKIP() << "long double is not the x87 extended type here";
#endif
}

// The main window's level meter: two 96 x 9 gauges from 0 to 128 without text.
// Gauge 1 fills with the button face over the highlight, gauge 2 the other way.
class LevelMeter : public ::testing::Test {
protected:
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    // The single border takes one pixel on each side of 96 x 9, leaving 94 x 7 from (1, 1).
    const QRect inside { 1, 1, 94, 7 };

    void SetUp() override
    {
        // Shows tells fore, back and frame apart only by colour, so the pixel checks would prove
        // nothing if any two of these colours matched.
        ASSERT_NE(highlight.rgb(), buttonFace.rgb());
        ASSERT_NE(highlight.rgb(), Black);
        ASSERT_NE(buttonFace.rgb(), Black);
    }

    // which is 1 or 2: gauge 1 gets the highlight as back and the button face as fore, and any
    // other value gets the reverse.
    void Setup(TGauge& gauge, int which) const
    {
        gauge.resize(96, 9);
        gauge.SetMaxValue(128);
        gauge.SetShowText(false);
        gauge.SetBackColor(which == 1 ? highlight : buttonFace);
        gauge.SetForeColor(which == 1 ? buttonFace : highlight);
    }
};

TEST_F(LevelMeter, BarsFillFromTheLeftUpToTheFillSize)
{
    struct Case {
        const char* what;
        int gauge, progress;
        int foreEnd; // the first column the filled part leaves alone
    };
    // foreEnd follows the horizontal fill size for 95. 64 of 128 is 50 %, giving 47; 26 of 128 is
    // 20.3 %, so 20 %, giving 18; 127 is 99 %, giving 94. A foreEnd of 1 makes foreArea run from
    // column 1 to column 0, which contains nothing.
    const Case cases[] = {
        { "gauge 1 in silence", 1, 128, 95 },
        { "gauge 2 in silence", 2, 0, 1 },
        { "gauge 1 at half level", 1, 64, 47 },
        { "gauge 2 at half level", 2, 64, 47 },
        { "gauge 2 at full level", 2, 128, 95 },
        { "gauge 1 at full level", 1, 0, 1 },
        { "gauge 2 at 1 %", 2, 2, 1 },
        { "gauge 2 at 2 %: a fill size of 1 fills nothing", 2, 3, 1 },
        { "gauge 2 at 20 %", 2, 26, 18 },
        { "gauge 2 at 99 %", 2, 127, 94 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGauge gauge;
        Setup(gauge, c.gauge);
        gauge.SetProgress(c.progress);
        // The fore area spans columns 1 to foreEnd - 1 over all seven rows of the inside.
        const QRect foreArea(QPoint(1, 1), QPoint(c.foreEnd - 1, 7));
        EXPECT_TRUE(Shows(Picture(gauge), inside, foreArea, gauge.ForeColor(), gauge.BackColor()));
    }
}

TEST_F(LevelMeter, SilenceShowsOnlyTheButtonFaceAndARisingLevelSpreadsFromTheMiddle)
{
    TGauge left, right;
    Setup(left, 1);
    Setup(right, 2);
    left.SetProgress(128);
    right.SetProgress(0);
    // Gauge 1 at 128 is all fore and gauge 2 at 0 is all back, and both of those are the button
    // face. QRect() with black as the fore colour expects only the button face inside.
    EXPECT_TRUE(Shows(Picture(left), inside, QRect(), Qt::black, buttonFace));
    EXPECT_TRUE(Shows(Picture(right), inside, QRect(), Qt::black, buttonFace));

    // A level of 64 on both channels: the left gauge's highlight sits at its
    // right edge, the right gauge's at its left edge, both next to the middle.
    left.SetProgress(128 - 64);
    right.SetProgress(64);
    // 64 of 128 is 50 %, a fill size of 47, so columns 1..46 take the fore colour. On gauge 1 that
    // is the button face, leaving the highlight on columns 47..94; on gauge 2 the fore colour is
    // the highlight itself.
    EXPECT_TRUE(Shows(Picture(left), inside, QRect(QPoint(47, 1), QPoint(94, 7)), highlight, buttonFace));
    EXPECT_TRUE(Shows(Picture(right), inside, QRect(QPoint(1, 1), QPoint(46, 7)), highlight, buttonFace));
}

TEST(GaugePicture, KindsFillTheirPartOfTheInside)
{
    struct Case {
        const char* what;
        QSize size;
        TGaugeBorderStyle border;
        TGaugeKind kind;
        int percent;
        QRect inside, foreArea;
    };
    // A 100 x 100 gauge with a single border has rows and columns 1 to 98 as its inside.
    const QRect big(1, 1, 98, 98);
    // Upright bars fill from the bottom row up: at 50 % rows 50 to 98, at 2 % only row 98, at 1 %
    // nothing. Across bars fill from the left; without a border, 10 % of 10 columns is column 0
    // alone.
    const Case cases[] = {
        { "upright at 50 %", { 100, 100 }, bsSingle, gkVerticalBar, 50, big, QRect(QPoint(1, 50), QPoint(98, 98)) },
        { "upright at 100 % stops one short of the full size", { 100, 100 }, bsSingle, gkVerticalBar, 100, big, big },
        { "upright at 1 %", { 100, 100 }, bsSingle, gkVerticalBar, 1, big, QRect() },
        { "upright at 2 %", { 100, 100 }, bsSingle, gkVerticalBar, 2, big, QRect(QPoint(1, 98), QPoint(98, 98)) },
        { "upright at 0 %", { 100, 100 }, bsSingle, gkVerticalBar, 0, big, QRect() },
        { "upright meter size at 100 %", { 96, 9 }, bsSingle, gkVerticalBar, 100, { 1, 1, 94, 7 }, { 1, 1, 94, 7 } },
        { "upright without border at 100 % leaves the top row", { 10, 10 }, bsNone, gkVerticalBar, 100,
            { 0, 0, 10, 10 }, QRect(QPoint(0, 1), QPoint(9, 9)) },
        { "upright without border at 50 %", { 10, 10 }, bsNone, gkVerticalBar, 50, { 0, 0, 10, 10 },
            QRect(QPoint(0, 6), QPoint(9, 9)) },
        { "across without border at 100 %", { 10, 10 }, bsNone, gkHorizontalBar, 100, { 0, 0, 10, 10 },
            { 0, 0, 10, 10 } },
        { "across without border at 50 %", { 10, 10 }, bsNone, gkHorizontalBar, 50, { 0, 0, 10, 10 },
            QRect(QPoint(0, 0), QPoint(4, 9)) },
        { "across without border at 10 % fills one column", { 10, 10 }, bsNone, gkHorizontalBar, 10, { 0, 0, 10, 10 },
            QRect(QPoint(0, 0), QPoint(0, 9)) },
        { "across at 50 %", { 100, 100 }, bsSingle, gkHorizontalBar, 50, big, QRect(QPoint(1, 1), QPoint(48, 98)) },
        { "text kind without text", { 100, 100 }, bsSingle, gkText, 70, big, QRect() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGauge gauge;
        gauge.resize(c.size);
        gauge.SetBorderStyle(c.border);
        gauge.SetKind(c.kind);
        gauge.SetShowText(false);
        gauge.SetForeColor(Qt::darkGreen);
        gauge.SetBackColor(Qt::yellow);
        // The range stays at the default 0..100, so the progress equals the percentage.
        gauge.SetProgress(c.percent);
        EXPECT_TRUE(Shows(Picture(gauge), c.inside, c.foreArea, Qt::darkGreen, Qt::yellow));
    }
}

TEST(GaugePicture, AnEmptyRangeShowsAnEmptyBar)
{
    TGauge gauge;
    gauge.SetShowText(false);
    gauge.SetMaxValue(0);
    // Range 0..0 gives 0 %, so the whole inside stays the white back colour within the black
    // frame.
    EXPECT_TRUE(Shows(Picture(gauge), QRect(1, 1, 98, 98), QRect(), Qt::black, Qt::white));
}

// The percentage is written so that it shows in the inverse of the colours
// beneath it: its text cell's top left corner at half of what R's width and
// height (plus one) leave beside the text, clipped to R.
TEST(GaugePicture, TextInvertsWhatLiesBeneathItCentredInTheInside)
{
    struct Case {
        const char* what;
        QSize size;
        TGaugeBorderStyle border;
        int percent, pixelSize;
        QRect inside;
    };
    // A pixel size of 0 keeps the gauge's own font.
    const Case cases[] = {
        { "half way, across the end of the bar", { 100, 100 }, bsSingle, 50, 0, { 1, 1, 98, 98 } },
        { "a large font without border", { 61, 40 }, bsNone, 7, 20, { 0, 0, 61, 40 } },
        { "taller than the meter's inside", { 96, 9 }, bsSingle, 50, 0, { 1, 1, 94, 7 } },
        { "wider than the inside", { 20, 30 }, bsSingle, 100, 16, { 1, 1, 18, 28 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGauge gauge;
        gauge.resize(c.size);
        gauge.SetBorderStyle(c.border);
        gauge.SetProgress(c.percent);
        QFont font = gauge.font();
        if (c.pixelSize > 0)
            font.setPixelSize(c.pixelSize);
        gauge.setFont(font);
        gauge.SetShowText(false);
        // The picture without text is the reference that the text must invert.
        const QImage plain = Picture(gauge);
        gauge.SetShowText(true);
        const QImage text = Picture(gauge);

        // The same text, aliased, white on black where the gauge should put it.
        font.setStyleStrategy(QFont::NoAntialias);
        // With antialiasing off, every mask pixel is pure white or pure black, so each pixel is
        // either covered by the text or not.
        QImage expected(c.size, QImage::Format_RGB32);
        expected.fill(Qt::black);
        QPainter painter(&expected);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.setClipRect(c.inside);
        const QString percent = QString::number(c.percent) + "%";
        const QFontMetrics metrics(font, &expected);
        const QSize cell(metrics.horizontalAdvance(percent), metrics.height());
        // Half of what the inside's width and height, plus one, leave beside the cell. When the
        // cell is larger than the inside this goes negative, and the clip rect keeps only the part
        // within the inside.
        const QPoint corner((c.inside.width() + 1 - cell.width()) / 2, (c.inside.height() + 1 - cell.height()) / 2);
        painter.drawText(QRect(corner, cell), Qt::AlignLeft | Qt::AlignTop, percent);
        painter.end();

        int toWhite = 0, toBlack = 0;
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                const QRgb before = plain.pixel(x, y), after = text.pixel(x, y);
                const bool covered = expected.pixel(x, y) == 0xffffffff;
                // Covered pixels must have their RGB flipped, since XOR with 0x00ffffff leaves the
                // alpha alone; all other pixels must be untouched.
                ASSERT_EQ(after, covered ? before ^ 0x00ffffff : before) << x << "," << y;
                if (covered)
                    (after == 0xffffffff ? toWhite : toBlack) += 1;
            }
        }
        // At least one text pixel must fall within the clipped inside, so a text that is never
        // drawn cannot pass.
        EXPECT_GT(toWhite + toBlack, 0);
        // Half way, the text straddles the end of the black half at column 49.
        if (c.percent == 50 && c.size.width() == 100) {
            EXPECT_GT(toWhite, 0);
            EXPECT_GT(toBlack, 0);
        }
    }
}

// Pie and needle: the filled share lies on the side the percentage says. The
// needle's half ellipse is outlined along its diameter too, so the needle is
// looked at away from it.
TEST(GaugePicture, PieAndNeedleTurnWithThePercentage)
{
    struct Case {
        const char* what;
        TGaugeKind kind;
        int percent;
        int leftMinusRight; // sign of (fore pixels left of the middle) - (right of it)
    };
    // The gauge has its default 100 x 100 size and 0..100 range, so the percentage is set directly
    // as the progress.
    const Case cases[] = {
        { "empty pie", gkPie, 0, 0 },
        { "half pie", gkPie, 50, -1 },
        { "needle at 10 %", gkNeedle, 10, 1 },
        { "needle at 90 %", gkNeedle, 90, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGauge gauge;
        gauge.SetKind(c.kind);
        gauge.SetShowText(false);
        gauge.SetForeColor(Qt::red);
        gauge.SetProgress(c.percent);
        const QImage image = Picture(gauge);
        int left = 0, right = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                // The outermost ring of pixels is the single border and must stay black.
                const bool frame = x == 0 || y == 0 || x == 99 || y == 99;
                ASSERT_TRUE(!frame || image.pixel(x, y) == Black) << x << "," << y;
                if (!frame && image.pixel(x, y) == QColor(Qt::red).rgb())
                    (x < 50 ? left : right) += 1;
            }
        }
        EXPECT_GT(left + right, 0);
        // A side counts as fuller only when it has over 20 more red pixels; for the empty pie the
        // counts may differ by at most 20.
        const int margin = 20;
        if (c.leftMinusRight > 0)
            EXPECT_GT(left, right + margin);
        else if (c.leftMinusRight < 0)
            EXPECT_GT(right, left + margin);
        else
            EXPECT_LE(std::abs(left - right), margin);
    }
}

} // namespace
