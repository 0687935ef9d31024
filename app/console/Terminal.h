// What the console program needs of the system it runs on, beside the
// Windows functions the controller uses: whether an output is a terminal,
// Ctrl-C, and the lines typed at a bench. One file per platform implements it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace console {

// True when `f` writes to a terminal (a live progress line makes sense).
bool IsTerminal(FILE* f);

// The width of the terminal `f` writes to, in columns; 0 when unknown.
int TerminalColumns(FILE* f);

// Ctrl-C (and a termination request; on Windows also Ctrl-Break and the
// closing of the console window) sets a flag instead of ending the process,
// so that the running units can be cancelled and the ports closed. A write
// to a closed pipe fails instead of ending the process (SIGPIPE ignored),
// so that the program can end the same way.
void CatchInterrupt();
bool Interrupted();

// How long the cancelled units may take to come back to Ready and close
// their ports: shorter where the system ends the process soon after the
// event (a closed console window).
unsigned CancelGraceMs();

// The main loop has closed every port: an event handler that holds the
// process for it (the console window closing) may let it end now.
void PortsClosed();

// The device COM `port` reaches, named so that two names of one device
// compare equal (a path through its links; a network address with its
// scheme and host in small letters); empty when it reaches none.
std::string PortDevice(int port);

// Device paths given to --port: COM number `port` opens `device`. False
// where the platform has no such mapping (the device is then refused).
bool MapPortToDevice(int port, const std::string& device);

// Network serial ports given to --port ("rfc2217://host:port"): COM number
// `port` opens the server's port. False with the reason in *why for an
// address that cannot be used, or where the platform offers no such ports.
bool MapPortToNetwork(int port, const std::string& url, std::string* why);

// Reads the COM port table from the settings file `ini` ([Ports]
// COMn=...), or from the program's own settings file when `ini` is empty,
// once, before any port opens. False with *why when the file cannot be a
// settings file (a FIFO, a folder), or where the system maps COM ports
// itself (Windows) and a file was given.
bool UseSettingsFile(const std::string& ini, std::string* why);

// Lets a port open that is the system console or has a login on it
// (--allow-console); nothing on Windows.
void AllowConsolePorts();

// The COM numbers that reach a device, one line each: "COMn  device", and
// on Linux how the number got it ("[Ports]" or "found").
std::vector<std::string> PortListing();

}  // namespace console
