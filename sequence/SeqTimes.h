// Every time the conversation itself waits for, named once: a newcomer asked
// to change a sequence timeout finds it here. (Per-state step times of the
// state tables live with each variant's profile; the serial port's own write
// time-outs live in comm/cmcComm.cpp, a network port's bounds in
// platform/posix_rfc2217.cpp.)
//
// An answer time bounds how long the peer may take; when it runs out the step
// fails with the state's error. A pause is the least time between two things
// the program sends, or before it reads again.
#pragma once

#include "platform/winapi.h"

namespace seqtimes {

// The boot loader's or the flash writer's answer to a command, and each ROM
// block's acknowledgement; the same time bounds the link from the first
// probe up to the boot loader's answer.
constexpr DWORD kAnswerMs = 5000;
// After the bit-rate change command, before the line changes speed.
constexpr DWORD kBaudChangePauseMs = 100;
// Between two repeats of a probe or request that got no answer yet.
constexpr DWORD kRepeatMs = 50;
// The flash writer's report that it has written the image.
constexpr DWORD kWriterDoneMs = 31000;
// Between two blocks sent to the flash writer.
constexpr DWORD kBlockPauseMs = 40;
// The boot loader's time to report that it is ready to receive.
constexpr DWORD kStartRequestMs = 12000;
// Input is let settle this long before it is thrown away (a drain).
constexpr DWORD kDrainSettleMs = 100;
// The echo probe: how long old input is read away before it, and how long
// its echo may take to come back.
constexpr DWORD kEchoWindowMs = 100;

}  // namespace seqtimes
