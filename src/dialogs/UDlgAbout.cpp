#include "UDlgAbout.h"

#include "FormatInfo.h"
#include "ID3v2.h"
#include "MPEGaudio.h"
#include "NameText.h"
#include "TagDisplay.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

TSongInfo SongInfo;

void ClearSongInfo()
{
    SongInfo = TSongInfo{};
}

namespace {

// The information of a song in a format beyond MPEG, its texts in UTF-8.
TSongInfo ReadOtherFormatInfo(const std::string& path)
{
    TFormatInfo format = ReadFormatInfo(path);
    TSongInfo info;
    info.FileName = path;
    info.FormatLine = std::move(format.FormatLine);
    info.ModeText = std::move(format.ModeText);
    info.Title = std::move(format.Title);
    info.Artist = std::move(format.Artist);
    info.Album = std::move(format.Album);
    info.Track = std::move(format.Track);
    info.Year = std::move(format.Year);
    info.Comment = std::move(format.Comment);
    info.Genre = std::move(format.Genre);
    return info;
}

} // namespace

TSongInfo ReadSongInfo(const std::string& path)
{
    if (IsOtherFormatFileName(path))
        return ReadOtherFormatInfo(path);
    TSongInfo info;
    info.FileName = path;
    {
        // The load result is not looked at: a file the reader could not
        // examine is simply not valid.
        TMPEGaudio stream;
        stream.LoadFromFile(path);
        if (stream.IsValid()) {
            info.StreamText = stream.VersionText() + " " + stream.LayerText();
            info.BitRateText = std::string(stream.Vbr.Found ? "VBR " : "CBR ") +
                               std::to_string(stream.BitRate()) + " kbit/s";
            info.SampleRateText = std::to_string(stream.SampleRate()) + " hz";
            info.ModeText = stream.ChannelModeText();
        }
    }
    {
        // A reader of its own: the stream reader clears its tag readers when
        // the file holds no frames, and the tag texts are wanted all the same.
        TID3v2 tag;
        if (tag.LoadFromFile(path) && tag.TagFound) {
            info.Title = tag.Title;
            info.Artist = tag.Artist;
            info.Album = tag.Album;
            if (tag.Track > 0)
                info.Track = std::to_string(tag.Track);
            info.Year = tag.Year;
            info.Genre = tag.Genre;
            info.Comment = tag.Comment;
            info.TagFrames = tag.Frames;
        }
    }
    return info;
}

void LoadSongInfo(const std::string& path)
{
    SongInfo = ReadSongInfo(path);
}

namespace {

const char* const kProductName = "ZK AMP 3.7";
const char* const kQtAddress = "https://www.qt.io";
const char* const kMpg123Address = "https://www.mpg123.de";
const char* const kSdlAddress = "https://www.libsdl.org";

// The Song Information page: the fields end at this x; the song's picture, a
// square of kPictureSize, ends there too, beside the four lower fields (track,
// year, comment, genre: rows 5 to 8 of 16 pixels from y 12), which then end
// kPictureGap before it.
constexpr int kFieldsRight = 277;
constexpr int kPictureSize = 64;
constexpr int kPictureGap = 6;
constexpr int kPictureTop = 12 + 5 * 16;

// Bytes up to the first zero byte.
std::string_view UpToZero(const std::string& bytes)
{
    return std::string_view(bytes.data(), std::min(bytes.find('\0'), bytes.size()));
}

// A tag field shows the text decoded from its frame. A record without the
// frame (filled in some other way) shows its own text, decoded as a name is.
// Either way the text ends at its first zero.
QString ShownTag(TTagField field, const std::string& frame, const std::string& stored)
{
    if (!frame.empty())
        return ShownTagText(field, frame);
    return DecodeText(UpToZero(stored));
}

QString ShownPath(const std::string& bytes)
{
    return DecodeName(UpToZero(bytes));
}

void SetField(QLineEdit* field, const QString& text)
{
    field->setText(text);
    field->setCursorPosition(0); // show the start of a long text
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLabel* MakeLink(QWidget* parent, const char* name, const QString& text, int x, int y, const QString& tip)
{
    QLabel* label = MakeLabel(parent, name, text, x, y);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(tip);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    label->setPalette(palette);
    label->adjustSize();
    return label;
}

// The widget fills the page, whatever size the tab widget gives the page.
void FillPage(QWidget* page, QWidget* filler)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(filler);
}

void OpenAddress(const char* address)
{
    // A failure to open the address is ignored: there is nothing to tell.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(address)));
}

} // namespace

