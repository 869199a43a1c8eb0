#pragma once
// The single-instance guard: holds one slot of a named, system-wide counting
// semaphore for as long as the program runs, so that only MaxInstance copies of
// the program run at once.
//
// The semaphore
// -------------
// The semaphore named N with MaxInstance slots is a set of lock files, N.0.lock
// to N.<MaxInstance - 1>.lock, in a folder that belongs to the user and that
// nobody else may write to:
// - the user's runtime folder, $XDG_RUNTIME_DIR, when it names (as an absolute
//   path, through links if it is one) a folder that the user owns and may make
//   files in, without write permission for group or others;
// - else the folder zkamp-instance in the user's cache folder ($XDG_CACHE_HOME
//   when it is an absolute path, else $HOME/.cache, made with mode 0700 when
//   missing). The guard makes zkamp-instance with mode 0700 when it is
//   missing; what it finds there must be a real folder (a link there is never
//   followed) of the user's own that group and others may not write to, and
//   it is used as it is found, never repaired.
// A folder others may write to would let another user take the slots, or put
// files in their place, and so end or block every start; a folder that does
// not qualify is never used, whoever made it.
//
// A copy holds a slot while it holds an exclusive flock on that slot's file.
// The kernel drops the lock when the last descriptor of the open file closes,
// which happens also when the process dies by a signal, so a killed copy never
// blocks the next start. The descriptors are opened close-on-exec: a program
// the player starts never inherits a slot. The files stay in place after use;
// an unlocked file is a free slot.
//
// A lock file is a regular file of the user's own. Whatever stands in its place
// that the user cannot use (another user's file, left by a run as root with the
// user's home, say; a file the user may not open; a FIFO or a device) is removed
// and made again, and the start goes on: the folder is the user's own. Copies
// that start together replace it once, under a lock on the folder. A folder or a
// link in a lock file's place is not replaced: the check fails (see below).
//
// Like the system semaphore it stands for, the semaphore is per user (per
// login session, as far as the runtime folder is): copies run by different
// users do not count against each other, and neither do a copy started with a
// runtime folder and one started without.
//
// When neither folder qualifies, the check runs without the semaphore: it
// writes one line that starts with "zkamp: " on standard error, saying that
// this copy starts without knowing whether another one runs, and passes as if
// it had taken a slot.
//
// The check runs once on the UI thread during start-up, before any window is
// shown. It blocks for at most TimeOut milliseconds, polling the slots every
// few milliseconds, because flock has no timed wait.
#include <QObject>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The semaphore name every copy of ZK AMP uses; the main window gives it to its
// guard before it calls CheckInstance.
inline constexpr const char* ZKAmpSemaphoreName = "KWXVXOOQXFJFLUMXHNQDMTVDRVCFMFZM";

class TZKMaxInstance : public QObject {
    Q_OBJECT
public:
    // MaxInstance 1, AutoTerminate true, TimeOut 250, ErrorCode 0 and no
    // SemaphoreName. Takes no slot yet.
    explicit TZKMaxInstance(QObject* parent = nullptr);
    // Gives the slot back when this guard holds one, and closes the files.
    ~TZKMaxInstance() override;

    TZKMaxInstance(const TZKMaxInstance&) = delete;
    TZKMaxInstance& operator=(const TZKMaxInstance&) = delete;

