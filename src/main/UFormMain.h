#pragma once
// The main window: one small fixed-size window with the display panel, the level
// meter, the position bar and the album and song lists, carrying every command.
//
// The window is glue and a view. The player core (TPlayerCore, src/player) owns the
// stream of the current song and the playback state; the window's command handlers
// call it and the display follows its signals. The play-list model and its moves
// (TPlayList, PlayMoves), the enabling rule (ActPlayRule) and the display texts
// (PlayDisplay) live in src/playlist.
//
// The code is split by concern: UFormMain.cpp (creation, start-up and shut-down, the
// play list), UFormMainSettings.cpp (the settings file: the save and the reads of
// start-up), UFormMainCommands.cpp (the command images, the commands with their keys
// and tips, the tool bar, the pop-up menu and the enabling rules),
// UFormMainPlayback.cpp (the playback commands and the display's answers to the
// player core), UFormMainDisplay.cpp (the display panel, the level
// meter, the position bar and the two timers) and UFormMainWindowModes.cpp (the
// compact layout, minimising and restoring, keeping the window on the screen, and
// the commands that leave the window: Exit, Web Site and the notice line's mail).
//
// Everything runs on the UI thread, the one that started the engine.
#include "FindIndex.h"
#include "NameComboBox.h"
#include "PlayList.h"
#include "PlayerCore.h"
#include "SettingsWriter.h"
#include "WindowModes.h"

#include <QIcon>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;
class QWheelEvent;
class TGauge;
class TMprisService;
class TPrivateProfile;
class TRxTrayIcon;
struct TSettingsState;
class TZKMaxInstance;
class TZKTrackBar;

class TFormMain : public QWidget {
    Q_OBJECT
public:
    explicit TFormMain(QWidget* parent = nullptr);
    // Gives the audio engine back when the window is destroyed without having been
    // closed, so that a later window can start it again.
    ~TFormMain() override;

    // The caption as designed; the prefix of every caption.
    static constexpr const char* DesignCaption = "ZK AMP 3.7";

    TPlayList PlayList;
    // The player: the stream of the current song and everything that plays it.
    TPlayerCore Player { PlayList };
    // The settings file's writer thread: every save is written there, one at a
    // time, in order, the newest of those waiting next. The window reads the file
    // only at start-up, before its first save.
    TSettingsWriter SettingsWriter;
    // The folder last chosen in the folder dialog (a byte string, ending in '/').
    // It starts in the user's music folder, or the home folder when there is none,
    // and is not kept between runs.
    std::string LastFolder;
    QString AppTitle;
    // True after every minimise, false after every restore, whatever caused it; saved,
    // and when it was set at the last save the next start-up ends minimised.
    bool Minimised = false;
    // The icon that stands for the window in the notification area while it is
    // minimised there: the still image, or the three frames while a song played
    // at the minimise; the window's caption as its tooltip; PUMain on the right
    // button, Restore on a double click.
    TRxTrayIcon* RxTrayIcon1 = nullptr;
    // Replaces the notification-area icon by icon (owned by the window from then
    // on) and gives it the images, the menu and the double click.
    void UseTrayIcon(TRxTrayIcon* icon);
    // The single-instance guard; its check is the first step of FormCreate.
    TZKMaxInstance* ZKMaxInstance1 = nullptr;
    // The left mouse button is down on the position bar.
    bool ThumbHeld = false;

    // ---- controls ----------------------------------------------------------
    QFrame* PnlDisplay = nullptr;
    QLabel* txtElasped = nullptr;
    QLabel* txtDuration = nullptr;
    QLabel* txtMode = nullptr;
    QLabel* txtMute = nullptr;
    QLabel* txtLoop = nullptr;
    QLabel* txtShuffle = nullptr;
    QLabel* txtAutoPlay = nullptr;
    TGauge* Gauge1 = nullptr;
    TGauge* Gauge2 = nullptr;
    QFrame* PnlTrackBar = nullptr;
    // The position bar is also the position model: its Max is the song's length in
    // bytes, its Position the position last shown and its Frequency the seek step.
    TZKTrackBar* ZKTrackBar1 = nullptr;
    // Play, Pause, Stop, Load, a gap, Previous Song, Rewind, Fast Forward, Next Song.
    QToolBar* ToolBar1 = nullptr;
    TNameComboBox* edAlbum = nullptr;
    TNameComboBox* edSong = nullptr;
    // The notice line at the bottom; a click writes a mail to the developers.
    QLabel* txtCopyright = nullptr;
    QMenu* PUMain = nullptr;
    QMenu* MnOptions = nullptr;
    // The caption tick, every 500 ms from start-up on.
    QTimer* TmrCaption = nullptr;
    // The level tick, every 10 ms while a song plays and is not paused.
    QTimer* TmrVU = nullptr;
    // The second for which the mode label shows the volume after it changed.
    QTimer* TmrVolume = nullptr;

