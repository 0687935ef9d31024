// The host check's judgement of a port's facts; see HostCheck.h.
#include "app/HostCheck.h"

namespace {

// Joins the items with ", " between them and nothing before the first: {"a", "b"} gives "a, b",
// and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items) s += (s.empty() ? "" : ", ") + i;
  return s;
}

// Splits a "vendor:product" id at its first colon into the two udev match keys and adds the
// ModemManager ignore flag: "abcd:1234" gives idVendor "abcd" and idProduct "1234".
std::string UdevRuleLine(const std::string& usbId) {
  const size_t colon = usbId.find(':');
  return "ATTRS{idVendor}==\"" + usbId.substr(0, colon) + "\", ATTRS{idProduct}==\"" + usbId.substr(colon + 1) +
         "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
}

}  // namespace

// The facts are copied into m_facts and judged once, here, so Findings, Report and Cause all read
// one fixed list of findings.
HostCheck::HostCheck(const platform::PortFacts& facts) : m_facts(facts) { Judge(); }

// Findings keep the order of the Add calls, and Cause reports the first problem among them, so the
// order of the checks in Judge decides which cause is given.
void HostCheck::Add(bool problem, const std::string& brief, const std::string& text, const std::string& mend) {
  m_findings.push_back({problem, brief, text, mend});
}

// On Windows at most one finding is made and the function returns. A network port gets none.
// Otherwise the checks below are not exclusive: permission, holders, system use, probers and
// latency can each add to the list.
void HostCheck::Judge() {
  const platform::PortFacts& f = m_facts;
  const std::string& port = f.label;

  if (f.system == platform::PortFacts::kWindows) {
    std::vector<std::string> listed;
    // Each COM port is listed by its name, with its description in parentheses when it has one,
    // such as "COM3 (USB Serial)".
    for (const auto& p : f.comPorts) listed.push_back(p.second.empty() ? p.first : p.first + " (" + p.second + ")");
    const std::string here = listed.empty() ? "This computer has no COM port." : "COM ports here: " + Joined(listed) + ".";
    // A port that exists and is not in use gives no finding at all.
    if (!f.exists) {
      Add(true, port + " does not exist",
          port + " does not exist. " + here + " Plug the cable in, or choose one of these ports.",
          listed.empty() ? "" : "Device Manager, Ports (COM & LPT), shows which port each cable is");
    } else if (f.inUse) {
      Add(true, port + " is in use by another program",
          port + " is in use by another program (a terminal, another copy of a flash tool, a modem service). " +
              here,
          "close the program that holds " + port);
    }
    return;
  }

  // A network port returns with no findings, so HasProblem is false and Report prints its own line
  // for it.
  if (f.network) return;  // a server's port: nothing of this host to check
  const std::string found =
      f.serialDevices.empty() ? "No serial device was found on this computer."
                              : "Serial devices found: " + Joined(f.serialDevices) + ".";
  const std::string foundBrief = f.serialDevices.empty() ? "no serial device found here"
                                                         : "serial devices here: " + Joined(f.serialDevices);
  // These two checks exclude each other: no device is named, or a device is named but absent.
  // Where any serial device was found, the mend offers the first one.
  if (f.device.empty()) {
    Add(true, port + " reaches no device (" + foundBrief + ")",
        port + " reaches no device: the settings file does not name one and fewer serial devices were found. " +
            found,
        f.serialDevices.empty() ? "plug the cable in; 'sudo dmesg | tail' shows whether the system saw it"
                                : "name the device in the settings file: [Ports] " + port + "=" +
                                      f.serialDevices.front());
  } else if (!f.exists) {
    // Only a device that came from the settings file gets the advice to change its [Ports] entry.
    Add(true, f.device + " does not exist (" + foundBrief + ")",
        port + " leads to " + f.device + ", which does not exist. " + found,
        f.serialDevices.empty() ? "plug the cable in; 'sudo dmesg | tail' shows whether the system saw it"
                                : (f.fromSettings ? "change [Ports] " + port + " in the settings file, e.g. " + port +
                                                        "=" + f.serialDevices.front()
                                                  : "plug the cable in, or name the device in [Ports]"));
  }
  // The permission causes are tried from the device's mode, to the user's groups, to the login's
  // groups, and then an unexplained case. Exactly one finding is added.
  if (f.exists && !f.accessible) {
    if (!f.groupMayUse) {
      Add(true, "permission denied on " + f.device + " (only its owner may use it)",
          "Permission denied: " + f.device + " may be read and written by its owner only, not by its group " +
              f.group + ".",
          "sudo chmod 660 " + f.device + " (until it is plugged in again; a udev rule with MODE=\"0660\" keeps it)");
    } else if (!f.userInGroup) {
      Add(true, "permission denied on " + f.device + " (group " + f.group + "; " + f.user + " is not in it)",
          "Permission denied: " + f.device + " belongs to group " + f.group + ", and user " + f.user +
              " is not in it. After the command, log out and in again: a group counts from the next login.",
          "sudo usermod -aG " + f.group + " " + f.user);
    } else if (!f.sessionHasGroup) {
      Add(true, "permission denied on " + f.device + " (" + f.user + " joined group " + f.group + " after logging in)",
          "Permission denied: user " + f.user + " is in group " + f.group + ", which owns " + f.device +
              ", but this login began before: a group counts from the next login.",
          "log out and in again (or start a shell with it now: newgrp " + f.group + ")");
    } else {
      Add(true, "permission denied on " + f.device,
          "Permission denied on " + f.device + ", although user " + f.user + " is in its group " + f.group + ".",
          "ls -l " + f.device + " shows who may use it");
    }
  }
  if (!f.holders.empty()) {
    // The process id is the text after the last space of the first holder. With no space, rfind
    // gives npos, npos + 1 wraps to 0, and the whole entry is used.
    Add(true, f.device + " is held by " + Joined(f.holders),
        f.device + " is held by another process: " + Joined(f.holders) + ".",
        "end it, e.g. kill " + f.holders.front().substr(f.holders.front().rfind(' ') + 1));
  }
  if (!f.systemUse.empty()) {
    Add(true, f.device + " is " + f.systemUse,
        f.device + " is " + f.systemUse + ": frames written there reach the people who log in on it, so the " +
            "programs refuse it unless AllowConsole=1 in [Ports] or --allow-console says otherwise.",
        "use the transceiver's own cable, another port");
  }
  // Each prober is a name paired with whether it is running. Any name other than ModemManager is
  // taken as brltty.
  for (const auto& p : f.probers) {
    const std::string state = p.second ? "installed and running" : "installed";
    if (p.first == "ModemManager") {
      // ModemManager is skipped entirely on a USB adapter that an ignore rule already covers.
      if (f.usb && f.ignoreRuleCovers) continue;  // kept off this adapter
      // For a USB adapter, the mend writes the udev rule for usbId and reloads udev; for any other
      // port, it stops the service.
      const std::string mend =
          f.usb ? "echo '" + UdevRuleLine(f.usbId) +
                      "' | sudo tee /etc/udev/rules.d/70-flash-serial-local.rules && sudo udevadm control --reload"
                : "sudo systemctl stop ModemManager (or disable it where the computer has no modem)";
 // A problem where it runs and the port is a USB adapter; a note else.
      Add(f.usb && p.second, "ModemManager is " + state + " and may probe the port",
          "ModemManager is " + state + ": it may probe a USB serial adapter for some seconds after it is "
          "plugged in, and write to it.",
          mend);
    } else {
      // As with ModemManager, this is a problem only when brltty runs and the port is a USB
      // adapter; otherwise it is a note.
      Add(f.usb && p.second, "brltty is " + state + " and may take USB serial adapters",
          "brltty is " + state + ": it may take a USB serial adapter as a braille display, and the port "
          "disappears.",
          "sudo systemctl mask brltty-udev.service brltty.service (or sudo apt remove brltty where no braille "
          "display is used)");
    }
  }
  // Only a timer above 1 ms is reported, and always as a note, so it never makes HasProblem true.
  // The mend writes 1 to latencyFile either directly or through sudo tee, depending on
  // latencyWritable.
  if (f.latencyMs > 1) {
    Add(false, "the adapter's latency timer is " + std::to_string(f.latencyMs) + " ms",
        "The adapter's latency timer is " + std::to_string(f.latencyMs) + " ms: each answer may wait that long. " +
            (f.latencyWritable ? "This user may set low latency (1 ms)." :
                                 "Low latency (1 ms) needs the administrator."),
        (f.latencyWritable ? "echo 1 > " : "echo 1 | sudo tee ") + f.latencyFile);
  }
}

