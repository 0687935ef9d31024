// The controller's life cycle, the step itself and the operations that many
// states share. The state handlers live in SeqLink.cpp (link set-up),
// SeqUpload.cpp (flash check, flash-writer upload, start request) and
// SeqRom.cpp (ROM write and disconnect).
#include "sequence/clsMainSeq.h"
#include "sequence/SeqTimes.h"

#include <cstdlib>
#include <memory>

#include "image/BuiltinImages.h"
#include "toolkit/AppWindow.h"

namespace {
// Largest carrier payload.
constexpr int32_t kCarrierPayload = 220;
// The entry of a state number that has no place in the table.
const SeqState kNoState = {"", SeqHandler::WaitEcho, -1, 0, 0, 0, 0};
}  // namespace

// Delegates to the full constructor with the profile's flash-writer and ROM images and a completed
// count of 0.
clsMainSeq::clsMainSeq() : clsMainSeq(ProfileFlashWriterImage(), ProfileRomImage(), 0) {}

// Allocates the 128-byte ROM block buffer once; m_tx starts empty and grows on the first frame.
// m_echoMode starts at 2, which SendBytes treats like an echoing line until DetectEcho settles it.
clsMainSeq::clsMainSeq(const BuiltinImage* writerImage, const BuiltinImage& romImage, int32_t completedCount)
    : m_table(ProfileSeqTable()),
      m_writerRecord(writerImage),
      m_romRecord(romImage),
      m_state(0),
      m_writer(Profile().imageWindowSize),
      m_rom(Profile().imageWindowSize),
      m_port(1),
      m_error(0),
      m_completed(completedCount),
      m_bytesSent(0),
      m_bytesConfirmed(0),
      m_nextBlock(0),
      m_replyPending(0),
      m_block(new unsigned char[128]),
      m_tx(nullptr),
      m_txCapacity(0),
      m_progress(0),
      m_firmUpIndex(0),
      m_echoMode(2),
      m_queryIndex(0),
      m_blocksWritten(0),
      m_blockTotal(0),
      m_requestSent(0),
      m_stepStartState(0),
      m_activity(0) {
  // Both image windows are cleared with 255 before the reset state places the images; Restart then
  // parks the machine at the table's opening state with the port closed.
  m_writer.Clear(255);
  m_rom.Clear(255);
  Restart();
}

// m_tx is still null when no frame was ever sent; delete[] on null does nothing.
clsMainSeq::~clsMainSeq() {
  delete[] m_tx;
  delete[] m_block;
}

// ---------------------------------------------------------------------------
// Public operations

bool clsMainSeq::IsIdle() const { return m_state == m_table.standby || m_state == m_table.ready; }

// Relies on the table's ordering: every state numbered at or below standby counts as not busy.
// With standby 5 and ready 9, states 3, 5 and 9 are not busy, and 6 is.
bool clsMainSeq::IsBusy() const { return m_state > m_table.standby && m_state != m_table.ready; }

// Only moves the state; the start state's work happens in the following Step calls.
void clsMainSeq::Start() { m_state = m_table.start; }

void clsMainSeq::Cancel() { Stop(); }

void clsMainSeq::Stop() {
  // While the machine is still in the states before standby, Stop leaves it there.
  if (m_state < m_table.standby) return;
  m_state = m_table.standby;
  ClosePort();
  m_progress = 0;
  m_echo.Resize(0);
}

// Unlike Stop, this keeps the error code and the echo list.
void clsMainSeq::Restart() {
  m_state = m_table.opening;
  ClosePort();
  m_progress = 0;
}

// ---------------------------------------------------------------------------
// The step

const SeqState& clsMainSeq::Entry() const {
  // A state number outside the table reads kNoState, so a step there runs only WaitEcho.
  if (m_state < 0 || m_state >= m_table.count) return kNoState;
  return m_table.states[m_state];
}

int32_t clsMainSeq::Step() {
  // The snapshot is taken before anything moves, so the comparison at the end sees every change
  // this step made.
  const std::array<int64_t, 14> before = Mark();
  const bool waitEcho = EchoCheck();
  // Recorded after EchoCheck, which may already have skipped a line-control state or failed;
  // Timeout then fails only a handler that left the state where this step found it.
  m_stepStartState = m_state;
  if (waitEcho) {
    WaitEcho();
  } else {
    RunHandler(Entry().handler);
  }
  // A failed port write ends the run with the table's unknown error, overriding any code a handler
  // set in this step.
  if (m_comm.WriteFailed()) Fail(m_table.unknownError);
  // The echo list is emptied on error so that a later run does not wait for echoes of this run's
  // bytes.
  if (m_error != 0) m_echo.Resize(0);
  if (Mark() != before) ++m_activity;
  return m_error;
}

