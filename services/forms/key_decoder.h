// What a terminal's key sequences mean, without the terminal: the single
// characters (Ctrl letters, Enter, Tab, Backspace and the alternatives for
// Ctrl+Enter and Ctrl+Esc), and what follows an Esc: CSI sequences (cursor
// and function keys, xterm modifyOtherKeys, CSI u), SS3 sequences and
// Alt+key. Pure tables; the curses adapter feeds it what it reads.
#pragma once

#include <string>
#include <string_view>

#include "services/forms/keys.h"

namespace dz {

// Ctrl+Esc also on F10 and F12 (F10 leaves, as the common text tools have
// it), for terminals that cannot send it; Ctrl+Enter has Ctrl+R (DecodeChar).
KeyCode WithAlternatives(KeyCode k);

// A character read on its own, not after an Esc: the key it stands for, or
// key::kNone for a character code page 437 has no byte for. 27 is Esc only
// when nothing follows it; the adapter decides that.
KeyCode DecodeChar(char32_t ch);

// An escape sequence read one character at a time after its Esc.
class EscapeSequence {
 public:
  // Takes the next character. True when the sequence is complete; key() then
  // tells the key (key::kNone for a sequence the program does not know).
  bool Feed(char32_t ch);
  KeyCode key() const { return key_; }

 private:
  bool Done(KeyCode k) {
    key_ = k;
    return true;
  }

  enum class State { kStart, kCsi, kSs3 };
  State state_ = State::kStart;
  std::string params_;
  KeyCode key_ = key::kNone;
};

// The key of a whole sequence after its Esc; key::kNone when it is unknown,
// incomplete or followed by more.
KeyCode DecodeEscape(std::u32string_view after_esc);

}  // namespace dz
