// What the Linux serial devices (a local tty, a port on the network) agree on
// about a DCB: the line a port starts from, and which levels its DTR and RTS
// control modes mean.
#pragma once

#include "platform/winapi.h"

namespace platform {

// A port never set before: 9600 bit/s, 8 data bits, no parity, one stop bit,
// binary, no flow control, DTR and RTS off.
DCB FreshLineState();

// Whether a Linux serial device can take the DCB's line: 5 to 8 data bits,
// a known parity and stop size, a DTR mode Linux has (no mode 3), and a
// rate above 0 (a rate of 0 would hang the line up rather than set a speed).
bool LineStateSupported(const DCB& d);

// Whether the DCB's control modes hold the line on: enable and handshake do
// (under handshake the driver takes RTS over), disable does, and RTS toggle
// leaves RTS off while idle.
bool DtrOn(const DCB& d);
bool RtsOn(const DCB& d);

}  // namespace platform
