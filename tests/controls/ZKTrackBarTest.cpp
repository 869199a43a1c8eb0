// The position bar: its 64-bit position model, set by the program and picked
// with the mouse on a shown bar, and the mouse reports its owner seeks on.
#include "ZKTrackBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace {

// IntMax is held as a 64-bit value so that sums such as IntMax + 1 below are computed without int
// overflow.
constexpr std::int64_t IntMax = std::numeric_limits<int>::max();
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
// Twelve hours of 44.1 kHz 16-bit stereo: more than 2^32 bytes.
constexpr std::int64_t TwelveHours = 12LL * 3600 * 44100 * 4;
// LongSong is above TwelveHours, which is about 7.6e9 and so far beyond IntMax, so the bar must
// scale it onto the int slider rather than show one step a byte.
constexpr std::int64_t LongSong = TwelveHours + 1234;

// The bar with its thumb's place exposed.
class ProbedBar : public TZKTrackBar {
public:
    // Fills a slider option from the bar's current range, value and size through the protected
    // initStyleOption, then asks the bar's own style where the handle lies, so the rect moves with
    // SetPosition and resize.
    QRect HandleRect()
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
};

// The byte position and the thumb stand for the same share of the song, to
// within one step of the slider underneath.
::testing::AssertionResult PositionMatchesThumb(const TZKTrackBar& bar)
{
    // An empty song has no share to compare, so both the byte position and the slider value must
    // then be exactly zero.
    if (bar.Max() == 0)
        return bar.Position() == 0 && bar.value() == 0 ? ::testing::AssertionSuccess()
                                                       : ::testing::AssertionFailure() << "not at 0";
    // Each share is a fraction from 0 to 1; for example position 500 of 1000 with the slider at 50
    // of 100 gives 0.5 on both sides.
    const long double bytes = static_cast<long double>(bar.Position()) / bar.Max();
    const long double thumb = static_cast<long double>(bar.value()) / bar.maximum();
    // The allowed gap is one slider step as a fraction: with a maximum of 100 the two shares may
    // differ by up to 0.01.
    if (std::fabs(bytes - thumb) > 1.0L / bar.maximum())
        return ::testing::AssertionFailure() << "position " << bar.Position() << " of " << bar.Max() << ", thumb "
                                             << bar.value() << " of " << bar.maximum();
    return ::testing::AssertionSuccess();
}

// A default-constructed bar has an empty 0..0 range on both its 64-bit and its slider side, and no
// seek step.
TEST(ZKTrackBar, IsAnEmptyHorizontalBarWithoutTicksOrFocus)
{
    TZKTrackBar bar;
    EXPECT_EQ(bar.orientation(), Qt::Horizontal);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 0);
    EXPECT_EQ(bar.Max(), 0);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Frequency(), 0);
    EXPECT_EQ(bar.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(bar.tickPosition(), QSlider::NoTicks);
}

// Makes a style the application's for as long as it lives, then brings the one
// before back by name.
class ApplicationStyle {
public:
    // The current style's name is taken before the swap so the destructor can put it back.
    explicit ApplicationStyle(const QString& name)
        : m_before(QApplication::style()->name())
    {
        QApplication::setStyle(name);
    }
    ~ApplicationStyle() { QApplication::setStyle(m_before); }

private:
    QString m_before;
};

// Whatever the application's thumb length, the bar's is 15 pixels; everything
// else follows the application's style.
TEST(ZKTrackBar, HasA15PixelThumbInTheApplicationsStyle)
{
    {
        // The Windows style's own thumb is shorter, so the checks below see the bar's.
        const ApplicationStyle style("Windows");
        // If the Windows style's own thumb were already 15 pixels, the width check below could not
        // tell the bar's length from the application's; the inner scope restores the style before
        // the loop.
        ASSERT_NE(QApplication::style()->pixelMetric(QStyle::PM_SliderLength), 15);
    }
    for (const char* name : { "Windows", "Fusion" }) {
        SCOPED_TRACE(name);
        const ApplicationStyle style(name);
        // Confirms the named style really took effect, so a missing style does not leave the
        // checks running against another one.
        ASSERT_EQ(QApplication::style()->name().toLower(), QString(name).toLower());
        ProbedBar bar;
        // The same size the mouse fixture uses; a range of 1000 gives the handle a place to sit.
        bar.resize(192, 22);
        bar.SetMax(1000);
        // The metric is asked of the bar's style with the bar as widget, so a per-widget answer
        // shows up here, while the thickness must equal the application style's answer.
        EXPECT_EQ(bar.style()->pixelMetric(QStyle::PM_SliderLength, nullptr, &bar), 15);
        EXPECT_EQ(bar.HandleRect().width(), 15);
        EXPECT_EQ(bar.style()->pixelMetric(QStyle::PM_SliderThickness, nullptr, &bar),
            QApplication::style()->pixelMetric(QStyle::PM_SliderThickness, nullptr, &bar));
    }
}

