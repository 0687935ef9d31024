/*
 * Plays the radio unit's side of a flash upload, one line byte at a time, and judges the program
 * that drives it. Line() takes each byte read off the line (with its read time, earliest possible
 * write time and bit rate) and routes it by phase: the raw 9600-baud commands go to Raw, and later
 * bytes go to Inner, directly in variant K or, in M, after Carrier strips the carrier framing and
 * escapes. Inner walks the phases in order (check, wake, sync, bit-rate check, flash check, then
 * K's writer length and blocks or M's start request, then ROM frames, sum and end), answering
 * through hooks_ and injecting any configured fault at its phase. Fail records only the first
 * reason and lets the conversation go on; Lose also records the phase and drops into Lost, where
 * bytes are ignored. Finish turns the accumulated state into the Verdict.
 */
#include "tools/radio-sim/Conversation.h"

#include <cctype>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "text/JsonText.h"

namespace radiosim {

// The one table behind VariantName, ParseVariant and VariantNames, so an entry added here becomes
// parseable, printable and listed in one step.
const VariantEntry kVariants[] = {{Variant::K, "k"}, {Variant::M, "m"}};
const int kVariantCount = sizeof(kVariants) / sizeof(kVariants[0]);

// A value missing from the table prints as "?".
const char* VariantName(Variant v) {
  for (int i = 0; i < kVariantCount; ++i) {
    if (kVariants[i].variant == v) return kVariants[i].name;
  }
  return "?";
}

// Case-insensitive: each byte of text is lowercased and compared with the lowercase table name, so
// "M" and "m" both give Variant::M. On no match v is left as it was.
bool ParseVariant(const std::string& text, Variant& v) {
  for (int i = 0; i < kVariantCount; ++i) {
    const std::string name = kVariants[i].name;
    if (text.size() != name.size()) continue;
    bool same = true;
    for (size_t c = 0; c < name.size(); ++c) {
      same = same && std::tolower(static_cast<unsigned char>(text[c])) == name[c];
    }
    if (same) {
      v = kVariants[i].variant;
      return true;
    }
  }
  return false;
}

// Joins the table names in order, for example VariantNames(", ") gives "k, m".
std::string VariantNames(const char* separator) {
  std::string out;
  for (int i = 0; i < kVariantCount; ++i) {
    if (i > 0) out += separator;
    out += kVariants[i].name;
  }
  return out;
}

namespace {

// Exact byte sequences the program must send: kProbe in the echo-probe phase, kBaudCmd as the
// baud-change command, kCarrierHeader as the first nine bytes of every M carrier, and kWake as the
// wake string; the model tables give one firmware-upload command per entry, in order.
const uint8_t kProbe[4] = {0xFE, 0xFE, 0xFE, 0xFE};
const uint8_t kBaudCmd[13] = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x01, 0x30, 0x39, 0xFD};
const uint8_t kCarrierHeader[9] = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, 0x28, 0x87, 0x00, 0x00};
const uint8_t kWake[4] = {'V', 'E', 'L', 'K'};
const uint16_t kModelsK[] = {0x7514};
const uint16_t kModelsM[] = {0x7514, 0x7515, 0x7741, 0x7962};

// Checked against the two length bytes; any other value is reported with Fail, but the writer
// phase still runs with the announced length.
const int32_t kWriterLengthK = 2430;   // 0xFFC000 to 0xFFC97D
// Largest writer block; used both for the least number of blocks the length needs and for the
// bytes a burst may hold.
const int32_t kMaxWriterBlock = 127;
// The simulator sees when it read a byte, not when the program wrote it: a
// simulator that waits for the CPU reads several paced writes at once. So
// pacing is judged only against times that a late read cannot shorten: from
// a reply of the simulator's own (the program cannot answer before it) or
// from the earliest moment a byte can have been written (LineByte), to the
// moment the last byte was read. A late read only makes that span longer; a
// program that drops its pacing timer still sends a whole phase within a few
// milliseconds and fails.
const double kWriterPaceMinMs = 38;        // blocks are paced 40 ms apart (whole-ms timer)
// Gaps of up to 10 ms between reads keep bytes in the same burst; a longer gap starts a new one.
const double kBurstGapMs = 10;             // bytes closer than this belong to one block
const double kWakeAvgMinMs = 40;           // wake strings are paced 50 ms apart
const double kSyncPaceMinMs = 48;          // sync bytes are paced 50 ms apart (whole-ms timer)
const double kRateKeptMs = 100;            // the program keeps a bit rate at least this long
const double kPauseToleranceMs = 2;    // the program's timer counts whole milliseconds
// Counted on the line, escape bytes included, from the byte after the carrier kind; above 220 is a
// failure, above twice that the carrier is taken as never ending.
const int32_t kMaxCarrierPayload = 220;
// Cap on an unescaped ROM frame body; data frames need 131 bytes and sum or end frames 2.
const int32_t kMaxFrameBody = 300;

std::string Hex2(uint8_t v) {
  char s[3];
  std::snprintf(s, sizeof s, "%02X", v);
  return s;
}

// Masks to 16 bits, so any value prints as exactly four hex digits.
std::string Hex4(uint32_t v) {
  char s[9];
  std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
  return s;
}

// One decimal place, for example 41.06 gives "41.1".
std::string Ms(double ms) {
  char s[32];
  std::snprintf(s, sizeof s, "%.1f", ms);
  return s;
}

