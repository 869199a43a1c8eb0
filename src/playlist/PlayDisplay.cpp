#include "PlayDisplay.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The code points of the text's first character as a reader sees it: a letter
// with the combining marks that follow it, a Hangul syllable of separate jamo.
std::size_t FirstCharacterLength(const std::u32string& text)
{
    if (text.empty())
        return 0;
    // Every code point becomes one or two UTF-16 units (one U+FFFD for a value
    // that is no code point), so counting the units' code points counts text's.
    const QString units = QString::fromStdU32String(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, units);
    const qsizetype end = finder.toNextBoundary();
    std::size_t length = 0;
    for (qsizetype i = 0; i < end; ++i)
        if (!units.at(i).isLowSurrogate())
            ++length;
    return std::clamp<std::size_t>(length, 1, text.size());
}

} // namespace

std::int64_t RoundSeconds(double seconds)
{
    // std::nearbyint rounds in the current rounding mode; the program never changes
    // it from round-to-nearest, whose ties go to the even neighbour.
    return static_cast<std::int64_t>(std::nearbyint(seconds));
}

std::string TimeText(std::int64_t seconds)
{
    if (seconds < 0)
        seconds = 0;
    char text[48];
    std::snprintf(
        text, sizeof text, "%.2lld:%.2lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    return text;
}

std::u32string ScrollCaption(const std::u32string& caption, const std::u32string& appTitle)
{
    const std::u32string prefix = appTitle + U" - [";
    if (caption.size() <= prefix.size() + 1)
        return caption;
    std::u32string song = caption.substr(prefix.size(), caption.size() - prefix.size() - 1);
    std::rotate(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(FirstCharacterLength(song)), song.end());
    return prefix + song + U"]";
}
