// The single-instance guard inside one process: its defaults, the outcome of a
// check against slots other guards hold, giving a slot back, and where the
// slot files go and what happens when they cannot be made. Two guards of one
// process compete for a slot as two copies of the program do, since each holds
// its own open file. The process never ends here: each guard's way of ending
// it is replaced by a counter. Every test has a runtime folder, a cache folder
// and a temp folder of its own.
#include "ZKMaxInstance.h"

#include "LockFileKit.h"
#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

bool IsFolderWithMode(const std::string& path, mode_t mode)
{
    struct stat st { };
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) == mode
        && st.st_uid == getuid();
}

bool IsFile(const std::string& path)
{
    struct stat st { };
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder (reached through links, if any on the way) of this user's own that
// nobody else may write to.
bool IsClosedFolder(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid()
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// How many files below folder (links not followed) have a name that starts
// with prefix.
int CountFiles(const std::string& folder, const std::string& prefix)
{
    namespace fs = std::filesystem;
    int count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) == 0 && !it->is_directory(ec))
            ++count;
    }
    return count;
}

bool IsEmptyFolder(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_empty(path, ec) && !ec;
}

// The private folder the guard keeps below a cache folder.
std::string PrivateFolder(const std::string& cache)
{
    return cache + "/zkamp-instance";
}

// A guard with its events and its ends of the process counted.
struct Watched {
    explicit Watched(const std::string& name, bool autoTerminate = true)
    {
        guard.SetSemaphoreName(name);
        guard.SetAutoTerminate(autoTerminate);
        guard.SetTerminate([this] { ++ends; });
        QObject::connect(&guard, &TZKMaxInstance::OnTooManyInstance, [this] { ++tooMany; });
        QObject::connect(&guard, &TZKMaxInstance::OnSemaphoreFailure, [this] { ++failures; });
    }
    TZKMaxInstance guard;
    int tooMany = 0;
    int failures = 0;
    int ends = 0;
};

// What a check ended with: the slot, the events and the ends of the process.
void ExpectOutcome(const Watched& w, bool acquired, int tooMany, int failures, int ends, std::uint32_t errorCode)
{
    EXPECT_EQ(w.guard.Acquired(), acquired);
    EXPECT_EQ(w.tooMany, tooMany);
    EXPECT_EQ(w.failures, failures);
    EXPECT_EQ(w.ends, ends);
    EXPECT_EQ(w.guard.ErrorCode(), errorCode);
}

class Guard : public ::testing::Test {
protected:
    Guard()
        : runtime("XDG_RUNTIME_DIR", dir.mkdir("run"))
        , cache("XDG_CACHE_HOME", dir.mkdir("cache"))
        , temp("TMPDIR", dir.mkdir("tmp"))
    {
        // As the session makes it: the user's alone, whatever the umask.
        ::chmod(RunFolder().c_str(), 0700);
        static int serial = 0;
        name = std::string(ZKAmpSemaphoreName) + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    }

    std::string RunFolder() const { return dir.at("run"); }
    std::string CacheFolder() const { return dir.at("cache"); }
    std::string FallbackFolder() const { return PrivateFolder(CacheFolder()); }

    TempDir dir;
    ScopedEnv runtime;
    ScopedEnv cache;
    ScopedEnv temp;
    std::string name;
};

TEST_F(Guard, Defaults)
{
    TZKMaxInstance guard;
    EXPECT_EQ(guard.MaxInstance(), 1);
    EXPECT_TRUE(guard.AutoTerminate());
    EXPECT_EQ(guard.SemaphoreName(), "");
    EXPECT_EQ(guard.TimeOut(), 250);
    EXPECT_EQ(guard.ErrorCode(), 0u);
    EXPECT_FALSE(guard.Acquired());
    EXPECT_STREQ(ZKAmpSemaphoreName, "KWXVXOOQXFJFLUMXHNQDMTVDRVCFMFZM");
}

// One check against slots that other guards of the same name already hold.
struct CheckCase {
    const char* name;
    std::int32_t maxInstance;
    int heldByOthers;
    bool autoTerminate;
    std::uint16_t timeOut;
    // The outcome.
    bool acquired;
    int tooMany;
    int failures;
    int ends;
    std::uint32_t errorCode;
};

