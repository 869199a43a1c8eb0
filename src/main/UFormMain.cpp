#include "UFormMain.h"

#include "FolderDialog.h"
#include "CommaText.h"
#include "PrivateProfile.h"
#include "RestoreSelection.h"
#include "ScanFolder.h"
#include "SettingsKeys.h"
#include "SettingsStore.h"
#include "UDlgAbout.h"
#include "NameComboBox.h"
#include "UDlgEditPlayList.h"
#include "UDlgFind.h"
#include "UZKApps.h"
#include "ZKMaxInstance.h"
#include "ZKApplication.h"

#include "Bass.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

const char* const kBrowsePrompt = "Select folder containing audio MPEG files.";
const char* const kNoFilesText = "Folder '%1' doesn't contained any MPEG audio files.";
const char* const kNoFilesNoSubText
    = "Folder '%1' doesn't contained any MPEG audio files.\rNote: Include sub folders is off.";
// The line added under either when the folder holds songs that All Audio Formats would load.
const char* const kOtherFormatsText
    = "It holds %1 songs in other formats: switch on All Audio Formats in Options to play them.";
const char* const kUnkeptSongsText
    = "%1 songs cannot be kept in the play list file: their paths are too long or hold a line break.";
const char* const kClearListQuestion = "Are you sure to clear play list?";

bool isDirectory(const std::string& path)
{
    struct stat st { };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QString DisplayText(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QString DisplayName(const std::string& bytes)
{
    // Each name as UTF-8, or as Windows-1252 when its bytes are not valid UTF-8;
    // the model's names and hints are UTF-8 already and come back as they are.
    return DecodeName(bytes);
}

TFormMain::TFormMain(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QString::fromLatin1(DesignCaption));
    // A fixed-size window: a title bar with the system menu, minimise and close,
    // and no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(212, 212);
    move(DesignLeft, DesignTop);

    ConnectPlayer();

    CreateActions();
    CreateControls();
    CreateMenu();
    CreateTrayIcon();
    ActMinimizeUpdate();

    // The enabling rules run when the program falls idle after handling input or a
    // timer; the filter notes such events, the dispatcher says when the loop is about
    // to wait for the next one.
    qApp->installEventFilter(this);
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
        &TFormMain::ApplicationIdle);
    // Errors that escape every handler of the program come here, for as long as
    // the window exists.
    if (auto* app = qobject_cast<TZKApplication*>(QCoreApplication::instance()))
        app->SetOnException(this, [this](const QString& message) { ApplicationEvents1Exception(message); });

    FormCreate();
}

TFormMain::~TFormMain()
{
    FormDestroy();
}

void TFormMain::FormCreate()
{
    // Another copy holds the slot: this one ends here, before anything is shown.
    ZKMaxInstance1 = new TZKMaxInstance(this);
    ZKMaxInstance1->SetSemaphoreName(ZKAmpSemaphoreName);
    ZKMaxInstance1->CheckInstance();
    AppTitle = windowTitle();
    PlayList.ClearPlayList();
    // The program file lies in a system folder, which holds no music: the folder
    // dialog starts in the user's music folder instead.
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const QString start = !music.isEmpty() && QFileInfo(music).isDir() ? music : QDir::homePath();
    LastFolder = QFile::encodeName(start).toStdString();
    if (LastFolder.empty() || LastFolder.back() != '/')
        LastFolder += '/';
    PlayList.CurrentAlbum = -1;
    PlayList.CurrentSong = -1;
    PlayList.SelectLastSong = false;
    PlayList.SkipOpen = false;
    Minimised = false;
    ActWebSite->setData(QUrl(QString::fromLatin1(WebSiteAddress)));
}

void TFormMain::FormDestroy()
{
    // The lists go with the window; the player core gives the engine back when it
    // still holds it (the window was destroyed without having been closed), so
    // that a later window can start it. Saves still on their way to the file are
    // written first, while everything they might report to is still there.
    SettingsWriter.Finish();
}

void TFormMain::CreateControls()
{
    CreateDisplay();
    CreateToolBar();

    edAlbum = new TNameComboBox(this);
    edAlbum->setGeometry(8, 135, 196, 21);
    edSong = new TNameComboBox(this);
    edSong->setGeometry(8, 159, 196, 21);
    for (QComboBox* box : { edAlbum, edSong }) {
        box->setEditable(false);
        box->setFocusPolicy(Qt::StrongFocus);
    }
    connect(edAlbum, &QComboBox::activated, this, [this](int i) { Guarded([this, i] { edAlbumPicked(i); }); });
    connect(edSong, &QComboBox::activated, this, [this](int i) { Guarded([this, i] { edSongPicked(i); }); });

    CreateNotice();
}

void TFormMain::ApplicationEvents1Exception(const QString& message)
{
    ShowError(message);
}

