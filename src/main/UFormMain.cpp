#include "UFormMain.h"

#include "ScanFolder.h"
#include "UDlgAbout.h"

#include "Bass.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <stdexcept>
#include <sys/stat.h>

namespace {

const char* const kBrowsePrompt = "Select folder containing audio MPEG files.";
const char* const kNoFilesText = "Folder '%1' doesn't contained any MPEG audio files.";
const char* const kNoFilesNoSubText
    = "Folder '%1' doesn't contained any MPEG audio files.\rNote: Include sub folders is off.";
const char* const kClearListQuestion = "Are you sure to clear play list?";
const char* const kCannotInit = "Cannot initialize BASS module.";
const char* const kCannotStart = "Cannot start BASS module.";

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
    return QFile::decodeName(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

TFormMain::TFormMain(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QString::fromLatin1(DesignCaption));
    AppTitle = windowTitle();
    setFixedSize(212, 212);
    move(190, 103);

    QByteArray programFolder = QFile::encodeName(QCoreApplication::applicationDirPath());
    LastFolder = programFolder.toStdString();
    if (LastFolder.empty() || LastFolder.back() != '/')
        LastFolder += '/';

    PlayList.OpenSong = [this] { OpenSong(); };

    CreateActions();
    CreateControls();
    CreateMenu();

    // The enabling rules run when the program falls idle after handling input or a
    // timer; the filter notes such events, the dispatcher says when the loop is about
    // to wait for the next one.
    qApp->installEventFilter(this);
    connect(QAbstractEventDispatcher::instance(thread()), &QAbstractEventDispatcher::aboutToBlock, this,
        &TFormMain::ApplicationIdle);
}

TFormMain::~TFormMain()
{
    if (m_engineInitialized) {
        BASS_Stop();
        BASS_Free();
    }
}

void TFormMain::CreateControls()
{
    CreateDisplay();

    edAlbum = new QComboBox(this);
    edAlbum->setGeometry(8, 135, 196, 21);
    edSong = new QComboBox(this);
    edSong->setGeometry(8, 159, 196, 21);
    for (QComboBox* box : { edAlbum, edSong }) {
        box->setEditable(false);
        box->setFocusPolicy(Qt::StrongFocus);
    }
    connect(edAlbum, &QComboBox::activated, this, [this](int i) { Guarded([this, i] { edAlbumPicked(i); }); });
    connect(edSong, &QComboBox::activated, this, [this](int i) { Guarded([this, i] { edSongPicked(i); }); });
}

void TFormMain::ApplicationEvents1Exception(const QString& message)
{
    ShowError(message);
}

void TFormMain::ShowError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), DisplayText(text), QMessageBox::Ok, this);
    box.exec();
}

bool TFormMain::Confirm(const QString& text)
{
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Confirm"), DisplayText(text), QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

// ---- start-up and shut-down ------------------------------------------------

void TFormMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window is never hidden and shown again, so the start-up runs once.
    if (m_shown)
        return;
    m_shown = true;
    Guarded([this] { FormShow(); });
}

void TFormMain::FormShow()
{
    if (BASS_Init(-1, 44100, 32, reinterpret_cast<void*>(winId())) == 0)
        throw std::runtime_error(kCannotInit);
    m_engineInitialized = true;
    EngineStarted = BASS_Start() != 0;
    if (!EngineStarted)
        throw std::runtime_error(kCannotStart);
    TmrCaption->start();
    txtMode->clear();
    ResetMeter();
    ActPlayUpdate();
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    Guarded([this] { FormClose(); });
    QWidget::closeEvent(event);
}

void TFormMain::FormClose()
{
    // With the engine gone, a stream's length and position both read 0, which a
    // caption tick would take for the end of the song: no tick runs after the close.
    TmrCaption->stop();
    TmrVU->stop();
    if (EngineStarted) {
        BASS_Stop();
        BASS_Free();
        m_engineInitialized = false;
    }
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
    const QString chosen = QFileDialog::getExistingDirectory(this, prompt, DisplayName(folder));
    if (chosen.isEmpty())
        return false;
    folder = QFile::encodeName(chosen).toStdString();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return true;
}

void TFormMain::ActLoadExecute()
{
    if (!BrowseForFolder(QString::fromLatin1(kBrowsePrompt), LastFolder))
        return;
    LoadFolder(LastFolder);
}

void TFormMain::LoadFolder(const std::string& folder)
{
    std::string searched = folder;
    if (searched.empty() || searched.back() != '/')
        searched += '/';
    const bool inclSubFolders = ActInclSubFolders->isChecked();
    std::vector<std::string> found;
    if (ScanFolder(searched, AudioFileMasks, inclSubFolders, found) == 0) {
        ShowError(QString::fromLatin1(inclSubFolders ? kNoFilesText : kNoFilesNoSubText).arg(DisplayName(folder)));
        return;
    }
    PlayList.SongFileList = std::move(found);
    PlayList.RebuildAlbums();
    ShowPlayList();
}

void TFormMain::ActClearListExecute()
{
    if (!Confirm(QString::fromLatin1(kClearListQuestion)))
        return;
    CloseSong();
    PlayList.ClearPlayList();
    ShowPlayList();
}

void TFormMain::edAlbumPicked(int index)
{
    PlayList.AlbumList.ItemIndex = index;
    PlayList.edAlbumChange();
    ShowPlayList();
}

void TFormMain::edSongPicked(int index)
{
    PlayList.SongList.ItemIndex = index;
    PlayList.edSongChange();
    ShowPlayList();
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