// The model code goes big-endian into bytes 5 and 6 and byte 11 depends on the variant. index must
// be below FirmUpCount(v), which matches the length of that variant's model table.
void FirmUpCommand(Variant v, int32_t index, uint8_t out[13]) {
  const uint16_t code = v == Variant::K ? kModelsK[index] : kModelsM[index];
  const uint8_t cmd[13] = {0xFE, 0xFE, 0xEE, 0xEF, 0xE8, uint8_t(code >> 8), uint8_t(code & 0xFF),
                           0x00, 0x00, 0xF0, 0x30, uint8_t(v == Variant::K ? 0x30 : 0x31), 0xFD};
  std::memcpy(out, cmd, 13);
}

// Must stay equal to the sizes of kModelsK and kModelsM.
int32_t FirmUpCount(Variant v) { return v == Variant::K ? 1 : 4; }

// Order must follow the FaultPhase enumerators: FaultPhaseName indexes by int(phase), ParseFault
// turns the matched index back into a FaultPhase, and ReplyOf keeps one bit per phase by the same
// number.
const char* kPhaseNames[] = {"boot", "bitrate", "flashcheck", "length", "writer", "start", "rom", "sum"};

}  // namespace

const char* FaultPhaseName(FaultPhase phase) { return kPhaseNames[int(phase)]; }

// Splits at the first colon into kind and argument; fault is reset first so fields from an earlier
// parse never leak into the result. On false, error holds the message.
bool ParseFault(const std::string& text, Variant variant, Fault& fault, std::string& error) {
  const size_t colon = text.find(':');
  const std::string kind = text.substr(0, colon);
  const std::string arg = colon == std::string::npos ? "" : text.substr(colon + 1);
  fault = Fault();
  if (kind == "silence" || kind == "wrong") {
    fault.kind = kind == "silence" ? Fault::Silence : Fault::Wrong;
    bool found = false;
    // Scans all eight names; the names are distinct, so at most one matches.
    for (int i = 0; i < 8; ++i) {
      if (arg == kPhaseNames[i]) {
        fault.phase = FaultPhase(i);
        found = true;
      }
    }
    if (!found) {
      error = "unknown phase '" + arg + "' in fault '" + text +
              "' (phases: boot, bitrate, flashcheck, length, writer, start, rom, sum)";
      return false;
    }
    // Length and writer phases occur only in K and start only in M, so a fault there for the other
    // variant would never fire and is rejected.
    const bool kOnly = fault.phase == FaultPhase::Length || fault.phase == FaultPhase::Writer;
    const bool mOnly = fault.phase == FaultPhase::Start;
    if ((variant == Variant::K && mOnly) || (variant == Variant::M && kOnly)) {
      error = std::string("phase '") + arg + "' does not occur in variant " + VariantName(variant);
      return false;
    }
    return true;
  }
  if (kind == "slow") {
    // slow:<phase>:<ms>
    const size_t second = arg.find(':');
    const std::string phase = arg.substr(0, second);
    const std::string ms = second == std::string::npos ? "" : arg.substr(second + 1);
    // Parsing "silence:<phase>" reuses the phase-name and variant checks above; its error gets
    // this fault's text as prefix.
    Fault probe;
    if (!ParseFault("silence:" + phase, variant, probe, error)) {
      error = "fault '" + text + "': " + error;
      return false;
    }
    if (probe.phase == FaultPhase::Boot) {
      error = "fault '" + text + "': the boot phase repeats its request; use --wake-count for a late wake answer";
      return false;
    }
    char* end = nullptr;
    // Empty gives -1 and trailing text leaves end pointing at it, so "slow:rom" and "slow:rom:4s"
    // are both rejected; accepted delays are 0 to 600000 ms.
    const long delay = ms.empty() ? -1 : std::strtol(ms.c_str(), &end, 10);
    if (delay < 0 || delay > 600000 || (end && *end)) {
      error = "fault '" + text + "' needs a delay in ms, for example slow:rom:4000";
      return false;
    }
    fault.kind = Fault::Slow;
    fault.phase = probe.phase;
    fault.delayMs = int32_t(delay);
    return true;
  }
  if (kind == "noise" || kind == "corrupt-echo") {
    // Any colon is an argument here, so even "noise:" is rejected.
    if (colon != std::string::npos) {
      error = "fault '" + kind + "' takes no argument";
      return false;
    }
    fault.kind = kind == "noise" ? Fault::Noise : Fault::CorruptEcho;
    return true;
  }
  if (kind == "stop-after" || kind == "vanish") {
    fault.kind = kind == "stop-after" ? Fault::StopAfter : Fault::Vanish;
    char* end = nullptr;
    // Counts 0 to 1000000; the count is compared with the blocks already accepted, so
    // stop-after:10 takes effect on the eleventh data frame and stop-after:0 on the first.
    const long n = arg.empty() ? -1 : std::strtol(arg.c_str(), &end, 10);
    if (n < 0 || n > 1000000 || (end && *end)) {
      error = "fault '" + text + "' needs a block count, for example " + kind + ":10";
      return false;
    }
    fault.blocks = int32_t(n);
    return true;
  }
  error = "unknown fault '" + text +
          "' (silence:<phase>, wrong:<phase>, noise, corrupt-echo, stop-after:<N>, vanish:<N>, slow:<phase>:<ms>)";
  return false;
}

