/*
 * Gives a new panel 185 x 41 bounds at 0,0 and reports each real bevel change to the backend as a
 * style change.
 */
#include "toolkit/ExtCtrls.h"

TPanel::TPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

void TPanel::SetBevelOuter(TBevelCut value) {
  if (bevelOuter_ == value) return;
  bevelOuter_ = value;
  Changed(toolkit::Change::Style);
}

void TPanel::SetBevelWidth(int value) {
  // A width below 1 becomes 1, so 0 or -3 both store 1.
  if (value < 1) value = 1;
  if (bevelWidth_ == value) return;
  bevelWidth_ = value;
  Changed(toolkit::Change::Style);
}
