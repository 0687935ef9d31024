/*
 * Builds the line state a newly opened port starts from, judges which line states can be applied
 * here, and tells whether DTR and RTS count as raised.
 */
#include "platform/linestate.h"

#include <cstring>

namespace platform {

DCB FreshLineState() {
  DCB d;
  // Every field not set below, Parity and StopBits among them, stays zero.
  std::memset(&d, 0, sizeof d);
  d.DCBlength = sizeof(DCB);
  d.BaudRate = 9600;
  d.fBinary = 1;
  d.fDtrControl = DTR_CONTROL_DISABLE;
  d.fRtsControl = RTS_CONTROL_DISABLE;
  d.ByteSize = 8;
  d.XonChar = 0x11;
  d.XoffChar = 0x13;
  return d;
}

bool LineStateSupported(const DCB& d) {
  // ByteSize 9 or BaudRate 0 returns false.
  return d.ByteSize >= 5 && d.ByteSize <= 8 && d.Parity <= SPACEPARITY && d.StopBits <= TWOSTOPBITS &&
         d.fDtrControl != 3 && d.BaudRate != 0;
}

// Handshake mode counts as raised, like enable.
bool DtrOn(const DCB& d) { return d.fDtrControl == DTR_CONTROL_ENABLE || d.fDtrControl == DTR_CONTROL_HANDSHAKE; }

bool RtsOn(const DCB& d) { return d.fRtsControl == RTS_CONTROL_ENABLE || d.fRtsControl == RTS_CONTROL_HANDSHAKE; }

}  // namespace platform
