// Find on the window: Ctrl+F opens the box over the play list's names; what it
// finds, in order; Enter, Shift+Enter, Escape and the arrow keys; a choice leaves
// the lists, the open song and the player as the same pick in the lists does; and
// nothing of it reaches the settings file.
#include "PlayerKit.h"

#include "ModalHelper.h"
#include "UDlgFind.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>

#include <ostream>

// Failures show texts as text.
static void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << "{ ";
    for (const QString& text : texts)
        *os << '"' << text.toStdString() << "\" ";
    *os << "}";
}

namespace {

// What the window shows and plays after a pick.
struct After {
    std::pair<int, int> selected;
    std::string openFile;
    int playing;
    QString album, song;
    bool operator==(const After&) const = default;
};

std::ostream& operator<<(std::ostream& os, const After& a)
{
    return os << "(" << a.selected.first << ", " << a.selected.second << ") " << a.openFile << " playing "
              << a.playing << " [" << a.album.toStdString() << " / " << a.song.toStdString() << "]";
}

class Find : public PlayerTest {
protected:
    std::vector<std::string> files;

    void SetUp() override
    {
        PlayerTest::SetUp();
        // In play-list order: Björk, Françaises (a Latin-1 name from an old rip),
        // Live, Straße.
        files = addFiles({
            { "Music/Björk - Homogenic/01_jóga.mp3", "tone44s_cbr128.mp3" },
            { "Music/Björk - Homogenic/02_hunter.mp3", "tone44s_noinfo.mp3" },
            { "Music/Fran\xE7" "aises/01_\xE9t\xE9.mp3", "tone44s_cbr128.mp3" },
            { "Music/Fran\xE7" "aises/02_caf\xE9.mp3", "tone44s_noinfo.mp3" },
            { "Music/Live/01_homogenic.mp3", "tone44s_cbr128.mp3" },
            { "Music/Live/02_encore.mp3", "tone44s_noinfo.mp3" },
            { "Music/Straße/01_weiß.mp3", "tone44s_cbr128.mp3" },
        });
        load();
        ASSERT_EQ(form->PlayList.AlbumList.Count(), 4);
    }

    // Types the text into the box's line, key by key; letters outside ASCII as
    // an input method hands them over.
    static void type(TDlgFind* dlg, const QString& text)
    {
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClicks(dlg->edFind, QString(c));
            else
                dlg->edFind->insert(QString(c));
        }
    }

    static QStringList rows(const TDlgFind* dlg)
    {
        QStringList out;
        const QAbstractItemModel* model = dlg->ListMatches->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->data(model->index(row, 0)).toString();
        return out;
    }

    // Opens Find with Ctrl+F, types query, reads the matches, then runs close on
    // the box (which must close it). Returns the matches shown.
    QStringList find(const QString& query, const std::function<void(TDlgFind*)>& close)
    {
        QStringList shown;
        ModalAnswer answer(
            [&](QWidget* w) {
                auto* dlg = qobject_cast<TDlgFind*>(w);
                if (!dlg) {
                    ADD_FAILURE() << "another window opened: " << w->windowTitle().toStdString();
                    w->close();
                    return;
                }
                // A new box each time: it remembers nothing.
                EXPECT_TRUE(dlg->edFind->text().isEmpty());
                EXPECT_TRUE(rows(dlg).isEmpty());
                EXPECT_EQ(dlg->parentWidget(), form.get());
                type(dlg, query);
                shown = rows(dlg);
                close(dlg);
                if (dlg->isVisible()) {
                    ADD_FAILURE() << "the box stayed open";
                    dlg->reject();
                }
            },
            20000);
        // The key reaches the window's commands while the window is the active one.
        form->activateWindow();
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == form.get(); }, 5000));
        form->ActPlayUpdate();
        EXPECT_TRUE(form->ActFind->isEnabled());
        QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(answer.answered());
        return shown;
    }

    After after() const
    {
        return { selected(), form->Player.OpenFile(), form->Player.Playing(), form->edAlbum->currentText(),
            form->edSong->currentText() };
    }

    // The last song of the first album selected and open, stopped or playing.
    void startAt(bool playing)
    {
        form->edAlbumPicked(0);
        form->edSongPicked(1);
        form->ActStopExecute();
        if (playing)
            form->ActPlayExecute();
        ASSERT_EQ(selected(), std::make_pair(0, 1));
        ASSERT_EQ(form->Player.Playing(), playing ? 1 : 0);
    }
};

