// The DOS environment: host variables, and COMSPEC naming the program's own
// interpreter when the host has none.
#include "services/dos/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace dz {
namespace {

// Sets or removes a variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(Environment, ReadsTheHostEnvironment) {
  ScopedEnv msg("MSG", "C:\\PCB\\BANNER.TXT");
  ScopedEnv none("DZ_SURELY_UNSET", nullptr);
  EXPECT_EQ(EnvironmentValue("MSG"), "C:\\PCB\\BANNER.TXT");
  EXPECT_EQ(EnvironmentValue("DZ_SURELY_UNSET"), "");
}

TEST(Environment, ComspecDefaultsToTheBuiltInInterpreter) {
  {
    ScopedEnv comspec("COMSPEC", nullptr);
    EXPECT_EQ(EnvironmentValue("COMSPEC"), BuiltinInterpreterPath());
  }
  {
    ScopedEnv comspec("COMSPEC", "/usr/local/bin/other-shell");
    EXPECT_EQ(EnvironmentValue("COMSPEC"), "/usr/local/bin/other-shell");
  }
}

TEST(Environment, ProgramDirectoryHoldsTheRunningProgram) {
  const std::string dir = ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_TRUE(std::filesystem::exists(dir + "/services_dos_tests")) << dir;
  EXPECT_EQ(BuiltinInterpreterPath(), dir + "/dizscout-command");
}

}  // namespace
}  // namespace dz