std::array<int64_t, 14> clsMainSeq::Mark() const {
  return {m_state,        m_comm.Traffic(), m_progress,      m_error,        m_bytesSent,
          m_bytesConfirmed, m_nextBlock,    m_replyPending,  m_queryIndex,   m_firmUpIndex,
          m_requestSent,  m_blocksWritten,  m_echo.Count(),  m_carrier.Count()};
}

// Each timer reports -1 when it cannot matter; the smaller of the two others wins. Step 30 with
// pacing -1 gives 30; step 30 with pacing 10 gives 10.
int32_t clsMainSeq::NextTimerDueIn(DWORD since) const {
  const int32_t step = m_stepTimer.DueIn(since);
  const int32_t pacing = m_pacingTimer.DueIn(since);
  if (step < 0) return pacing;
  if (pacing < 0) return step;
  return step < pacing ? step : pacing;
}

// Reads back what the line has echoed of the bytes sent. True when this step
// must run the echo wait instead of the state's handler.
bool clsMainSeq::EchoCheck() {
  // On a line that does not echo, the list is emptied every step, so carrier frames that SendBytes
  // appends whatever the mode never pile up.
  if (m_echoMode == 0) {
    m_echo.Resize(0);
    return false;
  }
  bool wait = false;
  const int32_t n = m_echo.Count();
  if (n > 0) {
    // Nothing is read until every expected byte has arrived: with 4 bytes expected and 3 received,
    // the step only waits.
    if (static_cast<DWORD>(n) > m_comm.RxCount()) {
      wait = true;  // not everything sent has come back yet
    } else {
      while (m_echo.Count() > 0) {
        unsigned char b = 0;
        if (m_comm.Receive(&b, 1) != 1) {
          // The count promised more than the read gave: try again next step.
          wait = true;
          break;
        }
        // Echoes must come back in sending order; the first byte that differs fails the run.
        if (b != *m_echo.At(0)) {
          Fail(m_table.unknownError);
          wait = true;
          break;
        }
        m_echo.PopFront();
      }
    }
  }
  // On an echoing line the line-control states are passed over.
  if (EntryHas(kSeqLineControl)) {
    // Steps to the next state by number, not by the entry's next field, so the table must place a
    // line-control state's successor right after it.
    ++m_state;
    wait = true;
  }
  return wait;
}

void clsMainSeq::WaitEcho() {
  // Waiting for echoes is unbounded before echoLimitFrom; from there on it fails once the step
  // timer has run out.
  if (m_state >= m_table.echoLimitFrom && m_stepTimer.Remaining() == 0) Fail(m_table.unknownError);
}

void clsMainSeq::Timeout(int32_t code) {
  if (m_state == m_stepStartState && m_stepTimer.Remaining() == 0) Fail(code);
}

// The port stays open here; the Standby handler closes it on a later step.
void clsMainSeq::Fail(int32_t code) {
  m_error = code;
  m_state = m_table.standby;
}

