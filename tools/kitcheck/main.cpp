// velmora-kitcheck FOLDER: checks the world kit and layout of an asset folder; prints the counts and
// one line per broken rule, and exits with 1 when a rule is broken (2 on bad usage).
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/kitcheck/kitcheck.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: velmora-kitcheck FOLDER\n", stderr);
    return 2;
  }
  // An empty argument would be read as the working folder, and the first file looked for there named
  // as missing ("game: characters/man.glb: no such file"), as if the folder given lacked it.
  if (*argv[1] == '\0') {
    std::fputs(
        "velmora-kitcheck: the folder argument is empty: give the asset folder to check\n"
        "usage: velmora-kitcheck FOLDER\n",
        stderr);
    return 2;
  }
  auto folder = kitcheck::LoadFolder(argv[1]);
  if (!folder) {
    // The line the game stops with on the same folder (control characters escaped, as it shows them).
    fmt::print(stderr, "{}\n", folder.error().Text());
    return 1;
  }
  const kitcheck::Report report = kitcheck::Check(*folder);
  // Names from the files are shown with their control characters escaped: no line clears the
  // terminal or splits in two.
  const std::string summary = kitcheck::Summary(report.counts);
  for (std::size_t at = 0, end; (end = summary.find('\n', at)) != std::string::npos; at = end + 1)
    fmt::print("{}\n", korrin::PrintableLine(std::string_view(summary).substr(at, end - at)));
  for (const std::string& line : report.problems) fmt::print("{}\n", korrin::PrintableLine(line));
  if (report.problems.empty()) return 0;
  fmt::print(stderr, "kitcheck: {} broken {}\n", report.problems.size(),
             report.problems.size() == 1 ? "rule" : "rules");
  return 1;
}
