/*
 * Keeps the program's single-instance guard and its COM port, and turns the settings file into the
 * platform's port table and the station lock. The constructor makes a named mutex; only the
 * process that created it counts as the first instance, and only that one loads the settings at
 * start and saves the port from the destructor. Each read goes through one TIniFile, from which
 * PortTableOf and StationOf pick sections Ports and Station; these two are used only for a regular
 * file of at most 1 MiB. Settings file names come from the executable's path with the extension
 * .INI, placed by platform::SettingsFileFor.
 */
#include "settings/clsEnviron.h"

#include "platform/porttable.h"
#include "platform/settingsfile.h"
#include "toolkit/FileReplace.h"
#include "toolkit/IniFiles.h"
#include "toolkit/SysUtils.h"

namespace {
const char kSection[] = "Global";
const char kPortKey[] = "ComPort";
const char kPortsSection[] = "Ports";
const char kAllowConsoleKey[] = "AllowConsole";
const char kStationSection[] = "Station";
const char kLockPortKey[] = "LockPort";
const char kStationPortsKey[] = "Ports";
const DWORD kPathBufferSize = 4096;
// As the settings reader: anything larger is no settings file of ours.
const uint64_t kMaxSettingsSize = 1024 * 1024;

std::string UpperCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}
}  // namespace

clsEnviron::clsEnviron(const char* guardName)
    : m_guardName(guardName),
      m_firstInstance(0),
      m_guard(nullptr),
      m_guardError(0),
      m_lowestPort(1),
      m_highestPort(256),
      m_currentPort(1) {
  m_currentPort = m_lowestPort;
  // ERROR_ALREADY_EXISTS after a successful call means another process made the mutex first, so
  // this one is neither the first instance nor a guard failure.
  m_guard = CreateMutexA(nullptr, FALSE, m_guardName);
  if (m_guard == nullptr) {
    m_guardError = GetLastError();
    // Keeps GuardError nonzero whenever the handle is null, even if the system left no code.
    if (m_guardError == 0) m_guardError = ERROR_GEN_FAILURE;
  } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    m_firstInstance = 1;
    LoadSettings();
  }
  // The guard lasts as long as the process: its handle is never closed.
}

clsEnviron::~clsEnviron() {
  if (m_firstInstance == 0) return;
  try {
    SaveSettings();
  } catch (...) {
    // Nothing may escape while the process is ending.
  }
}

int32_t clsEnviron::CurrentPort() {
  // Repairs an out-of-range port in place; with the defaults 1..256 a port of 0 or 300 becomes 1.
  if (m_currentPort < m_lowestPort || m_currentPort > m_highestPort) m_currentPort = m_lowestPort;
  return m_currentPort;
}

int32_t clsEnviron::ChoosePort(int32_t port) {
  // An out-of-range request leaves the port as it was, which is how LoadSettings keeps it when the
  // file holds no valid number.
  if (port >= m_lowestPort && port <= m_highestPort) m_currentPort = port;
  return CurrentPort();
}

std::string clsEnviron::ProgramSettingsFile() {
  char path[kPathBufferSize];
  const DWORD length = GetModuleFileNameA(nullptr, path, kPathBufferSize);
  if (length == 0 || length >= kPathBufferSize) return std::string();  // unknown or cut short
  return platform::SettingsFileFor(ChangeFileExt(std::string(path, length), ".INI"));
}

std::string clsEnviron::GuardFailureText(DWORD error) {
  std::string why;
  switch (error) {
    case ERROR_ACCESS_DENIED:
      why = "its folder is not the user's own or cannot be written";
      break;
    case ERROR_FILE_NOT_FOUND:
      why = "its folder cannot be made";
      break;
    default:
      why = "the system refused it";
      break;
  }
  return "Cannot check for another running copy of this program: " + why + " (error " + IntToStr(int(error)) +
         ").";
}