// True when any finding is a problem; notes alone, or no findings, give false.
bool HostCheck::HasProblem() const {
  for (const Finding& f : m_findings)
    if (f.problem) return true;
  return false;
}

// The first line names the port, followed by either Windows existence or the device, its origin
// and any USB id. The findings follow. The COM port list comes last only for an existing, free
// Windows port, because the other Windows findings already contain it.
std::string HostCheck::Report() const {
  const platform::PortFacts& f = m_facts;
  std::string r = f.label;
  if (f.system == platform::PortFacts::kWindows) {
    r += f.exists ? " exists" : "";
  } else if (!f.device.empty()) {
    r += " leads to " + f.device + (f.fromSettings ? " ([Ports] or --port)" : " (found)");
    if (f.usb) r += ", a USB adapter " + f.usbId;
  }
  r += ".\n";
  if (f.network) r += "A network serial port: nothing of this computer to check.\n";
  for (const Finding& x : m_findings) {
    r += (x.problem ? "Problem: " : "Note: ") + x.text + "\n";
    if (!x.mend.empty()) r += "  To mend: " + x.mend + "\n";
  }
  if (!HasProblem()) r += "No problem found.\n";
  if (f.system == platform::PortFacts::kWindows && f.exists && !f.inUse) {
    std::vector<std::string> listed;
    for (const auto& p : f.comPorts) listed.push_back(p.second.empty() ? p.first : p.first + " (" + p.second + ")");
    if (!listed.empty()) r += "COM ports here: " + Joined(listed) + ".\n";
  }
  return r;
}

// Notes are passed over, so the brief comes from the earliest problem Judge added.
std::string HostCheck::Cause() const {
  for (const Finding& f : m_findings)
    if (f.problem) return "Cause: " + f.brief + ".";
  return std::string();
}
