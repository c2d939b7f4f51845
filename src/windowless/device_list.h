#pragma once

// brumvale --list-devices: the sound server's output devices, by the names --device takes, with
// what the server calls them and which one is the default. Needs no display.

#include <cstdio>

namespace brumvale {

class OutputDevices;
class SoundServer;

// Writes a line per output device to `out`: its name, padded to a column, and its description,
// the default one marked, in `language`. Where the server does not answer, says so on `err` and
// returns 1; a server without devices is said on `err`, with status 0. The exit status.
int PrintDeviceList(SoundServer& server, OutputDevices& devices, int language, std::FILE* out,
                    std::FILE* err);

}  // namespace brumvale
