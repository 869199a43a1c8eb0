#include "PlayDisplay.h"

#include <cmath>
#include <cstdio>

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
    song.push_back(song.front());
    song.erase(0, 1);
    return prefix + song + U"]";
}
