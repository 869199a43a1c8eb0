// The notification-area icon on the offscreen platform, where the desktop has
// no notification area: the state machine followed through the shell calls the
// component makes, the animation's frames, the tooltip, and the mouse
// notifications as QSystemTrayIcon delivers them. Every wait polls a condition
// with a generous deadline.
#include "RXShell.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// Long enough for any loaded machine; a passing run never waits for it.
constexpr int kDeadlineMs = 20000;

const QString kStill = QStringLiteral(":/tray/still.png");
const QString kFrames[]
    = { QStringLiteral(":/tray/frame0.png"), QStringLiteral(":/tray/frame1.png"), QStringLiteral(":/tray/frame2.png") };

// Everything the component reported, as it reported it.
struct Reports {
    std::vector<TRxTrayIcon::TShellCall> shell;
    int clicks = 0;
    Qt::MouseButton clickButton = Qt::NoButton;
    int doubleClicks = 0;
    std::vector<std::pair<Qt::MouseButton, bool>> downs; // button, double click
    std::vector<Qt::MouseButton> ups;

    // The images handed over (adds and modifies), as frame indexes.
    std::vector<int> Frames() const
    {
        std::vector<int> frames;
        for (const auto& call : shell) {
            if (call.Operation != TRxTrayIcon::ShellDelete)
                frames.push_back(call.Frame);
        }
        return frames;
    }
};

// The component on a desktop whose notification area takes the icon (or,
// with available false, has none), whatever the platform under the test.
class TrayWithArea : public TRxTrayIcon {
public:
    bool available = true;

protected:
    bool NotificationAreaAvailable() const override { return available; }
};