TEST_F(Find, ListsAlbumsThenSongsWhoseNamesHoldEveryWordInAnyOrderWithoutCaseOrAccents)
{
    const struct {
        QString query;
        QStringList matches;
    } cases[] = {
        // The album, then its songs, whose "album / song" holds the words too.
        { QStringLiteral("bjork hom"),
            { QStringLiteral("Björk - Homogenic"), QStringLiteral("Björk - Homogenic / 01 Jóga"),
                QStringLiteral("Björk - Homogenic / 02 Hunter") } },
        { QStringLiteral("hom BJORK"),
            { QStringLiteral("Björk - Homogenic"), QStringLiteral("Björk - Homogenic / 01 Jóga"),
                QStringLiteral("Björk - Homogenic / 02 Hunter") } },
        // A song's name that also names another album: the album, then the songs.
        { QStringLiteral("HOM"),
            { QStringLiteral("Björk - Homogenic"), QStringLiteral("Björk - Homogenic / 01 Jóga"),
                QStringLiteral("Björk - Homogenic / 02 Hunter"), QStringLiteral("Live / 01 Homogenic") } },
        { QStringLiteral("JÓGA"), { QStringLiteral("Björk - Homogenic / 01 Jóga") } },
        // Names that are not valid UTF-8, shown decoded and found by their letters.
        { QStringLiteral("ete"), { QStringLiteral("Françaises / 01 Été") } },
        { QStringLiteral("FRANÇAISES"),
            { QStringLiteral("Françaises"), QStringLiteral("Françaises / 01 Été"),
                QStringLiteral("Françaises / 02 Café") } },
        { QStringLiteral("strasse"), { QStringLiteral("Straße"), QStringLiteral("Straße / 01 Weiß") } },
        { QStringLiteral("weiss 01"), { QStringLiteral("Straße / 01 Weiß") } },
        // Words spread over the album's name and the song's.
        { QStringLiteral("cafe francaises"), { QStringLiteral("Françaises / 02 Café") } },
        { QStringLiteral("joga homog"), { QStringLiteral("Björk - Homogenic / 01 Jóga") } },
        { QStringLiteral("strasse weiß"), { QStringLiteral("Straße / 01 Weiß") } },
        { QStringLiteral("hunter encore"), { QStringLiteral("No album or song matches") } },
        { QStringLiteral("zzz"), { QStringLiteral("No album or song matches") } },
        { QStringLiteral("   "), {} },
        { QStringLiteral("0"),
            { QStringLiteral("Björk - Homogenic / 01 Jóga"), QStringLiteral("Björk - Homogenic / 02 Hunter"),
                QStringLiteral("Françaises / 01 Été"), QStringLiteral("Françaises / 02 Café"),
                QStringLiteral("Live / 01 Homogenic"), QStringLiteral("Live / 02 Encore"),
                QStringLiteral("Straße / 01 Weiß") } },
    };
    const After before = after();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(find(c.query, [](TDlgFind* dlg) { QTest::keyClick(dlg->edFind, Qt::Key_Escape); }), c.matches);
        EXPECT_EQ(after(), before);
    }

    // Another play list: the names found are the new list's.
    load("Music/Live");
    EXPECT_EQ(find(QStringLiteral("hom"), [](TDlgFind* dlg) { QTest::keyClick(dlg->edFind, Qt::Key_Escape); }),
        QStringList { QStringLiteral("Live / 01 Homogenic") });
}

struct ChoiceCase {
    const char* name;
    bool playing; // before the choice
    const char* query;
    std::vector<Qt::Key> moves;
    Qt::KeyboardModifiers modifiers; // of the Enter
    bool song; // a song was chosen, not an album
    std::pair<int, int> selected;
    int playingAfter;
};

TEST_F(Find, AChoiceSelectsAndOpensAsThePickInTheListsDoesAndShiftEnterPlays)
{
    const ChoiceCase cases[] = {
        { "Enter on an album, stopped", false, "live", {}, Qt::NoModifier, false, { 2, 0 }, 0 },
        { "Enter on an album, playing", true, "strasse", {}, Qt::NoModifier, false, { 3, 0 }, 1 },
        { "Down to a song, Enter, playing", true, "hom", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down },
            Qt::NoModifier, true, { 2, 0 }, 1 },
        { "Down, Down, Down, Up to a song", false, "0", { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up },
            Qt::NoModifier, true, { 1, 0 }, 0 },
        { "Up at the first match stays there", false, "e", { Qt::Key_Up }, Qt::NoModifier, false, { 0, 1 }, 0 },
        // The album that is current: as a pick of it, nothing changes.
        { "Enter on the current album", false, "bjork", {}, Qt::NoModifier, false, { 0, 1 }, 0 },
        { "Shift+Enter on a song, stopped", false, "weiss", {}, Qt::ShiftModifier, true, { 3, 0 }, 1 },
        { "Shift+Enter on the current album, stopped", false, "homogenic", {}, Qt::ShiftModifier, false, { 0, 1 },
            1 },
        { "Shift+Enter on a song, playing", true, "cafe", {}, Qt::ShiftModifier, true, { 1, 1 }, 1 },
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        startAt(c.playing);
        find(QString::fromUtf8(c.query), [&](TDlgFind* dlg) {
            for (const Qt::Key key : c.moves)
                QTest::keyClick(dlg->edFind, key);
            QTest::keyClick(dlg->edFind, Qt::Key_Return, c.modifiers);
        });
        const After found = after();
        EXPECT_EQ(found.selected, c.selected);
        EXPECT_EQ(found.playing, c.playingAfter);
        EXPECT_EQ(form->Player.OpenFile(),
            files[form->PlayList.AlbumStartList[static_cast<std::size_t>(c.selected.first)]
                + static_cast<std::size_t>(c.selected.second)]);

        // The same pick in the lists, from the same start, ends the same way.
        startAt(c.playing);
        emit form->edAlbum->activated(c.selected.first);
        if (c.song)
            emit form->edSong->activated(c.selected.second);
        if (c.modifiers.testFlag(Qt::ShiftModifier))
            run(form->ActPlay);
        EXPECT_EQ(after(), found);
    }
}