// The inverse of ParseFault, giving the text shown in the verdict's fault field.
std::string FaultText(const Fault& f) {
  switch (f.kind) {
    case Fault::Silence: return std::string("silence:") + FaultPhaseName(f.phase);
    case Fault::Wrong: return std::string("wrong:") + FaultPhaseName(f.phase);
    case Fault::Noise: return "noise";
    case Fault::CorruptEcho: return "corrupt-echo";
    case Fault::StopAfter: return "stop-after:" + std::to_string(f.blocks);
    case Fault::Vanish: return "vanish:" + std::to_string(f.blocks);
    case Fault::Slow: return std::string("slow:") + FaultPhaseName(f.phase) + ":" + std::to_string(f.delayMs);
  }
  return "";
}

// sum and sent_sum print as four hex digits and sent_sum is null until a sum frame arrived;
// millisecond figures carry one decimal.
std::string Verdict::Json() const {
  std::string o = "{\"unit\":" + std::to_string(unit);
  o += ",\"variant\":";
  o += std::string("\"") + VariantName(variant) + "\"";
  o += ",\"result\":";
  o += pass ? "\"pass\"" : "\"fail\"";
  o += ",\"reason\":";
  o += JsonString(reason);
  o += ",\"fault\":";
  o += JsonString(fault);
  o += ",\"phase\":";
  o += JsonString(phase);
  o += ",\"blocks\":" + std::to_string(blocks);
  o += ",\"sum\":\"" + Hex4(sum) + "\"";
  o += ",\"sent_sum\":";
  o += sumSeen ? "\"" + Hex4(sentSum) + "\"" : std::string("null");
  o += std::string(",\"sum_ok\":") + (sumOk ? "true" : "false");
  o += std::string(",\"echo\":") + (echo ? "true" : "false");
  o += std::string(",\"line_rate\":") + (lineRate ? "true" : "false");
  char s[64];
  std::snprintf(s, sizeof s, ",\"seconds\":%.3f", seconds);
  o += s;
  o += ",\"line_bytes\":" + std::to_string(lineBytes);
  o += ",\"reply_bytes\":" + std::to_string(replyBytes);
  o += ",\"answer_late_ms\":" + Ms(answerLateMs);
  o += ",\"wake_strings\":" + std::to_string(wakeStrings);
  o += ",\"wake_interval_avg_ms\":" + Ms(wakeIntervalAvgMs);
  o += ",\"sync_bytes\":" + std::to_string(syncBytes);
  o += ",\"sync_interval_avg_ms\":" + Ms(syncIntervalAvgMs);
  o += ",\"probe_gap_ms\":" + Ms(probeGapMs);
  o += ",\"baud_gap_ms\":" + Ms(baudGapMs);
  o += ",\"writer_bytes\":" + std::to_string(writerBytes);
  o += ",\"writer_blocks\":" + std::to_string(writerBlocks);
  o += ",\"writer_block_max\":" + std::to_string(writerBlockMax);
  o += ",\"writer_gap_avg_ms\":" + Ms(writerGapAvgMs);
  o += ",\"pause_ms\":" + Ms(pauseMs);
  o += std::string(",\"rate_ok\":") + (rateOk ? "true" : "false");
  o += ",\"carriers\":" + std::to_string(carriers);
  o += "}";
  return o;
}

// The image window starts filled with FF, so blocks never written still add FF bytes to the sum;
// noise_ is seeded from the config so noise bytes repeat from run to run.
Conversation::Conversation(const UnitConfig& config, int32_t unit, double startMs, Hooks hooks)
    : config_(config), hooks_(std::move(hooks)), startMs_(startMs),
      image_(size_t(WindowSize(config.variant)), 0xFF), noise_(config.seed) {
  verdict_.unit = unit;
  verdict_.variant = config.variant;
  verdict_.echo = config.echo;
  verdict_.lineRate = config.lineRate;
}

const char* Conversation::PhaseName(Phase p) {
  switch (p) {
    case Phase::Probe: return "echo-probe";
    case Phase::BaudCmd: return "baud-change";
    case Phase::FirmUp: return "firmware-upload";
    case Phase::Check: return "check";
    case Phase::Wake: return "wake";
    case Phase::Sync: return "sync";
    case Phase::Sync55: return "bitrate-check";
    case Phase::Query: return "flashcheck";
    case Phase::Length: return "length";
    case Phase::Writer: return "writer";
    case Phase::Start: return "start";
    case Phase::Rom: return "rom";
    case Phase::End: return "end";
    case Phase::Done: return "done";
    case Phase::Lost: return "lost";
  }
  return "?";
}

// Only the first reason is kept, so the verdict names the earliest problem; the phase is not
// changed and the conversation continues.
void Conversation::Fail(const std::string& why) {
  if (verdict_.reason.empty()) verdict_.reason = why;
}

// The phase name is recorded before switching to Lost, after which Line drops every byte.
void Conversation::Lose(const std::string& why) {
  Fail(std::string(PhaseName(phase_)) + ": " + why);
  verdict_.phase = PhaseName(phase_);
  phase_ = Phase::Lost;
}

// The verdict names only the first fault applied. A cutting fault ends the conversation: cut_
// makes Finish fail it and the phase goes to Lost.
void Conversation::Applied(const Fault& f, bool cuts) {
  if (!faultApplied_) verdict_.fault = FaultText(f);
  faultApplied_ = true;
  if (cuts) {
    cut_ = true;
    verdict_.phase = PhaseName(phase_);
    phase_ = Phase::Lost;
  }
}