void clsMainSeq::RunHandler(SeqHandler handler) {
  switch (handler) {
    case SeqHandler::WaitEcho: WaitEcho(); break;
    case SeqHandler::Pass: Next(); break;
    case SeqHandler::Reset: DoReset(); break;
    case SeqHandler::Standby:
      ClosePort();
      Next();
      break;
    // Ready calls no Next, so the machine stays at Ready with the port closed until Start.
    case SeqHandler::Ready:
      ClosePort();
      m_progress = 0;
      break;
    case SeqHandler::Start:
      ClosePort();
      m_progress = 0;
      Next();
      break;
    case SeqHandler::CommOpen: DoCommOpen(); break;
    case SeqHandler::CommOpenOk: DoCommOpenOk(); break;
    case SeqHandler::LineRts: DoLine(true); break;
    case SeqHandler::LineDtr: DoLine(false); break;
    case SeqHandler::BootCheckSetup: DoBootCheckSetup(); break;
    case SeqHandler::BaudChangeCmd: DoBaudChangeCmd(); break;
    case SeqHandler::BaudChange: DoBaudChange(); break;
    case SeqHandler::FirmUpCmd: DoFirmUpCmd(); break;
    case SeqHandler::WakeRepeat: DoWakeRepeat(); break;
    // The first-carrier flag resets the frame kind to 255, so this request's carrier goes out with
    // kind 0.
    case SeqHandler::CheckRequest: {
      static const unsigned char kZero = 0x00;
      DoRequest(0x00, &kZero, 1, true, false);
      break;
    }
    case SeqHandler::WakeRequest: {
      static const unsigned char kWake[4] = {'V', 'E', 'L', 'K'};
      DoRequest(0x55, kWake, 4, false, false);
      break;
    }
    case SeqHandler::SyncFirst: DoSyncFirst(); break;
    case SeqHandler::SyncRepeat: DoSyncRepeat(); break;
    // Unlike the other requests, this one is held back until the transmit queue is empty.
    case SeqHandler::SyncRequest: {
      static const unsigned char kZero = 0x00;
      DoRequest(0x00, &kZero, 1, false, true);
      break;
    }
    case SeqHandler::ArmStepTimer:
      m_stepTimer.Start(Entry().ms);
      Next();
      break;
    case SeqHandler::RateCheck: DoRateCheck(); break;
    case SeqHandler::ExpectAA: DoExpectAA(); break;
    case SeqHandler::FlashChkSetup: DoFlashChkSetup(); break;
    case SeqHandler::FlashChk: DoFlashChk(); break;
    case SeqHandler::WriterLength: DoWriterLength(); break;
    // The expected replies are the writer length's high and low bytes, as DoWriterLength sent
    // them.
    case SeqHandler::WriterLengthHigh:
      DoWriterLengthByte(static_cast<unsigned char>((m_writer.Length() >> 8) & 0xFF));
      break;
    case SeqHandler::WriterLengthLow:
      DoWriterLengthByte(static_cast<unsigned char>(m_writer.Length() & 0xFF));
      break;
    case SeqHandler::WriterData: DoWriterData(); break;
    case SeqHandler::StartRequest: DoStartRequest(); break;
    case SeqHandler::RomSetup: DoRomSetup(); break;
    case SeqHandler::RomSetupWait: DoRomSetupWait(); break;
    case SeqHandler::RomData: DoRomData(); break;
    case SeqHandler::RomSum: DoRomSum(); break;
    case SeqHandler::EndFrame: DoEndFrame(); break;
    case SeqHandler::FinishCarrier: DoFinishCarrier(); break;
    case SeqHandler::Completed: DoCompleted(); break;
  }
}

// ---------------------------------------------------------------------------
// Shared operations

void clsMainSeq::ClosePort() {
  if (!m_comm.IsOpen()) return;
  // The line modes are dropped before the close.
  m_comm.SetDtr(0);
  m_comm.SetRts(0);
  m_comm.Close();
}

int32_t clsMainSeq::SendBytes(const unsigned char* data, int32_t n) {
  // Empty or null input sends nothing; every path returns 0.
  if (data == nullptr || n <= 0) return 0;
  if (!m_table.carrierFraming) {
    m_comm.Send(data, n);
    if (m_echoMode != 0) m_echo.Append(data, n);
    return 0;
  }

  // Carrier framing: one kind byte for every frame of this call; the first
  // carrier after the kind was reset to 255 carries kind 0.
  unsigned char kind = 2;
  // Kind 0 goes only to the first carrier after a reset to 255, kind 1 only in the table's
  // kindOneState, and kind 2 everywhere else.
  if (m_packet.FrameKind() == 255) {
    kind = 0;
  } else if (m_state == m_table.kindOneState) {
    kind = 1;
  }
  m_packet.SetFrameKind(kind);

  std::unique_ptr<unsigned char[]> escaped(new unsigned char[2 * static_cast<size_t>(n)]);
  const int32_t m = m_packet.Escape(escaped.get(), data, n);
  // Escaped bytes collect in m_carrier, which holds them only until the end of this call.
  m_carrier.Append(escaped.get(), m);

  // Every carrier frame goes into the echo list whatever the echo mode; on a
  // line that does not echo the next step's echo check empties it again.
  auto sendCarrier = [this]() {
    const int32_t length = m_packet.FrameLength();
    ReserveTxBuffer(length);
    m_packet.CopyFrame(m_tx);
    m_comm.Send(m_tx, length);
    m_echo.Append(m_tx, length);
  };
  // Full frames go out while more than 220 bytes wait, then one last frame takes the rest: 500
  // bytes go as 220, 220 and 60; 440 bytes go as 220 and 220.
  while (m_carrier.Count() > kCarrierPayload) {
    m_packet.BuildCarrierFrame(m_carrier.Data(), kCarrierPayload);
    for (int32_t i = 0; i < kCarrierPayload; ++i) m_carrier.PopFront();
    sendCarrier();
  }
  m_packet.BuildCarrierFrame(m_carrier.Data(), m_carrier.Count());
  m_carrier.Resize(0);
  sendCarrier();
  return 0;
}