void TFormMain::ShowError(const QString& text)
{
    // Ending at a signal or the session's end: nobody may be there to answer a
    // box, and the program must not wait for one. The message goes to the terminal.
    if (m_unattendedEnd) {
        std::fprintf(stderr, "zkamp: %s\n", DisplayText(text).toLocal8Bit().constData());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), DisplayText(text), QMessageBox::Ok, this);
    box.exec();
}

bool TFormMain::Confirm(const QString& text)
{
    if (m_unattendedEnd)
        return false;
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Confirm"), DisplayText(text), QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

// ---- start-up and shut-down ------------------------------------------------

void TFormMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown again after the notification area: the meter is seen again. The start-up
    // runs once, at the first show.
    if (m_shown) {
        FollowMeterSight();
        return;
    }
    m_shown = true;
    m_starting = true;
    Guarded([this] { FormShow(); });
    m_starting = false;
#ifdef __GLIBC__
    // What the start-up built and dropped on the way (the pieces of the settings
    // file, the search of the saved list's files) is freed by now, but the allocator
    // keeps the pages; they go back to the system once the window has painted.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
#endif
    // A signal came while the window started: the program ends as soon as the loop
    // runs, the start-up's state saved.
    if (m_endAfterStart)
        QMetaObject::invokeMethod(this, &TFormMain::EndProgram, Qt::QueuedConnection);
}

void TFormMain::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FollowMeterSight();
}

void TFormMain::FormShow()
{
    Player.StartEngine();
    TmrCaption->start();
    ShowMode(QString());
    ResetMeter();

    {
        // One read of the settings file serves every read of the start-up; the
        // order of the steps matters, the order of the reads does not. The play
        // list is taken out as the file is read, so that it is never held twice.
        const TSettingsSections sections(SectionPrefix(AppTitle));
        std::vector<std::string> saved;
        const TPrivateProfile profile = ReadProfileAndPlayList(SettingsFileName, sections.SongFileList, saved);
        LoadSavedPlayList(std::move(saved));
        // Left and Top are the outer edges, which Qt knows once the window exists:
        // the place given before (the design place) may have been taken for the
        // inner edges. So the defaults are the design values themselves, and the
        // window is moved in any case.
        m_placeRead = QPoint(profile.ReadInteger(sections.Window, KeyLeft, DesignLeft),
            profile.ReadInteger(sections.Window, KeyTop, DesignTop));
        move(m_placeRead);
        Minimised = profile.ReadBool(sections.Window, KeyMinimised, Minimised);
        ApplySavedOptions(profile);
        Player.SetVolume(ReadVolume(profile, sections.Options));
        // Switching Shuffle on started a history of its own; the saved one replaces it.
        if (ActShuffle->isChecked())
            PlayList.ShuffleHistory.Assign(
                SplitCommaText(profile.ReadString(sections.Options, KeyShuffleList, DefaultShuffleList)));
        m_settingsRead = true;
        if (!PlayList.SongFileList.empty()) {
            RestoreSelection(PlayList, profile.ReadInteger(sections.SongFileList, KeyPosAlbum, DefaultPosAlbum),
                profile.ReadInteger(sections.SongFileList, KeyPosSong, DefaultPosSong));
            ShowPlayList();
            ResumeSavedPlace(profile);
        }
    }

    // Posted, not handled here: the window minimises once it has appeared.
    if (Minimised)
        QCoreApplication::postEvent(this, new QEvent(static_cast<QEvent::Type>(StartMinimisedMessage)));
    else
        FitToScreen();
    PlaceOuterEdges();
    ActPlayUpdate();
    if (ActAutoPlay->isChecked() && ActPlay->isEnabled())
        ActPlayExecute();
}

