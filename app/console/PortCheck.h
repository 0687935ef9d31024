// The host check as the console program uses it: the report of
// --check-port, and the one-line cause shown under the error of a port that
// did not open.
#pragma once

#include <cstdint>
#include <string>

namespace console {

// The host check's report for COM `port`; *problem says whether it found one.
std::string CheckPortReport(int32_t port, bool* problem);

// The first problem the host check sees with COM `port`, in one line
// ("Cause: ..."); empty when it sees none.
std::string PortProblem(int32_t port);

}  // namespace console