TEST(ZKTrackBar, KeepsEveryPositionExactlyAndShowsItAtItsShareOfTheBar)
{
    // The maxima straddle zero, small values, both sides of IntMax, 2^32, the twelve-hour song and
    // 2^40, covering both the one-step-a-byte and the scaled mapping.
    const std::int64_t maxima[] = {
        0,
        1,
        10,
        1000,
        IntMax - 1,
        IntMax,
        IntMax + 1,
        1LL << 32,
        TwelveHours,
        (1LL << 40) - 1,
        1LL << 40,
        (1LL << 40) + 12345,
    };
    TZKTrackBar bar;
    // These spies are checked only at the end, where every SetMax and SetPosition call in the loop
    // must have left all five empty.
    QSignalSpy valueChanged(&bar, &QSlider::valueChanged);
    QSignalSpy rangeChanged(&bar, &QSlider::rangeChanged);
    QSignalSpy sliderMoved(&bar, &QSlider::sliderMoved);
    QSignalSpy mouseDown(&bar, &TZKTrackBar::MouseDown);
    QSignalSpy mouseUp(&bar, &TZKTrackBar::MouseUp);
    for (const std::int64_t max : maxima) {
        SCOPED_TRACE(testing::Message() << "Max " << max);
        bar.SetMax(max);
        ASSERT_EQ(bar.Max(), max);
        // Some candidates fall outside the range for small maxima, such as max - 2 = -1 when max
        // is 1; erase_if drops them and sorting lets the thumb be checked to never move back.
        std::vector<std::int64_t> positions
            = { 0, 1, 2, max / 3, max / 2, max - 2, max - 1, max, IntMax, IntMax + 1, 1LL << 32, 1000000007 };
        std::erase_if(positions, [max](std::int64_t p) { return p < 0 || p > max; });
        std::sort(positions.begin(), positions.end());
        // Starts below any slider value so the first monotonic check always passes.
        int lastValue = -1;
        for (const std::int64_t p : positions) {
            SCOPED_TRACE(testing::Message() << "Position " << p);
            bar.SetPosition(p);
            EXPECT_EQ(bar.Position(), p);
            EXPECT_TRUE(PositionMatchesThumb(bar));
            // As the position grows the thumb may stay on a step but must never move left.
            EXPECT_GE(bar.value(), lastValue);
            lastValue = bar.value();
            // Songs that fit an int are shown one step a byte.
            if (max <= IntMax) {
                EXPECT_EQ(bar.value(), p);
            }
        }
        // The largest kept candidate is always max itself, so after the loop the thumb must sit at
        // the slider's maximum; for max 0 both are 0.
        EXPECT_EQ(bar.value(), bar.maximum());
    }
    EXPECT_EQ(valueChanged.count(), 0);
    EXPECT_EQ(rangeChanged.count(), 0);
    EXPECT_EQ(sliderMoved.count(), 0);
    EXPECT_EQ(mouseDown.count(), 0);
    EXPECT_EQ(mouseUp.count(), 0);
}

TEST(ZKTrackBar, ClampsPositionsAndMaximum)
{
    struct Case {
        // The maximum set, the position asked for, and the position the bar must keep.
        std::int64_t max, position, kept;
    };
    // Positions clamp to 0 below and to the maximum above, even at the int64 extremes; a zero
    // maximum keeps only 0, and a maximum of Int64Max must be held without overflow.
    const Case cases[] = {
        { 1000, 500, 500 },
        { 1000, -5, 0 },
        { 1000, 1001, 1000 },
        { 1000, Int64Max, 1000 },
        { 1000, Int64Min, 0 },
        { TwelveHours, TwelveHours + 1, TwelveHours },
        { TwelveHours, -1, 0 },
        { 0, 1, 0 },
        { Int64Max, Int64Max, Int64Max },
        { Int64Max, Int64Max - 1, Int64Max - 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.max);
        TZKTrackBar bar;
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        EXPECT_EQ(bar.Position(), c.kept);
        EXPECT_TRUE(PositionMatchesThumb(bar));
    }

    TZKTrackBar bar;
    bar.SetMax(TwelveHours);
    bar.SetFrequency(TwelveHours / 10);
    bar.SetPosition(TwelveHours - 5);
    // Shrinking the maximum below the held position pulls the position down to the new maximum,
    // while the seek step is left as it was.
    bar.SetMax(1LL << 32);
    EXPECT_EQ(bar.Position(), 1LL << 32);
    EXPECT_EQ(bar.Frequency(), TwelveHours / 10);
    // A negative maximum is kept as 0, which also resets the position and the slider's maximum.
    bar.SetMax(-7);
    EXPECT_EQ(bar.Max(), 0);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.maximum(), 0);
    // Growing the maximum again does not bring back the earlier position.
    bar.SetMax(TwelveHours);
    EXPECT_EQ(bar.Position(), 0);
    // The seek step is kept as given even when it is larger than the maximum and than any int.
    bar.SetFrequency(1LL << 40);
    EXPECT_EQ(bar.Frequency(), 1LL << 40);
}

