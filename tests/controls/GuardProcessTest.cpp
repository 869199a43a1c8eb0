// The single-instance guard between real processes. guard_probe stands in for
// the player's start-up (the application object, then the guard with the
// program's settings and its check); each test runs copies of it with a
// runtime folder, a cache folder and a semaphore name of its own, and waits for
// what they print with a generous deadline. What the guard itself says goes to
// standard error, in lines that start with "zkamp: ".
#include "ZKMaxInstance.h"

#include "LockFileKit.h"
#include "TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

// Long enough for any loaded machine; a passing run never waits for it.
constexpr int kDeadlineMs = 20000;

// What a start that another copy keeps out says before it ends.
const QString kRefusedLine = QStringLiteral("zkamp: another copy of ZK AMP is running; this one ends.");

bool Exists(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0;
}

// One copy of guard_probe, killed if it still runs when the test ends.
class Probe {
public:
    Probe(const QProcessEnvironment& env, const QStringList& args)
    {
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral(ZK_GUARD_PROBE));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
            [this] { m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput()); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
            [this] { m_errors += QString::fromLocal8Bit(m_process.readAllStandardError()); });
        m_process.start();
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kDeadlineMs);
        }
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Everything the copy printed so far, one line each.
    QStringList Lines()
    {
        m_output += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        return m_output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool Said(const QString& line) { return Lines().contains(line); }
    // The first line that starts with prefix, or an empty string.
    QString LineStartingWith(const QString& prefix)
    {
        for (const QString& line : Lines()) {
            if (line.startsWith(prefix))
                return line;
        }
        return {};
    }

    // Waits until the copy printed line (true) or ended without printing it.
    bool WaitFor(const QString& line)
    {
        // Either way the answer is whether it printed the line.
        (void)QTest::qWaitFor([&] { return Said(line) || m_process.state() == QProcess::NotRunning; }, kDeadlineMs);
        return Said(line);
    }
    // Waits until the copy either runs or has ended; true when it runs.
    bool WaitRunsOrEnds() { return WaitFor(QStringLiteral("running")); }
    bool WaitEnded()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        return m_process.waitForFinished(kDeadlineMs);
    }
    bool Running() const { return m_process.state() == QProcess::Running; }

    // Ended by itself with exit code 0.
    bool EndedQuietly() const
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }
    // Ended inside the check: the normal exit with code 0, before it ran.
    bool Refused()
    {
        return WaitEnded() && EndedQuietly() && !Said(QStringLiteral("running"))
            && !LineStartingWith(QStringLiteral("refused waited=")).isEmpty();
    }
    // How long the refused copy waited inside the check, in milliseconds.
    int Waited()
    {
        const QString line = LineStartingWith(QStringLiteral("refused waited="));
        return line.isEmpty() ? -1 : line.mid(int(std::strlen("refused waited="))).toInt();
    }

    void Go() { m_process.write("go\n"); }
    // Closes the copy's input: a running copy then shuts down normally.
    void EndInput() { m_process.closeWriteChannel(); }
    void KillHard() { ::kill(pid_t(m_process.processId()), SIGKILL); }
    // Everything the copy wrote on standard error so far.
    QString Stderr()
    {
        m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_errors;
    }
    // The lines of the guard among them (the toolkit may add its own).
    QStringList GuardLines()
    {
        QStringList lines;
        for (const QString& line : Stderr().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("zkamp: ")))
                lines << line;
        }
        return lines;
    }

private:
    QProcess m_process;
    QString m_output;
    QString m_errors;
};

// Where the runtime folder is, for one run of copies.
struct Place {
    const char* name;
    bool runtimeFolder; // XDG_RUNTIME_DIR set; otherwise the cache folder serves
};

// Failures name the case.
void PrintTo(const Place& c, std::ostream* os)
{
    *os << c.name;
}

class GuardProcesses : public ::testing::Test {
public:
    void SetUp() override { UsePlace(true); }

    void UsePlace(bool runtimeFolder)
    {
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        const std::string run = dir.mkdir("run");
        ::chmod(run.c_str(), 0700);
        tmp = dir.mkdir("tmp");
        env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(tmp));
        cache = dir.mkdir("cache");
        env.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(cache));
        env.insert(QStringLiteral("HOME"), QString::fromStdString(dir.mkdir("home")));
        if (runtimeFolder) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(run));
            slotFolder = run;
        } else {
            slotFolder = PrivateFolder();
        }
        NewName();
    }

    // The program's name, made this test's own.
    void NewName()
    {
        static int serial = 0;
        name = std::string(ZKAmpSemaphoreName) + "-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    }

    std::unique_ptr<Probe> Start(QStringList extra = {})
    {
        extra.prepend(QString::fromStdString(name));
        return std::make_unique<Probe>(env, extra);
    }

    std::string SlotFile(int slot) const { return slotFolder + "/" + name + "." + std::to_string(slot) + ".lock"; }
    // The folder of the lock files below the cache folder.
    std::string PrivateFolder() const { return cache + "/zkamp-instance"; }

    TempDir dir;
    QProcessEnvironment env;
    std::string tmp;
    std::string cache;
    std::string slotFolder;
    std::string name;
};