    // ---- commands ----------------------------------------------------------
    // The command images, indexed as the commands name them: 0 About, 1 Play,
    // 2 Play while playing, 3 Pause, 4 Pause while paused, 5 Stop, 6 Load,
    // 7 Previous Song, 8 Rewind, 9 Fast Forward, 10 Next Song, 11 the Options
    // submenu, 12 Minimize, 13 Restore, 14 Exit, 15 Web Site. Each holds its
    // 16-pixel image and the 32-pixel one for dense screens.
    QList<QIcon> ilMenu;
    // Every command, in the order of the command table.
    QList<QAction*> ActionList1;
    QAction* ActAbout = nullptr;
    QAction* ActPlay = nullptr;
    QAction* ActPause = nullptr;
    QAction* ActStop = nullptr;
    QAction* ActLoad = nullptr;
    QAction* ActEditPlayList = nullptr;
    // Find, beyond the classic commands (Ctrl+F, after Edit Play List in the pop-up
    // menu): the box that finds an album or a song by words of its name, searching
    // FindIndex, the play list's names folded once per play list.
    QAction* ActFind = nullptr;
    TFindIndex FindIndex;
    QAction* ActClearList = nullptr;
    QAction* ActPrevAlbum = nullptr;
    QAction* ActPrevSong = nullptr;
    QAction* ActRewind = nullptr;
    QAction* ActFastForward = nullptr;
    QAction* ActNextSong = nullptr;
    QAction* ActNextAlbum = nullptr;
    // The options and Mute are the checked states of their commands.
    QAction* ActMute = nullptr;
    QAction* ActLoop = nullptr;
    QAction* ActShuffle = nullptr;
    QAction* ActAutoPlay = nullptr;
    QAction* ActInclSubFolders = nullptr;
    QAction* ActMinimizeToTray = nullptr;
    QAction* ActCompact = nullptr;
    QAction* ActInvElasped = nullptr;
    QAction* ActMinimize = nullptr;
    QAction* ActRestore = nullptr;
    QAction* ActExit = nullptr;
    QAction* ActWebSite = nullptr;
    // Options beyond the classic set, off by default: every save keeps the open
    // song's position, which the next start-up opens it at; and the end of a song
    // runs into the next song of its album without the countdown or a gap.
    QAction* ActResumePosition = nullptr;
    QAction* ActGapless = nullptr;
    QAction* ActAllFormats = nullptr;
    // Restore's item in the pop-up menu: the menu shows the command itself.
    QAction* MnRestore = nullptr;

    // The image index a command shows (-1 for none) and its category ("Play",
    // "Options", "Form", or empty).
    static int ImageIndex(const QAction* action);
    static QString Category(const QAction* action);

    // The command handlers. A key, a menu item or a label runs the same handler; keys
    // and menu items run it only while the command is enabled, labels always. A
    // toggle's handler inverts its command's checked state; what follows from the
    // change runs on every change of that state, however it came about.
    void ActAboutExecute();
    void ActPlayExecute();
    void ActPauseExecute();
    void ActStopExecute();
    void ActLoadExecute();
    void ActEditPlayListExecute();
    // Shows the Find box (the index built again when the play list changed) and
    // takes its choice as picks in the two lists; with Shift+Enter, Play follows as
    // its key runs it. Escape changes nothing.
    void ActFindExecute();
    void ActClearListExecute();
    void ActPrevAlbumExecute();
    void ActPrevSongExecute();
    void ActRewindExecute();
    void ActFastForwardExecute();
    void ActNextSongExecute();
    void ActNextAlbumExecute();
    void ActMuteExecute();
    void ActLoopExecute();
    void ActShuffleExecute();
    void ActAutoPlayExecute();
    void ActInclSubFoldersExecute();
    void ActMinimizeToTrayExecute();
    void ActCompactExecute();
    void ActInvElaspedExecute();
    void ActResumePositionExecute();
    void ActGaplessExecute();
    void ActAllFormatsExecute();
    // Minimises the window unless it is minimised already.
    void ActMinimizeExecute();
    // Restores the window if it is minimised.
    void ActRestoreExecute();
    // Closes the window, which saves the settings, and ends the program, also when
    // the window is hidden in the notification area.
    void ActExitExecute();
    // Opens the author's web site (the command's data) in the default browser.
    void ActWebSiteExecute();
    // Opens a new mail message to the author in the user's mail program.
    void txtCopyrightClick();