// Returns the first matching fault in config order.
const Fault* Conversation::FindFault(Fault::Kind kind, FaultPhase where) const {
  for (const Fault& f : config_.faults)
    if (f.kind == kind && f.phase == where) return &f;
  return nullptr;
}

const Fault* Conversation::FindFault(Fault::Kind kind) const {
  for (const Fault& f : config_.faults)
    if (f.kind == kind) return &f;
  return nullptr;
}

// The time returned by the send hook is what callers keep as lastReplyMs_; false marks a reply,
// where Echo passes true.
double Conversation::Reply(const uint8_t* data, size_t n) {
  verdict_.replyBytes += int64_t(n);
  return hooks_.send(data, n, false);
}

bool Conversation::SilentAt(FaultPhase where) {
  if (const Fault* f = FindFault(Fault::Silence, where)) {
    Applied(*f, true);
    return true;
  }
  return false;
}

// A wrong answer flips the low bit of the reply, for example 55 goes out as 54. It is found again
// at every call for that phase, so all four flash-check answers come out wrong. Returns false once
// the conversation is cut, and callers stop there.
bool Conversation::Answer(FaultPhase where, uint8_t v, double now) {
  (void)now;
  if (const Fault* f = FindFault(Fault::Wrong, where)) {
    // Any flash check answer is accepted by the program, so a wrong one does
    // not end the conversation.
    const bool cuts = where != FaultPhase::FlashCheck;
    lastReplyMs_ = Reply(uint8_t(v ^ 0x01));
    Applied(*f, cuts);
    return !cuts;
  }
  lastReplyMs_ = ReplyOf(where, v);
  return true;
}

// A slow fault delays only the first reply of its phase, tracked by one bit per phase in
// slowDone_; without a sendLate hook it is ignored. replyBytes is counted here because sendLate
// bypasses Reply.
double Conversation::ReplyOf(FaultPhase where, uint8_t v) {
  const uint32_t bit = 1u << int(where);
  const Fault* f = FindFault(Fault::Slow, where);
  if (f == nullptr || (slowDone_ & bit) != 0 || !hooks_.sendLate) return Reply(v);
  slowDone_ |= bit;
  Applied(*f, false);
  ++verdict_.replyBytes;
  return hooks_.sendLate(&v, 1, f->delayMs);
}

// Sends 3 to 12 random bytes; 55 is changed to 54 so the junk never contains the byte that answers
// the wake string.
void Conversation::Noise() {
  const Fault* f = FindFault(Fault::Noise);
  if (!f) return;
  Applied(*f, false);
  uint8_t junk[16];
  const size_t n = 3 + noise_() % 10;
  for (size_t i = 0; i < n; ++i) {
    junk[i] = uint8_t(noise_() & 0xFF);
    if (junk[i] == 0x55) junk[i] = 0x54;
  }
  Reply(junk, n);
}

// The rate the byte was read at or the one before it both count. A mismatch is reported by Fail
// only while rateOk is still true, so only the first one gives the reason.
void Conversation::CheckRate(const LineByte& b, uint32_t expected, const char* what) {
  if (b.rate == expected || b.earlierRate == expected) return;
  // The simulator learns the line's rate only when it looks. A byte that may
  // have been written at any time in a long span (the simulator waited for
  // the CPU) may have gone out at a rate the line had only in between: the
  // program keeps a rate for at least 100 ms.
  if (b.readMs - b.Earliest() >= kRateKeptMs) return;
  if (verdict_.rateOk)
    Fail("bit rate " + std::to_string(b.rate) + " during " + what + ", expected " + std::to_string(expected));
  verdict_.rateOk = false;
}

// Partial wake strings and raw commands never carry over into a new phase.
void Conversation::EnterPhase(Phase p, double now) {
  (void)now;
  phase_ = p;
  word_.clear();
  cmd_.clear();
}

// Sends back a copy of what was read. In the ROM phases romEchoBytes_ counts echoed bytes across
// calls so the corrupt-echo fault flips the tenth one: with 6 already echoed and a 5-byte chunk,
// at is 3, the fourth byte of this chunk. After that at is negative, so it fires once; the
// conversation continues but cut_ fails it.
void Conversation::Echo(const uint8_t* data, size_t n) {
  if (!config_.echo || n == 0) return;
  std::vector<uint8_t> e(data, data + n);
  const bool inRom = phase_ == Phase::Rom || phase_ == Phase::End;
  if (inRom) {
    const int32_t at = 9 - romEchoBytes_;
    if (at >= 0 && at < int32_t(n)) {
      if (const Fault* f = FindFault(Fault::CorruptEcho)) {
        e[size_t(at)] ^= 0x01;
        Applied(*f, false);
        cut_ = true;
      }
    }
    romEchoBytes_ += int32_t(n);
  }
  hooks_.send(e.data(), n, true);
}

