// Resume Position: every save keeps the open song's place, and the next start-up
// opens the song there when it is still the same song and the place lies inside it.
#include "PlayerKit.h"

#include "Bass.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QLabel>

namespace {

// Each test writes a settings file with library() before calling start(), then reads back what the
// window opened and where.
class Resume : public StartupTest {
protected:
    std::vector<std::string> files;

    // Album A of two silent songs of 500 frames (12 s at 48 kHz).
    void makeLibrary()
    {
        // 500 Layer 3 frames of 1152 samples give 576,000 samples, which is 12 s at 48 kHz; both
        // songs get the same bytes.
        const std::string song = silentLayer3(500);
        files = { dir.write("Music/A/01.mp3", song), dir.write("Music/A/02.mp3", song) };
    }
    // Selects album 0, song 1 (files[1]); options go under the options section and position lines
    // after PosSong, before the File keys.
    std::string library(const std::string& options, const std::string& position) const
    {
        std::string text = crlf({ "[ZK AMP Options]" }) + options
            + crlf({ "[ZK AMP SongFileList]", "PosAlbum=0", "PosSong=1" }) + position;
        for (std::size_t i = 0; i < files.size(); ++i)
            text += crlf({ "File" + std::to_string(i + 1) + "=" + files[i] });
        return text;
    }
    std::int64_t position() const
    {
        return static_cast<std::int64_t>(BASS_ChannelGetPosition(form->Player.StreamHandle()));
    }
};

TEST_F(Resume, TheSaveKeepsTheOpenSongsPlaceAndTheNextStartOpensItThere)
{
    makeLibrary();
    // An empty position text leaves PosFile and PosPosition out, so the first start opens files[1]
    // at 0.
    settings.write(library(crlf({ "ResumePosition=1" }), ""));
    start();
    ASSERT_TRUE(form->ActResumePosition->isChecked());
    ASSERT_TRUE(form->Player.StreamOpen());
    ASSERT_EQ(form->Player.OpenFile(), files[1]);
    EXPECT_EQ(position(), 0);
    // Seven seconds in, as the position bar would seek.
    const std::int64_t place = 7 * 48000 * 4;
    // The seek is bracketed by MouseDown and MouseUp as a drag of the bar would be.
    emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
    form->ZKTrackBar1->SetPosition(place);
    emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    ASSERT_EQ(position(), place);
    // Closing saves, so PosFile and PosPosition must now hold the open song and the place.
    form->close();
    EXPECT_EQ(settings.value("ZK AMP Options", "ResumePosition"), "1");
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosFile"), files[1]);
    EXPECT_EQ(settings.value("ZK AMP SongFileList", "PosPosition"), std::to_string(place));

    start();
    ASSERT_EQ(form->Player.OpenFile(), files[1]);
    EXPECT_EQ(position(), place);
    EXPECT_EQ(form->ZKTrackBar1->Position(), place);
    // The desktop hears of the jump to the saved place.
    EXPECT_EQ(jumps, std::vector<std::int64_t> { place });
    EXPECT_EQ(form->txtElasped->text(), "00:07");
    // Auto Play is off: it waits there.
    EXPECT_EQ(form->Player.Playing(), 0);
    // Refreshes the enabled state first, as a key press would, because trigger does nothing on a
    // disabled action.
    form->ActPlayUpdate();
    form->ActPlay->trigger();
    ASSERT_TRUE(waitFor([&] { return position() > place; }));
}

TEST_F(Resume, APlaceThatDoesNotFitIsIgnored)
{
    makeLibrary();
    const std::string inside = std::to_string(7 * 48000 * 4);
    const struct {
        const char* name;
        std::string position;
        // Defaults to the option on; only the last case overrides it with an empty string.
        std::string options = crlf({ "ResumePosition=1" });
    } cases[] = {
        { "another song's place", crlf({ "PosFile=" + files[0], "PosPosition=" + inside }) },
        { "past the song's end", crlf({ "PosFile=" + files[1], "PosPosition=" + std::to_string(501 * 4608) }) },
        { "not a number", crlf({ "PosFile=" + files[1], "PosPosition=7s" }) },
        { "below zero", crlf({ "PosFile=" + files[1], "PosPosition=-4608" }) },
        { "no file", crlf({ "PosPosition=" + inside }) },
        { "the option off", crlf({ "PosFile=" + files[1], "PosPosition=" + inside }), "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.write(library(c.options, c.position));
        start();
        ASSERT_EQ(form->Player.OpenFile(), files[1]);
        // Each case must fall back to the selected song opened at its start.
        EXPECT_EQ(position(), 0);
        EXPECT_EQ(form->ZKTrackBar1->Position(), 0);
    }
    // The file changed since: shorter now than the saved place.
    settings.write(library(crlf({ "ResumePosition=1" }), crlf({ "PosFile=" + files[1], "PosPosition=" + inside })));
    // 100 frames are 460,800 bytes, shorter than the saved 1,344,000, so the same path no longer
    // fits the place.
    dir.write("Music/A/02.mp3", silentLayer3(100));
    start();
    ASSERT_EQ(form->Player.OpenFile(), files[1]);
    EXPECT_EQ(position(), 0);
}

TEST_F(Resume, WithAutoPlayTheSongPlaysOnFromItsPlace)
{
    makeLibrary();
    const std::int64_t place = 5 * 48000 * 4;
    settings.write(library(crlf({ "AutoPlay=1", "ResumePosition=1" }),
        crlf({ "PosFile=" + files[1], "PosPosition=" + std::to_string(place) })));
    start();
    EXPECT_EQ(form->Player.Playing(), 1);
    ASSERT_TRUE(waitFor([&] { return position() > place; }));
    // The upper bound of 3 s past the place shows playback began at the place rather than
    // somewhere later.
    EXPECT_LT(position(), place + 3 * 48000 * 4);
}

TEST_F(Resume, WithBothOptionsOffTheFileHoldsNoneOfTheirKeys)
{
    makeLibrary();
    // Neither Resume Position nor Gapless is named in the file, so both start off.
    settings.write(library("", ""));
    start();
    form->close();
    const std::string saved = settings.read();
    for (const char* key : { "ResumePosition", "Gapless", "PosFile", "PosPosition" })
        EXPECT_EQ(saved.find(key), std::string::npos) << key;
    // Switched on, both options show in the file, after the classic keys.
    start();
    form->ActResumePositionExecute();
    form->ActGaplessExecute();
    form->close();
    EXPECT_EQ(settings.value("ZK AMP Options", "ResumePosition"), "1");
    EXPECT_EQ(settings.value("ZK AMP Options", "Gapless"), "1");
    const std::string on = settings.read();
    // The new keys must come after the keys the file already held: after InvElasped in the options
    // section, and between PosSong and File1 in the play list section.
    EXPECT_LT(on.find("InvElasped="), on.find("ResumePosition="));
    EXPECT_LT(on.find("PosSong="), on.find("PosFile="));
    EXPECT_LT(on.find("PosPosition="), on.find("File1="));
}

} // namespace
