// The play list editor on the offscreen platform: its controls, texts and tab
// order, when Remove is enabled, what a removal takes out, and what
// ShowEditPlayList hands back for each way of closing the dialog. Lists are made
// in code; every wait has a generous deadline.
#include "UDlgEditPlayList.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// Long enough for any loaded machine; a passing run never waits for it.
constexpr int kDeadlineMs = 20000;

using Entries = std::vector<std::string>;

// n paths of one album folder, in play-list order.
Entries MakeList(int n)
{
    Entries list;
    for (int i = 0; i < n; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/music/Album/%05d Song.mp3", i);
        list.emplace_back(name);
    }
    return list;
}

// list without the entries at rows.
Entries Without(const Entries& list, const std::set<int>& rows)
{
    Entries kept;
    for (int i = 0; i < int(list.size()); ++i) {
        if (!rows.count(i))
            kept.push_back(list[std::size_t(i)]);
    }
    return kept;
}

void Select(TDlgEditPlayList& dialog, const std::set<int>& rows)
{
    QItemSelectionModel* selection = dialog.ListBox1->selectionModel();
    selection->clearSelection();
    QItemSelection ranges;
    for (int row : rows) {
        const QModelIndex index = dialog.ListBox1->model()->index(row, 0);
        ranges.select(index, index);
    }
    selection->select(ranges, QItemSelectionModel::Select);
}

int SelectedRows(const TDlgEditPlayList& dialog)
{
    return int(dialog.ListBox1->selectionModel()->selectedRows().size());
}

bool Exposed(QWidget& widget)
{
    return widget.isVisible() && widget.windowHandle() && widget.windowHandle()->isExposed();
}

// Lets the dialog fall idle, so that its command state is brought up to date.
void Idle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

// A click on one row of the list, with the keys held.
void ClickRow(TDlgEditPlayList& dialog, int row, Qt::KeyboardModifiers keys = Qt::NoModifier)
{
    const QRect rect = dialog.ListBox1->visualRect(dialog.ListBox1->model()->index(row, 0));
    QTest::mouseClick(dialog.ListBox1->viewport(), Qt::LeftButton, keys, rect.center());
}

// A dialog on screen, outside ShowEditPlayList.
class EditorTest : public ::testing::Test {
protected:
    void Open(const Entries& entries)
    {
        dialog = std::make_unique<TDlgEditPlayList>();
        dialog->SetWorkingList(entries);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Exposed(*dialog); }, kDeadlineMs));
        // Active, as a dialog the user opened is: its shortcuts then work.
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == dialog.get(); }, kDeadlineMs));
        Idle();
    }
    void TearDown() override { dialog.reset(); }

    std::unique_ptr<TDlgEditPlayList> dialog;
};

TEST_F(EditorTest, CaptionSizeAndFont)
{
    Open(MakeList(3));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit"));
    EXPECT_EQ(dialog->size(), QSize(507, 320));
    EXPECT_EQ(dialog->minimumSize(), QSize(507, 320));
    EXPECT_EQ(dialog->maximumSize(), QSize(507, 320));
    EXPECT_EQ(dialog->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(dialog->font().pointSize(), 8);
    // Centred on the screen.
    const QPoint screenCentre = dialog->screen()->availableGeometry().center();
    const QPoint centre = dialog->frameGeometry().center();
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2) << centre.x() << "," << centre.y();
}

// One control: its geometry in the dialog and its text.
struct ControlCase {
    const char* name;
    std::function<QWidget*(TDlgEditPlayList&)> control;
    QRect geometry; // an empty one is not checked
    QString text;
};

