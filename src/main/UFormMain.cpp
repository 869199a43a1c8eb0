#include "UFormMain.h"

#include "ScanFolder.h"
#include "UDlgAbout.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <exception>
#include <sys/stat.h>

namespace {

const char* const kBrowsePrompt = "Select folder containing audio MPEG files.";
const char* const kNoFilesText = "Folder '%1' doesn't contained any MPEG audio files.";
const char* const kNoFilesNoSubText = "Folder '%1' doesn't contained any MPEG audio files.\rNote: Include sub folders is off.";
const char* const kClearListQuestion = "Are you sure to clear play list?";

bool isDirectory(const std::string& path)
{
    struct stat st {};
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
}

TFormMain::~TFormMain() = default;

void TFormMain::CreateActions()
{
    ActAbout = new QAction(QStringLiteral("About"), this);
    ActAbout->setShortcut(Qt::Key_F1);
    connect(ActAbout, &QAction::triggered, this, [this] { Guarded([this] { ActAboutExecute(); }); });

    ActLoad = new QAction(QStringLiteral("Load"), this);
    ActLoad->setShortcut(Qt::Key_F5);
    ActLoad->setToolTip(QStringLiteral("Load"));
    connect(ActLoad, &QAction::triggered, this, [this] { Guarded([this] { ActLoadExecute(); }); });

    ActClearList = new QAction(QStringLiteral("Clear List"), this);
    connect(ActClearList, &QAction::triggered, this, [this] { Guarded([this] { ActClearListExecute(); }); });

    ActInclSubFolders = new QAction(QStringLiteral("Include Sub Folders"), this);
    ActInclSubFolders->setCheckable(true);
    ActInclSubFolders->setChecked(true);

    // Shortcuts work while the main window has the keyboard focus.
    addAction(ActAbout);
    addAction(ActLoad);
    addAction(ActClearList);
    addAction(ActInclSubFolders);

    PUMain = new QMenu(this);
    PUMain->addAction(ActAbout);
    PUMain->addSeparator();
    PUMain->addAction(ActLoad);
    PUMain->addSeparator();
    PUMain->addAction(ActClearList);
    PUMain->addSeparator();
    MnOptions = PUMain->addMenu(QStringLiteral("Options"));
    MnOptions->addAction(ActInclSubFolders);
}

void TFormMain::CreateControls()
{
    edAlbum = new QComboBox(this);
    edAlbum->setGeometry(8, 135, 196, 21);
    edSong = new QComboBox(this);
    edSong->setGeometry(8, 159, 196, 21);
    for (QComboBox* box : {edAlbum, edSong}) {
        box->setEditable(false);
        box->setFocusPolicy(Qt::StrongFocus);
    }
    connect(edAlbum, &QComboBox::activated, this, [this](int i) { Guarded([this, i] { edAlbumPicked(i); }); });
    connect(edSong, &QComboBox::activated, this, [this](int i) { Guarded([this, i] { edSongPicked(i); }); });
}

template <class F> void TFormMain::Guarded(F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ApplicationEvents1Exception(QString::fromLocal8Bit(e.what()));
    }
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
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), DisplayText(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

void TFormMain::contextMenuEvent(QContextMenuEvent* event)
{
    PUMain->exec(event->globalPos());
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

void TFormMain::ActInclSubFoldersExecute()
{
    ActInclSubFolders->trigger();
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

void TFormMain::OpenSong()
{
    CloseSong();
    const long long index = PlayList.SelectedFileIndex();
    LastOpenRequest = index >= 0 ? PlayList.SongFileList[static_cast<std::size_t>(index)] : std::string();
    ++OpenRequestCount;
}

void TFormMain::CloseSong()
{
    PlayList.CurrentAlbum = -1;
    PlayList.CurrentSong = -1;
    setWindowTitle(AppTitle);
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
