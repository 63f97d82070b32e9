// velmora-kitcheck FOLDER: checks the world kit and layout of an asset folder; prints the counts and
// one line per broken rule, and exits with 1 when a rule is broken (2 on bad usage).
#include <cstdio>

#include "tools/kitcheck/kitcheck.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: velmora-kitcheck FOLDER\n", stderr);
    return 2;
  }
  auto folder = kitcheck::LoadFolder(argv[1]);
  if (!folder) {
    // The line the game stops with on the same folder.
    fmt::print(stderr, "{}\n", folder.error().Text());
    return 1;
  }
  const kitcheck::Report report = kitcheck::Check(*folder);
  fmt::print("{}", kitcheck::Summary(report.counts));
  for (const std::string& line : report.problems) fmt::print("{}\n", line);
  if (report.problems.empty()) return 0;
  fmt::print(stderr, "kitcheck: {} broken {}\n", report.problems.size(),
             report.problems.size() == 1 ? "rule" : "rules");
  return 1;
}
