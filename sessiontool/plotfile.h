// The plot's picture written as a PNG file, without ever replacing a file by surprise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes width x height colour indices as a 16-colour palette PNG in the screen's colours to
// out_path: first to a new file beside it, then put in place, replacing an existing file only
// with replace and never the input at input_path. A symbolic link is written through (its
// target replaced, the link kept); a FIFO is written in place; any other kind of file (a device,
// a directory) is refused. The exit status (0, or EX_CANTCREAT /
// EX_IOERR with a message); on failure nothing is left behind.
int WritePalettePng(const std::string& out_path, const std::string& input_path,
                    const std::vector<uint8_t>& picture, int width, int height, bool replace);
