/*
 * Turns a command tail into an in-process built-in or a spawned program and returns its exit code.
 * A whole line is split into COMSPEC and tail, COMSPEC is mapped to a route, and the tail then
 * runs here or goes to a foreign interpreter as separate words. Routes are kept per COMSPEC value
 * for the interpreter's lifetime, so a program installed later under a value already looked up is
 * not noticed.
 */
#include "services/command/interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include "services/command/command_io.h"
#include "services/command/helper_process.h"
#include "services/command/host_names.h"
#include "services/dos/environment.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

// Compares device and inode, so a symbolic or hard link to the program counts as the program
// itself. A path that cannot be examined equals nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The regular-file test matters because directories usually carry the execute permission too.
bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Needs at least one word; RunTail returns before this call when there is none.
int RunWords(CommandIo& io, const ParsedTail& parsed) {
  const std::string& command = parsed.words[0];
  if (IsBuiltinCommand(command))
    return RunBuiltin(io, command, std::span<const std::string>(parsed.words).subspan(1));
  std::string program = FindOnPath(TrimRight(command));
  if (program.empty()) {
    io.Error("Bad command or file name");
    return exit_code::kNotFound;
  }
  SpawnRequest req;
  req.program = program;
  // The child's argv[0] is the word as typed, while the file started is the one found on PATH.
  req.args = parsed.words;
  req.timeout_seconds = io.ctx().timeout_seconds;
  SpawnResult r = Spawn(req, io.Sink());
  if (!r.started) {
    io.Error("Bad command or file name");
    return exit_code::kNotFound;
  }
  if (r.timed_out) {
    io.Error(std::string(BaseName(program)) + " did not finish in time");
    return exit_code::kTimedOut;
  }
  return r.exit_code;
}

}  // namespace

CommandInterpreter::CommandInterpreter(CommandContext ctx) : ctx_(std::move(ctx)) {
  // Filled in before any routing, since RouteOf compares the COMSPEC file with this path.
  if (ctx_.builtin_path.empty()) ctx_.builtin_path = BuiltinInterpreterPath();
  if (ctx_.timeout_seconds <= 0) ctx_.timeout_seconds = 60;
}

int CommandInterpreter::RunTail(std::string_view tail) {
  CommandIo io(ctx_, &names_);
  ParsedTail parsed = ParseTail(tail);
  if (!parsed.ok()) {
    io.Error(parsed.error);
    return exit_code::kBadCommand;
  }
  // Applied before the test for an empty command, so a tail holding only "> OUT.TXT" still has its
  // redirection carried out.
  if (parsed.output) {
    Status s = io.Redirect(*parsed.output);
    if (!s.ok()) {
      io.Error(parsed.output->target + ": " + s.text());
      return exit_code::kBadCommand;
    }
  }
  if (parsed.words.empty()) return exit_code::kOk;
  return RunWords(io, parsed);
}

const CommandInterpreter::Resolved& CommandInterpreter::RouteOf(std::string_view comspec) {
  comspec = Trim(comspec);
  if (auto it = routes_.find(comspec); it != routes_.end()) return it->second;
  // This route stands unless an executable is found below, so an empty value, COMMAND.COM and a
  // missing program all run in-process.
  Resolved r{Route::kHereInstead, {}};
  if (UpperAZ(BaseName(comspec)) != "COMMAND.COM" && !comspec.empty()) {
    CommandIo io(ctx_);
    std::string host_path = io.Resolve(comspec);
    // Only a bare name is searched on PATH; a value with a separator names one place and nothing
    // else is tried.
    if (!IsExecutable(host_path) && comspec.find_first_of("/\\") == std::string_view::npos) {
      host_path = FindOnPath(comspec);
    }
    if (!host_path.empty() && IsExecutable(host_path)) {
      r = {SameFile(host_path, ctx_.builtin_path) ? Route::kHere : Route::kSpawn, host_path};
    }
  }
  // Reached only for a value not yet in routes_, so the callback runs once per value, not once per
  // command.
  if (r.route == Route::kHereInstead && ctx_.comspec_fallback) ctx_.comspec_fallback(comspec);
  return routes_.emplace(std::string(comspec), std::move(r)).first->second;
}

int CommandInterpreter::RunThroughComspec(std::string_view comspec, std::string_view tail) {
  const Resolved& resolved = RouteOf(comspec);
  if (resolved.route != Route::kSpawn) return RunTail(tail);
  const std::string host_path = resolved.host_path;
  CommandIo io(ctx_);
  ParsedTail parsed = ParseTail(tail);
  if (!parsed.ok()) {
    io.Error(parsed.error);
    return exit_code::kBadCommand;
  }
  SpawnRequest req;
  req.program = host_path;
  req.args = {std::string(BaseName(host_path)), "/C"};
  for (const auto& w : parsed.words) req.args.push_back(w);
  if (parsed.output) {
    // The redirection travels as two more words because the spawned interpreter has to carry it
    // out: "DIR > OUT" becomes /C, DIR, >, OUT.
    req.args.push_back(parsed.output->append ? ">>" : ">");
    req.args.push_back(parsed.output->target);
  }
  req.timeout_seconds = ctx_.timeout_seconds;
  req.environment = {"TIMEOUT=" + std::to_string(ctx_.timeout_seconds)};
  SpawnResult r = Spawn(req, io.Sink());
  if (!r.started) return exit_code::kNotFound;
  if (r.timed_out) {
    io.Error(std::string(BaseName(host_path)) + " did not finish in time");
    return exit_code::kTimedOut;
  }
  return r.exit_code;
}

int CommandInterpreter::RunProgramLine(std::string_view line) {
  auto split = SplitProgramLine(line);
  if (!split) {
    CommandIo io(ctx_);
    io.Error("Not a command line of the form COMSPEC /C command");
    return exit_code::kBadCommand;
  }
  return RunThroughComspec(split->comspec, split->tail);
}

int RunCommandLine(std::string_view line, const CommandContext& ctx) {
  CommandInterpreter interpreter(ctx);
  return interpreter.RunProgramLine(line);
}

}  // namespace dz
