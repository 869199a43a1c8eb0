// The Find box on its own: the matches at every keystroke, the lines that count
// the rest, the keys that move and choose, and Escape.
#include "UDlgFind.h"

#include "FindIndex.h"
#include "PlayList.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// 600 albums "Album 001" to "Album 600", each with the songs "A Song" and "B Song".
TPlayList bigList()
{
    TPlayList list;
    for (int album = 1; album <= 600; ++album) {
        char folder[32];
        std::snprintf(folder, sizeof folder, "/lib/Album %03d/", album);
        list.SongFileList.push_back(std::string(folder) + "a_song.mp3");
        list.SongFileList.push_back(std::string(folder) + "b_song.mp3");
    }
    list.RebuildAlbums();
    return list;
}

class DlgFind : public ::testing::Test {
protected:
    TPlayList list = bigList();
    TFindIndex index;
    std::unique_ptr<TDlgFind> dlg;

    void SetUp() override
    {
        index.Build(list);
        dlg = std::make_unique<TDlgFind>(index);
        dlg->show();
    }

    QStringList rows() const
    {
        QStringList out;
        const QAbstractItemModel* model = dlg->ListMatches->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->data(model->index(row, 0)).toString();
        return out;
    }
    QString currentText() const
    {
        const int row = dlg->CurrentRow();
        return row < 0 ? QString() : rows().at(row);
    }
    void type(const char* text) { QTest::keyClicks(dlg->edFind, QString::fromUtf8(text)); }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(dlg->edFind, k, modifiers); }
};