// Failures name the case.
void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuardCheck : public Guard, public ::testing::WithParamInterface<CheckCase> { };

TEST_P(GuardCheck, Outcome)
{
    const CheckCase& c = GetParam();
    std::vector<std::unique_ptr<TZKMaxInstance>> others;
    for (int i = 0; i < c.heldByOthers; ++i) {
        others.push_back(std::make_unique<TZKMaxInstance>());
        others.back()->SetSemaphoreName(name);
        others.back()->SetMaxInstance(c.maxInstance);
        others.back()->CheckInstance();
        ASSERT_TRUE(others.back()->Acquired()) << i;
    }
    Watched w(name, c.autoTerminate);
    w.guard.SetMaxInstance(c.maxInstance);
    w.guard.SetTimeOut(c.timeOut);
    w.guard.CheckInstance();
    ExpectOutcome(w, c.acquired, c.tooMany, c.failures, c.ends, c.errorCode);
    // The others keep their slots whatever the check did.
    for (const auto& other : others)
        EXPECT_TRUE(other->Acquired());
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardCheck,
    ::testing::Values(CheckCase { "FirstTakesTheSlot", 1, 0, true, 250, true, 0, 0, 0, 0 },
        CheckCase { "NoFreeSlotEndsTheProcess", 1, 1, true, 250, false, 1, 0, 1, 0 },
        CheckCase { "NoFreeSlotWithoutAutoTerminate", 1, 1, false, 250, false, 1, 0, 0, 0 },
        CheckCase { "NoFreeSlotWithoutWaiting", 1, 1, true, 0, false, 1, 0, 1, 0 },
        CheckCase { "SecondOfTwoSlots", 2, 1, true, 250, true, 0, 0, 0, 0 },
        CheckCase { "ThirdOfTwoSlots", 2, 2, true, 250, false, 1, 0, 1, 0 },
        CheckCase { "NoSlotsAtAll", 0, 0, true, 250, false, 0, 1, 1, EINVAL },
        CheckCase { "NegativeSlotsWithoutAutoTerminate", -1, 0, false, 250, false, 0, 1, 0, EINVAL }),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Names that cannot be a semaphore of their own.
class GuardBadName : public Guard, public ::testing::WithParamInterface<const char*> { };

TEST_P(GuardBadName, IsASemaphoreFailure)
{
    Watched w(GetParam());
    w.guard.CheckInstance();
    EXPECT_FALSE(w.guard.Acquired());
    EXPECT_EQ(w.failures, 1);
    EXPECT_EQ(w.ends, 1);
    EXPECT_EQ(w.guard.ErrorCode(), std::uint32_t(EINVAL));
}

INSTANTIATE_TEST_SUITE_P(Names, GuardBadName, ::testing::Values(".", "..", "a/b", "/abs"));

TEST_F(Guard, AnUnnamedSemaphoreIsEveryGuardsOwn)
{
    Watched a("");
    Watched b("");
    a.guard.CheckInstance();
    b.guard.CheckInstance();
    EXPECT_TRUE(a.guard.Acquired());
    EXPECT_TRUE(b.guard.Acquired());
    EXPECT_EQ(a.tooMany + b.tooMany + a.ends + b.ends, 0);
}

TEST_F(Guard, DestructionGivesTheSlotBack)
{
    auto first = std::make_unique<TZKMaxInstance>();
    first->SetSemaphoreName(name);
    first->CheckInstance();
    ASSERT_TRUE(first->Acquired());

    Watched refused(name, false);
    refused.guard.SetTimeOut(0);
    refused.guard.CheckInstance();
    ASSERT_EQ(refused.tooMany, 1);

    first.reset();
    // The guard that gave up once gets the slot at its next check.
    refused.guard.CheckInstance();
    EXPECT_TRUE(refused.guard.Acquired());
    EXPECT_EQ(refused.tooMany, 1);
}

TEST_F(Guard, CheckingAgainGivesTheOldSlotBackFirst)
{
    Watched w(name);
    w.guard.SetTimeOut(0);
    w.guard.CheckInstance();
    ASSERT_TRUE(w.guard.Acquired());
    // Still holding the first slot, the second check would find none free.
    w.guard.CheckInstance();
    EXPECT_TRUE(w.guard.Acquired());
    EXPECT_EQ(w.tooMany, 0);

    Watched other(name);
    other.guard.SetTimeOut(0);
    other.guard.CheckInstance();
    EXPECT_EQ(other.tooMany, 1);
}

TEST_F(Guard, SlotFilesGoIntoTheRuntimeFolder)
{
    int error = -1;
    EXPECT_EQ(TZKMaxInstance::SlotFolder(error), RunFolder());
    EXPECT_EQ(error, 0);
    TZKMaxInstance guard;
    guard.SetSemaphoreName(name);
    guard.SetMaxInstance(2);
    guard.CheckInstance();
    ASSERT_TRUE(guard.Acquired());
    EXPECT_TRUE(IsFile(RunFolder() + "/" + name + ".0.lock"));
    // A free first slot is taken without making the second.
    EXPECT_FALSE(IsFile(RunFolder() + "/" + name + ".1.lock"));
}

// One situation of the folders the lock files may go to, and the folder the
// guard then uses.
struct Scene {
    std::optional<std::string> runtime; // XDG_RUNTIME_DIR; nullopt: unset
    std::optional<std::string> cache; // XDG_CACHE_HOME
    std::optional<std::string> home; // HOME
    std::string uses; // the folder of the lock files; empty: none, the check runs without them
    mode_t mode = 0; // when not 0, the mode the folder used has
    int error = 0; // without a folder: the errno value that tells why
};

struct FolderCase {
    const char* name;
    // Makes the situation below d, in which the runtime folder (0700), the
    // cache folder and the home folder exist and the scene names them; false
    // when this user cannot make it.
    std::function<bool(const TempDir& d, Scene& s)> make;
};

// Failures name the case.
void PrintTo(const FolderCase& c, std::ostream* os)
{
    *os << c.name;
}

// A fixture folder given a mode; the scene then uses the private folder below
// the cache folder.
bool RuntimeWithMode(Scene& s, mode_t mode)
{
    EXPECT_EQ(::chmod(s.runtime->c_str(), mode), 0);
    s.uses = PrivateFolder(*s.cache);
    return true;
}

// No runtime folder, and the private folder below the cache folder made by
// someone with the given mode. error: what the guard then finds wrong, 0 when
// the folder serves.
bool PrivateWithMode(Scene& s, mode_t mode, int error)
{
    s.runtime = std::nullopt;
    const std::string folder = PrivateFolder(*s.cache);
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    s.error = error;
    if (error == 0)
        s.uses = folder;
    return true;
}

class GuardFolder : public Guard, public ::testing::WithParamInterface<FolderCase> { };

TEST_P(GuardFolder, IsTheUsersOwnAndClosedToOthers)
{
    Scene s { RunFolder(), CacheFolder(), dir.mkdir("home"), {}, 0, 0 };
    if (!GetParam().make(dir, s))
        GTEST_SKIP() << "only root can give a folder to another user";
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", s.runtime);
    ScopedEnv cacheEnv("XDG_CACHE_HOME", s.cache);
    ScopedEnv homeEnv("HOME", s.home);

    int error = -1;
    EXPECT_EQ(TZKMaxInstance::SlotFolder(error), s.uses);
    EXPECT_EQ(error, s.error) << std::strerror(error);
    if (!s.uses.empty()) {
        EXPECT_TRUE(IsClosedFolder(s.uses)) << s.uses;
        if (s.mode != 0) {
            EXPECT_TRUE(IsFolderWithMode(s.uses, s.mode)) << s.uses;
        }
    }

    // The check passes in any case: with a slot taken, or without the lock.
    Watched first(name);
    first.guard.CheckInstance();
    EXPECT_TRUE(first.guard.Acquired());
    EXPECT_EQ(first.tooMany + first.failures + first.ends, 0);
    EXPECT_EQ(first.guard.ErrorCode(), 0u);
    Watched second(name);
    second.guard.SetTimeOut(0);
    second.guard.CheckInstance();
    if (s.uses.empty()) {
        // Nothing keeps a second copy out, and no lock file was made anywhere.
        EXPECT_TRUE(second.guard.Acquired());
        EXPECT_EQ(second.tooMany + second.failures + second.ends, 0);
        EXPECT_EQ(CountFiles(dir.path(), name), 0);
    } else {
        EXPECT_TRUE(IsFile(s.uses + "/" + name + ".0.lock"));
        EXPECT_EQ(CountFiles(dir.path(), name), 1);
        EXPECT_FALSE(second.guard.Acquired());
        EXPECT_EQ(second.tooMany, 1);
        EXPECT_EQ(second.ends, 1);
    }
    // The temp folder every user shares is never used.
    EXPECT_TRUE(IsEmptyFolder(dir.at("tmp")));
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardFolder,
    ::testing::Values(
        // The runtime folder serves when it is the user's and closed to others.
        FolderCase { "RuntimeFolder",
            [](const TempDir&, Scene& s) {
                s.uses = *s.runtime;
                s.mode = 0700;
                return true;
            } },
        FolderCase { "RuntimeFolderReadableByOthers",
            [](const TempDir&, Scene& s) {
                EXPECT_EQ(::chmod(s.runtime->c_str(), 0755), 0);
                s.uses = *s.runtime;
                return true;
            } },
        FolderCase { "RuntimeFolderThroughALink",
            [](const TempDir& d, Scene& s) {
                const std::string link = d.at("runlink");
                EXPECT_EQ(::symlink(s.runtime->c_str(), link.c_str()), 0);
                s.runtime = link;
                s.uses = link;
                return true;
            } },
        // Otherwise the files go to the private folder below the cache folder.
        FolderCase { "RuntimeFolderWorldWritable", [](const TempDir&, Scene& s) { return RuntimeWithMode(s, 0777); } },
        FolderCase {
            "RuntimeFolderLikeTheTempFolder", [](const TempDir&, Scene& s) { return RuntimeWithMode(s, 01777); } },
        FolderCase { "RuntimeFolderGroupWritable", [](const TempDir&, Scene& s) { return RuntimeWithMode(s, 0770); } },
        FolderCase { "RuntimeFolderNotWritable", [](const TempDir&, Scene& s) { return RuntimeWithMode(s, 0500); } },
        FolderCase { "RuntimeFolderNotTheUsersOwn",
            [](const TempDir&, Scene& s) {
                // Only root can give a folder away; anyone else finds one of
                // root's in the root folder.
                if (!GiveAway(*s.runtime))
                    s.runtime = "/";
                s.uses = PrivateFolder(*s.cache);
                return true;
            } },
        FolderCase { "RuntimeFolderUnset",
            [](const TempDir&, Scene& s) {
                s.runtime = std::nullopt;
                s.uses = PrivateFolder(*s.cache);
                s.mode = 0700;
                return true;
            } },
        FolderCase { "RuntimeFolderEmpty",
            [](const TempDir&, Scene& s) {
                s.runtime = "";
                s.uses = PrivateFolder(*s.cache);
                return true;
            } },
        FolderCase { "RuntimeFolderRelative",
            [](const TempDir&, Scene& s) {
                s.runtime = "run";
                s.uses = PrivateFolder(*s.cache);
                return true;
            } },
        FolderCase { "RuntimeFolderMissing",
            [](const TempDir& d, Scene& s) {
                s.runtime = d.at("gone");
                s.uses = PrivateFolder(*s.cache);
                return true;
            } },
        FolderCase { "RuntimeFolderIsAFile",
            [](const TempDir& d, Scene& s) {
                s.runtime = d.write("file");
                s.uses = PrivateFolder(*s.cache);
                return true;
            } },
        // The private folder found in place.
        FolderCase { "PrivateFolderFound",
            [](const TempDir&, Scene& s) {
                s.mode = 0700;
                return PrivateWithMode(s, 0700, 0);
            } },
        FolderCase {
            "PrivateFolderReadableByOthers", [](const TempDir&, Scene& s) { return PrivateWithMode(s, 0755, 0); } },
        // A private folder others could have made or could write to is
        // refused, and so is anything that is not a real folder.
        FolderCase {
            "PrivateFolderWorldWritable", [](const TempDir&, Scene& s) { return PrivateWithMode(s, 0777, EACCES); } },
        FolderCase {
            "PrivateFolderGroupWritable", [](const TempDir&, Scene& s) { return PrivateWithMode(s, 0770, EACCES); } },
        FolderCase { "PrivateFolderNotTheUsersOwn",
            [](const TempDir&, Scene& s) {
                return PrivateWithMode(s, 0700, EACCES) && GiveAway(PrivateFolder(*s.cache));
            } },
        FolderCase { "PrivateFolderIsALink",
            [](const TempDir& d, Scene& s) {
                // To a folder that would do: the link is not followed all the same.
                const std::string target = d.mkdir("elsewhere");
                EXPECT_EQ(::chmod(target.c_str(), 0700), 0);
                EXPECT_EQ(::symlink(target.c_str(), PrivateFolder(*s.cache).c_str()), 0);
                s.runtime = std::nullopt;
                s.error = ELOOP;
                return true;
            } },
        FolderCase { "PrivateFolderIsADanglingLink",
            [](const TempDir& d, Scene& s) {
                EXPECT_EQ(::symlink(d.at("nowhere").c_str(), PrivateFolder(*s.cache).c_str()), 0);
                s.runtime = std::nullopt;
                s.error = ELOOP;
                return true;
            } },
        FolderCase { "PrivateFolderIsAFile",
            [](const TempDir& d, Scene& s) {
                d.write("cache/zkamp-instance");
                s.runtime = std::nullopt;
                s.error = ENOTDIR;
                return true;
            } },
        FolderCase { "RuntimeFolderOpenToAllAndPrivateFolderTaken",
            [](const TempDir&, Scene& s) {
                const std::string runtime = *s.runtime;
                EXPECT_EQ(::chmod(runtime.c_str(), 01777), 0);
                PrivateWithMode(s, 0777, EACCES);
                s.runtime = runtime;
                return true;
            } },
        // Where the cache folder is.
        FolderCase { "CacheFolderMissing",
            [](const TempDir& d, Scene& s) {
                s.runtime = std::nullopt;
                s.cache = d.at("newcache");
                s.uses = PrivateFolder(*s.cache);
                s.mode = 0700;
                return true;
            } },
        FolderCase { "CacheFolderThroughALink",
            [](const TempDir& d, Scene& s) {
                const std::string link = d.at("cachelink");
                EXPECT_EQ(::symlink(s.cache->c_str(), link.c_str()), 0);
                s.runtime = std::nullopt;
                s.cache = link;
                s.uses = PrivateFolder(link);
                return true;
            } },
        FolderCase { "CacheFolderIsAFile",
            [](const TempDir& d, Scene& s) {
                s.runtime = std::nullopt;
                s.cache = d.write("cachefile");
                s.error = ENOTDIR;
                return true;
            } },
        FolderCase { "CacheFolderUnsetIsInTheHomeFolder",
            [](const TempDir&, Scene& s) {
                s.runtime = std::nullopt;
                s.cache = std::nullopt;
                s.uses = PrivateFolder(*s.home + "/.cache");
                s.mode = 0700;
                return true;
            } },
        FolderCase { "CacheFolderRelativeIsInTheHomeFolder",
            [](const TempDir&, Scene& s) {
                s.runtime = std::nullopt;
                s.cache = "cache";
                s.uses = PrivateFolder(*s.home + "/.cache");
                return true;
            } },
        FolderCase { "NoCacheFolderAndNoHome",
            [](const TempDir&, Scene& s) {
                s.runtime = std::nullopt;
                s.cache = std::nullopt;
                s.home = std::nullopt;
                s.error = ENOENT;
                return true;
            } }),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// Something the user cannot use stands where a slot's lock file belongs, in a
// folder of the user's own: it is replaced and the check takes the slot.
struct UnusableCase {
    const char* name;
    bool runtimeFolder; // the runtime folder is usable; else the fallback is in use
    // Puts it in place; false when this user cannot make it.
    std::function<bool(const std::string& slotFile)> plant;
    // Whether this user can use it after all, so that it stays: root may open any
    // file.
    std::function<bool()> kept;
};

// Failures name the case.
void PrintTo(const UnusableCase& c, std::ostream* os)
{
    *os << c.name;
}

bool PlantLockedOutFile(const std::string& path)
{
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0);
    if (file < 0)
        return false;
    ::close(file);
    return true;
}

// What a file is, whose it is and its permissions; empty when there is none.
std::optional<std::tuple<mode_t, uid_t>> Kind(const std::string& path)
{
    struct stat st { };
    if (lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::make_tuple(st.st_mode, st.st_uid);
}

class GuardUnusableSlotFile : public Guard, public ::testing::WithParamInterface<UnusableCase> { };

TEST_P(GuardUnusableSlotFile, IsReplacedAndTheSlotTaken)
{
    const UnusableCase& c = GetParam();
    std::optional<ScopedEnv> noRuntime;
    if (!c.runtimeFolder) {
        noRuntime.emplace("XDG_RUNTIME_DIR", std::nullopt);
        ASSERT_EQ(::mkdir(FallbackFolder().c_str(), 0700), 0);
    }
    const std::string slotFile = (c.runtimeFolder ? RunFolder() : FallbackFolder()) + "/" + name + ".0.lock";
    ASSERT_TRUE(c.plant(slotFile));
    const auto planted = Kind(slotFile);
    ASSERT_TRUE(planted);

    Watched w(name);
    w.guard.CheckInstance();
    ExpectOutcome(w, true, 0, 0, 0, 0);
    // The one found, when this user could use it after all; else a lock file made
    // anew, the user's own.
    if (c.kept())
        EXPECT_EQ(Kind(slotFile), planted);
    else
        EXPECT_EQ(Kind(slotFile), std::make_tuple(mode_t(S_IFREG | 0600), geteuid()));
    // The slot is held: another copy finds none free.
    Watched second(name, false);
    second.guard.SetTimeOut(0);
    second.guard.CheckInstance();
    ExpectOutcome(second, false, 1, 0, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardUnusableSlotFile,
    ::testing::Values(UnusableCase { "AnotherUsersFile", true, PlantAnotherUsersLockFile, [] { return false; } },
        UnusableCase { "AnotherUsersFileInThePrivateFolder", false, PlantAnotherUsersLockFile, [] { return false; } },
        UnusableCase { "AFileTheUserMayNotOpen", true, PlantLockedOutFile, [] { return geteuid() == 0; } },
        UnusableCase { "AFifo", true, [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; },
            [] { return false; } }),
    [](const ::testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

// The files cannot be made where they belong: the check fails with the
// system's error code and ends the process.
struct FailureCase {
    const char* name;
    bool runtimeFolder; // the runtime folder is usable; else the fallback is in use
    std::function<void(const std::string& folder, const std::string& slotFile)> spoil;
    std::uint32_t errorCode;
};

// Failures name the case.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuardFailure : public Guard, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(GuardFailure, IsRecordedAndEndsTheProcess)
{
    const FailureCase& c = GetParam();
    std::optional<ScopedEnv> noRuntime;
    if (!c.runtimeFolder)
        noRuntime.emplace("XDG_RUNTIME_DIR", std::nullopt);
    const std::string folder = c.runtimeFolder ? RunFolder() : FallbackFolder();
    c.spoil(folder, folder + "/" + name + ".0.lock");

    Watched w(name);
    w.guard.CheckInstance();
    ExpectOutcome(w, false, 0, 1, 1, c.errorCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardFailure,
    ::testing::Values(FailureCase { "SlotFileIsAFolder", true,
                          [](auto&, const std::string& slot) { ::mkdir(slot.c_str(), 0700); }, EISDIR },
        FailureCase { "SlotFileIsALink", true,
            [](const std::string& folder, const std::string& slot) {
                ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), slot.c_str()), 0);
            },
            ELOOP },
        FailureCase { "SlotFileIsAFolderInThePrivateFolder", false,
            [](const std::string& folder, const std::string& slot) {
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                ::mkdir(slot.c_str(), 0700);
            },
            EISDIR }),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
