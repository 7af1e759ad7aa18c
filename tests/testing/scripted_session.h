// A forms service over the scripted backend, for screen logic tests: push
// keys into `backend`, run a screen on `forms`, read the screens back.
#pragma once

#include <memory>

#include "services/forms/backend.h"
#include "services/forms/forms.h"

namespace dz::testing {

struct ScriptedSession {
  explicit ScriptedSession(bool headless)
      : ScriptedSession(std::make_unique<ScriptedBackend>(headless)) {}
  explicit ScriptedSession(std::unique_ptr<ScriptedBackend> b) {
    backend = b.get();
    forms = std::make_unique<Forms>(std::move(b));
  }
  ScriptedBackend* backend;
  std::unique_ptr<Forms> forms;
};

}  // namespace dz::testing