// One report of the bar, with what the owner would have read at that moment.
struct Report {
    // Which of the bar's three signals produced this report.
    enum Kind { Down, Move, Up } kind;
    // Down and Up carry a single button and Move a set; storing a set lets all three fit one
    // field.
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers shift;
    QPoint pos;
    // Both are read from the bar inside the slot, so they show whether the signal came before or
    // after the slider handled the event.
    bool sliderDown;
    std::int64_t position;
};

// A song of twelve hours and a little more on the window's 192 x 22 bar, shown.
// Its length is no multiple of the slider's step, so the right end of the bar
// must stand for the last byte, not for the last whole step.
class TrackBarMouse : public ::testing::Test {
protected:
    ProbedBar bar;
    std::vector<Report> reports;

    void SetUp() override
    {
        // Sized like the window's bar before the range is set, so the handle geometry used by the
        // tests matches that width.
        bar.resize(192, 22);
        bar.SetMax(LongSong);
        bar.SetFrequency(LongSong / 10);
        // Each slot reads the bar at the moment of emission, which is what lets the tests tell
        // report order from slider order.
        QObject::connect(&bar, &TZKTrackBar::MouseDown, [this](Qt::MouseButton b, Qt::KeyboardModifiers s, QPoint p) {
            reports.push_back({ Report::Down, b, s, p, bar.isSliderDown(), bar.Position() });
        });
        QObject::connect(&bar, &TZKTrackBar::MouseMove, [this](Qt::MouseButtons b, Qt::KeyboardModifiers s, QPoint p) {
            reports.push_back({ Report::Move, b, s, p, bar.isSliderDown(), bar.Position() });
        });
        QObject::connect(&bar, &TZKTrackBar::MouseUp, [this](Qt::MouseButton b, Qt::KeyboardModifiers s, QPoint p) {
            reports.push_back({ Report::Up, b, s, p, bar.isSliderDown(), bar.Position() });
        });
        // Mouse handling and handle geometry are tested on a shown, exposed window; an assertion
        // failure in SetUp keeps the test body from running.
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar, 30000));
    }

    // Copies the reports of one kind, in the order they arrived.
    std::vector<Report> Take(Report::Kind kind) const
    {
        std::vector<Report> out;
        std::copy_if(reports.begin(), reports.end(), std::back_inserter(out),
            [kind](const Report& r) { return r.kind == kind; });
        return out;
    }
};

