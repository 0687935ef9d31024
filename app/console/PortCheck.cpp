// The console program's use of the host check (app/HostCheck.h) over the
// facts the platform gathers.
#include "app/console/PortCheck.h"

#include "app/HostCheck.h"
#include "platform/hostcheck.h"

namespace console {

std::string CheckPortReport(int32_t port, bool* problem) {
  const HostCheck check(platform::GatherPortFacts(port));
  *problem = check.HasProblem();
  return check.Report();
}

std::string PortProblem(int32_t port) { return HostCheck(platform::GatherPortFacts(port)).Cause(); }

}  // namespace console