void Conversation::Line(const LineByte& b, double now) {
  ++verdict_.lineBytes;
  // The pause ends with the first byte of the first frame after the last
  // reply (in M: of the first carrier that begins after it).
  if (phase_ == Phase::Rom && romFirstByte_ && (config_.variant == Variant::K || carrier_.empty())) {
    romFirstByte_ = false;
    verdict_.pauseMs = b.readMs - lastReplyMs_;
    const double need = config_.variant == Variant::K ? 500 : 1000;
    if (verdict_.pauseMs < need - kPauseToleranceMs)
      Fail("ROM write began " + Ms(verdict_.pauseMs) + " ms after the last reply, expected at least " +
           Ms(need));
  }
  if (phase_ == Phase::Lost) return;
  if (phase_ == Phase::Done) {
    Fail("byte " + Hex2(b.value) + " after the end of the conversation");
    return;
  }
  // Only the probe and baud command go at 9600; from the firmware upload on the line runs at
  // 38400.
  const bool slow = phase_ == Phase::Probe || phase_ == Phase::BaudCmd;
  CheckRate(b, slow ? 9600 : 38400, PhaseName(phase_));
  if (phase_ == Phase::Probe || phase_ == Phase::BaudCmd || phase_ == Phase::FirmUp)
    Raw(b, now);
  else if (config_.variant == Variant::K)
    Inner(b.value, b, now);
  else
    Carrier(b, now);
}

// Each byte must equal the expected command at position cmd_.size(); a mismatch loses the
// conversation at once.
void Conversation::Raw(const LineByte& b, double now) {
  uint8_t expected[13];
  size_t len = 0;
  if (phase_ == Phase::Probe) {
    std::memcpy(expected, kProbe, 4);
    len = 4;
  } else if (phase_ == Phase::BaudCmd) {
    std::memcpy(expected, kBaudCmd, 13);
    len = 13;
  } else {
    FirmUpCommand(config_.variant, firmUpIndex_, expected);
    len = 13;
  }
  const size_t at = cmd_.size();
  // rawEndMs_ holds the read time of the previous command's last byte, so the first byte of the
  // baud command and of the first firmware command give the two gaps, each kept only while still
  // below zero.
  if (at == 0 && rawEndMs_ >= 0) {
    if (phase_ == Phase::BaudCmd && verdict_.probeGapMs < 0) verdict_.probeGapMs = b.readMs - rawEndMs_;
    if (phase_ == Phase::FirmUp && firmUpIndex_ == 0 && verdict_.baudGapMs < 0)
      verdict_.baudGapMs = b.readMs - rawEndMs_;
  }
  if (b.value != expected[at]) {
    Lose("byte " + std::to_string(at) + " is " + Hex2(b.value) + ", expected " + Hex2(expected[at]));
    return;
  }
  cmd_.push_back(b.value);
  if (cmd_.size() < len) return;
  cmd_.clear();
  rawEndMs_ = b.readMs;
  if (phase_ == Phase::Probe) {
    EnterPhase(Phase::BaudCmd, now);
  } else if (phase_ == Phase::BaudCmd) {
    firmUpIndex_ = 0;
    EnterPhase(Phase::FirmUp, now);
  } else if (++firmUpIndex_ == FirmUpCount(config_.variant)) {
    EnterPhase(config_.variant == Variant::K ? Phase::Wake : Phase::Check, now);
  }
}

// The nine header bytes must match exactly; byte nine is the carrier kind: 00 for the first
// carrier, 01 during End, 02 otherwise. A wrong kind is only reported with Fail.
void Conversation::Carrier(const LineByte& b, double now) {
  const size_t at = carrier_.size();
  if (at < 9) {
    if (b.value != kCarrierHeader[at]) {
      Lose("carrier header byte " + std::to_string(at) + " is " + Hex2(b.value) + ", expected " +
           Hex2(kCarrierHeader[at]));
      return;
    }
    carrier_.push_back(b.value);
    return;
  }
  if (at == 9) {
    const uint8_t expected = firstCarrier_ ? 0 : (phase_ == Phase::End ? 1 : 2);
    if (b.value != expected)
      Fail(std::string("carrier kind ") + Hex2(b.value) + " during " + PhaseName(phase_) + ", expected " +
           Hex2(expected));
    firstCarrier_ = false;
    carrier_.push_back(b.value);
    carrierPayload_ = 0;
    // An escape pair may be cut between two carriers (the program escapes
    // first and cuts the escaped bytes at 220): its FF waits for the next
    // carrier's first byte.
    return;
  }
  // FD ends the carrier even after an FF: an escape's second byte is at most 0F.
  if (b.value == 0xFD) {
    ++verdict_.carriers;
    if (carrierPayload_ > kMaxCarrierPayload)
      Fail("carrier with " + std::to_string(carrierPayload_) + " payload bytes, at most 220 allowed");
    carrier_.clear();
    // In M the conversation is done only when the carrier that held the finish byte ends.
    if (phase_ == Phase::End && finishSeen_) {
      doneMs_ = now;
      EnterPhase(Phase::Done, now);
    }
    return;
  }
  // Guards against a carrier that never sends FD: past 440 payload bytes it is lost.
  if (++carrierPayload_ > 2 * kMaxCarrierPayload) {
    Lose("carrier frame without an end");
    return;
  }
  // FF plus a byte up to 0F stands for F0 to FF, for example FF 0D gives FD; FA to FE may not
  // appear unescaped.
  uint8_t v = b.value;
  if (carrierEscape_) {
    carrierEscape_ = false;
    if (v > 0x0F) {
      Lose("escape FF followed by " + Hex2(v) + " inside a carrier");
      return;
    }
    v = uint8_t(0xF0 | v);
  } else if (v == 0xFF) {
    carrierEscape_ = true;
    return;
  } else if (v >= 0xFA) {
    Lose("unescaped " + Hex2(v) + " inside a carrier");
    return;
  }
  Inner(v, b, now);
}

