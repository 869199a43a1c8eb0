#pragma once
// The single-instance guard: holds one slot of a named, system-wide counting
// semaphore for as long as the program runs, so that only MaxInstance copies of
// the program run at once.
//
// The semaphore
// -------------
// The semaphore named N with MaxInstance slots is a set of lock files, N.0.lock
// to N.<MaxInstance - 1>.lock, in the user's runtime folder ($XDG_RUNTIME_DIR
// when it names an existing folder that belongs to the user and that the user
// can write in), else in a folder of the user's own, ZKMaxInstance-<uid>, below
// the temp folder ($TMPDIR when it names an existing folder, else /tmp). A copy
// holds a slot while it holds an exclusive flock on that slot's file. The
// kernel drops the lock when the last descriptor of the open file closes,
// which happens also when the process dies by a signal, so a killed copy never
// blocks the next start. The descriptors are opened close-on-exec: a program
// the player starts never inherits a slot. The files stay in place after use;
// an unlocked file is a free slot.
//
// Like the system semaphore it stands for, the semaphore is per user (per
// login session, as far as the runtime folder is): copies run by different
// users do not count against each other, and neither do a copy started with a
// runtime folder and one started without.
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
    // The errno value recorded at the latest failure; 0 after a check without one.
    std::uint32_t ErrorCode() const { return m_errorCode; }
    // True while this guard holds a slot.
    bool Acquired() const { return m_acquired; }

    // Tries to take a slot, waiting up to TimeOut milliseconds for one:
    // - a slot is taken: Acquired() is true and the check returns;
    // - every slot stays held by other copies: OnTooManyInstance, then the
    //   process ends when AutoTerminate is set;
    // - the lock files cannot be opened or locked: ErrorCode is set,
    //   OnSemaphoreFailure is raised, then the process ends when AutoTerminate is
    //   set; without AutoTerminate the check returns at once, holding nothing.
    // Ending the process is a normal exit with code 0 (std::exit: exit handlers
    // and static destructors run), and nothing is shown. Called once, by the main
    // window before anything else it does at creation; a second call first gives
    // back the slot the first one took.
    void CheckInstance();

    // Replaces the way the process ends when AutoTerminate is set (std::exit(0)
    // by default). When the replacement returns, CheckInstance returns holding
    // nothing.
    void SetTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    // The folder that holds the lock files in the current environment. Creates
    // the per-user folder below the temp folder when that is the one; returns
    // an empty string and sets error (an errno value) when that folder cannot be
    // made or is not the user's own.
    static std::string SlotFolder(int& error);

signals:
    // Every slot stayed held by other copies for TimeOut milliseconds.
    void OnTooManyInstance();
    // The semaphore could not be made or waited on; ErrorCode tells why.
    void OnSemaphoreFailure();

private:
    // Records the error, raises OnSemaphoreFailure and ends the process when
    // AutoTerminate is set.
    void Fail(int error);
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
