/*
 * Converts font sizes between points and pixels at 96 pixels per inch, sends one change
 * notification for each real change of a font's attributes, and lets the active backend measure
 * text with a canvas's font.
 */
#include "toolkit/Graphics.h"

#include <cstdint>

#include "toolkit/Backend.h"

int MulDivRound(int a, int b, int c) {
  // A zero divisor gives -1 instead of dividing.
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t divisor = c;
  bool negative = (product < 0) != (divisor < 0);
  if (product < 0) product = -product;
  if (divisor < 0) divisor = -divisor;
  // Example: 8 x 96 / 72 is (768 + 36) / 72 = 11, so the default font's height is -11. Back again:
  // 792 x 1 / 96 rounds as (792 + 48) / 96 = 8, and the sign makes it -8.
  int64_t q = (product + divisor / 2) / divisor;
  return static_cast<int>(negative ? -q : q);
}

TFont::TFont()
    : charset_(fcDefaultCharset), name_("MS Sans Serif"), height_(-MulDivRound(8, ToolkitPixelsPerInch, 72)), color_(clWindowText) {}

void TFont::SetCharset(TFontCharset charset) {
  if (charset_ == charset) return;
  charset_ = charset;
  Changed();
}

void TFont::SetName(const std::string& name) {
  if (name_ == name) return;
  name_ = name;
  Changed();
}

int TFont::Size() const { return -MulDivRound(height_, 72, ToolkitPixelsPerInch); }

void TFont::SetSize(int points) { SetHeight(-MulDivRound(points, ToolkitPixelsPerInch, 72)); }

void TFont::SetHeight(int pixels) {
  if (height_ == pixels) return;
  height_ = pixels;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color_ == color) return;
  color_ = color;
  Changed();
}

void TFont::Assign(const TFont& other) {
  // Assigning an equal font sends no notification.
  if (&other == this || SameAs(other)) return;
  charset_ = other.charset_;
  name_ = other.name_;
  height_ = other.height_;
  color_ = other.color_;
  Changed();
}

bool TFont::SameAs(const TFont& other) const {
  return charset_ == other.charset_ && name_ == other.name_ && height_ == other.height_ && color_ == other.color_;
}

void TFont::Changed() {
  if (OnChange) {
    // The handler runs from a copy, so it can replace or clear OnChange while it runs.
    auto handler = OnChange;
    handler(this);
  }
}

// own_ is declared before Font, so it is set first and Font can fall back to it; a canvas given a
// font never deletes that font.
TCanvas::TCanvas(TFont* font) : own_(font == nullptr ? new TFont : nullptr), Font(font != nullptr ? font : own_) {}

TCanvas::~TCanvas() { delete own_; }

int TCanvas::TextWidth(const std::string& text) const { return toolkit::CurrentBackend().TextWidth(*Font, text); }

int TCanvas::TextHeight(const std::string& text) const { return toolkit::CurrentBackend().TextHeight(*Font, text); }
