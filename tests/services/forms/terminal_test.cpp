// The ncurses backend in a real pseudo-terminal: a child process runs the
// backend on the pty's slave side while the test plays the terminal on the
// master side, sending key sequences and reading what the program wrote.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "services/forms/backend.h"
#include "services/forms/form.h"
#include "services/forms/forms.h"
#include "services/forms/keys.h"
#include "services/text/fixed_text.h"

namespace dz {
namespace {

constexpr char kModesOff[] = "\033[<u\033[>4;0m";
constexpr char kModesOn[] = "\033[>4;2m\033[>1u";

// A child on a pty. `body` runs in the child with a report pipe (one line per
// fact); the child ends with _exit(0) after it.
class PtyChild {
 public:
  PtyChild(int rows, int cols, const std::function<void(int report)>& body) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::abort();
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      close(pipe_fds[0]);
      setenv("TERM", "xterm", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      body(pipe_fds[1]);
      _exit(0);
    }
    close(pipe_fds[1]);
    report_ = pipe_fds[0];
  }

  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(report_);
  }

  void Send(std::string_view bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "could not write to the pty";
    }
  }

  // The next line of the child's report, reading the terminal output
  // meanwhile; empty after 10 seconds of silence (a broken child).
  std::string NextReport() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto nl = reported_.find('\n'); nl != std::string::npos) {
        std::string line = reported_.substr(0, nl);
        reported_.erase(0, nl + 1);
        return line;
      }
      Pump(100);
    }
    return {};
  }

  // Reads the terminal output until it holds `text`; false after 10 seconds.
  bool WaitForOutput(std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Pump(100);
    }
    return true;
  }

  // Waits for the child to end, reading the rest of its output.
  int Wait() {
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      Pump(50);
      pid_t w = waitpid(pid_, &status, WNOHANG);
      if (w == pid_) {
        reaped_ = true;
        while (Pump(20)) {
        }
        return status;
      }
    }
    ADD_FAILURE() << "the child did not end";
    return -1;
  }

  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  const std::string& output() const { return output_; }

 private:
  // Reads what has come within `timeout_ms`; false when nothing came.
  bool Pump(int timeout_ms) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {report_, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0) return false;
    char buf[4096];
    bool got = false;
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
      got |= n > 0;
    }
    if (fds[1].revents & POLLIN) {
      ssize_t n = read(report_, buf, sizeof buf);
      if (n > 0) reported_.append(buf, static_cast<std::size_t>(n));
      got |= n > 0;
    }
    return got;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int report_ = -1;
  bool reaped_ = false;
  std::string output_;
  std::string reported_;
};

void Report(int fd, const std::string& line) {
  std::string s = line + "\n";
  if (write(fd, s.data(), s.size()) < 0) _exit(3);
}

// The forms service on the terminal backend, or nullptr after reporting
// that the terminal cannot be used.
std::unique_ptr<Forms> StartForms(int report) {
  auto backend = MakeTerminalBackend();
  if (!backend) {
    Report(report, "no terminal");
    return nullptr;
  }
  return std::make_unique<Forms>(std::move(backend));
}

// The child: start the terminal, say so, then name every key until Ctrl+E.
void NameKeys(int report) {
  std::unique_ptr<Forms> started = StartForms(report);
  if (!started) return;
  Forms& forms = *started;
  forms.Write(1, 1, "KEYS");
  forms.Refresh();
  Report(report, "ready");
  for (;;) {
    KeyCode k = forms.WaitKey();
    Report(report, KeyName(k));
    if (k == key::Ctrl('E')) break;
  }
  forms.PrintError("held back while the screen was in use");
}

