// Key codes of the forms service. Every key the operator can press has a code
// of its own, shifted, control and alt combinations included, so a screen can
// react to exactly the key it names. Characters are their code page 437 byte
// (32 to 255); everything else lies above 255.
#pragma once

#include <string>

namespace dz {

using KeyCode = int;

namespace key {

inline constexpr KeyCode kNone = 0;

// 32..255: the character typed, as a code page 437 byte.
constexpr KeyCode Char(unsigned char c) { return c; }

inline constexpr KeyCode kEnter = 0x100;
inline constexpr KeyCode kEsc = 0x101;
inline constexpr KeyCode kTab = 0x102;
inline constexpr KeyCode kShiftTab = 0x103;
inline constexpr KeyCode kBackspace = 0x104;
inline constexpr KeyCode kIns = 0x105;
inline constexpr KeyCode kDel = 0x106;
inline constexpr KeyCode kHome = 0x107;
inline constexpr KeyCode kEnd = 0x108;
inline constexpr KeyCode kPgUp = 0x109;
inline constexpr KeyCode kPgDn = 0x10A;
inline constexpr KeyCode kUp = 0x10B;
inline constexpr KeyCode kDown = 0x10C;
inline constexpr KeyCode kLeft = 0x10D;
inline constexpr KeyCode kRight = 0x10E;
inline constexpr KeyCode kCtrlEnter = 0x110;
inline constexpr KeyCode kCtrlEsc = 0x111;

// F1..F12, Shift+F1.., Ctrl+F1.., Alt+F1..
constexpr KeyCode F(int n) { return 0x120 + n; }
constexpr KeyCode ShiftF(int n) { return 0x130 + n; }
constexpr KeyCode CtrlF(int n) { return 0x140 + n; }
constexpr KeyCode AltF(int n) { return 0x150 + n; }
inline constexpr KeyCode kF1 = F(1);
inline constexpr KeyCode kF5 = F(5);
inline constexpr KeyCode kF8 = F(8);

// Ctrl+A..Ctrl+Z and Alt+A..Alt+Z (and Alt+0..9); the letter in upper case.
constexpr KeyCode Ctrl(char letter) { return 0x200 + static_cast<unsigned char>(letter); }
constexpr KeyCode Alt(char letter) { return 0x300 + static_cast<unsigned char>(letter); }

// A list field ended by choosing a row (double click): its own code; screens
// treat it like Enter.
inline constexpr KeyCode kListSelect = 0x400;
// A mouse click; the backend reports where (Event::row, Event::col).
inline constexpr KeyCode kMouseClick = 0x401;
inline constexpr KeyCode kMouseDoubleClick = 0x402;
// The terminal changed size (backend-internal; never reported by Accept).
inline constexpr KeyCode kResize = 0x403;
// The mouse wheel turned (the backend reports where, as for a click).
inline constexpr KeyCode kWheelUp = 0x404;
inline constexpr KeyCode kWheelDown = 0x405;

inline constexpr bool IsChar(KeyCode k) { return k >= 32 && k <= 255; }

}  // namespace key

// "Ctrl+Enter", "F5", "A" ... for help texts and test messages.
std::string KeyName(KeyCode k);

}  // namespace dz
