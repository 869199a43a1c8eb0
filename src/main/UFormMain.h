#pragma once
// The main window: one small fixed-size window that shows the play list as an
// album list and a song list and carries the commands. The play-list logic lives
// in TPlayList; this class wires widgets and commands to it.
#include "PlayList.h"

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>

class QAction;
class QComboBox;
class QMenu;

class TFormMain : public QWidget {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // The caption as designed; the prefix of every caption.
    static constexpr const char* DesignCaption = "ZK AMP 3.7";

    TPlayList PlayList;
    // The folder last chosen in the folder dialog (a byte string).
    std::string LastFolder;
    QString AppTitle;

    QComboBox* edAlbum = nullptr;
    QComboBox* edSong = nullptr;
    QMenu* PUMain = nullptr;
    QMenu* MnOptions = nullptr;

    QAction* ActAbout = nullptr;
    QAction* ActLoad = nullptr;
    QAction* ActClearList = nullptr;
    QAction* ActInclSubFolders = nullptr;

    // Commands. Toggles are run through their action, so a toggle changes the
    // checked state exactly once however it is started.
    void ActAboutExecute();
    void ActLoadExecute();
    void ActClearListExecute();
    void ActInclSubFoldersExecute();

    // Scans folder (a byte string, without trailing delimiter unless it is the
    // root) and, when it holds audio files, makes them the play list. Otherwise
    // shows the "Error" message and changes nothing.
    void LoadFolder(const std::string& folder);

    // Shows the folder dialog starting at folder; on confirmation folder becomes
    // the chosen folder and the result is true. A folder that does not exist is
    // emptied first.
    bool BrowseForFolder(const QString& prompt, std::string& folder);

    // Opens the song the two lists select. Until playback is wired, it records
    // the request: the file it would open and how many requests came.
    void OpenSong();
    void CloseSong();
    std::string LastOpenRequest;
    int OpenRequestCount = 0;

    // The user picks an entry of a list (what QComboBox::activated delivers).
    void edAlbumPicked(int index);
    void edSongPicked(int index);

    // Brings both drop-down lists in line with the play-list model.
    void ShowPlayList();

    // The program-wide error report: the text in an "Error" box; the program goes on.
    void ApplicationEvents1Exception(const QString& message);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateActions();
    void CreateControls();
    void ShowError(const QString& text);
    bool Confirm(const QString& text);
    template <class F> void Guarded(F&& body);
    void syncList(QComboBox* box, const TPickList& list, std::uint64_t& shownRevision);

    std::uint64_t m_albumRevision = ~std::uint64_t{0};
    std::uint64_t m_songRevision = ~std::uint64_t{0};
};

// Text of the program for display: a carriage return starts a new line.
QString DisplayText(const QString& text);
// A byte-string path or name, decoded for display only.
QString DisplayName(const std::string& bytes);