TDlgAbout::TDlgAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont dialogFont(QStringLiteral("Tahoma"));
    dialogFont.setStyleHint(QFont::SansSerif);
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    setFixedSize(308, 375);

    // The product panel.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setGeometry(8, 8, 293, 129);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(12, 12, 64, 64);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setAttribute(Qt::WA_TranslucentBackground);
    ProgramIcon->setPixmap(QApplication::windowIcon().pixmap(64, 64));

    ProductName = MakeLabel(Panel1, "ProductName", QString::fromLatin1(kProductName), 82, 10);
    QFont productFont = ProductName->font();
    productFont.setPixelSize(21);
    ProductName->setFont(productFont);
    ProductName->adjustSize();

    Comments = new QLabel(QStringLiteral("ZK AMP is a plain folder oriented audio MPEG files player without heavy "
                                         "resource components."),
                          Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setWordWrap(true);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Comments->setGeometry(84, 37, 201, 41);

    // Three credit lines; the link labels continue them where each line's text
    // ends in the font actually used.
    const QString line1 = QString::fromLatin1(kProductName);
    const QString line2 = QStringLiteral("Sound output by");
    const QString line3 = QStringLiteral("MPEG audio decoding by");
    Version = MakeLabel(Panel1, "Version", line1 + '\n' + line2 + '\n' + line3, 12, 80);
    const QFontMetrics metrics(Version->font());
    const int lineStep = metrics.lineSpacing();
    const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
    Label2 = MakeLink(Panel1, "Label2", QStringLiteral("by the ZK AMP developers"),
                      12 + metrics.horizontalAdvance(line1) + gap, 80, QStringLiteral("Read Me"));
    Label13 = MakeLink(Panel1, "Label13", QStringLiteral("SDL"), 12 + metrics.horizontalAdvance(line2) + gap,
                       80 + lineStep, QString::fromLatin1(kSdlAddress));
    Label12 = MakeLink(Panel1, "Label12", QStringLiteral("libmpg123"), 12 + metrics.horizontalAdvance(line3) + gap,
                       80 + 2 * lineStep, QString::fromLatin1(kMpg123Address));

    // The two pages.
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 144, 293, 193);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Song Information"));
    Bevel1 = new QFrame(TabSheet1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    FillPage(TabSheet1, Bevel1);

    struct Row {
        const char* caption;
        const char* field;
        QLineEdit** edit;
    };
    const Row rows[] = {
        {"File name:", "txtPath", &txtPath},       {"Mode:", "txtStreamInfo", &txtStreamInfo},
        {"Title:", "txtTitle", &txtTitle},         {"Artist:", "txtArtist", &txtArtist},
        {"Album:", "txtAlbum", &txtAlbum},         {"Track:", "txtTrack", &txtTrack},
        {"Year:", "txtYear", &txtYear},            {"Comment:", "txtComment", &txtComment},
        {"Genre:", "txtGenre", &txtGenre},
    };
    // Fields start at x 64, or further right when the captions need it in
    // the font actually used; they end at x kFieldsRight either way.
    const QFontMetrics pageMetrics(TabSheet1->font());
    int fieldX = 64;
    for (const Row& row : rows)
        fieldX = std::max(fieldX, 8 + pageMetrics.horizontalAdvance(QString::fromLatin1(row.caption)) + 4);
    int y = 12;
    for (const Row& row : rows) {
        auto* caption = new QLabel(QString::fromLatin1(row.caption), TabSheet1);
        caption->setGeometry(8, y, fieldX - 8, 15);
        // Read-only, borderless and in the page's own colour, so that the
        // text reads like a label yet can be selected and copied.
        auto* edit = new QLineEdit(TabSheet1);
        edit->setObjectName(QString::fromLatin1(row.field));
        edit->setReadOnly(true);
        edit->setFrame(false);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
        edit->setGeometry(fieldX, y, kFieldsRight - fieldX, 15);
        caption->setBuddy(edit);
        *row.edit = edit;
        y += 16;
    }

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Read Me"));
    Memo1 = new QPlainTextEdit(TabSheet2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPointSize(8);
    Memo1->setFont(memoFont);
    Memo1->setPlainText(ReadMeText());
    FillPage(TabSheet2, Memo1);

    Label4 = MakeLink(this, "Label4", QStringLiteral("Built with Qt 6"), 8, 348, QString::fromLatin1(kQtAddress));

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(226, 344, 75, 25);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgAbout::OKBtnClick);

    for (QLabel* link : {Label2, Label4, Label12, Label13})
        link->installEventFilter(this);

}

TDlgAbout::~TDlgAbout() = default;

void TDlgAbout::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TDlgAbout::FormShow()
{
    SetField(txtPath, ShownPath(SongInfo.FileName));
    if (!SongInfo.StreamText.empty())
        SetField(txtStreamInfo, QString::fromStdString(SongInfo.StreamText + ", " + SongInfo.BitRateText + ", " +
                                                       SongInfo.SampleRateText));
    else
        SetField(txtStreamInfo, QString::fromStdString(SongInfo.FormatLine));
    const TID3v2Frames& frames = SongInfo.TagFrames;
    SetField(txtTitle, ShownTag(TTagField::Text, frames.Title, SongInfo.Title));
    SetField(txtArtist, ShownTag(TTagField::Text, frames.Artist, SongInfo.Artist));
    SetField(txtAlbum, ShownTag(TTagField::Text, frames.Album, SongInfo.Album));
    SetField(txtTrack, ShownTag(TTagField::Track, frames.Track, SongInfo.Track));
    SetField(txtYear, ShownTag(TTagField::Text, frames.Year, SongInfo.Year));
    SetField(txtComment, ShownTag(TTagField::Comment, frames.Comment, SongInfo.Comment));
    SetField(txtGenre, ShownTag(TTagField::Genre, frames.Genre, SongInfo.Genre));
    ShowSongPicture();
    PageControl1->setCurrentIndex(0);

    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
}