bool TFormMain::event(QEvent* event)
{
    if (event->type() == static_cast<QEvent::Type>(StartMinimisedMessage)) {
        Guarded([this] { StartMinimised(); });
        return true;
    }
    return QWidget::event(event);
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    Guarded([this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TFormMain::FormClose()
{
    // A second close (Exit from the notification area's menu, then a signal) must
    // not save again: with the engine gone the open song's place would read 0.
    if (m_closed)
        return;
    m_closed = true;
    // With the engine gone, a stream's length and position both read 0, which a
    // caption tick would take for the end of the song: no tick runs after the close.
    TmrCaption->stop();
    TmrVU->stop();
    // The countdown stops, the open song's place is kept for the save below, and
    // the engine ends.
    Player.EndEngine();
    // A start-up that stopped at the engine read no settings: saving now would
    // replace the user's options and play list with empty ones.
    if (m_settingsRead)
        SaveSettings();
}

// ---- the play list ---------------------------------------------------------

void TFormMain::ActAboutExecute()
{
    ShowAbout(this);
}

bool TFormMain::BrowseForFolder(const QString& prompt, std::string& folder)
{
    if (!isDirectory(folder))
        folder.clear();
    TFolderDialog dialog(this, prompt, folder);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The chosen folder's own bytes, also where its name is not valid UTF-8.
    const std::string chosen = dialog.ChosenFolder();
    if (chosen.empty())
        return false;
    folder = chosen;
    return true;
}

void TFormMain::ActLoadExecute()
{
    Player.SettleCountdown();
    if (!BrowseForFolder(QString::fromLatin1(kBrowsePrompt), LastFolder))
        return;
    LoadFolder(LastFolder);
}

void TFormMain::LoadFolder(const std::string& folder, bool everyFormat)
{
    std::string searched = folder;
    if (searched.empty() || searched.back() != '/')
        searched += '/';
    const bool inclSubFolders = ActInclSubFolders->isChecked();
    std::vector<std::string> found;
    const std::string_view masks = everyFormat || ActAllFormats->isChecked() ? AllAudioFileMasks : AudioFileMasks;
    if (ScanFolder(searched, masks, inclSubFolders, found) == 0) {
        QString text = QString::fromLatin1(inclSubFolders ? kNoFilesText : kNoFilesNoSubText).arg(DisplayName(folder));
        // Songs the option would load: the user learns that it exists.
        if (masks != AllAudioFileMasks)
            if (const std::size_t others = ScanFolder(searched, OtherAudioFileMasks, inclSubFolders, found))
                text += QLatin1Char('\r') + QString::fromLatin1(kOtherFormatsText).arg(others);
        ShowError(text);
        return;
    }
    PlayList.SongFileList = std::move(found);
    PlayList.RebuildAlbums();
    ShowPlayList();
    ReportUnkeptSongs();
}

void TFormMain::ReportUnkeptSongs()
{
    // Every save leaves such songs out; the user hears of it when they come in.
    const auto unkept = std::count_if(PlayList.SongFileList.begin(), PlayList.SongFileList.end(),
        [](const std::string& path) { return !SavablePath(path); });
    if (unkept > 0)
        ShowError(QString::fromLatin1(kUnkeptSongsText).arg(unkept));
}

void TFormMain::ActEditPlayListExecute()
{
    Player.SettleCountdown();
    const std::size_t before = PlayList.SongFileList.size();
    if (!ShowEditPlayList(PlayList.SongFileList, this))
        return;
    // Nothing removed: playback and the lists stay as they are.
    if (PlayList.SongFileList.size() == before)
        return;
    const bool wasPlaying = Player.Playing() > 0;
    Player.CloseSong();
    PlayList.RebuildAlbums();
    if (ActShuffle->isChecked()) {
        PlayList.ShuffleHistory.Clear();
        PlayList.ShuffleHistory.Add(PlayList.AlbumList.ItemIndex, PlayList.SongList.ItemIndex);
    }
    ShowPlayList();
    if (wasPlaying)
        Player.Play();
    ReportUnkeptSongs();
}

void TFormMain::ActFindExecute()
{
    FindIndex.Update(PlayList);
    TFindChoice choice;
    // The play list may have changed while the box was open (a folder handed over
    // by the desktop): its choice then names nothing of the new list.
    if (!ShowFind(FindIndex, choice, this) || !FindIndex.IsFor(PlayList))
        return;
    edAlbumPicked(choice.Album);
    if (choice.Song >= 0)
        edSongPicked(choice.Song);
    if (choice.Play)
        ActPlay->trigger();
}

void TFormMain::ActClearListExecute()
{
    Player.SettleCountdown();
    if (!Confirm(QString::fromLatin1(kClearListQuestion)))
        return;
    Player.CloseSong();
    PlayList.ClearPlayList();
    ShowPlayList();
}

void TFormMain::edAlbumPicked(int index)
{
    Player.PickAlbum(index);
}

void TFormMain::edSongPicked(int index)
{
    Player.PickSong(index);
}

QString TFormMain::SongText() const
{
    return DisplayName(PlayList.SongList.Selected());
}

void TFormMain::syncList(QComboBox* box, const TPickList& list, std::uint64_t& shownRevision)
{
    const QSignalBlocker block(box);
    if (shownRevision != list.Revision) {
        QStringList items;
        items.reserve(list.Count());
        for (const std::string& item : list.Items)
            items.push_back(DisplayName(item));
        box->clear();
        box->addItems(items);
        shownRevision = list.Revision;
    }
    box->setCurrentIndex(list.ItemIndex);
    box->setToolTip(DisplayText(DisplayName(list.Hint)));
}

void TFormMain::ShowPlayList()
{
    syncList(edAlbum, PlayList.AlbumList, m_albumRevision);
    syncList(edSong, PlayList.SongList, m_songRevision);
}
