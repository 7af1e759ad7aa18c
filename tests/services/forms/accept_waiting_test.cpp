// A pass over the waiting keys only, as a screen busy filling a list runs it
// between two reads: it takes what is waiting and never waits for more.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/forms/backend.h"
#include "services/forms/form.h"
#include "services/forms/forms.h"

namespace dz {
namespace {

TEST(AcceptWaiting, TakesTheWaitingKeysAndEndsWhenNoneIsLeft) {
  auto backend = std::make_unique<ScriptedBackend>();
  ScriptedBackend& script = *backend;
  Forms forms(std::move(backend));
  std::vector<std::string> rows = {"one", "two", "three", "four"};
  Form form(forms, Rect::Full());
  int list = form.List(4, 4, 3, 20, rows);
  int ok = form.Button(10, 4, " &Ok |");
  form.Open();

  // Nothing waiting: the pass ends at once (the scripted backend would throw
  // if it were asked for a key).
  AcceptResult none = form.AcceptWaiting();
  EXPECT_EQ(none.field, list);
  EXPECT_EQ(none.key, key::kNone);
  EXPECT_EQ(forms.key_code(), key::kNone);

  // Keys that move the highlight are served, then the pass ends.
  script.Push(key::kDown);
  script.Push(key::kDown);
  AcceptResult moved = form.AcceptWaiting();
  EXPECT_EQ(moved.key, key::kNone);
  EXPECT_EQ(form.ListRow(list), 3);
  EXPECT_EQ(script.keys_left(), 0u);

  // A key that ends a pass ends it as Accept would; the rest stays waiting.
  script.Push(key::kEsc);
  script.Push(key::kDown);
  AcceptResult esc = form.AcceptWaiting();
  EXPECT_EQ(esc.field, list);
  EXPECT_EQ(esc.key, key::kEsc);
  EXPECT_EQ(script.keys_left(), 1u);

  // A hot letter presses its button; afterwards Accept waits as always.
  EXPECT_EQ(form.AcceptWaiting().key, key::kNone) << "the Down left over";
  EXPECT_EQ(form.ListRow(list), 4);
  script.Push(key::Alt('O'));
  AcceptResult pressed = form.AcceptWaiting();
  EXPECT_EQ(pressed.field, ok);
  EXPECT_EQ(pressed.key, key::kEnter);
  script.Push(key::kEnter);
  EXPECT_EQ(form.Accept().field, ok);
  EXPECT_THROW(form.Accept(), ScriptedBackend::ScriptExhausted) << "Accept still waits for keys";
}

}  // namespace
}  // namespace dz
