// Seams of the Linux platform stand-in that only the toolkit backends and the
// tests use: where message boxes and the work area come from, which clock
// timeGetTime reads, which code page the lead-byte test follows and what the
// executable's path is. Logic classes never include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/winapi.h"

namespace platform {

// Message boxes: the toolkit backend installs the handler that shows them.
// Without a handler the box is written to standard error and answered IDOK.
using MessageBoxHandler = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// The desktop's work area (SPI_GETWORKAREA); without a handler 0,0,1024,768.
using WorkAreaHandler = std::function<RECT()>;
void SetWorkAreaHandler(WorkAreaHandler handler);

// The millisecond clock behind timeGetTime; empty restores the monotonic clock.
using ClockSource = std::function<uint32_t()>;
void SetClockSource(ClockSource clock);

// Sleep is routed here when set (tests advance their clock instead of waiting).
using SleepHandler = std::function<void(uint32_t ms)>;
void SetSleepHandler(SleepHandler handler);

// Code page of the lead-byte test: 0 (default) single-byte, 932 Shift-JIS.
void SetCodePage(unsigned codePage);

// Path reported by GetModuleFileNameA(NULL, ...); empty restores /proc/self/exe.
void SetModuleFileName(const std::string& path);

// COM port `port` opens `device`, ahead of the settings file's table
// (platform/porttable.h); an empty device removes the mapping. (The console
// program's --port PATH.)
void MapComPort(int port, const std::string& device);

// Lets a table entry or mapped path open a tty that is the system console
// or has a login on it (the console program's --allow-console).
void AllowSystemTtys(bool allow);

// Which device each COM number reaches (posix_portmap.cpp says how): every
// number up to the last one that reaches a device, skipping those that reach
// none. `fromSettings` marks a [Ports] entry or MapComPort, as against a
// device found on the machine. `refused` says why the device is not opened
// (the system console, a login on it); after the numbered routes come the
// serial devices the search passed over for that reason, with port 0.
struct ComPortRoute {
  int port;
  std::string device;
  bool fromSettings;
  std::string refused;
};
std::vector<ComPortRoute> ComPortRoutes();

// Folders the serial-device lookup reads instead of /dev (with its
// serial/by-id), /sys/class/tty and /proc; empty restores them. For tests.
void SetSerialLookupFolders(const std::string& devFolder, const std::string& sysTtyFolder,
                            const std::string& procFolder);

// The folder the host check reads instead of / for the group database
// (etc/group), installed programs (usr/sbin, usr/bin, sbin) and udev rules
// (usr/lib/udev/rules.d, lib/udev/rules.d, etc/udev/rules.d); empty
// restores /. For tests.
void SetHostFilesRoot(const std::string& root);

// Name of the per-user folder holding instance-guard lock files:
// $XDG_RUNTIME_DIR/flash, else the user's cache folder (never a folder that
// other users can write); empty when the user has no folder at all.
std::string RuntimeDirectory();

}  // namespace platform