class GuardSecondStart : public GuardProcesses, public ::testing::WithParamInterface<Place> { };

TEST_P(GuardSecondStart, EndsQuietlyWhileTheFirstRunsAndRunsAfterIt)
{
    UsePlace(GetParam().runtimeFolder);
    auto first = Start();
    ASSERT_TRUE(first->WaitRunsOrEnds()) << first->Lines().join('|').toStdString() << first->Stderr().toStdString();
    EXPECT_TRUE(Exists(SlotFile(0))) << SlotFile(0);
    EXPECT_EQ(first->GuardLines(), QStringList()) << first->Stderr().toStdString();

    auto second = Start();
    ASSERT_TRUE(second->Refused()) << second->Lines().join('|').toStdString() << second->Stderr().toStdString();
    // It waited for the time-out before it gave up, said why it ends, and did
    // nothing else.
    EXPECT_GE(second->Waited(), 250);
    EXPECT_EQ(second->Lines().size(), 2) << second->Lines().join('|').toStdString();
    EXPECT_EQ(second->GuardLines(), QStringList { kRefusedLine }) << second->Stderr().toStdString();

    // The first copy is unaffected and still holds its slot.
    EXPECT_TRUE(first->Running());
    auto third = Start();
    EXPECT_TRUE(third->Refused()) << third->Lines().join('|').toStdString();
    EXPECT_EQ(third->GuardLines(), QStringList { kRefusedLine }) << third->Stderr().toStdString();
    EXPECT_EQ(first->GuardLines(), QStringList()) << first->Stderr().toStdString();

    // A normal shut-down gives the slot back for the next start.
    first->EndInput();
    ASSERT_TRUE(first->WaitEnded());
    EXPECT_TRUE(first->EndedQuietly());
    EXPECT_TRUE(first->Said(QStringLiteral("ended")));
    auto fourth = Start();
    EXPECT_TRUE(fourth->WaitRunsOrEnds()) << fourth->Lines().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Places, GuardSecondStart,
    ::testing::Values(Place { "RuntimeFolder", true }, Place { "CacheFolder", false }),
    [](const ::testing::TestParamInfo<Place>& info) { return std::string(info.param.name); });

// What a start does in one situation of the folders.
enum class Outcome {
    Guarded, // the first copy runs without a word, a second one is kept out
    Unguarded, // no folder will do: each copy says so once and runs
    Ends, // the lock files cannot be made: the copy says so and ends
};

class GuardFolderPlace;

struct FolderPlace {
    const char* name;
    // Makes the situation below the fixture's folder, with its environment as
    // UsePlace(true) left it; returns false when this user cannot make it.
    std::function<bool(GuardFolderPlace&)> make;
    Outcome outcome;
    // Guarded: the folder the lock files go to, from the fixture. Otherwise a
    // text the guard's line names (a path), empty when none.
    std::function<std::string(const GuardProcesses&)> folder;
};

// Failures name the case.
void PrintTo(const FolderPlace& c, std::ostream* os)
{
    *os << c.name;
}

class GuardFolderPlace : public GuardProcesses, public ::testing::WithParamInterface<FolderPlace> {
public:
    void NoRuntimeFolder() { env.remove(QStringLiteral("XDG_RUNTIME_DIR")); }
    std::string RunFolder() const { return dir.at("run"); }
    // The private folder below the cache folder, made ahead of the guard with
    // the given mode.
    void MakePrivateFolder(mode_t mode) const
    {
        EXPECT_EQ(::mkdir(PrivateFolder().c_str(), 0700), 0);
        EXPECT_EQ(::chmod(PrivateFolder().c_str(), mode), 0);
    }
};