// Failures name the case.
void PrintTo(const ControlCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditorControl : public EditorTest, public ::testing::WithParamInterface<ControlCase> { };

TEST_P(EditorControl, PlaceAndText)
{
    Open(MakeList(3));
    QWidget* w = GetParam().control(*dialog);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->objectName(), QString::fromLatin1(GetParam().name));
    if (!GetParam().geometry.isEmpty()) {
        EXPECT_EQ(w->geometry(), GetParam().geometry);
    }
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w))
        text = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(w))
        text = button->text();
    EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Controls, EditorControl,
    ::testing::Values(ControlCase { "Label1", [](TDlgEditPlayList& d) { return d.Label1; }, QRect(), "Found &files:" },
        ControlCase { "txtJmlFile", [](TDlgEditPlayList& d) { return d.txtJmlFile; }, QRect(), "3 file(s)" },
        ControlCase { "ListBox1", [](TDlgEditPlayList& d) { return d.ListBox1; }, QRect(8, 24, 489, 257), "" },
        ControlCase { "Button1", [](TDlgEditPlayList& d) { return d.Button1; }, QRect(8, 288, 75, 25), "Remo&ve" },
        ControlCase { "OKBtn", [](TDlgEditPlayList& d) { return d.OKBtn; }, QRect(342, 288, 75, 25), "OK" },
        ControlCase {
            "CancelBtn", [](TDlgEditPlayList& d) { return d.CancelBtn; }, QRect(422, 288, 75, 25), "Cancel" }),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST_F(EditorTest, LabelsListAndButtonsPlayTheirRoles)
{
    Open(MakeList(3));
    EXPECT_EQ(dialog->Label1->pos(), QPoint(8, 8));
    EXPECT_EQ(dialog->Label1->buddy(), dialog->ListBox1);
    // The count is right-aligned against x = 496.
    EXPECT_EQ(dialog->txtJmlFile->geometry().right() + 1, 496);
    EXPECT_EQ(dialog->txtJmlFile->y(), 8);
    EXPECT_TRUE(dialog->txtJmlFile->alignment() & Qt::AlignRight);
    EXPECT_EQ(dialog->ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(dialog->ListBox1->sizeHintForRow(0), std::max(13, QFontMetrics(dialog->ListBox1->font()).height()));
    EXPECT_TRUE(dialog->OKBtn->isDefault());
    EXPECT_FALSE(dialog->CancelBtn->isDefault());
    // The Remove button is the command's: its text, its state, its action.
    EXPECT_EQ(dialog->ActRemove->parent(), dialog->ActionList1);
    EXPECT_EQ(dialog->ActRemove->text(), dialog->Button1->text());
    int runs = 0;
    QObject::connect(dialog->ActRemove, &QAction::triggered, [&] { ++runs; });
    Select(*dialog, { 1 });
    Idle();
    ASSERT_TRUE(dialog->Button1->isEnabled());
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
}

TEST_F(EditorTest, TabOrderIsOkCancelListRemove)
{
    Open(MakeList(3));
    Select(*dialog, { 0 });
    Idle();
    // Every control that takes the focus by Tab, in the order Tab visits them.
    std::vector<QWidget*> order;
    QWidget* w = dialog->OKBtn;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != dialog->OKBtn);
    EXPECT_EQ(order, (std::vector<QWidget*> { dialog->OKBtn, dialog->CancelBtn, dialog->ListBox1, dialog->Button1 }));

    // And Tab really walks that way.
    dialog->activateWindow();
    dialog->OKBtn->setFocus();
    std::vector<QWidget*> visited { QApplication::focusWidget() };
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    EXPECT_EQ(visited,
        (std::vector<QWidget*> { dialog->OKBtn, dialog->CancelBtn, dialog->ListBox1, dialog->Button1, dialog->OKBtn }));
}

// A list and a selection, and the state of Remove and the count it gives.
struct EnableCase {
    const char* name;
    int entries;
    std::set<int> selected;
    bool enabled;
    QString count;
};