TEST(TerminalBackend, DecodesTheKeysOfAnOrdinaryTerminal) {
  PtyChild child(25, 80, NameKeys);
  ASSERT_EQ(child.NextReport(), "ready");
  EXPECT_NE(child.output().find(kModesOn), std::string::npos) << "keyboard modes asked for";
  struct Case {
    const char* bytes;
    const char* name;
  };
  const Case cases[] = {
      {"\033[13;5u", "Ctrl+Enter"},     // CSI u
      {"\033[27;5;13~", "Ctrl+Enter"},  // modifyOtherKeys
      {"\x12", "Ctrl+Enter"},           // Ctrl+R, the alternative
      {"\033[21~", "Ctrl+Esc"},         // F10 leaves; it never runs
      {"\x07", "Ctrl+G"},
      {"\033[27;5u", "Ctrl+Esc"},     // CSI u
      {"\033[27;5;27~", "Ctrl+Esc"},  // modifyOtherKeys
      {"\033[24~", "Ctrl+Esc"},       // F12, the alternative
      {"\033OP", "F1"},
      {"\033[15~", "F5"},
      {"\033[19~", "F8"},
      {"\033[15;2~", "Shift+F5"},
      {"\033[Z", "Shift+Tab"},
      {"\033[9;2u", "Shift+Tab"},
      {"\033OA", "Up"},
      {"\033[B", "Down"},
      {"\033[5~", "PgUp"},
      {"\033[6~", "PgDn"},
      {"\033[2~", "Ins"},
      {"\033[3~", "Del"},
      {"\033OH", "Home"},
      {"\033OF", "End"},
      {"\r", "Enter"},
      {"\n", "Enter"},
      {"\t", "Tab"},
      {"\x7f", "Backspace"},
      {"a", "a"},
      {"\033[97;5u", "Ctrl+A"},
      {"\x01", "Ctrl+A"},
      {"\033o", "Alt+O"},
      {"\033[111;3u", "Alt+O"},
      {"\033[97;2u", "A"},
      {"\xC3\xA9", "\x82"},  // é typed in UTF-8 is its CP437 byte
      {"\033[99;9u", "c"},   // a modifier the program does not know: the key itself
      {"\033[<0;5;3M\033[<0;5;3m", "mouse click"},  // SGR mouse press and release
      {"\033[<64;5;3M", "wheel up"},                // SGR mouse wheel
      {"\033[<65;5;3M", "wheel down"},
  };
  for (const Case& c : cases) {
    child.Send(c.bytes);
    EXPECT_EQ(child.NextReport(), c.name)
        << "sequence " << testing::PrintToString(std::string(c.bytes));
  }
  // A lone Esc: nothing follows it.
  child.Send("\033");
  EXPECT_EQ(child.NextReport(), "Esc");
  child.Send("\x18");  // Ctrl+X: Ctrl+Esc
  EXPECT_EQ(child.NextReport(), "Ctrl+Esc");
  child.Send("\x05");  // Ctrl+E ends the child
  EXPECT_EQ(child.NextReport(), "Ctrl+E");
  int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string& out = child.output();
  auto off = out.rfind(kModesOff);
  ASSERT_NE(off, std::string::npos) << "keyboard modes switched off";
  auto held = out.find("held back while the screen was in use");
  ASSERT_NE(held, std::string::npos) << "held-back standard error replayed";
  EXPECT_GT(held, off) << "replayed after the terminal was given back";
  EXPECT_NE(out.find("\033[?1049l"), std::string::npos) << "the alternate screen left";
}

// The child for the ways out: start, report, and then wait for a key forever
// or die as told.
void WaitThenDie(int report) {
  std::unique_ptr<Forms> started = StartForms(report);
  if (!started) return;
  Forms& forms = *started;
  forms.PrintError("a message written while the screen was in use");
  forms.Refresh();
  Report(report, "ready");
  const char* how = std::getenv("DZ_TEST_DIE");
  if (how != nullptr && std::string(how) == "abort") std::abort();
  if (how != nullptr && std::string(how) == "segv") raise(SIGSEGV);
  forms.WaitKey();
}

void ExpectRestoredAfterSignal(const char* how, int signal_number) {
  SCOPED_TRACE(how);
  if (how != nullptr) setenv("DZ_TEST_DIE", how, 1);
  PtyChild child(25, 80, WaitThenDie);
  unsetenv("DZ_TEST_DIE");
  ASSERT_EQ(child.NextReport(), "ready");
  if (how == nullptr) kill(child.pid(), signal_number);
  int status = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), signal_number);
  const std::string& out = child.output();
  auto off = out.rfind(kModesOff);
  ASSERT_NE(off, std::string::npos);
  EXPECT_NE(out.find("\033[?1049l"), std::string::npos);
  auto held = out.find("a message written while the screen was in use");
  ASSERT_NE(held, std::string::npos);
  EXPECT_GT(held, off);
}

TEST(TerminalBackend, GivesTheTerminalBackOnSigterm) {
  ExpectRestoredAfterSignal(nullptr, SIGTERM);
}

TEST(TerminalBackend, GivesTheTerminalBackOnSigint) { ExpectRestoredAfterSignal(nullptr, SIGINT); }

TEST(TerminalBackend, GivesTheTerminalBackOnSighup) { ExpectRestoredAfterSignal(nullptr, SIGHUP); }

TEST(TerminalBackend, GivesTheTerminalBackOnAbort) { ExpectRestoredAfterSignal("abort", SIGABRT); }