TEST_P(GuardFolderPlace, StartsOrEndsAndSaysWhy)
{
    const FolderPlace& c = GetParam();
    if (!c.make(*this))
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string folder = c.folder(*this);

    auto first = Start();
    switch (c.outcome) {
    case Outcome::Guarded: {
        ASSERT_TRUE(first->WaitRunsOrEnds()) << first->Stderr().toStdString();
        EXPECT_EQ(first->GuardLines(), QStringList()) << first->Stderr().toStdString();
        EXPECT_TRUE(Exists(folder + "/" + name + ".0.lock")) << folder;
        auto second = Start();
        EXPECT_TRUE(second->Refused()) << second->Lines().join('|').toStdString();
        EXPECT_EQ(second->GuardLines(), QStringList { kRefusedLine }) << second->Stderr().toStdString();
        EXPECT_TRUE(first->Running());
        break;
    }
    case Outcome::Unguarded: {
        ASSERT_TRUE(first->WaitRunsOrEnds()) << first->Lines().join('|').toStdString() << first->Stderr().toStdString();
        // Nothing keeps a second copy out: it runs beside the first.
        auto second = Start();
        ASSERT_TRUE(second->WaitRunsOrEnds())
            << second->Lines().join('|').toStdString() << second->Stderr().toStdString();
        for (Probe* copy : { first.get(), second.get() }) {
            const QStringList lines = copy->GuardLines();
            ASSERT_EQ(lines.size(), 1) << copy->Stderr().toStdString();
            EXPECT_TRUE(lines[0].contains(QStringLiteral("another copy"))) << lines[0].toStdString();
            EXPECT_TRUE(lines[0].contains(QString::fromStdString(folder))) << lines[0].toStdString();
            EXPECT_NE(lines[0], kRefusedLine);
        }
        EXPECT_TRUE(first->Running());
        break;
    }
    case Outcome::Ends: {
        EXPECT_TRUE(first->Refused()) << first->Lines().join('|').toStdString();
        const QStringList lines = first->GuardLines();
        ASSERT_EQ(lines.size(), 1) << first->Stderr().toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromStdString(folder))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("this one ends."))) << lines[0].toStdString();
        EXPECT_NE(lines[0], kRefusedLine);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardFolderPlace,
    ::testing::Values(
        // Another user was first to make the folder the guard once used below
        // the shared temp folder: it no longer matters.
        FolderPlace { "PlantedInTheTempFolder",
            [](GuardFolderPlace& t) {
                t.NoRuntimeFolder();
                const std::string planted = t.tmp + "/ZKMaxInstance-" + std::to_string(getuid());
                EXPECT_EQ(::mkdir(planted.c_str(), 0777), 0);
                EXPECT_EQ(::chmod(planted.c_str(), 0777), 0);
                GiveAway(planted);
                return true;
            },
            Outcome::Guarded, [](const GuardProcesses& t) { return t.PrivateFolder(); } },
        FolderPlace { "RuntimeFolderOpenToAll",
            [](GuardFolderPlace& t) { return ::chmod(t.RunFolder().c_str(), 01777) == 0; }, Outcome::Guarded,
            [](const GuardProcesses& t) { return t.PrivateFolder(); } },
        FolderPlace { "PrivateFolderOpenToOthers",
            [](GuardFolderPlace& t) {
                t.NoRuntimeFolder();
                t.MakePrivateFolder(0777);
                return true;
            },
            Outcome::Unguarded, [](const GuardProcesses& t) { return t.PrivateFolder(); } },
        FolderPlace { "PrivateFolderOfAnotherUser",
            [](GuardFolderPlace& t) {
                t.NoRuntimeFolder();
                t.MakePrivateFolder(0700);
                return GiveAway(t.PrivateFolder());
            },
            Outcome::Unguarded, [](const GuardProcesses& t) { return t.PrivateFolder(); } },
        FolderPlace { "RuntimeFolderOpenToAllAndPrivateFolderALink",
            [](GuardFolderPlace& t) {
                const std::string target = t.dir.mkdir("elsewhere");
                EXPECT_EQ(::chmod(target.c_str(), 0700), 0);
                EXPECT_EQ(::symlink(target.c_str(), t.PrivateFolder().c_str()), 0);
                return ::chmod(t.RunFolder().c_str(), 0777) == 0;
            },
            Outcome::Unguarded, [](const GuardProcesses& t) { return t.PrivateFolder(); } },
        FolderPlace { "NoRuntimeFolderNoCacheFolderNoHome",
            [](GuardFolderPlace& t) {
                t.NoRuntimeFolder();
                t.env.remove(QStringLiteral("XDG_CACHE_HOME"));
                t.env.remove(QStringLiteral("HOME"));
                return true;
            },
            Outcome::Unguarded, [](const GuardProcesses&) { return std::string(); } },
        // A lock file there that the user cannot use is made again.
        FolderPlace { "SlotFileOfAnotherUser",
            [](GuardFolderPlace& t) { return PlantAnotherUsersLockFile(t.SlotFile(0)); }, Outcome::Guarded,
            [](const GuardProcesses& t) { return t.slotFolder; } },
        FolderPlace { "SlotFileOfAnotherUserInThePrivateFolder",
            [](GuardFolderPlace& t) {
                t.NoRuntimeFolder();
                t.MakePrivateFolder(0700);
                return PlantAnotherUsersLockFile(t.PrivateFolder() + "/" + t.name + ".0.lock");
            },
            Outcome::Guarded, [](const GuardProcesses& t) { return t.PrivateFolder(); } },
        // The folder will do, but the lock file cannot be made in it.
        FolderPlace { "SlotFileIsAFolder",
            [](GuardFolderPlace& t) { return ::mkdir(t.SlotFile(0).c_str(), 0700) == 0; }, Outcome::Ends,
            [](const GuardProcesses& t) { return t.SlotFile(0); } }),
    [](const ::testing::TestParamInfo<FolderPlace>& info) { return std::string(info.param.name); });

