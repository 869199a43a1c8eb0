// A song longer than 2^31 bytes of PCM (over three hours at 48 kHz stereo): its
// duration, elapsed time, position bar, seeks and end all count in 64 bits.
#include "PlayerKit.h"

#include "Bass.h"
#include "ZKTrackBar.h"

#include <QAction>
#include <QLabel>
#include <QTimer>

namespace {

constexpr int kFrames = 480000; // 3 hours 12 minutes
constexpr std::int64_t kLength = kFrames * kSilentFramePcmBytes; // 2,211,840,000 bytes
constexpr std::int64_t kSecond = 48000 * 4;

class LongSong : public PlayerTest {
protected:
    void seekWithBar(std::int64_t bytes)
    {
        emit form->ZKTrackBar1->MouseDown(Qt::LeftButton, {}, {});
        form->ZKTrackBar1->SetPosition(bytes);
        emit form->ZKTrackBar1->MouseUp(Qt::LeftButton, {}, {});
    }
};

TEST_F(LongSong, ShowsMovesSeeksAndEndsCorrectly)
{
    static_assert(kLength > (std::int64_t { 1 } << 31));
    dir.write("Long/Book/part_one.mp3", silentLayer3(kFrames));
    load("Long");
    ASSERT_TRUE(form->Player.StreamOpen());
    ASSERT_EQ(length(), kLength);
    EXPECT_EQ(form->txtDuration->text(), "192:00");
    EXPECT_EQ(form->ZKTrackBar1->Max(), kLength);
    EXPECT_EQ(form->ZKTrackBar1->Frequency(), kLength / 10);

    const struct {
        const char* name;
        std::int64_t at;
        const char* elapsed;
        const char* remaining;
    } places[] = {
        { "below 2^31 bytes", 10000 * kSecond, "166:40", "25:20" },
        { "above 2^31 bytes", 11200 * kSecond, "186:40", "05:20" },
        { "a moment before the end", kLength - kSecond / 2, "192:00", "00:00" },
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.name);
        seekWithBar(p.at);
        EXPECT_EQ(position(), p.at);
        EXPECT_EQ(form->ZKTrackBar1->Position(), p.at);
        EXPECT_EQ(form->txtElasped->text(), p.elapsed);
        form->ActInvElaspedExecute();
        EXPECT_EQ(form->txtElasped->text(), p.remaining);
        form->ActInvElaspedExecute();
        form->ActPlayUpdate();
        EXPECT_TRUE(form->ActRewind->isEnabled());
        EXPECT_TRUE(form->ActFastForward->isEnabled());
    }

    // Fast Forward past the end lands 16 bytes before it; Rewind steps back a tenth.
    seekWithBar(11200 * kSecond);
    form->ActFastForwardExecute();
    EXPECT_EQ(position(), kLength - 16);
    EXPECT_EQ(form->ZKTrackBar1->Position(), kLength - 16);
    form->ActRewindExecute();
    EXPECT_EQ(position(), kLength - 16 - kLength / 10);
    EXPECT_EQ(form->txtElasped->text(), "172:48");

    // Played out from near its end, the one song stays stopped at its start.
    seekWithBar(kLength - kSecond / 4);
    run(form->ActPlay);
    ASSERT_EQ(form->Player.Playing(), 1);
    ASSERT_TRUE(waitFor([&] { return form->Player.Playing() == 0; }));
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(form->ZKTrackBar1->Position(), 0);
    EXPECT_TRUE(form->Player.StreamOpen());
    EXPECT_EQ(selected(), std::make_pair(0, 0));
}

} // namespace
