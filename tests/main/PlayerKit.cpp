/*
 * Implements the shared fixtures for the window tests. A global gtest environment fixes the
 * settings file's name once per run, and SettingsFolder points windir at a scratch folder,
 * re-fixes the name from it and restores it on destruction. PlayerTest and StartupTest build a
 * shown TFormMain on top of those. StartupTest wraps OpenSong and listens to PositionJumped before
 * the window is shown, so the opens and jumps of the start-up itself are logged.
 */
#include "PlayerKit.h"

#include "Bass.h"
#include "PrivateProfile.h"
#include "QtWait.h"
#include "UZKApps.h"

#include <QAction>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <cstdlib>

namespace {

// The suite is one run of the program: the settings file's name is fixed once, from
// the suite's scratch windir, before any test runs. Tests that need a file of
// their own use SettingsFolder.
class ZKAppsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InitializeZKApps(); }
};

// Registered during static initialisation so gtest calls SetUp once before the first test; the
// pointer is kept only so the call happens.
[[maybe_unused]] const ::testing::Environment* const kZKApps
    = ::testing::AddGlobalTestEnvironment(new ZKAppsEnvironment);

} // namespace

SettingsFolder::SettingsFolder()
    : m_windir("windir", m_dir.path())
    , m_outerFile(SettingsFileName)
{
    // Runs after m_windir already points windir at m_dir (m_dir is declared first, so its path
    // exists), and after m_outerFile has kept the name this call replaces.
    InitializeZKApps();
    m_file = SettingsFileName;
}

SettingsFolder::~SettingsFolder()
{
    // Only the name is put back here; windir returns to its old value when m_windir is destroyed
    // afterwards.
    SettingsFileName = m_outerFile;
}

void SettingsFolder::write(std::string_view bytes) const
{
    m_dir.write("ZKApps.ini", bytes);
}

std::string SettingsFolder::read() const
{
    return readFile(m_file);
}

std::string SettingsFolder::value(std::string_view section, std::string_view key, std::string_view def) const
{
    // Parses through TPrivateProfile, the program's own reader, so a test sees a value exactly as
    // the program would read it.
    return TPrivateProfile(m_file).ReadString(section, key, def);
}

std::string crlf(std::initializer_list<std::string> lines)
{
    std::string text;
    // For example, {"a", "b"} gives "a\r\nb\r\n"; an empty list gives an empty string.
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string fixtureBytes(const std::string& name)
{
    return readFile(std::string(ZK_TEST_DATA_DIR) + "/audio/" + name);
}

bool waitFor(const std::function<bool()>& pred, int limitMs)
{
    return waitUntilHolds(pred, limitMs);
}

struct PaintedTexts::Filter : QObject {
    QLabel* label;
    QStringList texts;
    explicit Filter(QLabel* l)
        : label(l)
    {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            texts << label->text();
        // Returning false lets the paint still reach the label, so the recording never changes
        // what is drawn.
        return false;
    }
};

PaintedTexts::PaintedTexts(QLabel* label)
    : m_filter(std::make_unique<Filter>(label))
{ }

PaintedTexts::~PaintedTexts() = default;

const QStringList& PaintedTexts::texts() const
{
    return m_filter->texts;
}

void PlayerTest::SetUp()
{
    form = std::make_unique<TFormMain>();
    form->Player.CountdownStepMs = 20;
    form->show();
    // An ASSERT in SetUp ends the test at once; the BASS error text says why the engine did not
    // start.
    ASSERT_TRUE(form->Player.EngineStarted()) << BASS_ErrorText();
}

void PlayerTest::TearDown()
{
    form.reset();
}

std::vector<std::string> PlayerTest::addFiles(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::vector<std::string> paths;
    for (const auto& [rel, fixture] : files)
        paths.push_back(dir.write(rel, fixtureBytes(fixture)));
    return paths;
}

void PlayerTest::load(const std::string& rel)
{
    form->LoadFolder(dir.at(rel));
}

std::int64_t PlayerTest::position() const
{
    return static_cast<std::int64_t>(BASS_ChannelGetPosition(form->Player.StreamHandle()));
}

std::int64_t PlayerTest::length() const
{
    return static_cast<std::int64_t>(BASS_StreamGetLength(form->Player.StreamHandle()));
}

std::pair<int, int> PlayerTest::selected() const
{
    return { form->PlayList.AlbumList.ItemIndex, form->PlayList.SongList.ItemIndex };
}

void PlayerTest::run(QAction* action)
{
    // Refreshes the enabled state first, because QAction::trigger does nothing on a disabled
    // action.
    form->ActPlayUpdate();
    action->trigger();
}

void StartupTest::TearDown()
{
    form.reset();
}

void StartupTest::start()
{
    // The old window goes before the new one is made, so two windows never exist at once.
    form.reset();
    opened.clear();
    jumps.clear();
    form = std::make_unique<TFormMain>();
    // Connected before show(), so jumps made by the start-up are caught too.
    QObject::connect(&form->Player, &TPlayerCore::PositionJumped, [this](std::int64_t at) { jumps.push_back(at); });
    form->Player.CountdownStepMs = 20;
    auto open = form->PlayList.OpenSong;
    // Records the selection at the moment of each open, then calls the previous OpenSong.
    form->PlayList.OpenSong = [this, open] {
        opened.push_back(selected());
        open();
    };
    form->show();
}

std::pair<int, int> StartupTest::selected() const
{
    return { form->PlayList.AlbumList.ItemIndex, form->PlayList.SongList.ItemIndex };
}
