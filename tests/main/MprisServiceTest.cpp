// The player on the session bus, driven over a real bus by a client connection of
// its own: a dbus-daemon started for this suite, which every test of the suite
// and every program it starts uses instead of the user's session bus.
#include "MprisService.h"

#include "Bass.h"
#include "BassDiagnostics.h"
#include "CoverArt.h"
#include "CoverArtLookup.h"
#include "FileUri.h"
#include "FormatKit.h"
#include "Gauges.h"
#include "ModalHelper.h"
#include "PictureBytes.h"
#include "PlayerKit.h"
#include "ScanFolder.h"
#include "TagBytes.h"
#include "UDlgAbout.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QWheelEvent>
#include <cmath>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace tagbytes;

// The suite's own session bus: started before the first test, ended after the
// last. DBUS_SESSION_BUS_ADDRESS names it meanwhile, so that neither the tests
// nor the programs they start can reach the user's session bus.
class PrivateSessionBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_old = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::optional<std::string>(std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                                                         : std::nullopt;
        // Until the bus runs, no bus at all.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zkamp-test-bus", 1);
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProgram(QStringLiteral("dbus-daemon"));
        m_daemon->setArguments({ QStringLiteral("--session"), QStringLiteral("--print-address=1"), QStringLiteral("--nofork") });
        m_daemon->setStandardErrorFile(QProcess::nullDevice());
        // The bus ends with the suite, also when the suite dies.
        m_daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_daemon->start();
        ASSERT_TRUE(m_daemon->waitForStarted(20000)) << "dbus-daemon cannot be started (Debian package dbus)";
        QByteArray out;
        while (!out.contains('\n') && m_daemon->waitForReadyRead(20000))
            out += m_daemon->readAllStandardOutput();
        const QByteArray address = out.trimmed();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
    }
    void TearDown() override
    {
        if (m_daemon) {
            m_daemon->kill();
            m_daemon->waitForFinished(20000);
        }
        if (m_old)
            setenv("DBUS_SESSION_BUS_ADDRESS", m_old->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    std::unique_ptr<QProcess> m_daemon;
    std::optional<std::string> m_old;
};

[[maybe_unused]] const ::testing::Environment* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateSessionBus);

int g_connections = 0;

QDBusConnection ConnectToSuiteBus(const char* role)
{
    return QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("zk-test-%1-%2").arg(QLatin1String(role)).arg(++g_connections));
}

// Unpacks what QtDBus leaves as a D-Bus argument (a map inside a variant).
QVariantMap AsMap(const QVariant& value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

} // namespace

// What the player's object sends: every PropertiesChanged of the player interface
// and every Seeked.
class BusSignals : public QObject {
    Q_OBJECT
public:
    std::vector<QVariantMap> changes;
    std::vector<qlonglong> seeks;

    // True when some change set name to a value for which pred holds.
    bool sawChange(const QString& name, const std::function<bool(const QVariant&)>& pred) const
    {
        for (const QVariantMap& change : changes)
            if (change.contains(name) && pred(change.value(name)))
                return true;
        return false;
    }

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == QLatin1String(MprisPlayerInterface))
            changes.push_back(changed);
    }
    void seeked(qlonglong position) { seeks.push_back(position); }
};

// A shown player window published on the suite's bus, and a client that talks to
// it over that bus.
class Mpris : public PlayerTest {
protected:
    QDBusConnection server { QString() };
    QDBusConnection client { QString() };
    std::unique_ptr<TCoverArtLookup> art;
    std::unique_ptr<TMprisService> service;
    BusSignals signals_;

    void SetUp() override
    {
        PlayerTest::SetUp();
        server = ConnectToSuiteBus("server");
        client = ConnectToSuiteBus("client");
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(client.isConnected());
        // Wired as the program wires it: a view of the window's player core with the
        // open song's picture, and the window following its requests.
        art = std::make_unique<TCoverArtLookup>(&form->Player);
        service = std::make_unique<TMprisService>(&form->Player, server, art.get());
        form->ConnectDesktop(*service);
        ASSERT_TRUE(service->Register());
        const QString name = QString::fromLatin1(MprisServiceName);
        const QString path = QString::fromLatin1(MprisObjectPath);
        ASSERT_TRUE(client.connect(name, path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("PropertiesChanged"), &signals_, SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
        ASSERT_TRUE(client.connect(name, path, QString::fromLatin1(MprisPlayerInterface), QStringLiteral("Seeked"),
            &signals_, SLOT(seeked(qlonglong))));
    }

    void TearDown() override
    {
        service.reset();
        art.reset();
        QDBusConnection::disconnectFromBus(client.name());
        QDBusConnection::disconnectFromBus(server.name());
        PlayerTest::TearDown();
    }

    // Sends the message and waits for the answer, running the event loop (the
    // service lives on this thread).
    QDBusMessage send(const QDBusMessage& message)
    {
        QDBusPendingCall pending = client.asyncCall(message, 20000);
        EXPECT_TRUE(waitFor([&] { return pending.isFinished(); })) << message.member().toStdString();
        return pending.reply();
    }

    QDBusMessage call(const char* interface, const char* method, const QVariantList& args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(MprisServiceName),
            QString::fromLatin1(MprisObjectPath), QString::fromLatin1(interface), QString::fromLatin1(method));
        message.setArguments(args);
        return send(message);
    }

    // A player command; the answer comes before it runs, so the test reads a
    // property afterwards (get), which the player answers only after the command.
    QDBusMessage player(const char* method, const QVariantList& args = {})
    {
        const QDBusMessage reply = call(MprisPlayerInterface, method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << method << ": " << reply.errorMessage().toStdString();
        return reply;
    }

    QVariant get(const char* interface, const char* property)
    {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get",
            { QString::fromLatin1(interface), QString::fromLatin1(property) });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << property << ": " << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }

    QVariant get(const char* property) { return get(MprisPlayerInterface, property); }
    QString status() { return get("PlaybackStatus").toString(); }
    QVariantMap metadata() { return AsMap(get("Metadata")); }
    qlonglong busPosition() { return get("Position").toLongLong(); }

    void set(const char* property, const QVariant& value)
    {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Set",
            { QString::fromLatin1(MprisPlayerInterface), QString::fromLatin1(property),
                QVariant::fromValue(QDBusVariant(value)) });
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << property << ": " << reply.errorMessage().toStdString();
    }

