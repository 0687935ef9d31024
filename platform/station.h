// What the station's records need of the system: appending a whole line to a
// file that other programs may append to at the same time, the host's name,
// the local time with its offset, the user's data folder, and what a COM
// port reaches (its device and the cable's own name where the system gives
// one). posix_station.cpp and win32_station.cpp implement it.
#pragma once

#include <string>

namespace platform {

// Appends `line` to the file at `path`, creating the file when it is missing;
// a file that is new or empty gets `header` first, in the same write. One
// write under an exclusive lock of the file, then flushed to the disk before
// the call returns: another program appending to the same file never lands
// inside the line, and a process killed at any moment leaves every line
// written before whole. A write that the system cut short (a full disk) is
// taken back. False, with the reason in *why, when the line is not in the file.
bool AppendRecordLine(const std::string& path, const std::string& header, const std::string& line, std::string* why);

// Makes `folder` and its missing parents. False with *why when it cannot.
bool MakeRecordFolders(const std::string& folder, std::string* why);

// The user's folder for the programs' data: $XDG_DATA_HOME/flash, else
// ~/.local/share/flash (Linux); %LOCALAPPDATA%\flash (Windows). Empty when
// the system gives none.
std::string UserDataFolder();

// The separator of path components: '/' or '\'.
char PathSeparator();

// The host's name; "" when the system gives none.
std::string HostName();

// The local time with its offset from UTC, ISO 8601: "2026-12-13T08:15:02+01:00".
std::string LocalTimeWithOffset();

// What COM `port` reaches: a device path or a network address on Linux, the
// port's own device name on Windows.
std::string RecordedDevice(int port);

// The cable's identity for the device COM `port` reaches: on Linux the name
// of its link in /dev/serial/by-id (it carries the USB adapter's maker,
// model and serial number), on Windows the port's friendly name ("USB Serial
// Port (COM3)"). Empty where the system gives none.
std::string CableIdentity(int port);

// The name of the link in folder `byId` that leads to the same device as
// `device`; empty when none does. (What CableIdentity asks of
// /dev/serial/by-id, open to a test's own folder.)
std::string LinkNameFor(const std::string& byId, const std::string& device);

}  // namespace platform
