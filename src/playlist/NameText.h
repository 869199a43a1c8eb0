#pragma once
// Names as text. Paths and names stay byte strings below the window (Linux file
// names need not be valid UTF-8); where a name is shown or its letters matter,
// its bytes are decoded here, and only here.
//
// A name (a file or folder name: in a path, the text between two delimiters) is
// decoded on its own: as UTF-8 when its bytes are valid UTF-8, otherwise as
// Windows-1252, the code page that names from old rips were written in. The five
// bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the
// C1 controls of the same code. Decoding never fails and never changes the bytes.
#include <QString>

#include <string>
#include <string_view>

// The bytes form valid UTF-8: every sequence complete, no overlong form, no
// surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// True when every byte is below 128.
bool IsAscii(std::string_view bytes);

// Each byte as its Windows-1252 character.
QString DecodeWindows1252(std::string_view bytes);

// One text as a whole: UTF-8 when valid, else Windows-1252.
QString DecodeText(std::string_view bytes);

// A name or a path as shown: each name in it decoded on its own by DecodeText,
// the delimiters kept.
QString DecodeName(std::string_view bytes);

// DecodeName's text as UTF-8. Valid UTF-8 comes back unchanged.
std::string NameToUtf8(std::string_view bytes);