TEST_F(DlgFind, OpensEmptyAndShowsTheMatchesAtEveryKeystroke)
{
    EXPECT_EQ(dlg->windowTitle(), "Find");
    EXPECT_TRUE(dlg->edFind->text().isEmpty());
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(dlg->CurrentRow(), -1);

    // Each keystroke: the groups as they stand, the first match current.
    const struct {
        const char* keys;
        int rows;
        QString first, last;
    } steps[] = {
        { "s", 501, QStringLiteral("Album 001 / A Song"), QStringLiteral("… 700 more songs") },
        // "b" is in every album's name: every song's "album / song" holds both words.
        { "ong b", 501, QStringLiteral("Album 001 / A Song"), QStringLiteral("… 700 more songs") },
        { " 070", 2, QStringLiteral("Album 070 / A Song"), QStringLiteral("Album 070 / B Song") },
        { " ", 2, QStringLiteral("Album 070 / A Song"), QStringLiteral("Album 070 / B Song") },
        { "x", 1, QStringLiteral("No album or song matches"), QStringLiteral("No album or song matches") },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        type(s.keys);
        const QStringList shown = rows();
        ASSERT_EQ(shown.size(), s.rows);
        EXPECT_EQ(shown.front(), s.first);
        EXPECT_EQ(shown.back(), s.last);
        EXPECT_EQ(dlg->CurrentRow(), s.first.startsWith(QLatin1String("No ")) ? -1 : 0);
    }

    // Back to an album query: albums first, each group with its count of the rest.
    dlg->edFind->clear();
    EXPECT_TRUE(rows().isEmpty());
    type("A");
    const QStringList shown = rows();
    ASSERT_EQ(shown.size(), 1002);
    EXPECT_EQ(shown[0], "Album 001");
    EXPECT_EQ(shown[499], "Album 500");
    EXPECT_EQ(shown[500], "… 100 more albums");
    EXPECT_EQ(shown[501], "Album 001 / A Song");
    EXPECT_EQ(shown[502], "Album 001 / B Song");
    EXPECT_EQ(shown[1000], "Album 250 / B Song");
    EXPECT_EQ(shown[1001], "… 700 more songs");
    // The lines that count the rest cannot be chosen.
    EXPECT_FALSE(dlg->ListMatches->model()->flags(dlg->ListMatches->model()->index(500, 0)).testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(dlg->ListMatches->model()->flags(dlg->ListMatches->model()->index(501, 0)).testFlag(Qt::ItemIsSelectable));
}

TEST_F(DlgFind, TheKeysMoveOverTheMatchesAndPassOverTheCountsOfTheRest)
{
    type("a");
    const struct {
        Qt::Key key;
        int times;
        int row;
    } moves[] = {
        { Qt::Key_Up, 1, 0 }, // stays at the first
        { Qt::Key_Down, 499, 499 },
        { Qt::Key_Down, 1, 501 }, // over "… 100 more albums"
        { Qt::Key_Up, 1, 499 },
        { Qt::Key_PageDown, 100, 1000 }, // stops at the last match, before "… 100 more songs"
        { Qt::Key_Down, 1, 1000 },
        { Qt::Key_PageUp, 1, -2 }, // a page up: somewhere above, not on a count
        { Qt::Key_PageUp, 200, 0 },
    };
    for (const auto& m : moves) {
        const int before = dlg->CurrentRow();
        for (int i = 0; i < m.times; ++i)
            key(m.key);
        if (m.row == -2) {
            EXPECT_LT(dlg->CurrentRow(), before);
            EXPECT_GE(dlg->CurrentRow(), 0);
        } else {
            EXPECT_EQ(dlg->CurrentRow(), m.row) << QTest::toString(m.key);
        }
        // The typing line keeps the focus and its text.
        EXPECT_EQ(dlg->edFind->text(), "a");
    }
    // A keystroke makes the first match current again.
    key(Qt::Key_Down);
    type(" 00");
    EXPECT_EQ(dlg->CurrentRow(), 0);
    EXPECT_EQ(currentText(), "Album 001");
}

struct ChoiceCase {
    const char* name;
    const char* query;
    int downs;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool accepted;
    TFindChoice choice;
};

TEST_F(DlgFind, EnterChoosesTheCurrentMatchShiftEnterAlsoPlaysAndEscapeChoosesNothing)
{
    const ChoiceCase cases[] = {
        { "Enter on an album", "album 12", 0, Qt::Key_Return, Qt::NoModifier, true, { 11, -1, false } },
        { "Enter on a song", "song", 3, Qt::Key_Return, Qt::NoModifier, true, { 1, 1, false } },
        { "keypad Enter", "song", 2, Qt::Key_Enter, Qt::KeypadModifier, true, { 1, 0, false } },
        { "Shift+Enter on a song", "song", 1, Qt::Key_Return, Qt::ShiftModifier, true, { 0, 1, true } },
        { "Shift+Enter on an album", "album 3", 0, Qt::Key_Return, Qt::ShiftModifier, true, { 2, -1, true } },
        { "Enter without a match stays open", "qqq", 0, Qt::Key_Return, Qt::NoModifier, false, { -1, -1, false } },
        { "Escape", "album", 3, Qt::Key_Escape, Qt::NoModifier, false, { -1, -1, false } },
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        dlg = std::make_unique<TDlgFind>(index);
        dlg->show();
        type(c.query);
        for (int i = 0; i < c.downs; ++i)
            key(Qt::Key_Down);
        key(c.key, c.modifiers);
        EXPECT_EQ(dlg->isVisible(), !c.accepted && c.key != Qt::Key_Escape);
        EXPECT_EQ(dlg->result() == QDialog::Accepted, c.accepted);
        EXPECT_EQ(dlg->Choice().Album, c.choice.Album);
        EXPECT_EQ(dlg->Choice().Song, c.choice.Song);
        EXPECT_EQ(dlg->Choice().Play, c.choice.Play);
    }
}

TEST_F(DlgFind, ADoubleClickChoosesTheMatchUnderIt)
{
    type("album 00");
    ASSERT_EQ(rows().size(), 45); // 001 to 009, 100 to 600, then their songs
    const QModelIndex third = dlg->ListMatches->model()->index(2, 0);
    const QPoint at = dlg->ListMatches->visualRect(third).center();
    // The first click of a double click selects, the second chooses.
    QTest::mouseClick(dlg->ListMatches->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dlg->ListMatches->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->Choice().Album, 2);
    EXPECT_EQ(dlg->Choice().Song, -1);
    EXPECT_FALSE(dlg->Choice().Play);
}

} // namespace
