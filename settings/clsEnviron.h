// The settings object: the single-instance guard and the COM port, which is
// read from the settings file when the first instance starts and written back
// when it ends. The same reading takes the port table of section "Ports"
// (COMn=device, and AllowConsole) and hands it to the platform: the one
// reading of the settings file in the program. The settings file is the executable's path with the extension
// ".INI": section "Global", key "ComPort". Where the executable's folder
// cannot be written (an installed program on Linux) the file of that name
// lives in the user's configuration folder instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/winapi.h"

class clsEnviron {
 public:
  // `guardName` names the instance guard; the text must outlive the object
  // (it is a constant of the program).
  explicit clsEnviron(const char* guardName);
  // Saves the settings in the first instance. A file that cannot be written
  // (a read-only folder, say) is left as it was, without a message.
  ~clsEnviron();
  clsEnviron(const clsEnviron&) = delete;
  clsEnviron& operator=(const clsEnviron&) = delete;

  // 1 when this process created the instance guard, else 0.
  int32_t IsFirstInstance() const { return m_firstInstance; }
  // The system's error code when the guard could not be made at all (its
  // folder cannot be made or is not the user's own, say), else 0. Such a
  // process is not the first instance, and not a second one either.
  DWORD GuardError() const { return m_guardError; }
  // A sentence saying why the guard could not be made, for a message box.
  static std::string GuardFailureText(DWORD error);
  // The current port, brought back to the lowest port first if it ever left
  // LowestPort()..HighestPort().
  int32_t CurrentPort();
  // Makes `port` current when it lies in LowestPort()..HighestPort(); other
  // values are ignored. Returns CurrentPort().
  int32_t ChoosePort(int32_t port);
  int32_t LowestPort() const { return m_lowestPort; }
  int32_t HighestPort() const { return m_highestPort; }

  // Reads the port from the settings file; a missing file or key, or a value
  // that is not a port number, keeps the current port. Hands the file's port
  // table to the platform.
  void LoadSettings();

  // Reads the port table of `fileName` (section "Ports": keys COM1..COM256,
  // and AllowConsole=1 to let an entry name the system console) and hands it
  // to the platform, replacing the one it had. A missing file is an empty
  // table; a file that is there but no regular file (a folder, a FIFO) or
  // too large to be a settings file is refused: false, with *why saying so.
  static bool LoadPortTable(const std::string& fileName, std::string* why);
  // The program's own settings file (see platform/settingsfile.h); empty
  // when the executable's path is unknown.
  static std::string ProgramSettingsFile();
  // The settings file of the window program `windowName` ("flash-k") of
  // this program's variant, for the console program, which takes its port
  // table from there (and never writes it). The window is looked for
  // beside this executable (both installed in one bin folder) and then one
  // folder up (the build tree: app/flash-k beside app/console/); the first
  // found, or else the one beside, gives the file as the window finds it
  // (ProgramSettingsFile). Empty when this executable's path is unknown.
  static std::string WindowSettingsFile(const std::string& windowName);
  // Section "Station", for the person who sets a bench up: LockPort=1 locks
  // the port choice (the window's port menu is disabled, the console
  // program refuses --port without --unlocked); Ports=3,4 are the console
  // program's ports on such a station (default: ComPort of "Global", else
  // 1). A missing file or section is an unlocked station.
  struct Station {
    bool locked = false;
    std::vector<int32_t> ports;
  };
  static Station ReadStation(const std::string& fileName);
  // The port choice is locked (read with the settings at start).
  bool PortLocked() const { return m_portLocked; }

  // Writes the port to the settings file, keeping everything else in it.
  // Returns false when the file could not be written.
  bool SaveSettings();

 private:
  const char* m_guardName;
  int32_t m_firstInstance;
  HANDLE m_guard;
  DWORD m_guardError;
  int32_t m_lowestPort;
  int32_t m_highestPort;
  int32_t m_currentPort;
  bool m_portLocked = false;
};