// The component as the main window sets it up: inactive, the program's still
// image and three frames from the resources.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override { Make(std::make_unique<TRxTrayIcon>()); }

    // The component under test, from here on a stand-in with a notification area.
    TrayWithArea& UseNotificationArea()
    {
        auto withArea = std::make_unique<TrayWithArea>();
        TrayWithArea& area = *withArea;
        Make(std::move(withArea));
        // What the replaced component reported on its way out does not count.
        seen = Reports {};
        return area;
    }

    void Make(std::unique_ptr<TRxTrayIcon> made)
    {
        tray = std::move(made);
        QObject::connect(tray.get(), &TRxTrayIcon::ShellCalled,
            [this](const TRxTrayIcon::TShellCall& call) { seen.shell.push_back(call); });
        QObject::connect(tray.get(), &TRxTrayIcon::OnClick, [this](Qt::MouseButton button, auto, auto) {
            ++seen.clicks;
            seen.clickButton = button;
        });
        QObject::connect(tray.get(), &TRxTrayIcon::OnDblClick, [this] { ++seen.doubleClicks; });
        QObject::connect(tray.get(), &TRxTrayIcon::OnMouseDown, [this](Qt::MouseButton button, auto, bool twice, auto) {
            seen.downs.push_back({ button, twice });
        });
        QObject::connect(tray.get(), &TRxTrayIcon::OnMouseUp,
            [this](Qt::MouseButton button, auto, auto) { seen.ups.push_back(button); });
    }

    void LoadProgramImages()
    {
        tray->SetActive(false);
        tray->SetIcon(TIconList::ResourceIcon(kStill));
        tray->Icons().BeginUpdate();
        for (const QString& frame : kFrames)
            tray->Icons().AddResource(frame);
        tray->Icons().EndUpdate();
        seen.shell.clear();
    }

    // True when the call handed over the image of that frame (-1: the still one).
    bool HandsOver(const TRxTrayIcon::TShellCall& call, int frame) const
    {
        const QIcon expected = frame < 0 ? tray->Icon() : tray->Icons().Get(frame);
        return call.Frame == frame && call.Image.cacheKey() == expected.cacheKey();
    }

    // Delivers a notification the way QSystemTrayIcon does, then waits until
    // the component has acted on it: a marker posted after the notification's
    // own queued handling runs after it.
    void Notify(QSystemTrayIcon::ActivationReason reason)
    {
        emit tray->TrayIcon()->activated(reason);
        bool handled = false;
        QMetaObject::invokeMethod(
            tray.get(), [&handled] { handled = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(QTest::qWaitFor([&] { return handled; }, kDeadlineMs));
    }

    // The component reports its last shell call on its way out, so it goes
    // before what it reports to.
    void TearDown() override { tray.reset(); }

    std::unique_ptr<TRxTrayIcon> tray;
    Reports seen;
};

TEST_F(TrayTest, Defaults)
{
    EXPECT_TRUE(tray->Active());
    EXPECT_TRUE(tray->Enabled());
    EXPECT_EQ(tray->Hint(), QString());
    EXPECT_TRUE(tray->Icon().isNull());
    EXPECT_EQ(tray->Icons().Count(), 0);
    EXPECT_FALSE(tray->Animated());
    EXPECT_EQ(tray->Interval(), 150);
    EXPECT_EQ(tray->PopupMenu(), nullptr);
    EXPECT_FALSE(tray->Added());
    EXPECT_FALSE(tray->Animating());
    // Nothing to show yet, so nothing was asked of the shell.
    EXPECT_TRUE(seen.shell.empty());
}

TEST_F(TrayTest, NoDesktopIconIsMadeUntilTheFirstAdd)
{
    // The window's own set-up, then hiding and refreshing an inactive icon: none
    // of it needs the desktop's icon, whose making asks the desktop about its
    // notification area.
    UseNotificationArea();
    LoadProgramImages();
    tray->SetHint(QStringLiteral("ZK AMP 3.7"));
    tray->SetAnimated(true);
    tray->Hide();
    tray->Refresh();
    EXPECT_EQ(tray->findChild<QSystemTrayIcon*>(), nullptr);

    tray->SetActive(true);
    ASSERT_TRUE(tray->Added());
    QSystemTrayIcon* made = tray->findChild<QSystemTrayIcon*>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, tray->TrayIcon());
    EXPECT_TRUE(made->isVisible());
    // Hidden and shown again, the same icon serves.
    tray->SetActive(false);
    EXPECT_FALSE(made->isVisible());
    tray->SetActive(true);
    EXPECT_EQ(tray->findChildren<QSystemTrayIcon*>().size(), 1);
    EXPECT_TRUE(made->isVisible());
}

TEST_F(TrayTest, OffscreenHasNoNotificationAreaSoTheIconIsNeverAdded)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    LoadProgramImages();
    const int adds = tray->AddCount();
    const int modifies = tray->ModifyCount();
    const int deletes = tray->DeleteCount();
    tray->SetActive(true);
    // Shown: hidden first, then the add, which fails. The window therefore
    // must not hide itself: Added() is what it asks.
    ASSERT_EQ(seen.shell.size(), 2u);
    EXPECT_EQ(seen.shell[0].Operation, TRxTrayIcon::ShellDelete);
    EXPECT_EQ(seen.shell[1].Operation, TRxTrayIcon::ShellAdd);
    EXPECT_FALSE(seen.shell[1].Succeeded);
    EXPECT_TRUE(HandsOver(seen.shell[1], -1));
    EXPECT_FALSE(tray->Added());
    EXPECT_EQ(tray->AddCount(), adds + 1);
    EXPECT_EQ(tray->ModifyCount(), modifies);
    EXPECT_EQ(tray->DeleteCount(), deletes + 1);
    // QSystemTrayIcon is not left waiting to show the icon by itself: none was
    // made, since no notification area could take it.
    EXPECT_EQ(tray->findChild<QSystemTrayIcon*>(), nullptr);

    // Every refresh while active tries again.
    tray->SetHint(QStringLiteral("ZK AMP 3.7"));
    EXPECT_EQ(tray->AddCount(), adds + 2);
    EXPECT_FALSE(tray->Added());
    tray->SetActive(false);
    EXPECT_EQ(tray->DeleteCount(), deletes + 3);
    // Inactive, it no longer tries.
    tray->SetHint(QStringLiteral("ZK AMP 3.7 - another"));
    EXPECT_EQ(tray->AddCount(), adds + 2);
    EXPECT_EQ(tray->ModifyCount(), modifies);
}