void Conversation::Inner(uint8_t v, const LineByte& b, double now) {
  switch (phase_) {
    // M only: a 00 is answered with 00, unless the boot phase falls silent, and the wake phase
    // follows.
    case Phase::Check:
      if (v != 0x00) {
        Lose("byte " + Hex2(v) + ", expected 00");
        return;
      }
      if (SilentAt(FaultPhase::Boot)) return;
      lastReplyMs_ = Reply(0x00);
      EnterPhase(Phase::Wake, now);
      return;

    case Phase::Wake:
    case Phase::Sync:
      // A byte belongs to the wake string when one is under way or it starts one; each must be the
      // next of the four in order.
      if (!word_.empty() || v == kWake[0]) {
        if (v != kWake[word_.size()]) {
          Lose("byte " + Hex2(v) + " inside the wake string");
          return;
        }
        // Times are taken at the first byte of each string: the read time of the first and of the
        // last, and the earliest write time of the first.
        if (word_.empty() && phase_ == Phase::Wake) {
          if (firstWakeMs_ < 0) {
            firstWakeMs_ = b.readMs;
            firstWakeEarliestMs_ = b.Earliest();
          }
          lastWakeMs_ = b.readMs;
        }
        word_.push_back(v);
        if (word_.size() < 4) return;
        word_.clear();
        if (phase_ == Phase::Sync) return;  // one that crossed the answer on the line
        ++verdict_.wakeStrings;
        // M answers the first string; K answers the wakeCount-th and meets earlier ones only with
        // noise. For example first read at 0 and fourth at 150 give an average of 50 ms; the check
        // uses the earliest write time of the first string, which a late read cannot shorten.
        const bool answer = config_.variant == Variant::M || verdict_.wakeStrings >= config_.wakeCount;
        if (answer && verdict_.wakeStrings > 1) {
          verdict_.wakeIntervalAvgMs = (lastWakeMs_ - firstWakeMs_) / (verdict_.wakeStrings - 1);
          // The widest the program can have spaced them.
          const double widest = (lastWakeMs_ - firstWakeEarliestMs_) / (verdict_.wakeStrings - 1);
          if (widest < kWakeAvgMinMs)
            Fail("wake strings at most " + Ms(widest) + " ms apart on average, expected 50");
        }
        if (config_.variant == Variant::K && !answer) {
          Noise();
          return;
        }
        if (SilentAt(FaultPhase::Boot)) return;
        Noise();
        if (!Answer(FaultPhase::Boot, 0x55, now)) return;
        // Sync bytes cannot precede the answer, so its time anchors their pacing.
        syncAnchorMs_ = lastReplyMs_;
        EnterPhase(Phase::Sync, now);
        return;
      }
      if (phase_ == Phase::Wake) {
        Lose("byte " + Hex2(v) + ", expected the wake string");
        return;
      }
      if (v != 0x00) {
        Lose("byte " + Hex2(v) + ", expected 00");
        return;
      }
      // The program repeats the sync byte every 50 ms until it is answered.
      if (++verdict_.syncBytes < config_.syncCount) return;
      if (verdict_.syncBytes > 1 && syncAnchorMs_ >= 0) {
        const double widest = (b.readMs - syncAnchorMs_) / (verdict_.syncBytes - 1);
        verdict_.syncIntervalAvgMs = widest;
        if (widest < kSyncPaceMinMs)
          Fail("sync bytes at most " + Ms(widest) + " ms apart, expected 50");
      }
      if (SilentAt(FaultPhase::Bitrate)) return;
      lastReplyMs_ = Reply(0x00);
      EnterPhase(Phase::Sync55, now);
      return;

    case Phase::Sync55:
      // A 00 here is a sync repeat that crossed the answer and is ignored.
      if (v == 0x00) return;  // a repeat that crossed the answer
      if (v != 0x55) {
        Lose("byte " + Hex2(v) + ", expected 55");
        return;
      }
      if (!Answer(FaultPhase::Bitrate, 0xAA, now)) return;
      queriesLeft_ = 4;
      EnterPhase(Phase::Query, now);
      return;

    case Phase::Query: {
      // Queries come as 44, 43, 42, 41 and each is echoed; after the fourth K moves to the length
      // and M to the start request.
      const uint8_t expected = uint8_t(0x40 + queriesLeft_);
      if (v != expected) {
        Lose("byte " + Hex2(v) + ", expected query " + Hex2(expected));
        return;
      }
      // The first query is answered even when the phase falls silent: the
      // program's first wait is 31 s, the later ones 5 s.
      if (queriesLeft_ < 4 && SilentAt(FaultPhase::FlashCheck)) return;
      if (!Answer(FaultPhase::FlashCheck, v, now)) return;
      if (--queriesLeft_ == 0) EnterPhase(config_.variant == Variant::K ? Phase::Length : Phase::Start, now);
      return;
    }

    // The length comes high byte first, each echoed. Only the first reply goes through Answer, so
    // wrong or slow faults act there; if it cuts, the phase is already Lost and the second byte is
    // ignored. For example 09 then 7E give 2430.
    case Phase::Length:
      if (lengthBytes_ == 0) {
        if (SilentAt(FaultPhase::Length)) return;
        writerLength_ = int32_t(v) << 8;
        lengthBytes_ = 1;
        Answer(FaultPhase::Length, v, now);
        return;
      }
      writerLength_ |= v;
      lengthBytes_ = 2;
      lastReplyMs_ = Reply(v);
      // The echo of the second length byte is the earliest moment the first block can go out.
      writerAnchorMs_ = lastReplyMs_;
      if (writerLength_ != kWriterLengthK)
        Fail("flash-writer length " + std::to_string(writerLength_) + ", expected " + std::to_string(kWriterLengthK));
      EnterPhase(Phase::Writer, now);
      // The phase is entered before losing, so the verdict names the writer phase.
      if (writerLength_ == 0) {
        Lose("empty flash writer");
      }
      return;

    case Phase::Writer: {
      // A read more than 10 ms after the previous one closes the burst and opens a new one, whose
      // earliest write time is never before the length echo.
      if (burstLastMs_ < 0 || b.readMs - burstLastMs_ > kBurstGapMs) {
        CloseBurst();
        if (firstBurstMs_ < 0) firstBurstMs_ = b.readMs;
        burstStartMs_ = b.readMs;
        burstEarliestMs_ = std::max(b.Earliest(), writerAnchorMs_);
      }
      burstLastMs_ = b.readMs;
      ++burstBytes_;
      ++verdict_.writerBytes;
      if (verdict_.writerBytes < writerLength_) return;
      CloseBurst();
      if (verdict_.writerBlocks > 1)
        verdict_.writerGapAvgMs = (burstStartMs_ - firstBurstMs_) / (verdict_.writerBlocks - 1);
      {
        // Blocks of at most 127 bytes, 40 ms apart, the first after the length
        // echo: the last one cannot have been read any sooner than this.
        const int32_t blocks = (writerLength_ + kMaxWriterBlock - 1) / kMaxWriterBlock;
        const double least = (blocks - 1) * kWriterPaceMinMs;
        if (burstLastMs_ - writerAnchorMs_ < least)
          Fail("flash writer sent within " + Ms(burstLastMs_ - writerAnchorMs_) + " ms, expected " +
               std::to_string(blocks) + " blocks 40 ms apart");
      }
      if (SilentAt(FaultPhase::Writer)) return;
      if (!Answer(FaultPhase::Writer, 0xAA, now)) return;
      EnterPhase(Phase::Rom, now);
      return;
    }

    // M only: 02 is echoed, then AA follows, and the ROM phase begins.
    case Phase::Start:
      if (v != 0x02) {
        Lose("byte " + Hex2(v) + ", expected the start request 02");
        return;
      }
      if (SilentAt(FaultPhase::Start)) return;
      if (!Answer(FaultPhase::Start, 0x02, now)) return;
      lastReplyMs_ = Reply(0xAA);
      EnterPhase(Phase::Rom, now);
      return;

    case Phase::Rom:
    case Phase::End:
      // M's end is one 00 alone; a second byte, or any other value, loses the conversation.
      if (config_.variant == Variant::M && phase_ == Phase::End) {
        if (v != 0x00 || finishSeen_) {
          Lose("byte " + Hex2(v) + ", expected the finish byte 00 alone");
          return;
        }
        finishSeen_ = true;  // done when its carrier ends
        return;
      }
      RomByte(v, b, now);
      return;

    default:
      return;
  }
}

