#include "PlayerKit.h"

#include "Bass.h"

#include <QAction>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

std::string fixtureBytes(const std::string& name)
{
    return readFile(std::string(ZK_TEST_DATA_DIR) + "/audio/" + name);
}

std::string silentLayer3(int frames)
{
    // Header: sync, MPEG 1, Layer III, no CRC; 32 kbit/s, 48 kHz, no padding; stereo.
    // The side information and the main data are all zero: every granule has no
    // bits, which decodes to silence. 144 * 32000 / 48000 = 96 bytes a frame.
    std::string frame(96, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);
    frame[2] = static_cast<char>(0x14);
    frame[3] = static_cast<char>(0x00);
    std::string file;
    file.reserve(frame.size() * static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        file += frame;
    return file;
}

bool waitFor(const std::function<bool()>& pred, int limitMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(limitMs);
    loop.exec();
    return pred();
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
    form->CountdownStepMs = 20;
    form->show();
    ASSERT_TRUE(form->EngineStarted) << BASS_ErrorText();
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
    return static_cast<std::int64_t>(BASS_ChannelGetPosition(form->StreamHandle));
}

std::int64_t PlayerTest::length() const
{
    return static_cast<std::int64_t>(BASS_StreamGetLength(form->StreamHandle));
}

std::pair<int, int> PlayerTest::selected() const
{
    return { form->PlayList.AlbumList.ItemIndex, form->PlayList.SongList.ItemIndex };
}

void PlayerTest::run(QAction* action)
{
    form->ActPlayUpdate();
    action->trigger();
}
