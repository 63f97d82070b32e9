// The script's commands: one table of (name, usage, handler), from which the usage text is
// printed and by which each line of a script is dispatched.
#pragma once

#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace harness {

struct session;

// A script line that cannot run, as "FILE:LINE: what is wrong".
struct scriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The words of one line after the command's name, and where the line stands in its script.
class args {
 public:
  args(std::istream& words, std::string where) : words(words), where(std::move(where)) {}

  std::istream& words;
  const std::string where;  // "FILE:LINE"

  // Stops the script: throws `scriptError` for this line.
  [[noreturn]] void fail(const std::string& why) const;
  // The rest of the line from its next word on, as written (a comment already cut off).
  std::string rest();
  // The same without the white space at its end.
  std::string restTrimmed();
};

struct command {
  std::string_view name;
  // The arguments on the first line (empty for none), then what the command does.
  std::string_view usage;
  void (*run)(session& s, args& a);
};

// Every command, in the order the usage text shows them.
std::span<const command> commands();

// The command called `name`, or null.
const command* commandNamed(std::string_view name);

// Every command of the table with its usage, as `velmora-harness --help` shows them.
std::string commandsUsage();

// Runs each line of `script` ('#' starts a comment; blank lines are skipped). Throws
// `scriptError` for a line that cannot run, naming `scriptName` and the line.
void runScript(session& s, std::istream& script, const std::string& scriptName);

}  // namespace harness
