#pragma once
// The comma form of a list of texts, in which the shuffle history is saved as one
// value (ShuffleList): the entries in order, separated by commas.
#include <string>
#include <string_view>
#include <vector>

// Joins the entries with commas. An entry that holds a space, a comma, a double
// quote or a control character (bytes 0x00 to 0x1F and 0x7F) is enclosed in double
// quotes, its own double quotes doubled. No entries give the empty text; a single
// empty entry gives "" (two double quotes), so that it reads back as one entry.
// Bytes 0x80 to 0xFF need no quotes.
std::string JoinCommaText(const std::vector<std::string>& entries);

// Splits a comma form back into its entries: at commas, and outside quotes also at
// spaces and control characters; blanks around a comma are dropped. A quoted entry
// loses its quotes and has its doubled quotes made single; a quote that is not
// closed runs to the end of the text, so a value cut short still reads. A comma at
// the very end adds one empty entry. SplitCommaText(JoinCommaText(v)) == v.
std::vector<std::string> SplitCommaText(std::string_view text);