void TDlgAbout::ShowSongPicture()
{
    QPixmap picture;
    if (!SongInfo.ArtFile.empty()) {
        // The path is bytes of the file system; so is what is read.
        std::ifstream file(SongInfo.ArtFile, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!bytes.empty())
            picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<uint>(bytes.size()));
    }
    const bool shown = !picture.isNull();
    if (shown) {
        if (!SongPicture) {
            SongPicture = new QLabel(TabSheet1);
            SongPicture->setObjectName(QStringLiteral("SongPicture"));
            SongPicture->setAlignment(Qt::AlignCenter);
            SongPicture->setGeometry(kFieldsRight - kPictureSize, kPictureTop, kPictureSize, kPictureSize);
        }
        SongPicture->setPixmap(
            picture.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        SongPicture->show();
    } else if (SongPicture) {
        SongPicture->hide();
    }
    const int right = shown ? kFieldsRight - kPictureSize - kPictureGap : kFieldsRight;
    for (QLineEdit* field : {txtTrack, txtYear, txtComment, txtGenre})
        field->resize(right - field->x(), field->height());
}

bool TDlgAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = qobject_cast<QLabel*>(watched);
        if (label && mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) {
            if (label == Label2)
                Label2Click();
            else if (label == Label4)
                Label4Click();
            else if (label == Label12)
                Label12Click();
            else if (label == Label13)
                Label13Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TDlgAbout::OKBtnClick()
{
    accept();
}

void TDlgAbout::reject()
{
    // OK is the cancel button as well: Esc and the title-bar button close
    // the dialog the way OK does.
    OKBtnClick();
}

void TDlgAbout::Label2Click()
{
    // The read-me page says who makes the program.
    PageControl1->setCurrentWidget(TabSheet2);
}

void TDlgAbout::Label4Click()
{
    OpenAddress(kQtAddress);
}

void TDlgAbout::Label12Click()
{
    OpenAddress(kMpg123Address);
}

void TDlgAbout::Label13Click()
{
    OpenAddress(kSdlAddress);
}

QString TDlgAbout::ReadMeText()
{
    // Paragraphs are single lines: the memo wraps them to its width.
    return QStringLiteral(R"(ZK AMP 3.7
A folder oriented MPEG audio player for the Linux desktop (X11 and Wayland, through Qt 6).

WHAT IT IS
ZK AMP plays MPEG audio files (MPEG 1, 2 and 2.5, Layers I to III: *.mp1, *.mp2, *.mp3). It does not work from a hand-picked file list. Point it at one folder: it searches that folder and, unless told otherwise, every folder below it. Every folder that holds audio files becomes an album, and you move through albums and songs in one small window, the way you would browse a shelf of cassettes.

USING IT
Load a folder with Load (F5), then pick an album and a song from the two lists. Click the time to switch between elapsed and remaining time; click the labels of the display to switch Loop, Shuffle, Auto Play and Mute. Double-click the bare window to switch the compact layout; right-click it for the menu.

F1       About
F2       Play
F3       Pause
F4       Stop
F5       Load
F6       Previous Song
F7       Rewind
F8       Fast Forward
F9       Next Song
F10      Mute
F11      Compact
F12      Inverted Elasped
Ctrl+E   Edit Play List
Ctrl+F6  Previous Album
Ctrl+F9  Next Album

The play list, the options and the window place are kept in the settings file ZKApps.ini between runs.

The Song Information page shows the song opened last as it was read when it was opened: the stream, its bit rate and sample rate, and the texts of its ID3v2.3 tag.

VERSION HISTORY
3.7  Linux edition: Qt 6 user interface, libmpg123 decoding, SDL 2 sound output.

LICENCE
ZK AMP comes as it is, without warranty of any kind; use it at your own risk. It is built on Qt (www.qt.io, LGPL 3), libmpg123 (www.mpg123.de, LGPL 2.1) and SDL 2 (www.libsdl.org, zlib licence), each under its own licence terms.

ABOUT THE AUTHORS
ZK AMP for Linux is written and kept by the ZK AMP developers.
)");
}

void ShowAbout(QWidget* parent)
{
    // Created for this one showing and destroyed when its modal loop ends,
    // also when an error leaves it.
    auto dialog = std::make_unique<TDlgAbout>(parent);
    dialog->exec();
}
