#pragma once

// brumvale --list-devices: the sound server's output devices, by the names --device takes, with
// what the server calls them and which one is the default. Needs no display.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <QStringList>

namespace brumvale {

class OutputDevices;
class SoundServer;

// Writes a line per output device to `out`: its name, padded to a column, and its description,
// the default one marked, in `language`. Where the server does not answer, says so on `err` and
// returns 1; a server without devices is said on `err`, with status 0. The exit status.
int PrintDeviceList(SoundServer& server, OutputDevices& devices, int language, std::FILE* out,
                    std::FILE* err);

// A device as a list shows it: its name, what the server calls it, and the marks after it
// ("default", "monitor").
struct DeviceRow {
  std::string name;
  std::string description;
  QStringList marks;
};

// Writes `rows` to `out`, a line each, the names padded to one column, all made safe for a
// terminal; or, where the server did not answer (none), says so on `err` and returns 1, and where
// it has no devices, says `noneText` (a string-table id) on `err` and returns 0. The exit status.
int PrintDeviceRows(const std::optional<std::vector<DeviceRow>>& rows, int noneText, int language,
                    std::FILE* out, std::FILE* err);

}  // namespace brumvale