TEST_F(TrackBarMouse, DraggingTheThumbMovesThePositionAndReportsPressAndRelease)
{
    // Starting at 0 puts the thumb at the left end so the drag can only go right.
    bar.SetPosition(0);
    const QPoint start = bar.HandleRect().center();
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, start);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, Report::Down);
    EXPECT_EQ(reports[0].buttons, Qt::LeftButton);
    EXPECT_EQ(reports[0].pos, start);
    // The press is reported before the slider's own press handling marks it down, while afterwards
    // the slider is down.
    EXPECT_FALSE(reports[0].sliderDown) << "reported before the slider took the press";
    EXPECT_TRUE(bar.isSliderDown());

    // Across the bar and beyond its right end: the position only grows, passes
    // through the song, and ends on its last byte.
    std::int64_t last = 0;
    bool inside = false;
    // Steps eight pixels at a time from the thumb's centre to 40 pixels past the right edge.
    for (int x = start.x() + 8; x < bar.width() + 40; x += 8) {
        QTest::mouseMove(&bar, QPoint(x, start.y()));
        EXPECT_GE(bar.Position(), last) << "at x " << x;
        EXPECT_TRUE(PositionMatchesThumb(bar)) << "at x " << x;
        // Records that some move landed strictly inside the song, so the drag is not just jumping
        // from one end to the other.
        inside = inside || (bar.Position() > 0 && bar.Position() < LongSong);
        last = bar.Position();
    }
    EXPECT_TRUE(inside);
    EXPECT_EQ(bar.Position(), LongSong);

    // Back to the middle of the bar, where the thumb stands for half the song.
    QTest::mouseMove(&bar, QPoint(bar.width() / 2, start.y()));
    const std::int64_t middle = bar.Position();
    EXPECT_NEAR(static_cast<double>(middle) / LongSong, 0.5, 0.05);
    const std::vector<Report> moves = Take(Report::Move);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().buttons, Qt::LeftButton);
    // The last move report already carries the position the slider moved to.
    EXPECT_EQ(moves.back().position, middle) << "reported after the slider followed";

    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar.width() / 2, start.y()));
    const std::vector<Report> ups = Take(Report::Up);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].buttons, Qt::LeftButton);
    // The release is reported only after the slider has let go, with the position it ended on.
    EXPECT_FALSE(ups[0].sliderDown) << "reported after the slider let go";
    EXPECT_EQ(ups[0].position, middle);
    EXPECT_EQ(bar.Position(), middle);

    // A second drag to beyond the left end comes back to the first byte.
    reports.clear();
    const QPoint thumb = bar.HandleRect().center();
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, thumb);
    // An x of -30 lies left of the widget, so the position must clamp to the first byte.
    QTest::mouseMove(&bar, QPoint(-30, thumb.y()));
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(-30, thumb.y()));
    ASSERT_EQ(Take(Report::Up).size(), 1u);
    // Each Take call builds a fresh vector from the same reports.
    EXPECT_EQ(Take(Report::Up)[0].position, 0);
    EXPECT_EQ(bar.Position(), 0);
}

// Qt sends no release to a disabled or hidden widget: the bar reports the release
// itself, once, so that its owner never waits for a release that cannot come.
TEST_F(TrackBarMouse, ABarDisabledOrHiddenWhileHeldReportsTheReleaseAtOnce)
{
    // The same bar is used for both passes; each pass re-enables and reshows it first.
    for (const bool hide : { false, true }) {
        SCOPED_TRACE(hide ? "hidden" : "disabled");
        reports.clear();
        bar.setEnabled(true);
        bar.show();
        const QPoint thumb = bar.HandleRect().center();
        // The press and the last move are at different places, so the reported place proves it is
        // the last one the bar saw.
        const QPoint moved(thumb.x() + 30, thumb.y());
        QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, thumb);
        QTest::mouseMove(&bar, moved);
        ASSERT_TRUE(bar.isSliderDown());
        if (hide)
            bar.hide();
        else
            bar.setEnabled(false);
        const std::vector<Report> ups = Take(Report::Up);
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(ups[0].buttons, Qt::LeftButton);
        EXPECT_EQ(ups[0].pos, moved);
        EXPECT_FALSE(ups[0].sliderDown);
        // Nothing more comes when the bar is usable again, and a bar that is
        // disabled with no button down reports nothing.
        bar.setEnabled(true);
        bar.show();
        bar.setEnabled(false);
        bar.setEnabled(true);
        EXPECT_EQ(Take(Report::Up).size(), 1u);
    }
}

TEST_F(TrackBarMouse, AClickOnTheGrooveMovesTheThumbTowardsIt)
{
    bar.SetPosition(0);
    // Three quarters across at mid height lies on the groove, away from the thumb at 0, as
    // asserted next.
    const QPoint target(bar.width() * 3 / 4, bar.height() / 2);
    ASSERT_FALSE(bar.HandleRect().contains(target));
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, target);
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, target);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].kind, Report::Down);
    // The press is reported before the slider acts on the groove click, so it still carries 0.
    EXPECT_EQ(reports[0].position, 0) << "reported before the slider moved";
    EXPECT_EQ(reports[1].kind, Report::Up);
    EXPECT_GT(bar.Position(), 0);
    // The release carries the position the groove click produced.
    EXPECT_EQ(reports[1].position, bar.Position());
    EXPECT_TRUE(PositionMatchesThumb(bar));
    // Styles that page on this button move by one seek step.
    if (bar.style()->styleHint(QStyle::SH_Slider_PageSetButtons) & Qt::LeftButton
        && !(bar.style()->styleHint(QStyle::SH_Slider_AbsoluteSetButtons) & Qt::LeftButton)) {
        // The small tolerance allows for rounding between bytes and slider steps.
        EXPECT_NEAR(static_cast<double>(bar.Position()), static_cast<double>(bar.Frequency()), 4.0);
    }
}

