// One port of the console program: the run core's lines, error and progress
// turned into printed lines and a live status.
#include "app/console/Bench.h"

#include <cstdio>

namespace console {

Bench::Bench(const PortArg& port, bool tagged, Screen& screen)
    : m_port(port), m_tag(tagged ? "[" + port.label + "] " : ""), m_screen(screen) {}

void Bench::LinesAdded(const std::vector<RunLinePart>& parts, RunLines /*what*/) {
  for (const RunLinePart& p : parts) {
    if (p.newLine) {
      FinishLine();
      m_open = p.text;
      m_hasOpen = true;
    } else {
      m_open += p.text;
      m_hasOpen = true;
    }
  }
}

void Bench::ErrorRaised(int32_t code, const std::string& /*message*/, bool /*fatal*/) {
  if (running && this->code == 0) this->code = code;
}

void Bench::ProgressChanged(int32_t /*position*/, int32_t pc, const std::string& /*title*/) {
  if (!m_screen.Live() && running && pc / 10 != percent / 10 && pc > 0) Print(std::to_string(pc / 10 * 10) + "%");
  percent = pc;
}

void Bench::FinishLine() {
  if (m_hasOpen) Print(m_open);
  m_open.clear();
  m_hasOpen = false;
}

std::string Bench::Status() const {
  if (!running) return "";
  char s[32];
  std::snprintf(s, sizeof s, "%3d%% ", percent < 0 ? 0 : percent);
  return m_tag + s + m_open;
}

}  // namespace console