TEST_F(Find, EscapeChangesNothingAndFindWritesNothingToTheSettingsFile)
{
    const std::string file = crlf({ "[ZK AMP Window]", "Left=10", "[Other]", "Key=Value" });
    settings.write(file);
    startAt(true);
    const After before = after();
    find(QStringLiteral("live"), [](TDlgFind* dlg) {
        QTest::keyClick(dlg->edFind, Qt::Key_Down);
        QTest::keyClick(dlg->edFind, Qt::Key_Escape);
    });
    EXPECT_EQ(after(), before);
    EXPECT_FALSE(form->Player.Paused());
    EXPECT_EQ(settings.read(), file);
    // The box closed by its title-bar button chooses nothing either.
    find(QStringLiteral("live"), [](TDlgFind* dlg) { dlg->close(); });
    EXPECT_EQ(after(), before);
    // A choice changes the lists and the song, and writes nothing by itself.
    find(QStringLiteral("encore"), [](TDlgFind* dlg) { QTest::keyClick(dlg->edFind, Qt::Key_Return); });
    EXPECT_EQ(selected(), std::make_pair(2, 1));
    EXPECT_EQ(settings.read(), file);
}

TEST_F(Find, AChoiceMadeWhileTheDesktopHandedOverAnotherFolderLeavesTheNewPlayListAlone)
{
    startAt(true);
    // The box lists the old play list's names; a folder handed over by the
    // desktop replaces the play list meanwhile, and the choice names an album the
    // new list does not have.
    const QStringList shown = find(QStringLiteral("encore"), [&](TDlgFind* dlg) {
        form->OpenPath(dir.at("Music/Live"));
        ASSERT_EQ(form->PlayList.AlbumList.Count(), 1);
        QTest::keyClick(dlg->edFind, Qt::Key_Return);
    });
    EXPECT_EQ(shown, QStringList { QStringLiteral("Live / 02 Encore") });
    // The new list as its load left it: its first song selected and open.
    EXPECT_EQ(selected(), std::make_pair(0, 0));
    EXPECT_EQ(form->Player.OpenFile(), files[4]);
    EXPECT_EQ(form->edAlbum->currentText(), "Live");
    EXPECT_EQ(form->edSong->currentText(), "01 Homogenic");
    // The next Find lists the new list's names.
    EXPECT_EQ(find(QStringLiteral("e"), [](TDlgFind* dlg) { QTest::keyClick(dlg->edFind, Qt::Key_Escape); }),
        (QStringList {
            QStringLiteral("Live"), QStringLiteral("Live / 01 Homogenic"), QStringLiteral("Live / 02 Encore") }));
}

TEST_F(Find, IsOffWithAnEmptyPlayListAndSitsAfterEditPlayListInThePopUpMenu)
{
    EXPECT_EQ(form->ActFind->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(form->ActFind->text(), "Find...");
    const QList<QAction*> menu = form->PUMain->actions();
    ASSERT_TRUE(menu.contains(form->ActFind));
    EXPECT_EQ(menu.indexOf(form->ActFind), menu.indexOf(form->ActEditPlayList) + 1);

    // The menu's item opens the box, as Ctrl+F does.
    {
        bool opened = false;
        ModalAnswer answer(
            [&](QWidget* w) {
                opened = qobject_cast<TDlgFind*>(w) != nullptr;
                w->close();
            },
            20000);
        form->PUMain->popup(form->mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(waitFor([&] { return form->PUMain->isVisible(); }, 5000));
        EXPECT_TRUE(form->ActFind->isEnabled());
        form->PUMain->setActiveAction(form->ActFind);
        QTest::keyClick(form->PUMain, Qt::Key_Return);
        EXPECT_TRUE(answer.answered());
        EXPECT_TRUE(opened);
        form->PUMain->hide();
    }

    form->ActPlayUpdate();
    EXPECT_TRUE(form->ActFind->isEnabled());
    form->PlayList.ClearPlayList();
    form->ShowPlayList();
    form->ActPlayUpdate();
    EXPECT_FALSE(form->ActFind->isEnabled());
    MessageBoxes boxes;
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    form->ActFind->trigger();
    EXPECT_TRUE(boxes.seen().empty());
}

} // namespace
