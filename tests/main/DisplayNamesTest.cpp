// Names outside ASCII through the real window: a loaded folder's albums and songs
// as the two lists show them, the hints, the caption and the tray hint, while the
// play list keeps every path's bytes.
#include "PlayerKit.h"

#include "RXShell.h"
#include "UDlgAbout.h"

#include <QComboBox>

#include <ostream>

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The song part of a caption "<title> - [<song> ]", which the caption tick
// scrolls one character at a time.
QString songPart(const QString& caption, const QString& title)
{
    const QString prefix = title + QStringLiteral(" - [");
    if (!caption.startsWith(prefix) || !caption.endsWith(QLatin1Char(']')))
        return QString();
    return caption.mid(prefix.size(), caption.size() - prefix.size() - 1);
}

class DisplayNames : public PlayerTest { };

struct AlbumShown {
    std::string folder; // the album's folder name, as a name on the disk
    QString album; // its name in the album list
    QStringList songs; // its songs in the song list
    std::vector<std::string> files;
};

TEST_F(DisplayNames, TheListsShowNamesAsTextWithTheirLettersInTitleCase)
{
    // In play-list order: the folders sort by their bytes.
    const std::vector<AlbumShown> albums = {
        { "björk", QStringLiteral("Björk"), { QStringLiteral("01 Jóga"), QStringLiteral("02 Hunter") },
            { "01_jóga.mp3", "02_hunter.mp3" } },
        { "e\u0301cole", QStringLiteral("E\u0301cole"), { QStringLiteral("E\u0301te\u0301") },
            { "e\u0301te\u0301.mp3" } },
        // Latin-1 names from an old rip.
        { std::string("fran\xE7") + "aises", QStringLiteral("Françaises"),
            { QStringLiteral("01 Été"), QStringLiteral("02 Café") }, { "01_\xE9t\xE9.mp3", "02_caf\xE9.mp3" } },
        // Two names with one common letter outside ASCII: nothing to trim.
        { "vowels", QStringLiteral("Vowels"), { QStringLiteral("Éa"), QStringLiteral("Éb") }, { "éa.mp3", "éb.mp3" } },
        { "ōtake", QStringLiteral("Ōtake"), { QStringLiteral("Ōtake – Yume") }, { "ōtake_–_yume.mp3" } },
        { "кино", QStringLiteral("Кино"), { QStringLiteral("01 Группа Крови"), QStringLiteral("02 Звезда") },
            { "кино_-_01_группа_крови.mp3", "кино_-_02_звезда.mp3" } },
        { "東京事変", QStringLiteral("東京事変"), { QStringLiteral(" 群青日和"), QStringLiteral(" 閃光少女") },
            { "東京事変_群青日和.mp3", "東京事変_閃光少女.mp3" } },
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const AlbumShown& a : albums)
        for (std::size_t i = 0; i < a.files.size(); ++i)
            files.push_back(
                { "Music/" + a.folder + "/" + a.files[i], i % 2 ? "tone44s_noinfo.mp3" : "tone44s_cbr128.mp3" });
    const std::vector<std::string> paths = addFiles(files);
    load();

    // The play list holds the paths' bytes, in play-list order.
    EXPECT_EQ(form->PlayList.SongFileList, paths);
    QStringList albumNames;
    for (const AlbumShown& a : albums)
        albumNames << a.album;
    EXPECT_EQ(items(form->edAlbum), albumNames);

    std::size_t first = 0;
    for (int k = 0; k < int(albums.size()); ++k) {
        const AlbumShown& a = albums[std::size_t(k)];
        SCOPED_TRACE(a.album.toStdString());
        if (k > 0)
            emit form->edAlbum->activated(k);
        EXPECT_EQ(items(form->edSong), a.songs);
        EXPECT_EQ(
            form->edAlbum->toolTip(), QStringLiteral("Album: %1 of %2\n").arg(k + 1).arg(albums.size()) + a.album);
        EXPECT_EQ(form->edSong->toolTip(), QStringLiteral("Song: 1 of %1\n").arg(a.songs.size()) + a.songs[0]);
        // The song opened is the file, by its bytes.
        EXPECT_EQ(SongInfo.FileName, paths[first]);
        // The caption and the tray hint name the song as the list shows it; the
        // caption tick may have scrolled the caption by whole characters since.
        const QString song = a.songs[0] + QLatin1Char(' ');
        const QString part = songPart(form->windowTitle(), form->AppTitle);
        EXPECT_EQ(part.size(), song.size()) << form->windowTitle().toStdString();
        EXPECT_TRUE((song + song).contains(part)) << form->windowTitle().toStdString();
        EXPECT_EQ(form->RxTrayIcon1->Hint(), form->AppTitle + QStringLiteral(" - [") + song + QLatin1Char(']'));
        first += a.files.size();
    }

    // A pick in the song list opens that file and names it in the hint.
    emit form->edAlbum->activated(2);
    emit form->edSong->activated(1);
    EXPECT_EQ(SongInfo.FileName, paths[4]);
    EXPECT_EQ(form->edSong->toolTip(), QStringLiteral("Song: 2 of 2\n02 Café"));
}

} // namespace