TEST_F(TrayTest, WithoutAnImageNothingIsAdded)
{
    tray->SetActive(false);
    const int deletes = tray->DeleteCount();
    tray->SetActive(true);
    // Hidden first, then nothing to add.
    EXPECT_EQ(tray->AddCount(), 0);
    EXPECT_EQ(tray->DeleteCount(), deletes + 1);
    // A null still image with the animation off hides the icon as well.
    tray->SetIcon(QIcon());
    EXPECT_EQ(tray->AddCount(), 0);
    EXPECT_EQ(tray->ModifyCount(), 0);
    EXPECT_FALSE(tray->Added());
}

TEST_F(TrayTest, ActiveUnchangedDoesNothing)
{
    LoadProgramImages();
    tray->SetActive(false);
    EXPECT_TRUE(seen.shell.empty());
    tray->SetActive(true);
    const std::size_t calls = seen.shell.size();
    tray->SetActive(true);
    EXPECT_EQ(seen.shell.size(), calls);
}

struct HintCase {
    const char* name;
    QString hint;
    QString tip;
};

// Failures name the case.
void PrintTo(const HintCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShortHint : public ::testing::TestWithParam<HintCase> { };

TEST_P(ShortHint, IsTheTooltip)
{
    EXPECT_EQ(TRxTrayIcon::ShortHint(GetParam().hint), GetParam().tip);
}

const QString k70 = QString(70, QLatin1Char('x'));
const QString kSurrogatePair = QString::fromUtf8("\xF0\x9F\x8E\xB5"); // a musical note, two UTF-16 units

INSTANTIATE_TEST_SUITE_P(Cases, ShortHint,
    ::testing::Values(HintCase { "Empty", "", "" }, HintCase { "Plain", "ZK AMP 3.7", "ZK AMP 3.7" },
        HintCase { "CutAtBar", "Exit|Quits the application", "Exit" }, HintCase { "CutAtFirstBar", "a|b|c", "a" },
        HintCase { "BarFirst", "|long part", "" },
        HintCase { "Exactly63", QString(63, QLatin1Char('y')), QString(63, QLatin1Char('y')) },
        HintCase { "CutAt63", k70, k70.left(63) }, HintCase { "BarBeyond63", k70 + "|x", k70.left(63) },
        HintCase { "BarBefore63", k70.left(10) + "|" + k70, k70.left(10) },
        // The 63rd unit would be the first half of a character.
        HintCase { "PairNotSplit", QString(62, QLatin1Char('z')) + kSurrogatePair, QString(62, QLatin1Char('z')) },
        HintCase { "PairEndingAt63", QString(61, QLatin1Char('z')) + kSurrogatePair + "z",
            QString(61, QLatin1Char('z')) + kSurrogatePair }),
    [](const ::testing::TestParamInfo<HintCase>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, TheTooltipHandedOverIsTheShortHint)
{
    LoadProgramImages();
    tray->SetActive(true);
    const QString caption = QStringLiteral("ZK AMP 3.7 - ") + QString(80, QLatin1Char('s'));
    tray->SetHint(caption);
    EXPECT_EQ(tray->LastHandedOver().Tip, caption.left(63));
    tray->SetHint(QStringLiteral("Exit|Quits the application"));
    EXPECT_EQ(tray->LastHandedOver().Tip, QStringLiteral("Exit"));
    // The same hint again asks nothing of the shell.
    const std::size_t calls = seen.shell.size();
    tray->SetHint(QStringLiteral("Exit|Quits the application"));
    EXPECT_EQ(seen.shell.size(), calls);
}

// One step of the minimise/restore choreography and whether the animation
// timer runs afterwards.
struct AnimationStep {
    const char* what;
    std::function<void(TRxTrayIcon&)> step;
    bool animated;
    bool animating;
};

TEST_F(TrayTest, TheAnimationRunsOnlyWhileAnimatedAndShown)
{
    LoadProgramImages();
    const std::vector<AnimationStep> steps = {
        { "animated while inactive", [](TRxTrayIcon& t) { t.SetAnimated(true); }, true, false },
        { "shown (a minimise while playing)", [](TRxTrayIcon& t) { t.SetActive(true); }, true, true },
        { "hidden (a restore)", [](TRxTrayIcon& t) { t.SetActive(false); }, true, false },
        { "shown again", [](TRxTrayIcon& t) { t.SetActive(true); }, true, true },
        { "animation off while shown (playback stopped)", [](TRxTrayIcon& t) { t.SetAnimated(false); }, false, false },
        { "animation on while shown", [](TRxTrayIcon& t) { t.SetAnimated(true); }, true, true },
        { "frames removed", [](TRxTrayIcon& t) { t.Icons().Clear(); }, false, false },
        { "animation asked for without frames", [](TRxTrayIcon& t) { t.SetAnimated(true); }, false, false },
    };
    for (const AnimationStep& s : steps) {
        s.step(*tray);
        EXPECT_EQ(tray->Animated(), s.animated) << s.what;
        EXPECT_EQ(tray->Animating(), s.animating) << s.what;
    }
}

TEST_F(TrayTest, FramesStepZeroOneTwoZeroWhileShown)
{
    LoadProgramImages();
    // The minimise while a song plays: the animation first, then the icon.
    tray->SetAnimated(true);
    tray->SetActive(true);
    ASSERT_FALSE(seen.Frames().empty());
    EXPECT_EQ(seen.Frames().front(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Frames().size() >= 6; }, kDeadlineMs));
    const std::vector<int> frames = seen.Frames();
    EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 6), (std::vector<int> { 0, 1, 2, 0, 1, 2 }));
    for (const auto& call : seen.shell) {
        if (call.Operation != TRxTrayIcon::ShellDelete) {
            EXPECT_TRUE(HandsOver(call, call.Frame)) << call.Frame;
        }
    }
}