    // The playback rule: enables the playback and navigation commands and the
    // position bar, and colours the Mute label. Runs when the program falls idle
    // after input or a timer, when the pop-up menu opens, right before Play, at
    // start-up and after Mute.
    void ActPlayUpdate();
    // The option rule: enables the option commands and colours the option labels.
    void ActLoopUpdate();
    // The window rule: Minimize while the notification-area icon is not active,
    // Restore (the menu's default item) while it is; Exit and About always.
    void ActMinimizeUpdate();

    // After the window was minimised or restored, whatever caused it (a command, the
    // title bar, the task bar, the start-up request). With Minimize to Tray on, the
    // minimise makes Restore the menu's default item, swaps Minimize and Restore and
    // asks for the notification-area icon, animated while a song plays or is
    // paused; the window stays on the task bar until the icon can be shown. Either
    // way Minimised is set. The restore undoes all of it, clears Minimised and fits
    // the window to the screen.
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();

    // ---- start-up and shut-down --------------------------------------------
    // The window's own set-up once its controls and commands exist: the caption as
    // designed becomes AppTitle, the play list is empty, nothing is current and
    // LastFolder is the music folder.
    void FormCreate();
    // The first showing, which brings the saved state back, in this order: starts
    // the engine (the core's CannotInitText or CannotStartText with the reason on
    // failure, and nothing more happens: no setting is read, and the close saves
    // none); starts the caption tick; empties the mode label and the level meter;
    // loads the saved play list; moves the window to its saved place and reads
    // Minimised; applies each saved option by running its own command (Loop,
    // Shuffle, Auto Play, Include Sub Folders, Minimize to Tray, Compact, Inverted
    // Elasped); with Shuffle on, replaces the history by the saved one; rebuilds the
    // albums and selects and opens the saved album and song, and only that song;
    // asks to be minimised once the loop runs when it was closed minimised, or else
    // fits itself to the screen; runs the playback rule; and plays when Auto Play is
    // on and Play is enabled.
    void FormShow();
    // The close: stops and frees the engine if it was started, then saves the
    // settings, unless the first showing stopped before it had read them.
    void FormClose();
    // Frees the engine if the window still holds it (it was never closed); the
    // lists go with the window.
    void FormDestroy();
    // Ends the program from any state of the window, for the shutdown signals and
    // the desktop's session end: closes the dialogs and message boxes that are open
    // (as their Cancel or Close would), closes the window, which saves once, and
    // leaves the event loop, also when the window is hidden in the notification
    // area, where closing it alone would leave the process running. No box waits
    // for an answer from then on: an error of the save goes to standard error.
    void EndProgram();
    // The window has closed: the engine is gone and the settings are saved. From
    // then on nothing plays, saves or counts down any more; a command still running
    // (its message box was closed by EndProgram) finishes without effect.
    bool Closed() const { return m_closed; }
    // The start-minimised request that FormShow posts: minimises the window.
    void StartMinimised();
    // Moves the window inside the primary screen's full geometry, shrinking it only
    // where it is larger (the steps of ::FitToScreen). Run after a restore, after
    // the compact layout is switched on, and at start-up unless starting minimised.
    void FitToScreen();
    // The same for the window's outer rectangle as given.
    void FitToScreen(const QRect& frame);
    // At start-up, once the window has its place: has the window system place the
    // window's outer edges (its frame) there, as Left and Top mean them, not its
    // inner ones. Where the window manager frames the window only once it is shown
    // (X11), the start-up's fit saw the inner part alone: it is made again with the
    // frame when the window first moves framed.
    void PlaceOuterEdges();

    // ---- the settings file -------------------------------------------------
    // Writes the window's place, the options and the play list to the settings
    // file in one replacement of the file; other programs' sections stay as they
    // are. Returns when the file holds this state: the writer thread writes what
    // was handed to it before, then this. Throws EProfileWriteError ("Unable to
    // write to " and the file's path), leaving the file as it was, when the file
    // cannot be written. The close saves so.
    void SaveSettings();
    // The save at each advance to the next song: the same state, handed to the
    // writer thread, and the window goes on at once. A write that fails is
    // reported as SaveSettings' error is, in the "Error" box, when the writer tells
    // of it; when the countdown to the song of that advance still runs, it ends
    // there and the song stays stopped at its start, as a failed save has always
    // ended the advance.
    void SaveSettingsInBackground();
    // Returns once every save handed to the writer is written (or has failed, its
    // report on the way to the UI thread).
    void FinishSettingsWrites();
    // The play list's part of a save: the selected album and song, the play list
    // with its album starts, and the open song's place with Resume Position on.
    void SavePlayList(TSettingsState& state);
    // Drops the files of the saved play list that no longer exist, unless none of
    // them exists (DropMissingSavedFiles): such a list is kept whole. When any
    // remain, closes the song and makes them the play list (not yet sorted);
    // otherwise the play list stays as it is. Gives no message.
    void LoadSavedPlayList(std::vector<std::string> saved);