// For a burst spanning 100 ms from its earliest write time to its last read, 1 + int(100 / 38) = 3
// blocks, 381 bytes, are allowed.
void Conversation::CloseBurst() {
  if (burstBytes_ == 0) return;
  ++verdict_.writerBlocks;
  verdict_.writerBlockMax = std::max(verdict_.writerBlockMax, burstBytes_);
  // Several blocks sit in one read when the simulator was late: as many as
  // the program can have sent, 40 ms apart, between the earliest moment the
  // first of them can have been written and the read of the last.
  burstAllowed_ = kMaxWriterBlock * (1 + int32_t((burstLastMs_ - burstEarliestMs_) / kWriterPaceMinMs));
  if (burstBytes_ > burstAllowed_)
    Fail("flash-writer block of " + std::to_string(burstBytes_) + " bytes, at most 127 allowed");
  burstBytes_ = 0;
}

// States 0 and 1 expect FE, state 2 the frame kind (00 data or 01 sum during Rom, 0F end during
// End); from state 3 bytes are unescaped into frame_ until an unescaped FD closes the frame.
void Conversation::RomByte(uint8_t v, const LineByte& b, double now) {
  switch (frameState_) {
    case 0:
    case 1:
      if (v != 0xFE) {
        Lose("byte " + Hex2(v) + ", expected the frame start FE");
        return;
      }
      ++frameState_;
      return;
    case 2: {
      const bool ok = phase_ == Phase::Rom ? (v == 0x00 || v == 0x01) : (v == 0x0F);
      if (!ok) {
        Lose("frame kind " + Hex2(v) + (phase_ == Phase::Rom ? ", expected 00 or 01" : ", expected 0F"));
        return;
      }
      frameKind_ = v;
      frame_.clear();
      frameEscape_ = false;
      frameState_ = 3;
      return;
    }
    default:
      break;
  }
  if (v == 0xFD && !frameEscape_) {
    frameState_ = 0;
    RomFrame(b, now);
    return;
  }
  if (frameEscape_) {
    frameEscape_ = false;
    if (v > 0x0F) {
      Lose("escape FF followed by " + Hex2(v) + " inside a frame");
      return;
    }
    v = uint8_t(0xF0 | v);
  } else if (v == 0xFF) {
    frameEscape_ = true;
    return;
  } else if (v >= 0xFA) {
    Lose("unescaped " + Hex2(v) + " inside a frame");
    return;
  }
  // Bodies past 300 unescaped bytes are taken as frames that never end.
  if (int32_t(frame_.size()) >= kMaxFrameBody) {
    Lose("frame without an end");
    return;
  }
  frame_.push_back(v);
}

