/*
 * Writes and reads the comma form of a list. JoinCommaText quotes only the entries that need it.
 * SplitCommaText walks the text once with one index: it reads a quoted or a bare entry, then skips
 * blanks and at most one comma before the next entry.
 */
#include "CommaText.h"

#include <algorithm>

namespace {

// A space or a control character: what ends an unquoted entry besides a comma.
bool isSeparator(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7F;
}

bool needsQuotes(const std::string& entry)
{
    return std::any_of(entry.begin(), entry.end(), [](char c) { return isSeparator(c) || c == ',' || c == '"'; });
}

} // namespace

std::string JoinCommaText(const std::vector<std::string>& entries)
{
    // Without the quotes, a lone empty entry would join to the empty text, and that splits back to
    // no entries at all.
    if (entries.size() == 1 && entries.front().empty())
        return "\"\"";
    std::string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            text += ',';
        const std::string& entry = entries[i];
        if (!needsQuotes(entry)) {
            text += entry;
            continue;
        }
        text += '"';
        for (char c : entry) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::vector<std::string> SplitCommaText(std::string_view text)
{
    std::vector<std::string> entries;
    const std::size_t n = text.size();
    std::size_t i = 0;
    const auto skipSeparators = [&] {
        while (i < n && isSeparator(text[i]))
            ++i;
    };
    skipSeparators();
    while (i < n) {
        std::string entry;
        if (text[i] == '"') {
            for (++i; i < n; ++i) {
                if (text[i] != '"') {
                    entry += text[i];
                } else if (i + 1 < n && text[i + 1] == '"') {
                    entry += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        } else {
            const std::size_t begin = i;
            while (i < n && !isSeparator(text[i]) && text[i] != ',')
                ++i;
            entry.assign(text.substr(begin, i - begin));
        }
        entries.push_back(std::move(entry));
        skipSeparators();
        if (i < n && text[i] == ',') {
            // Only a comma that ends the text adds an empty entry here. An empty entry between
            // commas comes from the next pass instead: "a,,b" gives a, an empty entry, and b.
            if (i + 1 == n)
                entries.emplace_back();
            ++i;
            skipSeparators();
        }
    }
    return entries;
}