    // Moves on to song with Next unless it is the open one, and waits for its picture's
    // lookup: the picture the metadata names (empty: none), once the desktop has been
    // told the song's metadata with it or without one.
    std::string pictureOf(const std::string& song);

    // Microseconds of the open stream for a byte count, from the engine's own rate.
    qlonglong micros(std::int64_t bytes) const
    {
        return std::llround(BASS_ChannelBytes2Seconds(form->Player.StreamHandle(), static_cast<std::uint64_t>(bytes)) * 1e6);
    }
};

TEST_F(Mpris, TellsWhatThePlayerIsAndPublishesBothInterfaces)
{
    EXPECT_EQ(get(MprisRootInterface, "Identity").toString(), "ZK AMP");
    EXPECT_EQ(get(MprisRootInterface, "DesktopEntry").toString(), "zkamp");
    EXPECT_TRUE(get(MprisRootInterface, "CanQuit").toBool());
    EXPECT_TRUE(get(MprisRootInterface, "CanRaise").toBool());
    EXPECT_FALSE(get(MprisRootInterface, "HasTrackList").toBool());
    EXPECT_EQ(get(MprisRootInterface, "SupportedUriSchemes").toStringList(), QStringList { "file" });
    EXPECT_TRUE(get("CanControl").toBool());
    EXPECT_EQ(get("Rate").toDouble(), 1.0);
    EXPECT_EQ(get("MinimumRate").toDouble(), 1.0);
    EXPECT_EQ(get("MaximumRate").toDouble(), 1.0);

    const QDBusMessage introspection = call("org.freedesktop.DBus.Introspectable", "Introspect");
    const QString xml = introspection.arguments().value(0).toString();
    for (const char* needle : { "<interface name=\"org.mpris.MediaPlayer2\">",
             "<interface name=\"org.mpris.MediaPlayer2.Player\">", "<method name=\"OpenUri\">",
             "<signal name=\"Seeked\">", "<property name=\"Metadata\" type=\"a{sv}\" access=\"read\"",
             "<property name=\"Position\" type=\"x\" access=\"read\"",
             "<property name=\"Volume\" type=\"d\" access=\"readwrite\"" })
        EXPECT_TRUE(xml.contains(QLatin1String(needle))) << needle;

    // With no song, nothing plays and there is no track.
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(metadata(), (QVariantMap { { "mpris:trackid",
                              QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")) } }));
    EXPECT_EQ(busPosition(), 0);
}

TEST_F(Mpris, StatusAndMetadataOfAPlayingSongAndTheCommandsThatChangeThem)
{
    const std::string tagged = dir.write("Music/A/01_first.mp3",
        Id3v2Tag(4,
            FrameV24("TIT2", TextContent(kUtf8, "Caf\xC3\xA9 Song"))
                + FrameV24("TPE1", TextContent(kUtf8, std::string("Ann") + '\0' + "B\xC3\xB6"))
                + FrameV24("TALB", TextContent(kUtf8, "Album A")) + FrameV24("TRCK", TextContent(kUtf8, "1/2")))
            + silentLayer3(2500));
    const std::string plain = dir.write("Music/A/02_second_song.mp3", silentLayer3(2500));
    load();
    ASSERT_TRUE(form->Player.StreamOpen());
    form->ActPlayUpdate();

    // Opened and stopped.
    EXPECT_EQ(status(), "Stopped");
    QVariantMap first = metadata();
    const QString firstTrack = first.value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_TRUE(firstTrack.startsWith("/org/zkamp/track/")) << firstTrack.toStdString();
    EXPECT_EQ(first.value("xesam:url").toString().toStdString(), FileUri(tagged));
    EXPECT_EQ(first.value("xesam:title").toString(), QString::fromUtf8("Caf\xC3\xA9 Song"));
    EXPECT_EQ(first.value("xesam:artist").toStringList(), (QStringList { "Ann", QString::fromUtf8("B\xC3\xB6") }));
    EXPECT_EQ(first.value("xesam:album").toString(), "Album A");
    EXPECT_EQ(first.value("xesam:trackNumber").toInt(), 1);
    EXPECT_NEAR(static_cast<double>(first.value("mpris:length").toLongLong()), static_cast<double>(micros(length())), 1.0);
    EXPECT_EQ(first.value("mpris:length").toLongLong(), 60000000); // 2,500 frames of 24 ms

    // Play, and the position runs.
    player("Play");
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(form->Player.Playing(), 1);
    EXPECT_TRUE(waitFor([&] { return busPosition() > 0; }));
    EXPECT_TRUE(waitFor([&] { return signals_.sawChange("PlaybackStatus", [](const QVariant& v) { return v == "Playing"; }); }));

    // Pause holds the position; Play and PlayPause continue from it.
    player("Pause");
    EXPECT_EQ(status(), "Paused");
    EXPECT_TRUE(form->Player.Paused());
    // What the output device still held plays out, and the position with it.
    const std::uint32_t stream = form->Player.StreamHandle();
    ASSERT_TRUE(waitFor([&] { return BASS_ChannelGetPosition(stream) == BassDiagnosticHandedOut(stream); }));
    const qlonglong held = busPosition();
    EXPECT_GT(held, 0);
    player("Pause");
    EXPECT_EQ(status(), "Paused");
    EXPECT_EQ(busPosition(), held);
    player("Play");
    EXPECT_EQ(status(), "Playing");
    EXPECT_GE(busPosition(), held);
    player("PlayPause");
    EXPECT_EQ(status(), "Paused");
    player("PlayPause");
    EXPECT_EQ(status(), "Playing");
    EXPECT_TRUE(waitFor([&] { return signals_.sawChange("PlaybackStatus", [](const QVariant& v) { return v == "Paused"; }); }));

    // Stop, then PlayPause starts again.
    player("Stop");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(form->Player.Playing(), 0);
    EXPECT_EQ(busPosition(), 0);
    EXPECT_TRUE(waitFor([&] { return signals_.sawChange("PlaybackStatus", [](const QVariant& v) { return v == "Stopped"; }); }));
    player("PlayPause");
    EXPECT_EQ(status(), "Playing");

    // The next song plays on; untagged, its title is its name.
    player("Next");
    EXPECT_EQ(selected(), std::make_pair(0, 1));
    EXPECT_EQ(status(), "Playing");
    const QVariantMap second = metadata();
    const QString secondTrack = second.value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_NE(secondTrack, firstTrack);
    EXPECT_EQ(second.value("xesam:url").toString().toStdString(), FileUri(plain));
    EXPECT_EQ(second.value("xesam:title").toString(), "02 Second Song");
    EXPECT_FALSE(second.contains("xesam:artist"));
    EXPECT_FALSE(second.contains("xesam:album"));
    EXPECT_FALSE(second.contains("xesam:trackNumber"));
    EXPECT_TRUE(waitFor([&] {
        return signals_.sawChange("Metadata", [&](const QVariant& v) {
            return AsMap(v).value("xesam:url").toString().toStdString() == FileUri(plain);
        });
    }));

    // Back to the first song: a new opening, a new track id.
    player("Previous");
    EXPECT_EQ(selected(), std::make_pair(0, 0));
    const QString again = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
    EXPECT_NE(again, firstTrack);
    EXPECT_NE(again, secondTrack);
}

TEST_F(Mpris, NextPreviousAndTheCanFlagsFollowTheCommandRules)
{
    // An empty play list: nothing is possible, and asking changes nothing.
    EXPECT_FALSE(get("CanPlay").toBool());
    EXPECT_FALSE(get("CanPause").toBool());
    EXPECT_FALSE(get("CanSeek").toBool());
    EXPECT_FALSE(get("CanGoNext").toBool());
    EXPECT_FALSE(get("CanGoPrevious").toBool());
    player("Play");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(form->Player.Playing(), 0);

    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" }, { "Music/A/02.mp3", "tone44s_noinfo.mp3" },
        { "Music/B/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    form->ActPlayUpdate();
    struct Step {
        const char* command; // nullptr: only look
        std::pair<int, int> at;
        bool canGoNext, canGoPrevious;
    };
    // Loop off: no way back from the first song, none on from the last.
    const Step steps[] = {
        { nullptr, { 0, 0 }, true, false },
        { "Previous", { 0, 0 }, true, false },
        { "Next", { 0, 1 }, true, true },
        { "Next", { 1, 0 }, false, false }, // the first song of its album
        { "Next", { 1, 0 }, false, false },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command ? s.command : "start");
        if (s.command)
            player(s.command);
        EXPECT_EQ(get("CanGoNext").toBool(), s.canGoNext);
        EXPECT_EQ(get("CanGoPrevious").toBool(), s.canGoPrevious);
        EXPECT_EQ(selected(), s.at);
        EXPECT_TRUE(get("CanPlay").toBool());
        EXPECT_TRUE(get("CanSeek").toBool());
        EXPECT_FALSE(get("CanPause").toBool());
    }
    EXPECT_TRUE(waitFor([&] { return signals_.sawChange("CanGoNext", [](const QVariant& v) { return !v.toBool(); }); }));

    // Loop on: the window's own rule enables Next Song again, and the desktop hears of it.
    form->ActLoop->trigger();
    EXPECT_TRUE(waitFor([&] { return signals_.sawChange("CanGoNext", [](const QVariant& v) { return v.toBool(); }); }));
    EXPECT_TRUE(get("CanGoNext").toBool());
    player("Next");
    EXPECT_EQ(selected(), std::make_pair(0, 0));

    // Playing, Pause is possible.
    player("Play");
    EXPECT_TRUE(get("CanPause").toBool());
    EXPECT_TRUE(waitFor([&] { return signals_.sawChange("CanPause", [](const QVariant& v) { return v.toBool(); }); }));
}

TEST_F(Mpris, ASongThatIsThereButCannotPlayCannotBePlayedFromTheDesktop)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    dir.write("Music/A/02.mp3", std::string(4096, 'x'));
    load();
    form->ActPlayUpdate();
    EXPECT_TRUE(get("CanPlay").toBool());

    player("Next");
    ASSERT_EQ(selected(), std::make_pair(0, 1));
    ASSERT_FALSE(form->Player.StreamOpen());
    // The window's Play stays enabled, as for every song of the list; the desktop is
    // told that this one cannot play, and its Play changes nothing.
    form->ActPlayUpdate();
    EXPECT_TRUE(form->ActPlay->isEnabled());
    EXPECT_FALSE(get("CanPlay").toBool());
    EXPECT_TRUE(waitFor([&] { return signals_.sawChange("CanPlay", [](const QVariant& v) { return !v.toBool(); }); }));
    player("Play");
    EXPECT_EQ(status(), "Stopped");

    // A song that opens can play again.
    signals_.changes.clear();
    player("Previous");
    ASSERT_EQ(selected(), std::make_pair(0, 0));
    EXPECT_TRUE(get("CanPlay").toBool());
    EXPECT_TRUE(waitFor([&] { return signals_.sawChange("CanPlay", [](const QVariant& v) { return v.toBool(); }); }));
}

TEST_F(Mpris, SeekAndSetPositionMoveThePositionBarAndTellTheDesktop)
{
    dir.write("Music/A/01.mp3", silentLayer3(2500)); // 60 s at 48 kHz stereo
    dir.write("Music/A/02.mp3", silentLayer3(2500));
    load();
    player("Play");
    player("Pause");
    ASSERT_EQ(status(), "Paused");
    const QString track = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
    constexpr std::int64_t kBytesPerSecond = 48000 * 4;

    // To 30 s, a whole number of sample frames: exact.
    player("SetPosition", { QVariant::fromValue(QDBusObjectPath(track)), qlonglong(30000000) });
    ASSERT_TRUE(waitFor([&] { return signals_.seeks.size() == 1; }));
    EXPECT_EQ(signals_.seeks[0], 30000000);
    EXPECT_EQ(position(), 30 * kBytesPerSecond);
    EXPECT_EQ(busPosition(), 30000000);
    // The display follows, as after a drag of the thumb.
    EXPECT_EQ(form->ZKTrackBar1->Position(), position());
    EXPECT_EQ(form->txtElasped->text(), "00:30");
    EXPECT_FALSE(form->ThumbHeld);

    // Forward by 10 s from there.
    player("Seek", { qlonglong(10000000) });
    ASSERT_TRUE(waitFor([&] { return signals_.seeks.size() == 2; }));
    EXPECT_EQ(signals_.seeks[1], 40000000);
    EXPECT_EQ(position(), 40 * kBytesPerSecond);
    EXPECT_EQ(form->ZKTrackBar1->Position(), position());
    EXPECT_EQ(form->txtElasped->text(), "00:40");

    // Another song's id, a place outside the song: ignored.
    const std::pair<const char*, qlonglong> ignored[] = {
        { "/org/zkamp/track/999999", 5000000 },
        { "/org/mpris/MediaPlayer2/TrackList/NoTrack", 5000000 },
        { nullptr, -1 },
        { nullptr, 60000001 },
    };
    for (const auto& [id, where] : ignored) {
        SCOPED_TRACE(where);
        player("SetPosition", { QVariant::fromValue(QDBusObjectPath(id ? QString::fromLatin1(id) : track)), where });
        EXPECT_EQ(busPosition(), 40000000);
    }
    EXPECT_EQ(signals_.seeks.size(), 2u);

    // Back past the start: the start.
    player("Seek", { qlonglong(-100000000) });
    ASSERT_TRUE(waitFor([&] { return signals_.seeks.size() == 3; }));
    EXPECT_EQ(signals_.seeks[2], 0);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(form->txtElasped->text(), "00:00");

    // Past the end: the song has played out, and the player moves on to the next,
    // which plays.
    player("Seek", { qlonglong(1000000000) });
    EXPECT_TRUE(waitFor([&] { return selected() == std::make_pair(0, 1) && form->Player.Playing() == 1 && !form->Player.Paused(); }));
    EXPECT_TRUE(waitFor([&] { return status() == "Playing"; }));
}

// An offset from the bus may be anything a 64-bit number holds: one that carries the
// position past either end, however far, stops at that end.
TEST_F(Mpris, SeeksFarPastEitherEndStopAtThatEnd)
{
    dir.write("Music/A/01.mp3", silentLayer3(2500)); // 60 s
    dir.write("Music/A/02.mp3", silentLayer3(2500));
    constexpr qlonglong kMax = std::numeric_limits<qlonglong>::max();
    constexpr qlonglong kMin = std::numeric_limits<qlonglong>::min();
    const struct {
        qlonglong offset;
        bool pastTheEnd;
    } cases[] = {
        { kMax, true },
        { kMax - 29999999, true }, // one past the largest sum from 30 s
        { kMax / 2, true },
        { 30000000, true }, // exactly the end
        { kMin, false },
        { kMin + 1, false },
        { -30000000, false }, // exactly the start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        load();
        player("Play");
        player("Pause");
        ASSERT_EQ(status(), "Paused");
        const QString track = metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
        player("SetPosition", { QVariant::fromValue(QDBusObjectPath(track)), qlonglong(30000000) });
        ASSERT_EQ(busPosition(), 30000000);
        const std::size_t before = signals_.seeks.size();

        player("Seek", { c.offset });
        ASSERT_TRUE(waitFor([&] { return signals_.seeks.size() > before; }));
        if (c.pastTheEnd) {
            // At the end: the song has played out, and the next one plays.
            EXPECT_EQ(signals_.seeks[before], 60000000);
            EXPECT_TRUE(waitFor([&] {
                return selected() == std::make_pair(0, 1) && form->Player.Playing() == 1 && !form->Player.Paused();
            }));
        } else {
            EXPECT_EQ(signals_.seeks[before], 0);
            EXPECT_EQ(position(), 0);
            EXPECT_EQ(selected(), std::make_pair(0, 0));
            EXPECT_EQ(status(), "Paused");
        }
    }
}

// Every jump of the position that playing did not make reaches the desktop: the
// position bar, Rewind, Fast Forward and Play restarting the song, as well as the
// seeks from the bus itself above.
TEST_F(Mpris, EveryJumpOfThePositionIsToldAsSeeked)
{
    dir.write("Music/A/01.mp3", silentLayer3(2500)); // 60 s at 48 kHz stereo; a seek step of 6 s
    load();
    constexpr std::int64_t kBytesPerSecond = 48000 * 4;
    const struct {
        const char* name;
        std::function<void()> jump;
        qlonglong told;
    } cases[] = {
        { "the position bar",
            [&] {
                emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
                form->ZKTrackBar1->SetPosition(20 * kBytesPerSecond);
                emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
            },
            20000000 },
        { "Rewind", [&] { run(form->ActRewind); }, 14000000 },
        { "Fast Forward", [&] { run(form->ActFastForward); }, 20000000 },
        { "Play restarting the song",
            [&] {
                run(form->ActPlay);
                ASSERT_EQ(form->Player.Playing(), 1);
                run(form->ActPlay);
            },
            0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = signals_.seeks.size();
        c.jump();
        ASSERT_TRUE(waitFor([&] { return signals_.seeks.size() > before; }));
        EXPECT_EQ(signals_.seeks.size(), before + 1);
        EXPECT_EQ(signals_.seeks.back(), c.told);
    }
    // Playing on is no jump.
    const std::size_t told = signals_.seeks.size();
    ASSERT_TRUE(waitFor([&] { return position() > kBytesPerSecond / 2; }));
    EXPECT_EQ(signals_.seeks.size(), told);
}

TEST_F(Mpris, OpenUriLoadsAFolderOrASongsFolderAsLoadDoes)
{
    addFiles({ { "Old/01.mp3", "tone44s_cbr128.mp3" } });
    load("Old");
    const std::vector<std::string> old = form->PlayList.SongFileList;
    const std::string folder = "New \xE9t\xE9"; // not UTF-8
    const auto songs = addFiles({ { folder + "/A/01.mp3", "tone44s_cbr128.mp3" },
        { folder + "/A/02.mp3", "tone44s_noinfo.mp3" }, { folder + "/B/01.mp3", "tone44s_noinfo.mp3" } });
    dir.mkdir("Empty");

    // A folder without songs: Load's message, and the list stays.
    {
        const MessageBoxes boxes;
        player("OpenUri", { QString::fromLatin1(FileUri(dir.at("Empty"))) });
        ASSERT_TRUE(waitFor([&] { return !boxes.seen().empty(); }));
        EXPECT_EQ(boxes.seen()[0].title, "Error");
        EXPECT_EQ(boxes.seen()[0].text, QString::fromStdString("Folder '" + dir.at("Empty")
                                              + "' doesn't contained any MPEG audio files."));
        EXPECT_EQ(form->PlayList.SongFileList, old);
    }

    // A folder whose name is not UTF-8.
    player("OpenUri", { QString::fromLatin1(FileUri(dir.at(folder) + "/")) });
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(form->PlayList.SongFileList, songs);
    EXPECT_EQ(form->LastFolder, dir.at(folder));
    EXPECT_EQ(selected(), std::make_pair(0, 0));
    EXPECT_EQ(metadata().value("xesam:url").toString().toStdString(), FileUri(songs[0]));

    // A song of the list: selected, open and playing, as a song opened with the
    // player from a file manager, the list as it was.
    player("OpenUri", { QString::fromLatin1(FileUri(songs[1])) });
    EXPECT_EQ(metadata().value("xesam:url").toString().toStdString(), FileUri(songs[1]));
    EXPECT_EQ(status(), "Playing");
    EXPECT_EQ(selected(), std::make_pair(0, 1));
    EXPECT_EQ(form->PlayList.SongFileList, songs);

    // Not a local file: refused, nothing changes.
    for (const char* uri : { "http://example.org/a.mp3", "file://elsewhere/music", "music" }) {
        SCOPED_TRACE(uri);
        const QDBusMessage reply = call(MprisPlayerInterface, "OpenUri", { QString::fromLatin1(uri) });
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
    }
    EXPECT_EQ(metadata().value("xesam:url").toString().toStdString(), FileUri(songs[1]));
}

// "Open with ZK AMP" on a song: one of the play list is picked and plays with the list as
// it is, whichever path names it; one from elsewhere brings its folder, searched for every
// format the player plays, so that it plays also with All Audio Formats off, which stays
// off.
TEST_F(Mpris, ASongOpenedFromTheDesktopPlaysInTheListOrWithItsFolder)
{
    const std::vector<std::string> library = addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" },
        { "Music/A/02.mp3", "tone44s_noinfo.mp3" }, { "Music/B/01.mp3", "tone44s_cbr128.mp3" },
        { "Music/C/01.mp3", "tone44s_noinfo.mp3" } });
    const std::string other = dir.write("Other/01 Opening.mp3", fixtureBytes("tone44s_cbr128.mp3"));
    const std::string wav = dir.write("tone.wav", wavFile(toneSamples(44100 * 3, 44100, 2), WavKind::Pcm16));
    const std::string flac = dir.at("Other/02 Song.flac");
    const std::string opus = dir.at("Other/03 Song.opus");
    ASSERT_TRUE(encodeSong(wav, flac));
    ASSERT_TRUE(encodeSong(wav, opus));
    // The library's third album, reached through a link to its folder.
    ASSERT_EQ(::symlink(dir.at("Music/C").c_str(), dir.at("Link to C").c_str()), 0);
    load();
    ASSERT_EQ(form->PlayList.SongFileList, library);
    ASSERT_FALSE(form->ActAllFormats->isChecked());
    const auto open = [&](const std::string& path) { player("OpenUri", { QString::fromLatin1(FileUri(path)) }); };
    const auto plays = [&](const std::string& song) {
        return waitFor([&] {
            return form->Player.OpenFile() == song && form->Player.Playing() == 1 && !form->Player.Paused()
                && status() == "Playing";
        });
    };

    // A song of another album: picked there, the library kept whole.
    open(library[2]);
    EXPECT_TRUE(plays(library[2]));
    EXPECT_EQ(selected(), std::make_pair(1, 0));
    EXPECT_EQ(form->PlayList.SongFileList, library);

    // The song that plays: it plays on, from where it is.
    const std::size_t seeks = signals_.seeks.size();
    open(library[2]);
    EXPECT_TRUE(plays(library[2]));
    EXPECT_EQ(signals_.seeks.size(), seeks);

    // Paused: it goes on.
    player("Pause");
    ASSERT_TRUE(form->Player.Paused());
    open(library[2]);
    EXPECT_TRUE(plays(library[2]));
    EXPECT_EQ(form->PlayList.SongFileList, library);

    // The same file by another path: the list's own entry is picked.
    open(dir.at("Link to C/01.mp3"));
    EXPECT_TRUE(plays(library[3]));
    EXPECT_EQ(selected(), std::make_pair(2, 0));
    EXPECT_EQ(form->PlayList.SongFileList, library);

    // A FLAC song from elsewhere: its folder with every format, the song playing.
    open(flac);
    EXPECT_TRUE(plays(flac));
    EXPECT_EQ(form->PlayList.SongFileList, (std::vector<std::string> { other, flac, opus }));
    EXPECT_EQ(selected(), std::make_pair(0, 1));
    EXPECT_EQ(metadata().value("xesam:url").toString().toStdString(), FileUri(flac));
    EXPECT_TRUE(waitFor([&] { return busPosition() > 0; }));
    EXPECT_FALSE(form->ActAllFormats->isChecked());
    // The next one, of a third format, plays on from it.
    player("Next");
    EXPECT_TRUE(plays(opus));
    // Load itself still follows the option.
    load("Other");
    EXPECT_EQ(form->PlayList.SongFileList, std::vector<std::string> { other });
}

// The media types the desktop entry as built lists, in its order.
QStringList DesktopEntryMimeTypes()
{
    std::ifstream entry(ZKAMP_DESKTOP_ENTRY);
    EXPECT_TRUE(entry) << ZKAMP_DESKTOP_ENTRY;
    for (std::string line; std::getline(entry, line);)
        if (line.rfind("MimeType=", 0) == 0)
            return QString::fromStdString(line.substr(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return {};
}

// The desktop offers the player what it opens: the desktop entry and the bus name the
// same media types, folders and the songs of each format the player searches for
// (every format it plays), and nothing else.
TEST_F(Mpris, TheDesktopEntryAndTheBusOfferFoldersAndEveryFormatThePlayerPlays)
{
    const QStringList offered = get(MprisRootInterface, "SupportedMimeTypes").toStringList();
    EXPECT_EQ(offered, DesktopEntryMimeTypes());
    EXPECT_EQ(offered.value(0), "inode/directory");
    const QMimeDatabase types;
    std::set<QString> used;
    for (const std::string_view mask : SplitMasks(AllAudioFileMasks)) {
        const std::string extension(mask.substr(mask.find('.') + 1));
        SCOPED_TRACE(extension);
        // The types of a file of that name, as the desktop tells them by the name.
        const QList<QMimeType> named = types.mimeTypesForFileName(QString::fromStdString("song." + extension));
        if (named.isEmpty()) {
            // Known by their content alone (.mp1: MPEG audio); so is the type offered.
            EXPECT_EQ(extension, "mp1");
            continue;
        }
        bool offeredOne = false;
        for (const QMimeType& type : named) {
            if (!type.name().startsWith("audio/"))
                continue; // .ogg and .mp2 also name video
            for (const QString& name : offered)
                if (type.inherits(name)) {
                    offeredOne = true;
                    used.insert(name);
                }
        }
        EXPECT_TRUE(offeredOne) << named.front().name().toStdString();
    }
    // Each type offered but the folder's is that of a format the player plays.
    for (const QString& name : offered) {
        if (name == "inode/directory")
            continue;
        SCOPED_TRACE(name.toStdString());
        const QMimeType type = types.mimeTypeForName(name);
        ASSERT_TRUE(type.isValid());
        bool played = false;
        for (const QString& suffix : type.suffixes())
            for (const std::string_view mask : SplitMasks(AllAudioFileMasks))
                played = played || MatchesMask("song." + suffix.toStdString(), mask);
        EXPECT_TRUE(played);
        EXPECT_TRUE(used.count(name));
    }
}

// Volume is the player's own volume, read and written from the bus as 0.0 to 1.0 and
// told as PropertiesChanged whoever changed it. Mute stays the window's command on top
// of it: it neither shows in Volume nor is switched by it.
TEST_F(Mpris, VolumeIsThePlayersOwnVolumeAndEveryChangeOfItIsTold)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    EXPECT_EQ(get("Volume").toDouble(), 1.0);
    const auto told = [&](double volume) {
        return waitFor(
            [&] { return signals_.sawChange("Volume", [&](const QVariant& v) { return v.toDouble() == volume; }); });
    };

    const struct {
        double set;
        int percent; // what the player keeps
    } cases[] = {
        { 0.5, 50 },
        { 0.333, 33 },
        { 0.0, 0 },
        { 1.7, 100 }, // above the range: full
        { 0.004, 0 },
        { 0.996, 100 },
        { -0.3, 0 }, // below the range: silence
        { 0.75, 75 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        set("Volume", c.set);
        EXPECT_EQ(get("Volume").toDouble(), c.percent / 100.0);
        EXPECT_EQ(form->Player.Volume(), c.percent);
        EXPECT_EQ(std::lround(BASS_GetVolume() * 100), c.percent);
        EXPECT_TRUE(told(c.percent / 100.0));
    }
    EXPECT_EQ(form->txtMode->text(), "Volume 75%") << "the window shows it as it shows the wheel's";
    set("Volume", std::nan(""));
    EXPECT_EQ(get("Volume").toDouble(), 0.75) << "not a number: nothing changes";

    // The wheel in the window is told too.
    QWheelEvent turn(QPointF(5, 5), form->Gauge2->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->Gauge2, &turn);
    ASSERT_EQ(form->Player.Volume(), 80);
    EXPECT_TRUE(told(0.8));

    // Mute works on top of the volume and leaves it as it is, in both directions.
    run(form->ActMute);
    ASSERT_TRUE(form->ActMute->isChecked());
    EXPECT_EQ(get("Volume").toDouble(), 0.8);
    set("Volume", 0.6);
    EXPECT_EQ(get("Volume").toDouble(), 0.6);
    EXPECT_TRUE(form->ActMute->isChecked());
    int streamVolume = -1;
    ASSERT_NE(BASS_ChannelGetAttributes(form->Player.StreamHandle(), nullptr, &streamVolume, nullptr), 0);
    EXPECT_EQ(streamVolume, 0);
    run(form->ActMute);
    ASSERT_NE(BASS_ChannelGetAttributes(form->Player.StreamHandle(), nullptr, &streamVolume, nullptr), 0);
    EXPECT_EQ(streamVolume, 100);
    EXPECT_EQ(get("Volume").toDouble(), 0.6);
    EXPECT_EQ(std::lround(BASS_GetVolume() * 100), 60);
}

// The picture's URL as the metadata gives it, read back into a path; empty when the
// metadata has none.
std::string ArtPath(const QVariantMap& metadata)
{
    if (!metadata.contains("mpris:artUrl"))
        return {};
    const QByteArray url = metadata.value("mpris:artUrl").toString().toUtf8();
    return FilePathFromUri(std::string_view(url.constData(), static_cast<std::size_t>(url.size())))
        .value_or("not a file URI: " + url.toStdString());
}

std::string Mpris::pictureOf(const std::string& song)
{
    // The command runs when the player falls idle after answering.
    if (form->Player.OpenFile() != song)
        player("Next");
    EXPECT_TRUE(waitFor([&] { return form->Player.OpenFile() == song; })) << form->Player.OpenFile();
    EXPECT_TRUE(waitFor([&] { return !art->Pending(); }));
    const std::string picture = ArtPath(metadata());
    EXPECT_TRUE(waitFor([&] {
        return signals_.sawChange("Metadata", [&](const QVariant& v) {
            const QVariantMap changed = AsMap(v);
            return changed.value("xesam:url").toString().toStdString() == FileUri(song) && ArtPath(changed) == picture;
        });
    }));
    return picture;
}

TEST_F(Mpris, TheSongsPictureJoinsTheMetadataAsArtUrlWhenItIsFound)
{
    const std::string folderPicture = PictureBytes("PNG", 24, 24, Qt::red);
    const std::string tagPicture = PictureBytes("JPG", 24, 24, Qt::blue);
    const std::string withFolder = dir.write("Music/A/01.mp3", silentLayer3(500));
    dir.write("Music/A/Cover.PNG", folderPicture);
    const std::string withTag
        = dir.write("Music/B/01.mp3", Id3v2Tag(4, FrameV24("APIC", ApicContent(kFrontCover, "image/jpeg", tagPicture))) + silentLayer3(500));
    const std::string without = dir.write("Music/C/01.mp3", silentLayer3(500));
    load();

    // The song is open before its picture is looked for: nothing of it yet.
    ASSERT_EQ(form->Player.OpenFile(), withFolder);
    EXPECT_TRUE(art->Pending());
    EXPECT_EQ(ArtPath(service->Metadata()), "");
    EXPECT_EQ(SongInfo.ArtFile, "");

    struct Step {
        const char* name;
        std::string song;
        std::string picture; // empty: none
    };
    const Step steps[] = { { "the folder's image", withFolder, folderPicture },
        { "the tag's picture", withTag, tagPicture }, { "no picture", without, "" } };
    std::set<std::string> cached;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // The desktop is told the song's metadata with its picture, or without one.
        const std::string picture = pictureOf(step.song);
        EXPECT_EQ(SongInfo.ArtFile, picture);
        if (step.picture.empty()) {
            EXPECT_EQ(picture, "");
            continue;
        }
        // A file of the cache, holding the picture.
        EXPECT_EQ(picture.rfind(art->CacheFolder() + '/', 0), 0u) << picture;
        EXPECT_TRUE(SamePicture(readFile(picture), step.picture));
        cached.insert(picture);
    }
    EXPECT_EQ(cached.size(), 2u);

    // Back to the first album: its picture comes from the cache.
    form->Player.PrevAlbum();
    form->Player.PrevAlbum();
    ASSERT_EQ(form->Player.OpenFile(), withFolder);
    ASSERT_TRUE(waitFor([&] { return !art->Pending(); }));
    EXPECT_TRUE(cached.count(ArtPath(metadata())));
}

// The desktop is given only the player's own copy of a picture: the picture inside a
// FLAC song as an MP3's, a large picture at most 1,200 pixels a side, and no picture at
// all for a picture bomb, whose folder then shows none.
TEST_F(Mpris, TheArtUrlIsTheCachedCopyOfAPictureWithinTheBoundsOnly)
{
    const std::string front = PictureBytes("PNG", 24, 24, Qt::green);
    const std::string flac = dir.at("Music/A/01.flac");
    dir.mkdir("Music/A");
    ASSERT_TRUE(WriteSongWithPictures(flac, { { front, 3 } }));
    const std::string bombed = dir.write("Music/B/01.mp3", silentLayer3(500));
    dir.write("Music/B/folder.png", PngOfZeros(40000, 40000, 8, 6, 16));
    const std::string large = dir.write("Music/C/01.mp3", silentLayer3(500));
    dir.write("Music/C/cover.png", PictureBytes("PNG", 2400, 1800, Qt::green));
    form->ActAllFormatsExecute();
    load();

    const struct {
        const char* name;
        std::string song;
        QSize picture; // invalid: none
    } steps[] = {
        { "a FLAC song's picture", flac, QSize(24, 24) },
        { "a picture bomb", bombed, QSize() },
        { "a picture of 2400 x 1800 pixels", large, QSize(1200, 900) },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string picture = pictureOf(step.song);
        if (!step.picture.isValid()) {
            EXPECT_EQ(picture, "");
            continue;
        }
        EXPECT_EQ(picture.rfind(art->CacheFolder() + '/', 0), 0u) << picture;
        const QImage image = DecodedPicture(readFile(picture));
        EXPECT_EQ(image.size(), step.picture);
        EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::green));
    }
    // No picture the desktop was ever told of is larger.
    for (const QVariantMap& change : signals_.changes) {
        const std::string picture = ArtPath(AsMap(change.value("Metadata")));
        if (picture.empty())
            continue;
        const QImage image = DecodedPicture(readFile(picture));
        EXPECT_LE(std::max(image.width(), image.height()), kPictureCachedSide) << picture;
    }
}

TEST_F(Mpris, APictureFoundForASongNoLongerOpenIsDropped)
{
    dir.write("Music/A/01.mp3", silentLayer3(500));
    dir.write("Music/A/folder.jpg", PictureBytes("JPG", 24, 24, Qt::red));
    dir.write("Music/B/01.mp3", Id3v2Tag(4, FrameV24("APIC", ApicContent(kFrontCover, "image/png", PictureBytes("PNG", 24, 24, Qt::green)))) + silentLayer3(500));
    const std::string last = dir.write("Music/C/01.mp3", silentLayer3(500));
    load();
    ASSERT_TRUE(waitFor([&] { return !art->Pending() && !art->Art().empty(); }));
    const std::string first = art->Art();
    std::vector<std::string> told;
    QObject::connect(art.get(), &TCoverArtLookup::ArtChanged, [&] { told.push_back(art->Art()); });

    // Two songs on at once: the second one's picture never shows.
    form->Player.NextSong();
    form->Player.NextSong();
    ASSERT_EQ(form->Player.OpenFile(), last);
    ASSERT_TRUE(waitFor([&] { return !art->Pending(); }));
    EXPECT_EQ(told, std::vector<std::string> { "" });
    EXPECT_EQ(art->Art(), "");
    EXPECT_EQ(SongInfo.ArtFile, "");
    EXPECT_EQ(ArtPath(metadata()), "");
    EXPECT_TRUE(waitFor([&] {
        return signals_.sawChange("Metadata",
            [&](const QVariant& v) { return AsMap(v).value("xesam:url").toString().toStdString() == FileUri(last); });
    }));
    for (const QVariantMap& change : signals_.changes) {
        const std::string picture = ArtPath(AsMap(change.value("Metadata")));
        EXPECT_TRUE(picture.empty() || picture == first) << picture;
    }
}

TEST_F(Mpris, RequestsWaitWhileADialogIsOpen)
{
    addFiles({ { "Music/A/01.mp3", "tone44s_cbr128.mp3" } });
    load();
    auto* box = new QMessageBox(QMessageBox::Information, "Dialog", "Open", QMessageBox::Ok, form.get());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    ASSERT_EQ(QApplication::activeModalWidget(), box);

    player("Play");
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(form->Player.Playing(), 0);

    box->close();
    EXPECT_TRUE(waitFor([&] { return form->Player.Playing() == 1; }));
    EXPECT_EQ(status(), "Playing");
}

TEST_F(Mpris, RaiseRestoresTheWindowAndQuitIsExit)
{
    form->ActMinimizeToTrayExecute();
    form->showMinimized();
    ASSERT_TRUE(waitFor([&] { return form->isMinimized(); }));
    call(MprisRootInterface, "Raise");
    EXPECT_TRUE(waitFor([&] { return !form->isMinimized() && form->isVisible(); }));
    EXPECT_FALSE(form->Minimised);

    form->ActCompactExecute();
    call(MprisRootInterface, "Quit");
    EXPECT_TRUE(waitFor([&] { return !form->isVisible(); }));
    // Closed as Exit closes it: the settings are saved.
    EXPECT_EQ(settings.value("ZK AMP Options", "Compact"), "1");
}

// The desktop's interface is a view of the player core alone: with no window at all
// it reads the core's state, runs its commands and hears its jumps.
TEST(MprisBus, TheBusDrivesThePlayerCoreWithoutAWindow)
{
    const TempDir dir;
    TPlayList list;
    TPlayerCore player(list);
    list.OpenSong = [&] { player.OpenSong(); };
    player.StartEngine();
    list.SongFileList = { dir.write("A/01.mp3", silentLayer3(500)), dir.write("A/02.mp3", silentLayer3(500)) };
    list.RebuildAlbums();
    ASSERT_TRUE(player.StreamOpen());

    const QDBusConnection server = ConnectToSuiteBus("core-server");
    const QDBusConnection client = ConnectToSuiteBus("core-client");
    TMprisService service(&player, server);
    ASSERT_TRUE(service.Register());
    // The service lives on this thread: each call waits for its answer with the
    // event loop running.
    const auto send = [&](const QDBusMessage& message) {
        QDBusPendingCall pending = client.asyncCall(message, 20000);
        EXPECT_TRUE(waitFor([&] { return pending.isFinished(); }));
        return pending.reply();
    };
    const auto call = [&](const char* method, const QList<QVariant>& args = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(MprisServiceName),
            QString::fromLatin1(MprisObjectPath), QString::fromLatin1(MprisPlayerInterface), QString::fromLatin1(method));
        message.setArguments(args);
        return send(message);
    };
    const auto status = [&] {
        const QDBusMessage reply = send(QDBusMessage::createMethodCall(QString::fromLatin1(MprisServiceName),
                                            QString::fromLatin1(MprisObjectPath),
                                            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
            << QString::fromLatin1(MprisPlayerInterface) << QStringLiteral("PlaybackStatus"));
        return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
    };
    std::vector<qlonglong> seeks;
    QObject::connect(&service, &TMprisService::Seeked, [&](qlonglong at) { seeks.push_back(at); });

    call("Play");
    EXPECT_TRUE(waitFor([&] { return player.Playing() == 1 && status() == "Playing"; }));
    call("Next");
    EXPECT_TRUE(waitFor([&] { return list.SongList.ItemIndex == 1 && player.Playing() == 1; }));
    call("Seek", { qlonglong(5000000) });
    EXPECT_TRUE(waitFor([&] { return !seeks.empty(); }));
    EXPECT_GE(seeks.front(), 5000000);
    call("Pause");
    EXPECT_TRUE(waitFor([&] { return player.Paused() && status() == "Paused"; }));
    send(QDBusMessage::createMethodCall(QString::fromLatin1(MprisServiceName), QString::fromLatin1(MprisObjectPath),
             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"))
        << QString::fromLatin1(MprisPlayerInterface) << QStringLiteral("Volume")
        << QVariant::fromValue(QDBusVariant(0.25)));
    EXPECT_TRUE(waitFor([&] { return player.Volume() == 25; }));
    EXPECT_EQ(BASS_GetVolume(), 0.25f);
    player.EndEngine();
    QDBusConnection::disconnectFromBus(server.name());
    QDBusConnection::disconnectFromBus(client.name());
}

TEST(MprisBus, WithoutABusOrWithTheNameTakenThePlayerRunsWithoutIt)
{
    const SettingsFolder settings;
    TFormMain form;
    form.show();

    const QDBusConnection none
        = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/zkamp-no-bus"), QStringLiteral("zk-test-none"));
    ASSERT_FALSE(none.isConnected());
    {
        TMprisService service(&form.Player, none);
        EXPECT_FALSE(service.Register());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("zk-test-none"));

    const QDBusConnection first = ConnectToSuiteBus("first");
    const QDBusConnection second = ConnectToSuiteBus("second");
    auto holder = std::make_unique<TMprisService>(&form.Player, first);
    ASSERT_TRUE(holder->Register());
    {
        TMprisService other(&form.Player, second);
        EXPECT_FALSE(other.Register());
    }
    // The refused one took nothing away from the first.
    EXPECT_EQ(first.interface()->serviceOwner(QString::fromLatin1(MprisServiceName)).value(), first.baseService());
    // Gone with its service.
    holder.reset();
    EXPECT_FALSE(second.interface()->isServiceRegistered(QString::fromLatin1(MprisServiceName)).value());
    QDBusConnection::disconnectFromBus(first.name());
    QDBusConnection::disconnectFromBus(second.name());
}

#include "MprisServiceTest.moc"
