#pragma once
// Pictures for the tests of the song's picture: a small image of one colour, encoded as
// a file of that format holds it.
#include <Qt>
#include <string>

// The bytes of a width x height image filled with `colour`, in `format` ("PNG", "JPG"):
// empty (and the calling test failed) when Qt cannot write that format.
std::string PictureBytes(const char* format, int width, int height, Qt::GlobalColor colour = Qt::darkGreen);
