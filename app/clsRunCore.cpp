// The run core shared by the window and the console program: a tick's work
// and every line a person sees of it (see clsRunCore.h).
#include "app/clsRunCore.h"

#include <cstdio>

#include "app/clsStrCom.h"
#include "profiles/profile.h"
#include "profiles/seqtable.h"
#include "sequence/clsMainSeq.h"
#include "text/clsGTex.h"
#include "toolkit/SysUtils.h"

const char clsRunCore::kStarRow[] = "***********************";  // 23 asterisks

namespace {

const char kCrLf[] = "\r\n";

}  // namespace

clsRunCore::clsRunCore(clsMainSeq& seq, clsGTex& text, RunObserver& observer, const std::string& title)
    : m_seq(seq),
      m_text(text),
      m_observer(observer),
      m_title(title),
      m_lastState(ProfileSeqTable().count),
      m_lastProgress(-1),
      m_errorState(-1),
      m_resting(true) {}

int32_t clsRunCore::Tick(int32_t port) {
  const int32_t before = m_seq.State();
  const bool resting = before <= ProfileSeqTable().ready;
  if (resting) m_seq.SetPort(port);
  if (!resting && m_resting) m_errorState = -1;  // a new unit has left Ready
  m_resting = resting;

  const int32_t error = m_seq.Step();
  if (error != 0) {
    if (m_errorState < 0) m_errorState = before;
    m_seq.ClearError();
    bool fatal = false;
    const std::string message = ErrorText(error, &fatal);
    m_observer.ErrorRaised(error, message, fatal);  // the window's box comes first
    m_observer.LinesAdded(ErrorBlock(message), RunLines::Error);
  } else {
    const int32_t state = m_seq.State();
    if (state != m_lastState) {
      m_lastState = state;
      m_observer.LinesAdded(StepMessage(state), RunLines::Step);
    }
  }

  const int32_t progress = m_seq.Progress();
  if (progress != m_lastProgress) {
    m_lastProgress = progress;
    m_observer.ProgressChanged(progress, PercentOf(progress), TitleFor(progress, m_title));
  }
  return error;
}

bool clsRunCore::Cancel() {
  if (!m_seq.IsBusy()) return false;
  m_seq.Cancel();
  m_observer.LinesAdded(CancelBlock(), RunLines::Cancel);
  return true;
}

// An empty line, a star row, the error text line by line, a star row, and
// an empty last line that the next message starts after.
std::vector<RunLinePart> clsRunCore::ErrorBlock(const std::string& message) {
  std::vector<RunLinePart> parts = {{true, ""}, {true, kStarRow}};
  size_t at = 0;
  for (;;) {
    const size_t end = message.find(kCrLf, at);
    parts.push_back({true, message.substr(at, end == std::string::npos ? std::string::npos : end - at)});
    if (end == std::string::npos) break;
    at = end + 2;
  }
  parts.push_back({true, kStarRow});
  parts.push_back({true, ""});
  return parts;
}

// Two empty lines, the cancel line, and an empty last line.
std::vector<RunLinePart> clsRunCore::CancelBlock() const {
  return {{true, ""}, {true, ""}, {true, CancelLine()}, {true, ""}};
}

// Field 0 names the line and is not shown; "$" starts a new line, "%R" adds
// the image sum as a line of its own, "%C" adds the number of the unit being
// written, anything else continues the last line.
std::vector<RunLinePart> clsRunCore::StepMessage(int32_t state) const {
  std::vector<RunLinePart> parts;
  clsStrCom message;
  message.SetText(m_text.Lookup("Seq_Mess_SequenceTips", state));
  const int32_t fields = message.FieldCount("@");
  for (int32_t i = 1; i < fields; ++i) {
    const std::string field = message.Field("@", i);
    if (field == "$") {
      parts.push_back({true, ""});
    } else if (field == "%R") {
      const ProfileConstants& profile = Profile();
      char sum[16];
      std::snprintf(sum, sizeof sum, "Sum=$%04X",
                    static_cast<unsigned>(m_seq.RomImage().Sum16(profile.sumFirst, profile.sumLast)));
      parts.push_back({true, sum});
    } else if (field == "%C") {
      parts.push_back({false, std::to_string(m_seq.CompletedCount() + 1)});
    } else {
      parts.push_back({false, field});
    }
  }
  return parts;
}

std::string clsRunCore::ErrorText(clsGTex& text, int32_t code, bool* fatal) {
  std::string message = text.Lookup("Seq_Mess_Error_Top", 0);
  bool isFatal = false;
  clsStrCom fields;
  fields.SetText(text.Lookup("Seq_Mess_Error_Main", code));
  const int32_t count = fields.FieldCount("@");
  for (int32_t i = 1; i < count; ++i) {
    const std::string field = fields.Field("@", i);
    if (field == "$") {
      message += kCrLf;
    } else if (field == "%F") {
      isFatal = true;
    } else {
      message += field;
    }
  }
  if (fatal) *fatal = isFatal;
  return message;
}

std::string clsRunCore::ErrorName(clsGTex& text, int32_t code) {
  clsStrCom fields;
  fields.SetText(text.Lookup("Seq_Mess_Error_Main", code));
  std::string name = fields.Field("@", 0);
  const size_t end = name.find_last_not_of(' ');
  name.erase(end == std::string::npos ? 0 : end + 1);
  return name;
}

// A table that lacks the closing "#" ends at the text table's error answer
// (which every lookup past the end of the table gives), shown once, rather
// than never.
std::string clsRunCore::StartupText(clsGTex& text) {
  std::string startup;
  for (int32_t i = 0;; ++i) {
    const std::string line = text.Lookup("Seq_Message_00", i);
    if (Trim(line) == "#") break;
    if (i > 0) startup += kCrLf;
    startup += line;
    if (line == clsGTex::kErrorText) break;
  }
  startup += kCrLf;
  startup += kCrLf;
  return startup;
}

std::string clsRunCore::CancelLine(clsGTex& text) { return text.Lookup("Seq_Mess_Cancel", 0); }

std::string clsRunCore::TitleFor(int position, const std::string& title) {
  if (position == 0) return title;
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%% - ", PercentOf(position));
  return percent + title;
}
