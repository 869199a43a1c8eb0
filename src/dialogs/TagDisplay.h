#pragma once
// Tag texts decoded for display. The tag readers and the song information
// record keep what the file holds; the About dialog shows each text decoded by
// the encoding its frame declares, with the reader's rules for the field (the
// trimming, the track number, the genre reference, the comment's language)
// applied to the decoded text instead of the bytes.
#include <QString>

#include <cstdint>
#include <string_view>

// Text bytes decoded by an ID3v2 text-encoding byte:
//   0  ISO-8859-1 (also the encoding of ID3v1 texts);
//   1  UTF-16 with a byte-order mark; a text without one is read in the order
//      its zero bytes suggest, little-endian when they suggest none;
//   2  UTF-16 big-endian without a byte-order mark;
//   3  UTF-8; a sequence cut short by the end of the bytes is dropped, any
//      other broken sequence shows as U+FFFD.
// Any other value: the bytes as ISO-8859-1. In the 16-bit encodings a
// byte-order mark may open any string of the frame (a comment's description
// and its text each carry one) and sets the order from there on; an odd last
// byte is dropped and a lone surrogate shows as U+FFFD. Terminators and other
// zeros come out as U+0000.
QString DecodeTagText(std::uint8_t encoding, std::string_view bytes);

// What a field of the song information shows for a frame's content as the file
// holds it (encoding byte first): the text decoded, then the reader's rule for
// the field, up to the first U+0000. Empty for an empty frame.
enum class TTagField {
    Text, // title, artist, album, year: blanks and zeros trimmed at both ends
    Track, // the track number, in decimal when above 0
    Genre, // everything after the last ")" of the trimmed text
    Comment, // after the encoding byte and the language: the description, or
             // the text when the description is empty
};
QString ShownTagText(TTagField field, std::string_view frame);
