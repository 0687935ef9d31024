// The host check's sentences: what is wrong with a COM port on this machine,
// said in plain words with the exact command that mends each problem, made
// from the facts the platform gathered (platform/hostcheck.h). The console
// program prints the report (--check-port) and adds its one-line cause when
// a port does not open; the window shows the report in a box.
#pragma once

#include <string>
#include <vector>

#include "platform/hostcheck.h"

class HostCheck {
 public:
  struct Finding {
    bool problem;       // false: a note (the port works, but could work better)
    std::string brief;  // a short form for one line
    std::string text;   // the sentences
    std::string mend;   // the command that mends it; empty when there is none to give
  };

  explicit HostCheck(const platform::PortFacts& facts);

  const std::vector<Finding>& Findings() const { return m_findings; }
  bool HasProblem() const;

  // The whole report: a first line naming the port and its device, each
  // finding with its mend indented under it, and a last line when no
  // problem was found. Lines are separated by "\n".
  std::string Report() const;

  // The first problem in one line ("Cause: ..."), empty when none was
  // found.
  std::string Cause() const;

 private:
  void Judge();
  void Add(bool problem, const std::string& brief, const std::string& text, const std::string& mend);

  platform::PortFacts m_facts;
  std::vector<Finding> m_findings;
};