    // ---- the play list -----------------------------------------------------
    // Scans folder (a byte string, without trailing delimiter unless it is the
    // root) and, when it holds audio files, makes them the play list, then tells
    // of the songs a save leaves out (ReportUnkeptSongs). Otherwise shows the
    // "Error" message, with All Audio Formats off a line more when the folder holds
    // songs of the other formats, and changes nothing. The files searched for are
    // those All Audio Formats asks for, or with everyFormat every format the player
    // plays, whatever the option says.
    void LoadFolder(const std::string& folder, bool everyFormat = false);
    // After a Load or an edit of the play list: one "Error" box that counts the
    // songs of the list whose paths the settings file cannot hold (SavablePath),
    // which every save leaves out; nothing when there are none.
    void ReportUnkeptSongs();

    // Shows the folder dialog starting at folder; on confirmation folder becomes
    // the chosen folder and the result is true. A folder that does not exist is
    // emptied first.
    bool BrowseForFolder(const QString& prompt, std::string& folder);

    // The user picks an entry of a list (what QComboBox::activated delivers).
    void edAlbumPicked(int index);
    void edSongPicked(int index);

    // Brings both drop-down lists in line with the play-list model.
    void ShowPlayList();

    // ---- playback ----------------------------------------------------------
    // Stops the level tick and empties the level meter.
    void ResetMeter();
    // The left button on the position bar: down holds the shown position at the
    // thumb; up seeks there.
    void ZKTrackBar1MouseDown(Qt::MouseButton button);
    void ZKTrackBar1MouseUp(Qt::MouseButton button);
    // The display's answers to the player core: a song opened (the caption, the
    // tray hint, the position bar and the length label), the song closed (all of it
    // cleared), playing or paused changed (the level tick and the meter).
    void ShowOpenedSong();
    void ShowClosedSong();
    void ShowPlayState();
    // Whether the level meter can be seen (the window is shown and not minimised), and
    // the level tick started or stopped to follow it.
    bool MeterSeen() const;
    void FollowMeterSight();
    // Brings the window back from a minimise and to the front (the desktop's Raise).
    void RaiseWindow();

    // ---- display -----------------------------------------------------------
    // The caption tick: caption, elapsed (or remaining) time, position bar and the
    // end of the song. A tick that comes while one runs is dropped.
    void TmrCaptionTimer();
    // The level tick: feeds the two gauges from the stream's level. A tick that
    // comes while one runs is dropped.
    void TmrVUTimer();
    // One scrolling step of the window caption.
    void ScrollCaption();
    // Shows text in the mode label (the channel mode, the countdown's dots, nothing),
    // at once replacing the volume shown there a moment before.
    void ShowMode(const QString& text);
    // The player's own volume changed (the wheel, the desktop): the mode label shows
    // it, "Volume 75%", for TmrVolume's second and then shows again what it showed
    // before, unless ShowMode gave it something new meanwhile. Not at start-up.
    void ShowVolume(int percent);
    // The mouse wheel over the display panel or the level meter: every notch (120
    // eighths of a degree, gathered from finer wheels and touchpads) a step of the
    // player's volume, up when the wheel turns away from the user.
    void DisplayWheel(const QWheelEvent& event);
    // Shows a byte position of the open song in the elapsed (or remaining) time and
    // the position bar; the time label is painted at once when its text changed.
    void ShowPlace(std::int64_t position);

    // The program-wide error report: the text in an "Error" box; the program goes on.
    // The window makes it the application's handler of errors that escape any
    // other handler (TZKApplication).
    void ApplicationEvents1Exception(const QString& message);

    // The number of the start-minimised request, an event type of its own.
    static constexpr int StartMinimisedMessage = 32769;