TEST(TerminalBackend, GivesTheTerminalBackOnSegmentationFault) {
  ExpectRestoredAfterSignal("segv", SIGSEGV);
}

void DrawFrame(int report) {
  std::unique_ptr<Forms> started = StartForms(report);
  if (!started) return;
  Forms& forms = *started;
  {
    Window w(forms, Rect::At(2, 2, 4, 20), Frame::kBlock);
    w.Write(2, 3, "FRAMED");
    forms.Refresh();
    Report(report, "ready");
    forms.WaitKey();
  }
}

TEST(TerminalBackend, DrawsBlocksAsUnicodeUnderUtf8) {
  PtyChild child(25, 80, DrawFrame);
  ASSERT_EQ(child.NextReport(), "ready");
  EXPECT_TRUE(child.WaitForOutput("FRAMED"));
  EXPECT_TRUE(child.WaitForOutput("\xE2\x96\x88")) << "the full block, U+2588";
  EXPECT_TRUE(child.WaitForOutput("\xE2\x96\x80")) << "the upper half block, U+2580";
  child.Send("q");
  child.Wait();
}

TEST(TerminalBackend, DrawsAPlainAsciiFrameUnderOtherLocales) {
  PtyChild child(25, 80, [](int report) {
    setenv("LC_ALL", "C", 1);
    DrawFrame(report);
  });
  ASSERT_EQ(child.NextReport(), "ready");
  EXPECT_TRUE(child.WaitForOutput("FRAMED"));
  EXPECT_TRUE(child.WaitForOutput("|")) << "the sides";
  EXPECT_TRUE(child.WaitForOutput("+-")) << "a corner and the top edge";
  const std::string& out = child.output();
  EXPECT_EQ(out.find("\033(0"), std::string::npos) << "no alternate character set";
  EXPECT_EQ(out.find("\xE2\x96"), std::string::npos) << "no UTF-8 block bytes";
  EXPECT_EQ(out.find('#'), std::string::npos) << "no block drawn as a hash mark";
  child.Send("q");
  child.Wait();
}

// An entry field the operator types in; reports its value on Enter.
void EditField(int report) {
  std::unique_ptr<Forms> started = StartForms(report);
  if (!started) return;
  Forms& forms = *started;
  std::string value = "abc";
  Form form(forms, Rect::Full());
  form.Entry(2, 2, "s10", value);
  form.Open();
  forms.Refresh();
  Report(report, "ready");
  form.Accept();
  Report(report, std::string(TrimRight(value)));
}

TEST(TerminalBackend, InsertIsAnUnderlineCursorAndOverwriteABlock) {
  PtyChild child(25, 80, EditField);  // TERM=xterm: it has the cursor-style sequence
  ASSERT_EQ(child.NextReport(), "ready");
  EXPECT_TRUE(child.WaitForOutput("\033[4 q")) << "insert mode: a steady underline";
  child.Send("\033[2~");  // Ins
  EXPECT_TRUE(child.WaitForOutput("\033[2 q")) << "overwrite mode: a steady block";
  child.Send("\033[H");  // Home
  child.Send("X");
  child.Send("\r");
  EXPECT_EQ(child.NextReport(), "Xbc");
  child.Wait();
  EXPECT_NE(child.output().rfind("\033[0 q"), std::string::npos) << "the terminal's own shape back";
}

void DrawHello(int report) {
  std::unique_ptr<Forms> started = StartForms(report);
  if (!started) return;
  Forms& forms = *started;
  forms.Write(3, 5, "HELLO-SCREEN");
  forms.Refresh();
  Report(report, "ready");
  KeyCode k = forms.WaitKey();
  Report(report, KeyName(k));
}

TEST(TerminalBackend, TooSmallATerminalGetsAMessageUntilEnlarged) {
  PtyChild child(24, 80, DrawHello);
  ASSERT_EQ(child.NextReport(), "ready");
  EXPECT_TRUE(child.WaitForOutput("DIZSCOUT needs a terminal of at least 80 columns and 25 rows."));
  EXPECT_EQ(child.output().find("HELLO-SCREEN"), std::string::npos) << "no garbled screen";
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  ioctl(child.master(), TIOCSWINSZ, &ws);
  EXPECT_TRUE(child.WaitForOutput("HELLO-SCREEN")) << "drawn once it fits";
  child.Send("q");
  EXPECT_EQ(child.NextReport(), "q");
  child.Wait();
}

}  // namespace
}  // namespace dz