TEST_F(GuardProcesses, ACopyKilledHardNeverBlocksTheNextStart)
{
    auto first = Start();
    ASSERT_TRUE(first->WaitRunsOrEnds());
    first->KillHard();
    ASSERT_TRUE(first->WaitEnded());
    // It died without giving anything back by itself.
    EXPECT_FALSE(first->Said(QStringLiteral("ended")));

    auto next = Start();
    EXPECT_TRUE(next->WaitRunsOrEnds()) << next->Lines().join('|').toStdString() << next->Stderr().toStdString();
}

TEST_F(GuardProcesses, ASlotGivenBackDuringTheWaitIsTaken)
{
    auto first = Start();
    ASSERT_TRUE(first->WaitRunsOrEnds());
    // The second copy waits long; the first shuts down after the second began
    // its check, while it waits.
    auto second = Start({ QStringLiteral("--timeout"), QStringLiteral("60000") });
    ASSERT_TRUE(second->WaitFor(QStringLiteral("checking")));
    first->EndInput();
    ASSERT_TRUE(first->WaitEnded());
    EXPECT_TRUE(second->WaitRunsOrEnds()) << second->Lines().join('|').toStdString();
}

TEST_F(GuardProcesses, AChildOfTheRunningCopyHoldsNoSlot)
{
    auto first = Start({ QStringLiteral("--spawn-child") });
    ASSERT_TRUE(first->WaitFor(QStringLiteral("running")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !first->LineStartingWith(QStringLiteral("child ")).isEmpty(); }, kDeadlineMs));
    const pid_t child = pid_t(first->LineStartingWith(QStringLiteral("child ")).mid(6).toInt());
    ASSERT_GT(child, 0);
    struct KillChild {
        pid_t pid;
        ~KillChild() { ::kill(pid, SIGKILL); }
    } killChild { child };

    first->EndInput();
    ASSERT_TRUE(first->WaitEnded());
    // The child lives on after its parent, yet the slot is free.
    ASSERT_EQ(::kill(child, 0), 0);
    auto next = Start();
    EXPECT_TRUE(next->WaitRunsOrEnds()) << next->Lines().join('|').toStdString();
}

// Copies let go at the same moment, and how many of them may run.
struct RaceCase {
    const char* name;
    int starts;
    int maxInstance;
    int rounds;
    // Each round finds a lock file there that the user cannot use, which the copies
    // replace.
    bool unusableLockFile = false;
};

// Failures name the case.
void PrintTo(const RaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuardRace : public GuardProcesses, public ::testing::WithParamInterface<RaceCase> { };

TEST_P(GuardRace, LeavesExactlyTheAllowedNumberRunning)
{
    const RaceCase& c = GetParam();
    for (int round = 0; round < c.rounds; ++round) {
        NewName();
        if (c.unusableLockFile) {
            ASSERT_TRUE(PlantAnotherUsersLockFile(SlotFile(0)));
        }
        std::vector<std::unique_ptr<Probe>> copies;
        for (int i = 0; i < c.starts; ++i)
            copies.push_back(
                Start({ QStringLiteral("--wait-go"), QStringLiteral("--max"), QString::number(c.maxInstance) }));
        for (auto& copy : copies)
            ASSERT_TRUE(copy->WaitFor(QStringLiteral("ready"))) << "round " << round;
        for (auto& copy : copies)
            copy->Go();

        int running = 0;
        for (auto& copy : copies) {
            if (copy->WaitRunsOrEnds())
                ++running;
            else
                EXPECT_TRUE(copy->Refused()) << "round " << round << ": " << copy->Lines().join('|').toStdString();
        }
        EXPECT_EQ(running, c.maxInstance) << "round " << round;
        // None of them met a failure: the copies kept out were refused by the slot.
        for (auto& copy : copies) {
            const QStringList lines = copy->GuardLines();
            EXPECT_TRUE(lines.isEmpty() || lines == QStringList { kRefusedLine })
                << "round " << round << ": " << copy->Stderr().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardRace,
    ::testing::Values(RaceCase { "TwoStartsOneSlot", 2, 1, 8 }, RaceCase { "FourStartsOneSlot", 4, 1, 3 },
        RaceCase { "FourStartsTwoSlots", 4, 2, 3 },
        RaceCase { "FourStartsOneSlotWithALockFileOfAnotherUser", 4, 1, 3, true }),
    [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.name); });

} // namespace