// Failures name the case.
void PrintTo(const EnableCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditorEnable : public EditorTest, public ::testing::WithParamInterface<EnableCase> { };

TEST_P(EditorEnable, RemoveIsEnabledOnlyWhileSomeButNotAllAreSelected)
{
    Open(MakeList(GetParam().entries));
    Select(*dialog, GetParam().selected);
    Idle();
    EXPECT_EQ(dialog->ActRemove->isEnabled(), GetParam().enabled);
    EXPECT_EQ(dialog->Button1->isEnabled(), GetParam().enabled);
    EXPECT_EQ(dialog->txtJmlFile->text(), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorEnable,
    ::testing::Values(EnableCase { "OneEntryNoneSelected", 1, {}, false, "1 file(s)" },
        EnableCase { "OneEntrySelected", 1, { 0 }, false, "1 file(s)" },
        EnableCase { "NoneSelected", 4, {}, false, "4 file(s)" },
        EnableCase { "OneSelected", 4, { 2 }, true, "4 file(s)" },
        EnableCase { "AllButOneSelected", 4, { 0, 1, 3 }, true, "4 file(s)" },
        EnableCase { "AllSelected", 4, { 0, 1, 2, 3 }, false, "4 file(s)" },
        EnableCase { "ThousandsWithoutSeparator", 12345, { 7 }, true, "12345 file(s)" }),
    [](const ::testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

TEST_F(EditorTest, SelectingAllByKeyDisablesRemoveAndDeselectingOneEnablesIt)
{
    Open(MakeList(5));
    dialog->ListBox1->setFocus();
    ClickRow(*dialog, 0);
    Idle();
    EXPECT_TRUE(dialog->ActRemove->isEnabled());
    QTest::keyClick(dialog->ListBox1, Qt::Key_A, Qt::ControlModifier);
    Idle();
    ASSERT_EQ(SelectedRows(*dialog), 5);
    EXPECT_FALSE(dialog->ActRemove->isEnabled());
    EXPECT_FALSE(dialog->Button1->isEnabled());
    ClickRow(*dialog, 3, Qt::ControlModifier);
    Idle();
    ASSERT_EQ(SelectedRows(*dialog), 4);
    EXPECT_TRUE(dialog->ActRemove->isEnabled());
    // Shift+click makes a range from the last clicked row.
    ClickRow(*dialog, 0);
    ClickRow(*dialog, 2, Qt::ShiftModifier);
    Idle();
    EXPECT_EQ(SelectedRows(*dialog), 3);
}

TEST_F(EditorTest, OneEntryCannotBeRemovedWhateverIsDone)
{
    Open(MakeList(1));
    ClickRow(*dialog, 0);
    Idle();
    ASSERT_EQ(SelectedRows(*dialog), 1);
    EXPECT_FALSE(dialog->ActRemove->isEnabled());
    dialog->ActRemove->trigger();
    // Even run directly, the command keeps the last entry.
    dialog->ActRemoveExecute();
    Idle();
    EXPECT_EQ(dialog->WorkingList(), MakeList(1));
    EXPECT_EQ(dialog->txtJmlFile->text(), QStringLiteral("1 file(s)"));
}

TEST_F(EditorTest, RemovingWithEverythingSelectedRemovesNothing)
{
    Open(MakeList(6));
    Select(*dialog, { 0, 1, 2, 3, 4, 5 });
    dialog->ActRemoveExecute();
    EXPECT_EQ(dialog->WorkingList(), MakeList(6));
}

// A selection and what a removal leaves.
struct RemoveCase {
    const char* name;
    int entries;
    std::set<int> selected;
};

// Failures name the case.
void PrintTo(const RemoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditorRemove : public EditorTest, public ::testing::WithParamInterface<RemoveCase> { };

TEST_P(EditorRemove, TakesOutExactlyTheSelectedKeepingTheOrder)
{
    const RemoveCase& c = GetParam();
    const Entries list = MakeList(c.entries);
    Open(list);
    Select(*dialog, c.selected);
    dialog->ListBox1->setFocus();
    Idle();
    ASSERT_TRUE(dialog->ActRemove->isEnabled());
    // Alt+V, the button's mnemonic, from the list; the button shows itself
    // pressed for a moment before it runs the command.
    QTest::keyClick(dialog->ListBox1, Qt::Key_V, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->WorkingList().size() != list.size(); }, kDeadlineMs));
    Idle();
    EXPECT_EQ(dialog->WorkingList(), Without(list, c.selected));
    EXPECT_EQ(dialog->ListBox1->model()->rowCount(), int(c.entries - c.selected.size()));
    EXPECT_EQ(dialog->txtJmlFile->text(), QStringLiteral("%1 file(s)").arg(c.entries - int(c.selected.size())));
    // The rows show what remains.
    const Entries remaining = Without(list, c.selected);
    for (int row : { 0, int(remaining.size()) - 1 }) {
        EXPECT_EQ(
            dialog->ListBox1->model()->index(row, 0).data().toString().toStdString(), remaining[std::size_t(row)]);
    }
    // Nothing is selected afterwards, so Remove waits for a new selection, and
    // the focus stays where it was.
    EXPECT_EQ(SelectedRows(*dialog), 0);
    EXPECT_FALSE(dialog->ActRemove->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), dialog->ListBox1);
}

INSTANTIATE_TEST_SUITE_P(Cases, EditorRemove,
    ::testing::Values(RemoveCase { "OneInTheMiddle", 5, { 2 } }, RemoveCase { "BlockInTheMiddle", 10, { 3, 4, 5, 6 } },
        RemoveCase { "BlockAtTheStart", 10, { 0, 1, 2 } }, RemoveCase { "BlockAtTheEnd", 10, { 7, 8, 9 } },
        RemoveCase { "AllButTheFirst", 6, { 1, 2, 3, 4, 5 } }, RemoveCase { "AllButTheLast", 6, { 0, 1, 2, 3, 4 } },
        // Every other entry: an entry that moves into a removed
        // one's place must not be skipped.
        RemoveCase { "EveryOther", 9, { 0, 2, 4, 6, 8 } }, RemoveCase { "TwoBlocks", 12, { 1, 2, 3, 8, 9, 10 } }),
    [](const ::testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

TEST_F(EditorTest, AFullPlayListLosesABlockOfTenThousand)
{
    const Entries list = MakeList(65535);
    Open(list);
    std::set<int> block;
    for (int row = 20000; row < 30000; ++row)
        block.insert(row);
    const QModelIndex first = dialog->ListBox1->model()->index(20000, 0);
    const QModelIndex last = dialog->ListBox1->model()->index(29999, 0);
    dialog->ListBox1->selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::Select);
    Idle();
    ASSERT_TRUE(dialog->ActRemove->isEnabled());
    QTest::mouseClick(dialog->Button1, Qt::LeftButton);
    Idle();
    EXPECT_EQ(dialog->WorkingList(), Without(list, block));
    EXPECT_EQ(dialog->txtJmlFile->text(), QStringLiteral("55535 file(s)"));
}

// ---- ShowEditPlayList ----------------------------------------------------------

// Answers the play list editor once ShowEditPlayList has it on screen. If the
// answer leaves it open, it is cancelled after the deadline and the answer
// counts as stuck, so that a fault fails the test instead of hanging it.
class EditorAnswer {
public:
    explicit EditorAnswer(std::function<void(TDlgEditPlayList&)> answer)
        : m_answer(std::move(answer))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { Poll(); });
        m_poll.start();
        m_clock.start();
    }
    bool Answered() const { return m_answered; }
    bool Stuck() const { return m_stuck; }
    // The dialog that was answered; null once it is destroyed.
    QPointer<TDlgEditPlayList> Dialog;

private:
    void Poll()
    {
        auto* dialog = qobject_cast<TDlgEditPlayList*>(QApplication::activeModalWidget());
        if (!m_answered) {
            if (dialog && Exposed(*dialog)) {
                m_answered = true;
                Dialog = dialog;
                m_clock.restart();
                Idle();
                m_answer(*dialog);
            } else if (m_clock.elapsed() > kDeadlineMs) {
                m_poll.stop();
            }
        } else if (dialog && m_clock.elapsed() > kDeadlineMs) {
            m_stuck = true;
            dialog->reject();
        } else if (!dialog) {
            m_poll.stop();
        }
    }

    std::function<void(TDlgEditPlayList&)> m_answer;
    QTimer m_poll;
    QElapsedTimer m_clock;
    bool m_answered = false;
    bool m_stuck = false;
};

// A way of closing the dialog after removing an entry, and its result.
struct CloseCase {
    const char* name;
    std::function<void(TDlgEditPlayList&)> close;
    bool accepted;
};

// Failures name the case.
void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShowEditor : public ::testing::TestWithParam<CloseCase> { };

TEST_P(ShowEditor, HandsBackTheWorkingListOnlyOnOk)
{
    const Entries original = MakeList(8);
    Entries playList = original;
    QWidget owner;
    Entries seenWhileOpen;
    bool modal = false;
    EditorAnswer answer([&](TDlgEditPlayList& d) {
        modal = d.isModal();
        EXPECT_EQ(d.WorkingList(), original);
        Select(d, { 2, 3 });
        Idle();
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        Idle();
        // The play list itself changes only when the dialog closed with OK.
        seenWhileOpen = playList;
        GetParam().close(d);
    });
    const bool result = ShowEditPlayList(playList, &owner);
    ASSERT_TRUE(answer.Answered());
    EXPECT_FALSE(answer.Stuck());
    EXPECT_TRUE(modal);
    EXPECT_EQ(seenWhileOpen, original);
    EXPECT_EQ(result, GetParam().accepted);
    EXPECT_EQ(playList, GetParam().accepted ? Without(original, { 2, 3 }) : original);
    // Created for this one showing and gone when the call returns.
    EXPECT_TRUE(answer.Dialog.isNull());
}

INSTANTIATE_TEST_SUITE_P(Ways, ShowEditor,
    ::testing::Values(
        CloseCase { "OkButton", [](TDlgEditPlayList& d) { QTest::mouseClick(d.OKBtn, Qt::LeftButton); }, true },
        CloseCase { "EnterInTheList",
            [](TDlgEditPlayList& d) {
                d.ListBox1->setFocus();
                QTest::keyClick(d.ListBox1, Qt::Key_Return);
            },
            true },
        CloseCase {
            "CancelButton", [](TDlgEditPlayList& d) { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); }, false },
        CloseCase { "Escape",
            [](TDlgEditPlayList& d) {
                d.ListBox1->setFocus();
                QTest::keyClick(d.ListBox1, Qt::Key_Escape);
            },
            false },
        CloseCase { "TitleBarButton", [](TDlgEditPlayList& d) { d.close(); }, false }),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST(ShowEditPlayList, OkWithoutRemovalHandsBackTheSameList)
{
    const Entries original = MakeList(4);
    Entries playList = original;
    EditorAnswer answer([](TDlgEditPlayList& d) { QTest::mouseClick(d.OKBtn, Qt::LeftButton); });
    EXPECT_TRUE(ShowEditPlayList(playList));
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(playList, original);
}

TEST(ShowEditPlayList, PathsThatAreNotUtf8ComeBackByteForByte)
{
    const Entries original = {
        std::string("/music/caf\xe9/01 Chanson.mp3"), // Latin-1
        std::string("/music/\xff\xfe\x80/02 Raw bytes.mp3"), // no encoding at all
        std::string("/music/K\xc3\xb6ln/03 Lied.mp3"), // valid UTF-8
        std::string("/music/half\xe2\x82/04 Cut short.mp3"), // a UTF-8 sequence cut short
        std::string("/music/Plain/05 Song.mp3"),
    };
    Entries playList = original;
    QStringList shown;
    EditorAnswer answer([&](TDlgEditPlayList& d) {
        for (int row = 0; row < d.ListBox1->model()->rowCount(); ++row)
            shown << d.ListBox1->model()->index(row, 0).data().toString();
        Select(d, { 4 });
        Idle();
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    ASSERT_TRUE(ShowEditPlayList(playList));
    ASSERT_TRUE(answer.Answered());
    EXPECT_EQ(playList, Without(original, { 4 }));
    // Shown decoded, each name of the path on its own: UTF-8 where it is valid,
    // Windows-1252 where it is not.
    EXPECT_EQ(shown,
        (QStringList { QStringLiteral("/music/café/01 Chanson.mp3"), QStringLiteral("/music/ÿþ€/02 Raw bytes.mp3"),
            QStringLiteral("/music/Köln/03 Lied.mp3"), QStringLiteral("/music/halfâ‚/04 Cut short.mp3"),
            QStringLiteral("/music/Plain/05 Song.mp3") }));
}

} // namespace
