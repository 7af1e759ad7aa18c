// Names of key codes, for the help window and for test messages.

#include "services/forms/keys.h"

namespace dz {

std::string KeyName(KeyCode k) {
  using namespace key;  // NOLINT: the key names read better unqualified here
  switch (k) {
    case kNone:
      return "none";
    case kEnter:
      return "Enter";
    case kEsc:
      return "Esc";
    case kTab:
      return "Tab";
    case kShiftTab:
      return "Shift+Tab";
    case kBackspace:
      return "Backspace";
    case kIns:
      return "Ins";
    case kDel:
      return "Del";
    case kHome:
      return "Home";
    case kEnd:
      return "End";
    case kPgUp:
      return "PgUp";
    case kPgDn:
      return "PgDn";
    case kUp:
      return "Up";
    case kDown:
      return "Down";
    case kLeft:
      return "Left";
    case kRight:
      return "Right";
    case kCtrlEnter:
      return "Ctrl+Enter";
    case kCtrlEsc:
      return "Ctrl+Esc";
    case kListSelect:
      return "list selection";
    case kMouseClick:
      return "mouse click";
    case kMouseDoubleClick:
      return "mouse double click";
    case kResize:
      return "resize";
    case kWheelUp:
      return "wheel up";
    case kWheelDown:
      return "wheel down";
    default:
      break;
  }
  if (IsChar(k)) return std::string(1, static_cast<char>(k));
  if (k > F(0) && k <= F(12)) return "F" + std::to_string(k - F(0));
  if (k > ShiftF(0) && k <= ShiftF(12)) return "Shift+F" + std::to_string(k - ShiftF(0));
  if (k > CtrlF(0) && k <= CtrlF(12)) return "Ctrl+F" + std::to_string(k - CtrlF(0));
  if (k > AltF(0) && k <= AltF(12)) return "Alt+F" + std::to_string(k - AltF(0));
  if (k >= Ctrl(0) && k < Ctrl(0) + 256)
    return std::string("Ctrl+") + static_cast<char>(k - Ctrl(0));
  if (k >= Alt(0) && k < Alt(0) + 256) return std::string("Alt+") + static_cast<char>(k - Alt(0));
  return "key " + std::to_string(k);
}

}  // namespace dz
