// The key tables of the terminal backend, kept apart from curses so that
// every sequence can be tested as a plain table.

#include "services/forms/key_decoder.h"

#include <vector>

#include "services/forms/cp437.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

// Sequences longer than this are noise, not keys.
constexpr std::size_t kMaxParams = 32;

// A key with the xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4), as
// modifyOtherKeys and CSI u report it.
KeyCode DecodeModified(long code, long mods) {
  long m = mods > 0 ? mods - 1 : 0;
  bool shift = m & 1, alt = m & 2, ctrl = m & 4;
  switch (code) {
    case 13:
      return ctrl ? key::kCtrlEnter : key::kEnter;
    case 27:
      return ctrl ? key::kCtrlEsc : key::kEsc;
    case 9:
      return shift ? key::kShiftTab : key::kTab;
    case 8:
    case 127:
      return key::kBackspace;
    default:
      break;
  }
  bool lower = code >= 'a' && code <= 'z';
  bool letter = lower || (code >= 'A' && code <= 'Z');
  if (ctrl && letter) {
    char c = static_cast<char>(lower ? code - 32 : code);
    if (c == 'R') return key::kCtrlEnter;
    if (c == 'X') return key::kCtrlEsc;
    return key::Ctrl(c);
  }
  if (alt && (letter || (code >= '0' && code <= '9'))) {
    return key::Alt(static_cast<char>(lower ? code - 32 : code));
  }
  // CSI u reports the unshifted key with the Shift modifier.
  if (shift && lower) code -= 32;
  if (code >= 32) {
    int b = UnicodeToCp437(static_cast<char32_t>(code));
    return b >= 0 ? b : key::kNone;
  }
  return key::kNone;
}

KeyCode WithModifier(int fn, long mods) {
  long m = mods > 0 ? mods - 1 : 0;
  if (m & 4) return key::CtrlF(fn);
  if (m & 2) return key::AltF(fn);
  if (m & 1) return key::ShiftF(fn);
  return key::F(fn);
}

// The numbers of "CSI 1;5~": -1 for an empty one. CSI u may add ":alternate"
// codes to a number; only the first counts.
std::vector<long> Params(std::string_view text) {
  std::vector<long> p;
  long cur = -1;
  bool sub = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!sub) cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
    } else if (c == ':') {
      sub = true;
    } else if (c == ';') {
      p.push_back(cur);
      cur = -1;
      sub = false;
    }
  }
  p.push_back(cur);
  return p;
}

// "CSI n~": the editing and function keys of the VT220 numbering.
KeyCode DecodeTilde(const std::vector<long>& p) {
  long a = p[0];
  long mods = p.size() > 1 ? p[1] : 1;
  if (a == 27 && p.size() > 2) return DecodeModified(p[2], mods);  // modifyOtherKeys
  switch (a) {
    case 2:
      return key::kIns;
    case 3:
      return key::kDel;
    case 1:
    case 7:
      return key::kHome;
    case 4:
    case 8:
      return key::kEnd;
    case 5:
      return key::kPgUp;
    case 6:
      return key::kPgDn;
    default:
      break;
  }
  // F1-F5 are 11-15, F6-F10 17-21, F11 and F12 23 and 24.
  if (a >= 11 && a <= 15) return WithAlternatives(WithModifier(static_cast<int>(a - 10), mods));
  if (a >= 17 && a <= 21) return WithAlternatives(WithModifier(static_cast<int>(a - 11), mods));
  if (a >= 23 && a <= 24) return WithAlternatives(WithModifier(static_cast<int>(a - 12), mods));
  return key::kNone;
}

// The final letters shared by CSI and SS3: cursor keys, Home and End.
KeyCode CursorKey(char32_t final) {
  switch (final) {
    case 'A':
      return key::kUp;
    case 'B':
      return key::kDown;
    case 'C':
      return key::kRight;
    case 'D':
      return key::kLeft;
    case 'H':
      return key::kHome;
    case 'F':
      return key::kEnd;
    default:
      return key::kNone;
  }
}

KeyCode DecodeCsi(std::string_view params, char32_t final) {
  std::vector<long> p = Params(params);
  long mods = p.size() > 1 ? p[1] : 1;
  switch (final) {
    case 'u':
      return DecodeModified(p[0], mods);
    case '~':
      return DecodeTilde(p);
    case 'Z':
      return key::kShiftTab;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return WithModifier(static_cast<int>(final - 'P' + 1), mods);
    default:
      return CursorKey(final);
  }
}

KeyCode DecodeSs3(char32_t final) {
  switch (final) {
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return key::F(static_cast<int>(final - 'P' + 1));
    case 'M':
      return key::kEnter;  // the keypad's Enter
    default:
      return CursorKey(final);
  }
}

}  // namespace

KeyCode WithAlternatives(KeyCode k) {
  // F10 leaves, as in the common text tools: no single key they quit with
  // may start a run.
  if (k == key::F(10) || k == key::F(12)) return key::kCtrlEsc;
  return k;
}

KeyCode DecodeChar(char32_t ch) {
  switch (ch) {
    case 27:
      return key::kEsc;
    case 13:
      return key::kEnter;
    case 10:
      return key::kEnter;  // a pasted line end must never start anything
    case 9:
      return key::kTab;
    case 8:
    case 127:
      return key::kBackspace;
    case 18:
      return key::kCtrlEnter;  // Ctrl+R: "run"
    case 24:
      return key::kCtrlEsc;  // Ctrl+X: "exit"
    default:
      break;
  }
  if (ch >= 1 && ch <= 26) return key::Ctrl(static_cast<char>('A' + ch - 1));
  int b = UnicodeToCp437(ch);
  return b >= 32 ? b : key::kNone;
}

bool EscapeSequence::Feed(char32_t ch) {
  switch (state_) {
    case State::kStart:
      if (ch == '[') {
        state_ = State::kCsi;
        return false;
      }
      if (ch == 'O') {
        state_ = State::kSs3;
        return false;
      }
      if (ch == 27) return Done(key::kEsc);
      if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
        return Done(key::Alt(UpperAZ(static_cast<char>(ch))));
      }
      return Done(key::kNone);
    case State::kSs3:
      return Done(DecodeSs3(ch));
    case State::kCsi:
      if (ch >= 0x40 && ch <= 0x7E) return Done(DecodeCsi(params_, ch));
      params_ += static_cast<char>(ch);
      if (params_.size() > kMaxParams) return Done(key::kNone);
      return false;
  }
  return Done(key::kNone);
}

KeyCode DecodeEscape(std::u32string_view after_esc) {
  EscapeSequence seq;
  for (std::size_t i = 0; i < after_esc.size(); ++i) {
    if (seq.Feed(after_esc[i])) return i + 1 == after_esc.size() ? seq.key() : key::kNone;
  }
  return key::kNone;
}

}  // namespace dz