namespace {

// The port table of section [Ports] of a settings file read.
platform::PortTable PortTableOf(const TIniFile& ini) {
  platform::PortTable table;
  for (const auto& entry : ini.ReadSectionValues(kPortsSection)) {
    const std::string key = UpperCase(entry.first);
    if (key == UpperCase(kAllowConsoleKey)) {
      table.allowConsole = StrToIntDef(entry.second, 0) != 0;
      continue;
    }
    // Keeps COM followed by one to three digits without a leading zero, so COM03 and a bare COM
    // are skipped.
    if (key.size() < 4 || key.size() > 6 || key.compare(0, 3, "COM") != 0 || key[3] == '0') continue;
    const int port = StrToIntDef(key.substr(3), 0);
    // The round trip through IntToStr keeps only a suffix that is exactly the number's digits; the
    // range check drops COM257 and above.
    if (port < 1 || port > 256 || IntToStr(port) != key.substr(3)) continue;
    if (!entry.second.empty()) table.ports[port] = entry.second;
  }
  return table;
}

// Section [Station] of a settings file read.
clsEnviron::Station StationOf(const TIniFile& ini) {
  clsEnviron::Station station;
  station.locked = ini.ReadInteger(kStationSection, kLockPortKey, 0) != 0;
  // "3,4" or "3 4"; a word that is no port number is passed over.
  std::string list = ini.ReadString(kStationSection, kStationPortsKey, "");
  // Example: COM3, 4;x becomes "COM3  4 x", split at each space into COM3, an empty word, 4 and x;
  // the last two read as 0 and are dropped, leaving 3 and 4.
  for (char& c : list)
    if (c == ',' || c == ';') c = ' ';
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = list.find(' ', at);
    std::string word = Trim(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? list.size() : end + 1;
    if (UpperCase(word).compare(0, 3, "COM") == 0) word = word.substr(3);
    const int port = StrToIntDef(word, 0);
    if (port >= 1 && port <= 256) station.ports.push_back(port);
  }
  // With no usable port listed, Global/ComPort is used instead; if that is missing or outside
  // 1..256 the list stays empty.
  if (station.ports.empty()) {
    const int port = ini.ReadInteger(kSection, kPortKey, 0);
    if (port >= 1 && port <= 256) station.ports.push_back(port);
  }
  return station;
}

}  // namespace

bool clsEnviron::LoadPortTable(const std::string& fileName, std::string* why) {
  if (!fileName.empty() && !toolkit::PlainFileUpTo(fileName, kMaxSettingsSize)) {
    if (why != nullptr) *why = fileName + " is no settings file (not a regular file, or over 1 MiB)";
    // A refused file still clears the platform's table, so no ports from an earlier load stay in
    // force.
    platform::SetPortTable(platform::PortTable());
    return false;
  }
  platform::SetPortTable(fileName.empty() ? platform::PortTable() : PortTableOf(TIniFile(fileName)));
  return true;
}

void clsEnviron::LoadSettings() {
  const std::string fileName = ProgramSettingsFile();
  if (fileName.empty()) return;
  // Read once: the port, the port table and the station's lock.
  const TIniFile ini(fileName);
  // ComPort is read even from a file that fails the plain-file check below; the current port is
  // the default, so a missing key changes nothing.
  ChoosePort(ini.ReadInteger(kSection, kPortKey, CurrentPort()));
  // A file that is no plain settings file (a FIFO, over 1 MiB) maps no
  // ports and locks nothing, as when it is read on its own.
  const bool plain = toolkit::PlainFileUpTo(fileName, kMaxSettingsSize);
  platform::SetPortTable(plain ? PortTableOf(ini) : platform::PortTable());
  m_portLocked = plain && StationOf(ini).locked;
}

clsEnviron::Station clsEnviron::ReadStation(const std::string& fileName) {
  if (fileName.empty() || !toolkit::PlainFileUpTo(fileName, kMaxSettingsSize)) return Station();
  return StationOf(TIniFile(fileName));
}

bool clsEnviron::SaveSettings() {
  const std::string fileName = ProgramSettingsFile();
  if (fileName.empty()) return false;
  try {
    TIniFile ini(fileName);
    ini.WriteInteger(kSection, kPortKey, CurrentPort());
  } catch (const EIniFileException&) {
    return false;
  }
  return true;
}

std::string clsEnviron::WindowSettingsFile(const std::string& windowName) {
  char path[kPathBufferSize];
  const DWORD length = GetModuleFileNameA(nullptr, path, kPathBufferSize);
  if (length == 0 || length >= kPathBufferSize) return std::string();
  const std::string own(path, length);
  // Example: /opt/x/bin/console gives folder /opt/x/bin/ and name flash-k; C:\x\console.exe gives
  // name flash-k.exe.
  const std::string folder = own.substr(0, own.size() - ExtractFileName(own).size());  // with its separator
  // The window's file name takes this one's extension (".exe" on Windows).
  const std::string ownName = ExtractFileName(own);
  const std::string name = windowName + ownName.substr(ChangeFileExt(ownName, "").size());
  std::string window = folder + name;
  // When the window is not beside this executable the folder above is tried, so /opt/x/bin/ leads
  // to /opt/x/flash-k; the size check keeps a folder of just the separator from being trimmed to
  // nothing.
  if (!toolkit::FileExists(window) && folder.size() > 1) {
    const std::string parent = folder.substr(0, folder.size() - 1);  // without its last separator
    const std::string up = parent.substr(0, parent.size() - ExtractFileName(parent).size()) + name;
    if (toolkit::FileExists(up)) window = up;
  }
  return platform::SettingsFileFor(ChangeFileExt(window, ".INI"));
}