    // How many copies may hold a slot at once. Below 1 the semaphore cannot be
    // made and CheckInstance reports a failure with EINVAL.
    std::int32_t MaxInstance() const { return m_maxInstance; }
    void SetMaxInstance(std::int32_t count) { m_maxInstance = count; }
    // End the process as soon as the check fails (no free slot, or a failure).
    bool AutoTerminate() const { return m_autoTerminate; }
    void SetAutoTerminate(bool on) { m_autoTerminate = on; }
    // All copies of one program use the same name. An empty name is a
    // semaphore nobody else can open: the check always takes its slot. A name
    // that cannot be a file name ("." or "..", or one with a '/') makes
    // CheckInstance report a failure with EINVAL.
    const std::string& SemaphoreName() const { return m_semaphoreName; }
    void SetSemaphoreName(const std::string& name) { m_semaphoreName = name; }
    // How many milliseconds CheckInstance waits for a free slot; 0 tries once.
    std::uint16_t TimeOut() const { return m_timeOut; }
    void SetTimeOut(std::uint16_t milliseconds) { m_timeOut = milliseconds; }
    // The errno value recorded at the latest failure; 0 after a check without
    // one (also after a check that ran without the semaphore).
    std::uint32_t ErrorCode() const { return m_errorCode; }
    // True while this guard holds a slot, and after a check that passed
    // without one to hold (an empty SemaphoreName, or no folder for the lock
    // files).
    bool Acquired() const { return m_acquired; }

    // Tries to take a slot, waiting up to TimeOut milliseconds for one:
    // - a slot is taken: Acquired() is true and the check returns;
    // - no folder qualifies for the lock files (see above): the line on
    //   standard error, then Acquired() is true and the check returns at once,
    //   holding nothing and raising no event;
    // - every slot stays held by other copies: OnTooManyInstance, then, when
    //   AutoTerminate is set, the line "zkamp: another copy of ZK AMP is
    //   running; this one ends." on standard error and the end of the process;
    // - the lock files cannot be opened or locked: ErrorCode is set,
    //   OnSemaphoreFailure is raised, then, when AutoTerminate is set, a line
    //   that starts with "zkamp: ", names the error (and the file, when there
    //   is one) and ends with "this one ends." on standard error and the end
    //   of the process; without AutoTerminate the check returns at once,
    //   holding nothing. A MaxInstance below 1 or a bad name fail this way
    //   too, with EINVAL.
    // Without AutoTerminate nothing is written in the last two cases: the
    // events tell the caller. Ending the process is a normal exit with code 0
    // (std::exit: exit handlers and static destructors run), and no window is
    // shown. Called once, by the main window before anything else it does at
    // creation; a second call first gives back the slot the first one took.
    void CheckInstance();

    // Replaces the way the process ends when AutoTerminate is set (std::exit(0)
    // by default). When the replacement returns, CheckInstance returns holding
    // nothing.
    void SetTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    // The folder that holds the lock files in the current environment, as the
    // check would choose it. Makes the folder below the cache folder (and the
    // cache folder) when that is the one and it is missing. When no folder
    // qualifies, returns an empty string and sets error to an errno value
    // about the folder below the cache folder: EACCES when it belongs to
    // someone else or others may write to it, ELOOP when it is a link,
    // ENOTDIR when it or the cache folder is something else than a folder,
    // ENOENT when there is no cache folder to name; else the error of the
    // system call that failed. Sets error to 0 otherwise.
    static std::string SlotFolder(int& error);

signals:
    // Every slot stayed held by other copies for TimeOut milliseconds.
    void OnTooManyInstance();
    // The semaphore could not be made or waited on; ErrorCode tells why.
    void OnSemaphoreFailure();

private:
    // Records the error, raises OnSemaphoreFailure and, when AutoTerminate is
    // set, says why on standard error (naming file, when there is one) and
    // ends the process.
    void Fail(int error, const std::string& file);
    void EndProcess();
    // Gives back the slot and closes every file.
    void Close();

    std::int32_t m_maxInstance = 1;
    bool m_autoTerminate = true;
    std::string m_semaphoreName;
    std::uint16_t m_timeOut = 250;
    std::uint32_t m_errorCode = 0;
    bool m_acquired = false;
    // The slot files opened so far, slot by slot, while the check waits (and
    // after it gave up); only the one whose lock this guard holds once it has
    // acquired a slot.
    std::vector<int> m_files;
    std::function<void()> m_terminate;
};