    // ---- the desktop -------------------------------------------------------
    // A folder or song handed to the player from outside the window (the command
    // line, the desktop's media player interface): a byte string, absolute,
    // without trailing delimiter. Only while Load is enabled. A folder loads as Load
    // loads a chosen one and becomes LastFolder. A song is picked in the two lists
    // and plays: a song of the play list (the same file, by whatever path) with the
    // list as it is; any other song loads its folder first, searched for every
    // format the player plays, so that a song of any of them plays also with All
    // Audio Formats off (the option stays as it is). Errors show as Load's do.
    void OpenPath(const std::string& path);
    // Follows the desktop's media player interface: its requests for the window
    // (raise, quit, a folder or song to load) and its errors.
    void ConnectDesktop(TMprisService& service);

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateImages();
    void CreateActions();
    void CreateMenu();
    void CreateToolBar();
    void CreateControls();
    void CreateDisplay();
    void CreateNotice();
    void CreateTrayIcon();
    // Points the player core's hooks at the window and the display at its signals.
    void ConnectPlayer();
    // The options the player core follows, handed over after each change.
    void SyncPlayerOptions();
    // Hides the window, soon, when it is minimised to the notification area and
    // the icon stands there.
    void LeaveTaskBar();
    // Shows image index on the command, unless it shows that image already.
    void SetImageIndex(QAction* action, int index);
    void ShowError(const QString& text);
    bool Confirm(const QString& text);
    // Runs body; an exception it throws goes to the program-wide error report.
    template <class F> void Guarded(F&& body);
    void syncList(QComboBox* box, const TPickList& list, std::uint64_t& shownRevision);

    // What follows a change of an option's or Mute's checked state.
    void MuteChanged(bool on);
    void ShuffleChanged(bool on);
    // Start-up's step for the options: reads each from the profile and, where it
    // differs from the command's design state, runs the command once.
    void ApplySavedOptions(const TPrivateProfile& profile);
    // With Resume Position on: when the song start-up opened is the one the saved
    // position belongs to and the position lies inside it, moves the song there.
    void ResumeSavedPlace(const TPrivateProfile& profile);
    void InvElaspedChanged();
    void CompactChanged(bool on);
    // The selected song's name as the song list shows it; empty when none.
    QString SongText() const;
    // Sets a display label's text and widens the label when the text needs more
    // room than its design width, towards the side away from its alignment. True
    // when the text changed.
    bool SetLabelText(QLabel* label, const QString& text);
    // Runs the playback rule if input or a timer was handled since it last ran.
    void ApplicationIdle();
    // What a save writes: the window's place, the options and the play list.
    TSettingsState SettingsToSave();
    // The writer told of a failed save handed over by SaveSettingsInBackground.
    void SettingsSaveFailed(std::uint64_t number, const QString& text);

    std::uint64_t m_albumRevision = ~std::uint64_t { 0 };
    std::uint64_t m_songRevision = ~std::uint64_t { 0 };
    bool m_shown = false;
    // The first showing read the settings file: only then may the close write it.
    bool m_settingsRead = false;
    // The window hid itself in the notification area (minimised, the icon standing);
    // only Restore takes it back.
    bool m_hiddenInTray = false;
    // The minimise handler ran last (true) or the restore handler (false).
    bool m_minimisedApplied = false;
    // FormClose has run; it runs once.
    bool m_closed = false;
    // The window's place as the start-up read it (Left and Top, the outer edges):
    // saved back as it was where the platform tells no place (Wayland).
    QPoint m_placeRead;
    // Where the start-up placed the window's outer edges before the window manager
    // framed it: the place of the fit made again once the frame is known.
    std::optional<QPoint> m_placedUnframed;
    // The number of the last save handed to the writer by SaveSettingsInBackground.
    std::uint64_t m_backgroundSave = 0;
    // The program ends at a signal or the session's end: messages go to standard
    // error instead of boxes.
    bool m_unattendedEnd = false;
    // The first showing's start-up runs; an end asked for meanwhile waits for it.
    bool m_starting = false;
    bool m_endAfterStart = false;
    // Input or a timer was handled since the playback rule last ran.
    bool m_rulesDirty = true;
    // What the mode label showed before the volume took it over, shown again when
    // TmrVolume ends.
    QString m_modeUnderVolume;
    // The part of a notch the wheel has turned that no step was made for yet.
    int m_wheelRest = 0;
    // A caption or level tick is in progress.
    bool m_captionTickRunning = false;
    bool m_vuTickRunning = false;
    // While compact: the window's height and the notice line's top from before, put
    // back when the compact layout ends. The height is the inner one: the outer
    // height less a frame that on X11 the window manager may add only after the
    // first showing, when the start-up has already applied the saved layout.
    int m_fullHeight = 0;
    int m_fullNoticeTop = 0;
};

template <class F> void TFormMain::Guarded(F&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        ApplicationEvents1Exception(QString::fromLocal8Bit(e.what()));
    }
}

// Text of the program for display: a carriage return starts a new line.
QString DisplayText(const QString& text);
// A byte-string path or name, decoded for display only.
QString DisplayName(const std::string& bytes);
