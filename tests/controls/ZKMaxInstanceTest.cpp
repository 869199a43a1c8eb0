// The single-instance guard inside one process: its defaults, the outcome of a
// check against slots other guards hold, giving a slot back, and where the
// slot files go and what happens when they cannot be made. Two guards of one
// process compete for a slot as two copies of the program do, since each holds
// its own open file. The process never ends here: each guard's way of ending
// it is replaced by a counter. Every test has a runtime folder of its own.
#include "ZKMaxInstance.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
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

class Guard : public ::testing::Test {
protected:
    Guard()
        : runtime("XDG_RUNTIME_DIR", dir.mkdir("run"))
        , temp("TMPDIR", dir.mkdir("tmp"))
    {
        static int serial = 0;
        name = std::string(ZKAmpSemaphoreName) + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    }

    std::string RunFolder() const { return dir.at("run"); }
    std::string FallbackFolder() const { return dir.at("tmp") + "/ZKMaxInstance-" + std::to_string(getuid()); }

    TempDir dir;
    ScopedEnv runtime;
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
    EXPECT_EQ(w.guard.Acquired(), c.acquired);
    EXPECT_EQ(w.tooMany, c.tooMany);
    EXPECT_EQ(w.failures, c.failures);
    EXPECT_EQ(w.ends, c.ends);
    EXPECT_EQ(w.guard.ErrorCode(), c.errorCode);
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

// A runtime folder that cannot serve, and the folder the files go to instead.
struct RuntimeCase {
    const char* name;
    std::function<std::optional<std::string>(const TempDir&)> runtime;
};

// Failures name the case.
void PrintTo(const RuntimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuardFallback : public Guard, public ::testing::WithParamInterface<RuntimeCase> { };

TEST_P(GuardFallback, UsesAFolderOfTheUsersOwnBelowTheTempFolder)
{
    ScopedEnv env("XDG_RUNTIME_DIR", GetParam().runtime(dir));
    int error = -1;
    EXPECT_EQ(TZKMaxInstance::SlotFolder(error), FallbackFolder());
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(IsFolderWithMode(FallbackFolder(), 0700));

    Watched first(name);
    first.guard.CheckInstance();
    ASSERT_TRUE(first.guard.Acquired());
    EXPECT_TRUE(IsFile(FallbackFolder() + "/" + name + ".0.lock"));
    Watched second(name);
    second.guard.SetTimeOut(0);
    second.guard.CheckInstance();
    EXPECT_EQ(second.tooMany, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardFallback,
    ::testing::Values(RuntimeCase { "Unset", [](const TempDir&) { return std::nullopt; } },
        RuntimeCase { "Empty", [](const TempDir&) { return std::string(); } },
        RuntimeCase { "Relative", [](const TempDir&) { return std::string("run"); } },
        RuntimeCase { "Missing", [](const TempDir& d) { return d.at("gone"); } },
        RuntimeCase { "AFile", [](const TempDir& d) { return d.write("file"); } },
        // Left behind by another user: not this user's own, or
        // not writable.
        RuntimeCase { "NotTheUsersOwn",
            [](const TempDir& d) {
                const std::string other = d.mkdir("other");
                if (geteuid() == 0)
                    EXPECT_EQ(::chown(other.c_str(), 65534, 65534), 0);
                else
                    EXPECT_EQ(::chmod(other.c_str(), 0500), 0);
                return other;
            } }),
    [](const ::testing::TestParamInfo<RuntimeCase>& info) { return std::string(info.param.name); });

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
    EXPECT_FALSE(w.guard.Acquired());
    EXPECT_EQ(w.failures, 1);
    EXPECT_EQ(w.tooMany, 0);
    EXPECT_EQ(w.ends, 1);
    EXPECT_EQ(w.guard.ErrorCode(), c.errorCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardFailure,
    ::testing::Values(FailureCase { "SlotFileIsAFolder", true,
                          [](auto&, const std::string& slot) { ::mkdir(slot.c_str(), 0700); }, EISDIR },
        FailureCase { "SlotFileIsALink", true,
            [](const std::string& folder, const std::string& slot) {
                ASSERT_EQ(::symlink((folder + "/elsewhere").c_str(), slot.c_str()), 0);
            },
            ELOOP },
        FailureCase { "FallbackOpenToOthers", false,
            [](const std::string& folder, auto&) {
                ::mkdir(folder.c_str(), 0700);
                ::chmod(folder.c_str(), 0777);
            },
            EACCES },
        FailureCase { "FallbackIsALink", false,
            [](const std::string& folder, auto&) {
                const std::string target = folder + "-target";
                ::mkdir(target.c_str(), 0700);
                ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0);
            },
            EACCES },
        FailureCase { "FallbackIsAFile", false,
            [](const std::string& folder, auto&) {
                std::FILE* f = std::fopen(folder.c_str(), "w");
                ASSERT_NE(f, nullptr);
                std::fclose(f);
            },
            EACCES }),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