TEST_F(TrayTest, SwitchingTheAnimationOffShowsTheStillImageAtOnce)
{
    LoadProgramImages();
    tray->SetAnimated(true);
    tray->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->FrameIndex() == 2; }, kDeadlineMs));
    tray->SetAnimated(false);
    EXPECT_TRUE(HandsOver(tray->LastHandedOver(), -1));
    EXPECT_EQ(tray->FrameIndex(), 0);
    EXPECT_FALSE(tray->Animating());
}

TEST_F(TrayTest, AnimationSwitchedOnAgainStartsAtFrameZero)
{
    LoadProgramImages();
    tray->SetAnimated(true);
    tray->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->FrameIndex() == 1; }, kDeadlineMs));
    // Restore, then minimise again while playing.
    tray->SetActive(false);
    tray->SetAnimated(false);
    seen.shell.clear();
    tray->SetAnimated(true);
    tray->SetActive(true);
    ASSERT_FALSE(seen.Frames().empty());
    EXPECT_EQ(seen.Frames().front(), 0);
    EXPECT_TRUE(HandsOver(tray->LastHandedOver(), 0));
}

TEST_F(TrayTest, MinimisedWhileStoppedShowsTheStillImage)
{
    LoadProgramImages();
    tray->SetAnimated(false);
    tray->SetActive(true);
    EXPECT_TRUE(HandsOver(tray->LastHandedOver(), -1));
    EXPECT_FALSE(tray->Animating());
}

TEST_F(TrayTest, DestructionHidesTheIcon)
{
    LoadProgramImages();
    tray->SetAnimated(true);
    tray->SetActive(true);
    const int deletes = tray->DeleteCount();
    int deletesAfter = 0;
    QObject::connect(tray.get(), &TRxTrayIcon::ShellCalled, [&](const TRxTrayIcon::TShellCall& call) {
        if (call.Operation == TRxTrayIcon::ShellDelete)
            ++deletesAfter;
    });
    tray.reset();
    EXPECT_EQ(deletesAfter, 1);
    EXPECT_GT(deletes, 0);
}

