/*
 * Checks three display helpers in table-driven tests: rounding a count of seconds, writing seconds
 * as minutes and seconds, and scrolling the song part of a window caption by one step. Each table
 * row pairs an input with its expected output. The input is streamed into the failure message, so
 * a failing row names itself.
 */
#include "PlayDisplay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RoundSeconds, RoundsToTheNearestAndHalvesToEven)
{
    // Ties go to the even neighbour: 0.5 gives 0, 1.5 and 2.5 give 2, 3.5 gives 4, and 60.5 gives
    // 60. Values off the half round to the nearest whole second as usual.
    const struct {
        double seconds;
        std::int64_t rounded;
    } cases[] = {
        { 0.0, 0 },
        { 0.49, 0 },
        { 0.5, 0 },
        { 0.51, 1 },
        { 1.5, 2 },
        { 2.5, 2 },
        { 3.5, 4 },
        { 59.5, 60 },
        { 60.5, 60 },
        { 119.4999, 119 },
        { 11520.0, 11520 },
        { 11200.5, 11200 },
        { 11201.5, 11202 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundSeconds(c.seconds), c.rounded) << c.seconds;
}

TEST(TimeText, ShowsMinutesAndSecondsWithAtLeastTwoDigitsEach)
{
    // Minutes are never folded into hours: 6000 seconds is 100 minutes, "100:00", and 11200 is 186
    // × 60 + 40, "186:40". A negative count shows as "00:00".
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        { 0, "00:00" },
        { 9, "00:09" },
        { 59, "00:59" },
        { 60, "01:00" },
        { 61, "01:01" },
        { 5999, "99:59" },
        { 6000, "100:00" },
        { 11200, "186:40" },
        { 43200, "720:00" },
        { -3, "00:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeText(c.seconds), c.text) << c.seconds;
}

TEST(ScrollCaption, MovesTheSongPartsFirstCharacterToItsEnd)
{
    const std::u32string title = U"ZK AMP 3.7";
    // The caption is the title, " - [", the song part and "]". Only the text between the brackets
    // turns, one whole character per step, so a letter and its marks move as a unit. Any caption
    // without a non-empty bracketed part comes back unchanged.
    const struct {
        std::u32string caption;
        std::u32string scrolled;
    } cases[] = {
        { U"ZK AMP 3.7 - [Song ]", U"ZK AMP 3.7 - [ong S]" },
        { U"ZK AMP 3.7 - [ong S]", U"ZK AMP 3.7 - [ng So]" },
        // A one-character name scrolls in place: name and blank swap.
        { U"ZK AMP 3.7 - [A ]", U"ZK AMP 3.7 - [ A]" },
        { U"ZK AMP 3.7 - [ A]", U"ZK AMP 3.7 - [A ]" },
        // Whole characters, whatever their script.
        { U"ZK AMP 3.7 - [Été ]", U"ZK AMP 3.7 - [té É]" },
        { U"ZK AMP 3.7 - [\U0001F3B5x ]", U"ZK AMP 3.7 - [x \U0001F3B5]" },
        // A letter and its combining mark move together, as do the jamo of a syllable.
        { U"ZK AMP 3.7 - [e\u0301te\u0301 ]", U"ZK AMP 3.7 - [te\u0301 e\u0301]" },
        { U"ZK AMP 3.7 - [\u1112\u1161\u11AB\uAD6D ]", U"ZK AMP 3.7 - [\uAD6D \u1112\u1161\u11AB]" },
        { U"ZK AMP 3.7 - [\u304B\u3099 ]", U"ZK AMP 3.7 - [ \u304B\u3099]" },
        // No song part: the caption stays.
        { U"ZK AMP 3.7", U"ZK AMP 3.7" },
        { U"ZK AMP 3.7 - [", U"ZK AMP 3.7 - [" },
        { U"ZK AMP 3.7 - []", U"ZK AMP 3.7 - []" },
        { U"", U"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScrollCaption(c.caption, title), c.scrolled);
}

// A full cycle takes exactly as many steps as the song part has characters. "01 Morning " has
// eleven, so the caption must differ from the start at steps 1 to 10 and match it again at step
// 11.
TEST(ScrollCaption, ComesBackToTheStartAfterAsManyStepsAsTheSongPartHasCharacters)
{
    // Five characters of six code points: C, a, f, e with its mark, a blank.
    {
        const std::u32string start = U"ZK AMP 3.7 - [Cafe\u0301 ]";
        std::u32string caption = start;
        for (int step = 1; step <= 5; ++step) {
            caption = ScrollCaption(caption, U"ZK AMP 3.7");
            EXPECT_EQ(caption == start, step == 5) << step;
        }
    }
    const std::u32string title = U"ZK AMP 3.7";
    const std::u32string start = U"ZK AMP 3.7 - [01 Morning ]";
    std::u32string caption = start;
    for (int step = 1; step <= 11; ++step) {
        caption = ScrollCaption(caption, title);
        EXPECT_EQ(caption == start, step == 11) << step;
    }
}

} // namespace
