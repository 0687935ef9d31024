// radio-sim's conversation engine (its command and frame decoders) fed
// arbitrary line bytes. The first byte picks the variant, the cable and a
// fault; the bytes up to the first LF are also parsed as a fault text; all
// bytes after the first go to the line one by one, at the bit rate of the
// phase, 1 ms apart. The engine must never stop on its own input, and its
// rebuilt image keeps the variant's window size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/radio-sim/Conversation.h"

using namespace radiosim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  UnitConfig config;
  config.variant = (data[0] & 1) ? Variant::M : Variant::K;
  config.echo = (data[0] & 2) != 0;
  config.wakeCount = 1 + (data[0] >> 6);
  const char* const faults[] = {"noise", "corrupt-echo", "stop-after:2", "vanish:1"};
  if (data[0] & 4) {
    Fault f;
    std::string error;
    if (ParseFault(faults[(data[0] >> 3) & 3], config.variant, f, error)) config.faults.push_back(f);
  }
  {
    size_t end = 1;
    while (end < size && data[end] != '\n') ++end;
    Fault f;
    std::string error;
    (void)ParseFault(std::string(reinterpret_cast<const char*>(data + 1), end - 1), config.variant, f, error);
  }

  size_t sent = 0;
  Conversation::Hooks hooks;
  hooks.send = [&sent](const uint8_t*, size_t n, bool) {
    sent += n;
    return 0.0;
  };
  hooks.vanish = [] {};
  Conversation talk(config, 1, 0.0, hooks);
  double now = 1;
  for (size_t i = 1; i < size && !talk.Done() && !talk.Vanished(); ++i) {
    if (config.echo) talk.Echo(data + i, 1);
    LineByte b;
    b.value = data[i];
    b.readMs = now;
    b.rate = i < 20 ? 9600 : 38400;
    talk.Line(b, now);
    now += 1;
  }
  const Verdict v = talk.Finish(now, "end of input");
  if (talk.Image().size() != static_cast<size_t>(Conversation::WindowSize(config.variant))) std::abort();
  if (v.Json().empty()) std::abort();
  return 0;
}
