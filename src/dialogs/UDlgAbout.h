#pragma once
// The song information record and the About dialog.
//
// SongInfo describes the song opened last. Playback fills it when it opens a
// song (LoadSongInfo) and empties it when it closes one (ClearSongInfo); its
// Play command takes ModeText for the main window's mode label. The About
// dialog (F1) shows the record as it was read when the song was opened, with
// the song's picture beside the fields when it has one, and a read-me text on
// its second page.
//
// The record keeps what the file holds; the dialog decodes for display: the
// path by its names (DecodeName), each tag text by the encoding its frame
// declares (TagDisplay.h).
#include "ID3v2.h"

#include <QDialog>

#include <string>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// All members are byte strings, empty at start-up.
struct TSongInfo {
    std::string FileName;        // full path of the song
    std::string StreamText;      // "MPEG 1 Layer III"
    std::string BitRateText;     // "CBR 128 kbit/s", "VBR 190 kbit/s"
    std::string SampleRateText;  // "44100 hz"
    std::string ModeText;        // "Joint Stereo"; "Stereo", "5.1 to Stereo" beyond MPEG
    // The whole mode line of a song in a format beyond MPEG ("FLAC, 44100 Hz, 16 bit,
    // Stereo"), whose stream fields above stay empty; empty for MPEG files.
    std::string FormatLine;
    std::string Title;           // from the ID3v2 tag ...
    std::string Artist;
    std::string Album;
    std::string Track;           // decimal, only when the track number is above 0
    std::string Year;
    std::string Comment;
    std::string Genre;
    // The ID3v2 frames the tag texts above were made from, as the file holds
    // them (encoding byte first); the dialog shows the texts decoded from these.
    TID3v2Frames TagFrames;
    // The song's picture (a JPEG or PNG file), filled in once the program has
    // found one after the song opened; empty otherwise.
    std::string ArtFile;
};

extern TSongInfo SongInfo;

// Every member of SongInfo empty.
void ClearSongInfo();
// The song information of the file: the stream fields when the stream reader
// finds a valid MPEG stream, the tag fields and their frames when the file has
// an ID3v2 tag. A file named as one of the formats beyond MPEG (FLAC, Ogg,
// Opus, WAV, AIFF) gives its format line, channel mode and tag texts instead,
// through TFormatInfo. Reads the file, decodes nothing, never throws and never
// shows anything; it touches nothing but the file, so any thread may call it.
TSongInfo ReadSongInfo(const std::string& path);
// Fills SongInfo with ReadSongInfo of the file.
void LoadSongInfo(const std::string& path);

// The About dialog: product panel, the "Song Information" and "Read Me"
// pages, and OK. Create it for one showing; ShowAbout does exactly that.
class TDlgAbout : public QDialog {
    Q_OBJECT
public:
    explicit TDlgAbout(QWidget* parent = nullptr);
    ~TDlgAbout() override;

    // The read-me text shown on the second page.
    static QString ReadMeText();

    // OK is also the cancel button: Esc closes the dialog as OK does.
    void reject() override;

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Comments = nullptr;
    QLabel* Version = nullptr;
    QLabel* Label2 = nullptr;   // continues the first line of Version
    QLabel* Label13 = nullptr;  // continues the second line of Version (sound output library)
    QLabel* Label12 = nullptr;  // continues the third line of Version (decoding library)
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLineEdit* txtPath = nullptr;
    QLineEdit* txtStreamInfo = nullptr;
    QLineEdit* txtTitle = nullptr;
    QLineEdit* txtArtist = nullptr;
    QLineEdit* txtAlbum = nullptr;
    QLineEdit* txtTrack = nullptr;
    QLineEdit* txtYear = nullptr;
    QLineEdit* txtComment = nullptr;
    QLineEdit* txtGenre = nullptr;
    // The song's picture, made only when there is one to show.
    QLabel* SongPicture = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* OKBtn = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the fields from SongInfo and opens the first page.
    void FormShow();
    // The song's picture beside the lower fields, which make room for it; without
    // one the page stays as it is.
    void ShowSongPicture();
    void OKBtnClick();
    void Label2Click();
    void Label4Click();
    void Label12Click();
    void Label13Click();
};

// Shows the About dialog modally and returns when it is closed. The dialog is
// created for this one showing and destroyed afterwards, also on error. It
// always opens on the "Song Information" page.
void ShowAbout(QWidget* parent = nullptr);