TEST_F(TrayTest, PopupMenuReferenceIsClearedWhenTheMenuGoes)
{
    auto menu = std::make_unique<QMenu>();
    tray->SetPopupMenu(menu.get());
    EXPECT_EQ(tray->PopupMenu(), menu.get());
    menu.reset();
    EXPECT_EQ(tray->PopupMenu(), nullptr);
}

// The double click with the menu set up in one way, and what it must run.
struct DoubleClickCase {
    const char* name;
    bool active;
    bool withMenu;
    bool defaultItem;
    bool defaultEnabled;
    bool itemRuns;
    bool onDblClickRuns;
};

// Failures name the case.
void PrintTo(const DoubleClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrayDoubleClick : public TrayTest, public ::testing::WithParamInterface<DoubleClickCase> { };

TEST_P(TrayDoubleClick, RunsTheEnabledDefaultItemElseOnDblClick)
{
    const DoubleClickCase& c = GetParam();
    LoadProgramImages();
    tray->SetActive(c.active);
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("Play"));
    QAction* restore = menu.addAction(QStringLiteral("Restore"));
    int firstRuns = 0;
    int restoreRuns = 0;
    QObject::connect(first, &QAction::triggered, [&] { ++firstRuns; });
    QObject::connect(restore, &QAction::triggered, [&] { ++restoreRuns; });
    if (c.defaultItem)
        menu.setDefaultAction(restore);
    restore->setEnabled(c.defaultEnabled);
    if (c.withMenu)
        tray->SetPopupMenu(&menu);

    // Qt reports the press of the double click, then the double click.
    Notify(QSystemTrayIcon::Trigger);
    Notify(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(restoreRuns, c.itemRuns ? 1 : 0);
    EXPECT_EQ(seen.doubleClicks, c.onDblClickRuns ? 1 : 0);
    EXPECT_EQ(firstRuns, 0);
    // The mouse reports of both: a press and a release each, the second press
    // marked as a double click.
    EXPECT_EQ(seen.downs,
        (std::vector<std::pair<Qt::MouseButton, bool>> { { Qt::LeftButton, false }, { Qt::LeftButton, true } }));
    EXPECT_EQ(seen.ups, (std::vector<Qt::MouseButton> { Qt::LeftButton, Qt::LeftButton }));
    // Only the first press completes a click.
    EXPECT_EQ(seen.clicks, 1);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayDoubleClick,
    ::testing::Values(DoubleClickCase { "EnabledDefaultItem", true, true, true, true, true, false },
        DoubleClickCase { "DisabledDefaultItem", true, true, true, false, false, true },
        DoubleClickCase { "NoDefaultItem", true, true, false, true, false, true },
        DoubleClickCase { "NoMenu", true, false, true, true, false, true },
        DoubleClickCase { "Inactive", false, true, true, true, false, true }),
    [](const ::testing::TestParamInfo<DoubleClickCase>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, DefaultActionOutsideTheMenuIsNotRun)
{
    LoadProgramImages();
    tray->SetActive(true);
    QMenu menu;
    menu.addAction(QStringLiteral("Play"));
    QAction stray(QStringLiteral("Elsewhere"));
    int strayRuns = 0;
    QObject::connect(&stray, &QAction::triggered, [&] { ++strayRuns; });
    menu.setDefaultAction(&stray);
    tray->SetPopupMenu(&menu);
    Notify(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(strayRuns, 0);
    EXPECT_EQ(seen.doubleClicks, 1);
}

TEST_F(TrayTest, LeftClickOnlyRunsOnClick)
{
    LoadProgramImages();
    tray->SetActive(true);
    QMenu menu;
    QAction* restore = menu.addAction(QStringLiteral("Restore"));
    menu.setDefaultAction(restore);
    int restoreRuns = 0;
    QObject::connect(restore, &QAction::triggered, [&] { ++restoreRuns; });
    tray->SetPopupMenu(&menu);
    const std::size_t shellCalls = seen.shell.size();

    Notify(QSystemTrayIcon::Trigger);
    EXPECT_EQ(seen.clicks, 1);
    EXPECT_EQ(seen.clickButton, Qt::LeftButton);
    EXPECT_EQ(seen.doubleClicks, 0);
    EXPECT_EQ(restoreRuns, 0);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(seen.shell.size(), shellCalls);
    EXPECT_EQ(seen.downs, (std::vector<std::pair<Qt::MouseButton, bool>> { { Qt::LeftButton, false } }));
    EXPECT_EQ(seen.ups, (std::vector<Qt::MouseButton> { Qt::LeftButton }));
}

TEST_F(TrayTest, RightButtonOpensThePopupMenuAtThePointer)
{
    LoadProgramImages();
    tray->SetActive(true);
    QMenu menu;
    menu.addAction(QStringLiteral("Restore"));
    menu.addAction(QStringLiteral("Exit"));
    tray->SetPopupMenu(&menu);
    const QPoint pointer(120, 90);
    QCursor::setPos(pointer);
    ASSERT_EQ(QCursor::pos(), pointer);

    Notify(QSystemTrayIcon::Context);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, kDeadlineMs));
    EXPECT_EQ(menu.pos(), pointer);
    EXPECT_EQ(QApplication::activePopupWidget(), &menu);
    // The menu took the click.
    EXPECT_EQ(seen.clicks, 0);
    EXPECT_EQ(seen.downs, (std::vector<std::pair<Qt::MouseButton, bool>> { { Qt::RightButton, false } }));
    EXPECT_EQ(seen.ups, (std::vector<Qt::MouseButton> { Qt::RightButton }));
    menu.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, kDeadlineMs));
}