bool clsMainSeq::DrainInput() {
  // A closed port is left alone and reported as false.
  if (!m_comm.IsOpen()) return false;
  // The line settles for the whole interval; the thread sleeps through it
  // rather than spinning, so that other ports' threads keep the processor.
  clsTick settle;
  settle.Start(seqtimes::kDrainSettleMs);
  // Sleep may return early, so the remaining time is read again until it reaches zero.
  for (DWORD left = settle.Remaining(); left != 0; left = settle.Remaining()) Sleep(left);
  unsigned char b = 0;
  // Reads at most 65535 bytes and stops at the first read that returns nothing.
  for (int32_t i = 0; i < 65535; ++i) {
    if (m_comm.Receive(&b, 1) == 0) break;
  }
  return true;
}

void clsMainSeq::ReserveTxBuffer(int32_t n) {
  // The buffer only ever grows, and its old contents are not kept; CopyFrame overwrites them
  // anyway.
  if (n <= m_txCapacity) return;
  delete[] m_tx;
  m_tx = new unsigned char[n];
  m_txCapacity = n;
}

bool clsMainSeq::RomImageValid() const { return m_rom.LowAddress() > Profile().romLowAddressAbove; }

void clsMainSeq::DetectEcho() {
  // On a closed port the echo mode is left as it was; once open it is 0 until the probe proves an
  // echo.
  if (!m_comm.IsOpen()) return;
  m_echoMode = 0;

  clsTick window;
  unsigned char b = 0;
  window.Start(seqtimes::kEchoWindowMs);
  while (window.Remaining() != 0) {
    // Old input is read away until the first empty read, so this can end well before the window
    // does.
    if (m_comm.Receive(&b, 1) == 0) break;
  }

  // The probe goes straight to the port: it is not an echo to be checked.
  static const unsigned char kProbe[4] = {0xFE, 0xFE, 0xFE, 0xFE};
  m_comm.Send(kProbe, 4);

  window.Start(seqtimes::kEchoWindowMs);
  int32_t remaining = 4;
  bool bad = false;
  while (window.Remaining() != 0 && remaining > 0 && !bad) {
    if (m_comm.Receive(&b, 1) == 0) {
      Sleep(1);  // a millisecond between looks, in place of spinning
      continue;
    }
    if (b == 0xFE) {
      --remaining;
    } else {
      bad = true;
    }
  }
  // Only all four probe bytes returned as 0xFE within the window make the mode 1; a missing or
  // wrong byte leaves it at 0.
  if (remaining == 0 && !bad) m_echoMode = 1;
}

int32_t clsMainSeq::CountRomBlocks() const {
  int32_t total = 0;
  const int64_t high = m_rom.HighAddress();
  // Counts from address 0 and strictly below HighAddress: with HighAddress 300, the blocks at 0,
  // 128 and 256 are checked.
  for (int64_t a = 0; a < high; a += 128) {
    if (!m_rom.IsBlank(static_cast<int32_t>(a), 128)) ++total;
  }
  return total;
}

// ---------------------------------------------------------------------------
// Helpers of the handlers

bool clsMainSeq::ReadByte(unsigned char& b) { return m_comm.Receive(&b, 1) == 1; }

void clsMainSeq::SendCommand(const unsigned char* data, int32_t n) {
  // A direct send goes into the echo list even when the echo mode is 0; the next step's echo check
  // empties it again.
  if (EntryHas(kSeqDirectSend)) {
    m_comm.Send(data, n);
    m_echo.Append(data, n);
  } else {
    SendBytes(data, n);
  }
}

void clsMainSeq::SendBuiltFrame(int32_t kindAtOffset2) {
  const int32_t length = m_packet.FrameLength();
  ReserveTxBuffer(length);
  m_packet.CopyFrame(m_tx);
  // The kind byte replaces offset 2 of the copy only; the packet builder's own frame is untouched,
  // and frames of 2 bytes or fewer stay unchanged.
  if (kindAtOffset2 >= 0 && length > 2) m_tx[2] = static_cast<unsigned char>(kindAtOffset2);
  SendBytes(m_tx, length);
}

uint16_t clsMainSeq::ImageSum() const { return m_rom.Sum16(Profile().sumFirst, Profile().sumLast); }

void clsMainSeq::FatalImageCheck() {
  // Never returns: the process ends after the message box is closed.
  MessageBoxA(ToolkitApplicationHandle(), "Inside RomImage Error", "RomCheck", MB_ICONERROR | MB_OK);
  std::abort();
}

void clsMainSeq::DoReset() {
  ClosePort();
  m_progress = 0;
  // The built-in images are placed on every reset; a ROM image whose low address is not above the
  // profile's bound ends the program.
  PlaceBuiltinImages(m_writer, m_rom, m_writerRecord, m_romRecord);
  if (!RomImageValid()) FatalImageCheck();
  Next();
}

void clsMainSeq::DoCompleted() {
  // The count wraps after 999998: the next completed run makes it 0.
  m_completed = (m_completed + 1) % 999999;
  Next();
}
