#pragma once
// File URIs for byte-string paths. Linux file names need not be valid UTF-8, so
// the URI is built from the path's bytes: every byte other than an unreserved
// character (letters, digits, "-", ".", "_", "~") and the delimiter "/" is written
// as "%" and two capital hexadecimal digits. Reading a URI back gives the same
// bytes.
#include <optional>
#include <string>
#include <string_view>

// "file://" followed by the encoded absolute path. "/a b/ü.mp3" -> "file:///a%20b/%C3%BC.mp3".
std::string FileUri(std::string_view path);

// The path a file URI names: "file:///path" or "file://localhost/path", with
// every "%XX" decoded (either case of hexadecimal digit). The scheme is matched
// with ASCII letters folded. Nothing for any other scheme or host, a relative or
// empty path, a broken escape, or a path that would hold a zero byte. A query or
// fragment is not part of the path: "?" and "#" end it.
std::optional<std::string> FilePathFromUri(std::string_view uri);
