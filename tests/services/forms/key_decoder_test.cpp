// The terminal's key sequences as a table: what each one the backend may
// read means, the sequences of xterm, the Linux console, tmux's modifyOtherKeys
// and CSI u forms, and what is noise.

#include "services/forms/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace dz {
namespace {

struct Case {
  std::u32string after_esc;
  KeyCode key;
};

TEST(KeyDecoder, DecodesEverySequenceAfterEsc) {
  const Case cases[] = {
      // Cursor and editing keys, CSI and SS3 forms.
      {U"[A", key::kUp},
      {U"[B", key::kDown},
      {U"[C", key::kRight},
      {U"[D", key::kLeft},
      {U"OA", key::kUp},
      {U"OD", key::kLeft},
      {U"[H", key::kHome},
      {U"[F", key::kEnd},
      {U"OH", key::kHome},
      {U"OF", key::kEnd},
      {U"[1~", key::kHome},
      {U"[7~", key::kHome},
      {U"[4~", key::kEnd},
      {U"[8~", key::kEnd},
      {U"[2~", key::kIns},
      {U"[3~", key::kDel},
      {U"[5~", key::kPgUp},
      {U"[6~", key::kPgDn},
      {U"[1;5A", key::kUp},  // a modifier the program does not tell apart
      {U"[Z", key::kShiftTab},
      {U"OM", key::kEnter},
      // Function keys: SS3, the VT220 numbers, xterm's modifiers.
      {U"OP", key::F(1)},
      {U"OS", key::F(4)},
      {U"[11~", key::F(1)},
      {U"[15~", key::kF5},
      {U"[17~", key::F(6)},
      {U"[19~", key::kF8},
      {U"[23~", key::F(11)},
      {U"[15;2~", key::ShiftF(5)},
      {U"[15;3~", key::AltF(5)},
      {U"[15;5~", key::CtrlF(5)},
      {U"[1;2P", key::ShiftF(1)},
      {U"[1;5Q", key::CtrlF(2)},
      // F10 and F12 stand for Ctrl+Esc: F10 leaves, as text tools have it.
      {U"[21~", key::kCtrlEsc},
      {U"[24~", key::kCtrlEsc},
      // CSI u.
      {U"[13;5u", key::kCtrlEnter},
      {U"[27;5u", key::kCtrlEsc},
      {U"[13u", key::kEnter},
      {U"[27u", key::kEsc},
      {U"[9;2u", key::kShiftTab},
      {U"[127u", key::kBackspace},
      {U"[97;5u", key::Ctrl('A')},
      {U"[103;5u", key::Ctrl('G')},
      {U"[114;5u", key::kCtrlEnter},  // Ctrl+R
      {U"[120;5u", key::kCtrlEsc},    // Ctrl+X
      {U"[111;3u", key::Alt('O')},
      {U"[49;3u", key::Alt('1')},
      {U"[97;2u", 'A'},
      {U"[97:65;2u", 'A'},      // the alternate-key code is left aside
      {U"[99;9u", 'c'},         // a modifier the program does not know: the key itself
      {U"[233u", 0x82},         // é as its CP437 byte
      {U"[8364u", key::kNone},  // no CP437 byte
      // xterm modifyOtherKeys.
      {U"[27;5;13~", key::kCtrlEnter},
      {U"[27;5;27~", key::kCtrlEsc},
      {U"[27;2;9~", key::kShiftTab},
      {U"[27;3;111~", key::Alt('O')},
      // Alt+key and Esc Esc.
      {U"o", key::Alt('O')},
      {U"O5", key::kNone},
      {U"7", key::Alt('7')},
      {U"\x1B", key::kEsc},
      {U"!", key::kNone},
      // Unknown, incomplete or overlong sequences are noise.
      {U"[99~", key::kNone},
      {U"[9y", key::kNone},
      {U"[15", key::kNone},
      {U"[", key::kNone},
      {U"", key::kNone},
      {U"[A[B", key::kNone},
      {U"[" + std::u32string(40, U'1') + U"~", key::kNone},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (char32_t ch : c.after_esc) shown += ch < 128 ? static_cast<char>(ch) : '?';
    EXPECT_EQ(KeyName(DecodeEscape(c.after_esc)), KeyName(c.key)) << "Esc " << shown;
  }
}

TEST(KeyDecoder, AnOverlongSequenceEndsAsSoonAsItIsTooLong) {
  EscapeSequence seq;
  EXPECT_FALSE(seq.Feed('['));
  int fed = 1;
  while (!seq.Feed('1')) ++fed;
  EXPECT_EQ(fed, 33) << "ended after 32 parameter characters";
  EXPECT_EQ(seq.key(), key::kNone);
}

TEST(KeyDecoder, DecodesSingleCharacters) {
  const struct {
    char32_t ch;
    KeyCode key;
  } cases[] = {
      {U'\r', key::kEnter},
      {U'\n', key::kEnter},
      {U'\t', key::kTab},
      {0x7F, key::kBackspace},
      {U'\b', key::kBackspace},
      {0x1B, key::kEsc},
      {0x12, key::kCtrlEnter},  // Ctrl+R: "run"
      {0x07, key::Ctrl('G')},
      {0x18, key::kCtrlEsc},
      {0x01, key::Ctrl('A')},
      {0x15, key::Ctrl('U')},
      {0x19, key::Ctrl('Y')},
      {U'a', 'a'},
      {U' ', ' '},
      {U'\u00E9', 0x82},
      {U'\u2588', 0xDB},
      {U'\u20AC', key::kNone},
      {0x00, key::kNone},
      {0x1F, key::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyName(DecodeChar(c.ch)), KeyName(c.key))
        << "character " << std::hex << static_cast<unsigned>(c.ch);
  }
}

}  // namespace
}  // namespace dz