struct RightClickCase {
    const char* name;
    bool active;
    bool withMenu;
};

// Failures name the case.
void PrintTo(const RightClickCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrayRightClickWithoutMenu : public TrayTest, public ::testing::WithParamInterface<RightClickCase> { };

TEST_P(TrayRightClickWithoutMenu, RunsOnClickWithTheRightButton)
{
    LoadProgramImages();
    tray->SetActive(GetParam().active);
    QMenu menu;
    menu.addAction(QStringLiteral("Restore"));
    if (GetParam().withMenu)
        tray->SetPopupMenu(&menu);
    Notify(QSystemTrayIcon::Context);
    EXPECT_EQ(seen.clicks, 1);
    EXPECT_EQ(seen.clickButton, Qt::RightButton);
    EXPECT_FALSE(menu.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayRightClickWithoutMenu,
    ::testing::Values(RightClickCase { "NoMenu", true, false }, RightClickCase { "Inactive", false, true }),
    [](const ::testing::TestParamInfo<RightClickCase>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, MiddleButtonReportsPressAndReleaseOnly)
{
    Notify(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(seen.downs, (std::vector<std::pair<Qt::MouseButton, bool>> { { Qt::MiddleButton, false } }));
    EXPECT_EQ(seen.ups, (std::vector<Qt::MouseButton> { Qt::MiddleButton }));
    EXPECT_EQ(seen.clicks, 0);
}

TEST_F(TrayTest, WhileDisabledNotificationsAreIgnored)
{
    LoadProgramImages();
    tray->SetActive(true);
    tray->SetEnabled(false);
    for (auto reason : { QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context,
             QSystemTrayIcon::MiddleClick })
        Notify(reason);
    EXPECT_EQ(seen.clicks, 0);
    EXPECT_EQ(seen.doubleClicks, 0);
    EXPECT_TRUE(seen.downs.empty());
    EXPECT_TRUE(seen.ups.empty());
    tray->SetEnabled(true);
    Notify(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(seen.doubleClicks, 1);
}

TEST_F(TrayTest, AHandlerMayDestroyTheComponent)
{
    LoadProgramImages();
    tray->SetActive(true);
    TRxTrayIcon* raw = tray.get();
    QPointer<TRxTrayIcon> watch(raw);
    QObject::connect(raw, &TRxTrayIcon::OnDblClick, raw, [this] { tray.reset(); });
    emit raw->TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, kDeadlineMs));
    EXPECT_EQ(seen.doubleClicks, 1);
    // The press that would have followed the double click was not reported.
    EXPECT_TRUE(seen.downs.empty());
}

// ---- a desktop with a notification area --------------------------------------

struct AddCase {
    const char* name;
    QString hint;
    // The calls of a show: a delete, the add and, with no tooltip, a modify.
    std::vector<TRxTrayIcon::TShellOperation> calls;
};

// Failures name the case.
void PrintTo(const AddCase& c, std::ostream* os)
{
    *os << c.name;
}

class TrayAdd : public TrayTest, public ::testing::WithParamInterface<AddCase> { };

TEST_P(TrayAdd, ShowingAddsTheIconOnce)
{
    UseNotificationArea();
    LoadProgramImages();
    tray->SetHint(GetParam().hint);
    tray->SetActive(true);
    std::vector<TRxTrayIcon::TShellOperation> calls;
    for (const auto& call : seen.shell)
        calls.push_back(call.Operation);
    EXPECT_EQ(calls, GetParam().calls);
    ASSERT_GE(seen.shell.size(), 2u);
    EXPECT_TRUE(seen.shell[1].Succeeded);
    EXPECT_TRUE(HandsOver(seen.shell[1], -1));
    EXPECT_TRUE(tray->Added());
    EXPECT_TRUE(tray->TrayIcon()->isVisible());
    EXPECT_EQ(tray->TrayIcon()->toolTip(), TRxTrayIcon::ShortHint(GetParam().hint));
    EXPECT_EQ(tray->TrayIcon()->icon().cacheKey(), tray->Icon().cacheKey());
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayAdd,
    ::testing::Values(AddCase { "WithATooltip", "ZK AMP 3.7", { TRxTrayIcon::ShellDelete, TRxTrayIcon::ShellAdd } },
        AddCase {
            "WithoutATooltip", "", { TRxTrayIcon::ShellDelete, TRxTrayIcon::ShellAdd, TRxTrayIcon::ShellModify } },
        AddCase { "TooltipEmptyBeforeTheBar", "|Restores the window",
            { TRxTrayIcon::ShellDelete, TRxTrayIcon::ShellAdd, TRxTrayIcon::ShellModify } }),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

TEST_F(TrayTest, WhileAddedTheFramesStepByModifies)
{
    UseNotificationArea();
    LoadProgramImages();
    tray->SetHint(QStringLiteral("ZK AMP 3.7 - Song"));
    const int adds = tray->AddCount();
    const int deletes = tray->DeleteCount();
    tray->SetAnimated(true);
    tray->SetActive(true);
    ASSERT_TRUE(tray->Added());
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.Frames().size() >= 7; }, kDeadlineMs));
    // One add with frame 0, then one modify per step: 1, 2, 0, 1, 2, 0.
    ASSERT_EQ(seen.shell[0].Operation, TRxTrayIcon::ShellDelete);
    ASSERT_EQ(seen.shell[1].Operation, TRxTrayIcon::ShellAdd);
    for (std::size_t i = 2; i < 7; ++i)
        EXPECT_EQ(seen.shell[i].Operation, TRxTrayIcon::ShellModify) << i;
    const std::vector<int> frames = seen.Frames();
    EXPECT_EQ(std::vector<int>(frames.begin(), frames.begin() + 6), (std::vector<int> { 0, 1, 2, 0, 1, 2 }));
    for (const auto& call : seen.shell) {
        if (call.Operation != TRxTrayIcon::ShellDelete) {
            EXPECT_TRUE(HandsOver(call, call.Frame)) << call.Frame;
            EXPECT_EQ(call.Tip, QStringLiteral("ZK AMP 3.7 - Song"));
        }
    }
    EXPECT_EQ(tray->AddCount(), adds + 1);
    EXPECT_EQ(tray->DeleteCount(), deletes + 1);
    // The icon in the notification area carries the frame handed over last.
    const int frame = tray->FrameIndex();
    EXPECT_EQ(tray->TrayIcon()->icon().cacheKey(), tray->Icons().Get(frame).cacheKey());
}

// One step on a shown icon, and the shell call it must make (none: no call).
struct AddedStep {
    const char* what;
    std::function<void(TrayWithArea&)> step;
    std::optional<TRxTrayIcon::TShellOperation> call;
    int frame; // of the image handed over; -1 for the still image
    bool added;
    bool animating;
};

TEST_F(TrayTest, AShownIconFollowsThePlayersChanges)
{
    TrayWithArea& area = UseNotificationArea();
    LoadProgramImages();
    tray->SetActive(true);
    ASSERT_TRUE(tray->Added());
    const QIcon still = tray->Icon();
    const std::vector<AddedStep> steps = {
        { "a new caption", [](TrayWithArea& t) { t.SetHint(QStringLiteral("ZK AMP 3.7 - Song")); },
            TRxTrayIcon::ShellModify, -1, true, false },
        { "playback starts", [](TrayWithArea& t) { t.SetAnimated(true); }, TRxTrayIcon::ShellModify, 0, true, true },
        { "playback stops", [](TrayWithArea& t) { t.SetAnimated(false); }, TRxTrayIcon::ShellModify, -1, true, false },
        { "still image dropped", [](TrayWithArea& t) { t.SetIcon(QIcon()); }, TRxTrayIcon::ShellDelete, -1, false,
            false },
        { "still image back", [still](TrayWithArea& t) { t.SetIcon(still); }, TRxTrayIcon::ShellAdd, -1, true, false },
        { "playback starts again", [](TrayWithArea& t) { t.SetAnimated(true); }, TRxTrayIcon::ShellModify, 0, true,
            true },
        { "frames dropped", [](TrayWithArea& t) { t.Icons().Clear(); }, TRxTrayIcon::ShellModify, -1, true, false },
        { "restore", [](TrayWithArea& t) { t.SetActive(false); }, TRxTrayIcon::ShellDelete, -1, false, false },
        { "caption while hidden", [](TrayWithArea& t) { t.SetHint(QStringLiteral("ZK AMP 3.7")); }, std::nullopt, -1,
            false, false },
        { "the area goes away, then a minimise",
            [](TrayWithArea& t) {
                t.available = false;
                t.SetActive(true);
            },
            TRxTrayIcon::ShellAdd, -1, false, false },
        { "the area is back, then a refresh",
            [](TrayWithArea& t) {
                t.available = true;
                t.Refresh();
            },
            TRxTrayIcon::ShellAdd, -1, true, false },
    };
    for (const AddedStep& s : steps) {
        seen.shell.clear();
        s.step(area);
        if (s.call) {
            ASSERT_FALSE(seen.shell.empty()) << s.what;
            const TRxTrayIcon::TShellCall& last = seen.shell.back();
            EXPECT_EQ(last.Operation, *s.call) << s.what;
            if (last.Operation != TRxTrayIcon::ShellDelete) {
                EXPECT_TRUE(HandsOver(last, s.frame)) << s.what;
            }
            // A step hands over at most once; a show deletes first.
            EXPECT_LE(seen.shell.size(), *s.call == TRxTrayIcon::ShellAdd ? 2u : 1u) << s.what;
        } else {
            EXPECT_TRUE(seen.shell.empty()) << s.what;
        }
        EXPECT_EQ(tray->Added(), s.added) << s.what;
        EXPECT_EQ(tray->TrayIcon()->isVisible(), s.added) << s.what;
        EXPECT_EQ(tray->Animating(), s.animating) << s.what;
    }
}

} // namespace
