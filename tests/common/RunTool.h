#pragma once
// Runs the command-line tools some tests make their fixtures with (the reference
// encoders and decoders, sox), found on PATH.
#include <string>
#include <vector>

// Runs argv[0] with the arguments, its output thrown away; its exit status, or -1 when
// it could not be started or did not exit by itself.
int runTool(const std::vector<std::string>& argv);