void Conversation::RomFrame(const LineByte&, double now) {
  if (frameKind_ == 0x00) {
    // Three big-endian address bytes and 128 data bytes. The address must be a multiple of 128
    // whose block fits the window, for example 000180; blocks must rise and may not be all FF,
    // both reported with Fail.
    if (frame_.size() != 131) {
      Lose("data frame with " + std::to_string(frame_.size()) + " bytes after unescaping, expected 131");
      return;
    }
    const int32_t a = (int32_t(frame_[0]) << 16) | (int32_t(frame_[1]) << 8) | frame_[2];
    char at[16];
    std::snprintf(at, sizeof at, "%06X", unsigned(a));
    if (a % 128 != 0 || a + 128 > WindowSize(config_.variant)) {
      Lose(std::string("data frame for address ") + at + " outside the 128-byte blocks of the image window");
      return;
    }
    if (a <= lastBlock_) Fail(std::string("block ") + at + " does not rise above the previous one");
    bool blank = true;
    for (size_t i = 3; i < frame_.size(); ++i) blank = blank && frame_[i] == 0xFF;
    if (blank) Fail(std::string("blank block ") + at + " was sent");
    lastBlock_ = a;

    // Both cutting faults are checked before the block is stored or counted, so the image and
    // block count stop at the configured number.
    if (const Fault* f = FindFault(Fault::Vanish)) {
      if (verdict_.blocks == f->blocks) {
        Applied(*f, true);
        vanished_ = true;
        if (hooks_.vanish) hooks_.vanish();
        return;
      }
    }
    if (const Fault* f = FindFault(Fault::StopAfter)) {
      if (verdict_.blocks == f->blocks) {
        Applied(*f, true);
        return;
      }
    }
    // Silence and wrong answers in the ROM phase act only on the first data block; a wrong answer
    // cuts, so nothing is stored.
    const bool first = verdict_.blocks == 0;
    if (first && SilentAt(FaultPhase::Rom)) return;
    if (first && FindFault(Fault::Wrong, FaultPhase::Rom)) {
      Answer(FaultPhase::Rom, 0xFB, now);
      return;
    }
    std::memcpy(&image_[size_t(a)], &frame_[3], 128);
    ++verdict_.blocks;
    // Through ReplyOf, so a slow ROM fault delays the first block's answer.
    lastReplyMs_ = ReplyOf(FaultPhase::Rom, 0xFB);
    return;
  }
  if (frame_.size() != 2) {
    Lose("sum frame with " + std::to_string(frame_.size()) + " bytes after unescaping, expected 2");
    return;
  }
  // The sent sum is big-endian; the simulator's own is the low 16 bits of the sum of every window
  // byte, FF fill included.
  const uint16_t s = uint16_t((frame_[0] << 8) | frame_[1]);
  uint32_t total = 0;
  for (uint8_t x : image_) total += x;
  const uint16_t mine = uint16_t(total & 0xFFFF);
  if (frameKind_ == 0x01) {
    verdict_.sentSum = s;
    verdict_.sumSeen = true;
    verdict_.sumOk = s == mine;
    if (!verdict_.sumOk) Fail("sum frame carries " + Hex4(s) + ", the written image sums to " + Hex4(mine));
    if (SilentAt(FaultPhase::Sum)) return;
    if (!Answer(FaultPhase::Sum, 0xFB, now)) return;
    EnterPhase(Phase::End, now);
    return;
  }
  // End frame (K).
  if (s != verdict_.sentSum) Fail("end frame carries " + Hex4(s) + ", the sum frame carried " + Hex4(verdict_.sentSum));
  doneMs_ = now;
  EnterPhase(Phase::Done, now);
}

// The run is timed to doneMs_ if the conversation completed, else to the caller's endMs, and
// clamped at zero; for example start 1000 and done 61000 give 60.0 s.
Verdict Conversation::Finish(double endMs, const std::string& why) {
  Verdict v = verdict_;
  if (phase_ != Phase::Lost) v.phase = PhaseName(phase_);
  uint32_t total = 0;
  for (uint8_t x : image_) total += x;
  v.sum = uint16_t(total & 0xFFFF);
  v.seconds = ((doneMs_ >= 0 ? doneMs_ : endMs) - startMs_) / 1000.0;
  if (v.seconds < 0) v.seconds = 0;
  // Passing needs Done, no recorded reason and no cut. A failure without a reason gets one: the
  // cutting fault and its phase, or else the caller's why.
  v.pass = phase_ == Phase::Done && v.reason.empty() && !cut_;
  if (!v.pass && v.reason.empty()) {
    if (faultApplied_ && cut_)
      v.reason = "fault " + v.fault + " in phase " + v.phase;
    else
      v.reason = why + " in phase " + v.phase;
  }
  return v;
}

}  // namespace radiosim
