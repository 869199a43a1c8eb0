#pragma once
// Texts of the main window's display: the time texts of the elapsed and total time,
// and the scrolling step of the window caption.
#include <cstdint>
#include <string>

// Seconds rounded to the nearest whole number, halves to even (2.5 gives 2, 3.5 gives
// 4). Values beyond the 64-bit range are not expected: an hour of audio is 3,600.
std::int64_t RoundSeconds(double seconds);

// "%.2d:%.2d": whole minutes, then the remaining seconds, each with at least two
// digits; minutes are not limited to two digits (12 hours give "720:00"). Negative
// counts show as "00:00".
std::string TimeText(std::int64_t seconds);

// One scrolling step of a caption of the form "<title> - [<song part>]": the first
// character of the song part moves to its end. The song part is whatever follows as
// many characters as "<title> - [" has, less the caption's last character; when it is
// empty the caption comes back unchanged. Texts are sequences of code points; a
// character is what a reader takes for one (a letter with its combining marks
// moves as one), so a name in any script scrolls by whole characters.
std::u32string ScrollCaption(const std::u32string& caption, const std::u32string& appTitle);