TEST_F(TrackBarMouse, EveryButtonIsReportedWithItsModifiersAndPlace)
{
    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers shift;
    };
    const Case cases[] = {
        { Qt::LeftButton, Qt::ShiftModifier },
        { Qt::RightButton, Qt::NoModifier },
        { Qt::RightButton, Qt::ControlModifier | Qt::AltModifier },
        { Qt::MiddleButton, Qt::ShiftModifier },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " modifiers " << c.shift);
        reports.clear();
        // A point inside the 192 by 22 bar at its vertical middle.
        const QPoint at(40, 11);
        QTest::mousePress(&bar, c.button, c.shift, at);
        QTest::mouseRelease(&bar, c.button, c.shift, at);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].kind, Report::Down);
        EXPECT_EQ(reports[1].kind, Report::Up);
        for (const Report& r : reports) {
            // Each report must carry the one button pressed, its modifiers unchanged and the exact
            // place.
            EXPECT_EQ(r.buttons, c.button);
            EXPECT_EQ(r.shift, c.shift);
            EXPECT_EQ(r.pos, at);
        }
    }
}

TEST_F(TrackBarMouse, ADoubleClickIsReportedAsASecondPress)
{
    QTest::mousePress(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(30, 11));
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(30, 11));
    QTest::mouseDClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(30, 11));
    QTest::mouseRelease(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(30, 11));
    std::vector<Report::Kind> kinds;
    for (const Report& r : reports)
        kinds.push_back(r.kind);
    // The double-click must add exactly one Down and its release one Up, giving four reports in
    // this order.
    EXPECT_EQ(kinds, (std::vector<Report::Kind> { Report::Down, Report::Up, Report::Down, Report::Up }));
}

TEST_F(TrackBarMouse, MovesAreReportedWithoutAButtonToo)
{
    const std::int64_t before = bar.Position();
    // Built by hand to carry no button and a Shift modifier; sendEvent delivers it to the bar at
    // once.
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 10), bar.mapToGlobal(QPointF(50, 10)), Qt::NoButton, Qt::NoButton,
        Qt::ShiftModifier);
    QCoreApplication::sendEvent(&bar, &move);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, Report::Move);
    EXPECT_EQ(reports[0].buttons, Qt::NoButton);
    EXPECT_EQ(reports[0].shift, Qt::ShiftModifier);
    EXPECT_EQ(reports[0].pos, QPoint(50, 10));
    // A move with no button held must not change the position.
    EXPECT_EQ(bar.Position(), before);
}

// A window behind the bar that counts the presses that reach it.
class Backdrop : public QWidget {
public:
    // Counts presses, releases and double-clicks that reach this window, that is, that the bar let
    // pass.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++presses; }
};

TEST(ZKTrackBar, KeepsThePressesItReportsFromTheWindowBehindIt)
{
    struct Case {
        const char* what;
        std::int64_t max;
        Qt::MouseButton button;
        QEvent::Type type;
    };
    // Each case is an event the bar reports: right-button events, and left-button events on a bar
    // with an empty range.
    const Case cases[] = {
        { "right press", 1000, Qt::RightButton, QEvent::MouseButtonPress },
        { "right release", 1000, Qt::RightButton, QEvent::MouseButtonRelease },
        { "left press on an empty bar", 0, Qt::LeftButton, QEvent::MouseButtonPress },
        { "left double click on an empty bar", 0, Qt::LeftButton, QEvent::MouseButtonDblClick },
        { "left release on an empty bar", 0, Qt::LeftButton, QEvent::MouseButtonRelease },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Backdrop window;
        // Owned by window through its parent, so it is deleted with the window at the end of each
        // pass.
        auto* bar = new TZKTrackBar(&window);
        bar->setGeometry(2, 2, 192, 22);
        bar->SetMax(c.max);
        int reported = 0;
        QObject::connect(bar, &TZKTrackBar::MouseDown, [&reported] { ++reported; });
        QObject::connect(bar, &TZKTrackBar::MouseUp, [&reported] { ++reported; });
        // After a release no button is held; a press or double-click holds the button itself.
        const Qt::MouseButtons held = c.type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(c.button);
        QMouseEvent event(c.type, QPointF(40, 11), bar->mapToGlobal(QPointF(40, 11)), c.button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
        // Each event gives exactly one report, is accepted, and never reaches the window behind.
        EXPECT_EQ(reported, 1);
        EXPECT_TRUE(event.isAccepted());
        EXPECT_EQ(window.presses, 0);
    }
}

} // namespace
