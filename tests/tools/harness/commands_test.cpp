// The script harness without a window: the usage text comes from the command table, a line that
// cannot run stops the script naming its place and why, and the expect language compares as its
// usage says.
#include "tools/harness/commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "korrin/korrin.h"
#include "tools/harness/expect.h"
#include "tools/harness/harness.h"
#include "tools/harness/keys.h"

namespace {

using json = nlohmann::json;

// The usage text names every command of the table once, each followed by the arguments and what
// it does as its row says, and no command the table lacks: a row that lost its usage, or a usage
// kept by hand beside the table, fails here.
TEST(HarnessCommands, UsageShowsEveryRowOfTheTable) {
  const std::string usage = harness::commandsUsage();
  std::multiset<std::string> listed;  // a command line: two spaces, then the name
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line.starts_with("  ") && line[2] != ' ')
      listed.insert(line.substr(2, line.find(' ', 2) - 2));
  std::multiset<std::string> rows;
  for (const harness::command& c : harness::commands()) {
    rows.insert(std::string(c.name));
    EXPECT_NE(c.run, nullptr) << c.name;
    const std::size_t cut = c.usage.find('\n');
    ASSERT_NE(cut, std::string_view::npos) << c.name << " has no usage";
    const std::string_view arguments = c.usage.substr(0, cut);
    const std::string_view what = c.usage.substr(cut + 1, c.usage.find('\n', cut + 1) - cut - 1);
    EXPECT_GE(what.size(), 10u) << c.name << " does not say what it does";
    const std::string shown = "  " + std::string(c.name) + (arguments.empty() ? "" : " ") +
                              std::string(arguments) + "\n      " + std::string(what) + "\n";
    EXPECT_NE(usage.find(shown), std::string::npos) << c.name << "'s usage is not the one shown";
    EXPECT_EQ(harness::commandNamed(c.name), &c);
  }
  EXPECT_EQ(listed, rows);
  EXPECT_EQ(harness::commandNamed("frobnicate"), nullptr);
}

struct badLine {
  const char* script;
  const char* message;
};

// A line that cannot run stops the script with "FILE:LINE: why", before it runs a frame; lines
// are counted with their comments and blanks.
TEST(HarnessCommands, LineThatCannotRunNamesItsPlaceAndWhy) {
  const badLine cases[] = {
      {"# a comment\n\nfrobnicate 3\n", "play.txt:3: unknown command frobnicate"},
      {"down space  # held\nFrames 2\n", "play.txt:2: unknown command Frames"},
      {"frames\n", "play.txt:1: frames needs a count"},
      {"frames -1\n", "play.txt:1: frames needs a count"},
      {"key\n", "play.txt:1: key needs a key"},
      {"key nosuch\n", "play.txt:1: no key named nosuch"},
      {"hold space\n", "play.txt:1: hold needs a key and a frame count"},
      {"hold space 0\n", "play.txt:1: hold needs a key and a frame count"},
      {"up\n", "play.txt:1: up needs a key"},
      {"type ~\n", "play.txt:1: cannot type ~"},
      {"mouse 3\n", "play.txt:1: mouse needs x and y"},
      {"shot a.png grid\n", "play.txt:1: shot takes a file and at most \"holes\", got grid"},
      {"dump\n", "play.txt:1: dump needs a file"},
      {"play 0\n", "play.txt:1: play needs SECONDS"},
      {"start\n", "play.txt:1: start: the game has no menu"},
      {"warp 1 x 2\n", "play.txt:1: warp needs a number or \"ground\" for y, got x"},
      {"warp 1 2\n", "play.txt:1: warp needs x, y and z"},
      {"warp offer\n", "play.txt:1: warp offer: the contract does not exist yet"},
      {"residents 2\n", "play.txt:1: residents needs a player"},
      {"approach\n", "play.txt:1: approach needs a piece name"},
      {"ram 0\n", "play.txt:1: ram needs a speed above 0"},
      {"expect a.b\n", "play.txt:1: expect needs PATH OP VALUE"},
      {"expect a.b ==   # nothing\n", "play.txt:1: expect needs a value"},
      {"expect a == @nope\n", "play.txt:1: nothing remembered as nope"},
      {"remember x nowhere\n", "play.txt:1: nothing at nowhere to remember"},
      {"wait 0 a == 1\n", "play.txt:1: wait needs SECONDS PATH OP VALUE"},
      {"wait 1 a ==\n", "play.txt:1: wait needs a value"},
  };
  for (const badLine& c : cases) {
    korrin::App app;
    harness::session s(app, ".", false);
    std::istringstream script(c.script);
    try {
      harness::runScript(s, script, "play.txt");
      ADD_FAILURE() << "ran: " << c.script;
    } catch (const harness::scriptError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.script;
    }
    EXPECT_TRUE(s.cpuMs.empty()) << "a frame ran: " << c.script;
  }
}

// The lines before a bad one have run: `down` put its key into the next frame.
TEST(HarnessCommands, LinesBeforeTheBadOneRun) {
  korrin::App app;
  harness::session s(app, ".", false);
  std::istringstream script("down shift\ndown w\nnope\n");
  EXPECT_THROW(harness::runScript(s, script, "play.txt"), harness::scriptError);
  EXPECT_EQ(s.next.press, (std::vector<int>{harness::keyNamed("shift"), harness::keyNamed("w")}));
}

// `expect` counts what does not hold and goes on; `remember` keeps a value for "@NAME".
TEST(HarnessCommands, ExpectCountsFailuresAndReadsRememberedValues) {
  korrin::App app;
  harness::session s(app, ".", false);
  s.state = {{"player", {{"feet", {1.0, 2.0, 3.0}}, {"anim", "walk"}}}};
  std::istringstream script(
      "remember y player.feet.1\n"
      "expect player.feet.1 == @y\n"
      "expect player.feet.0 == @y    # fails\n"
      "expect player.anim in idle|walk\n"
      "expect player.hands == 1      # fails: nothing there\n");
  harness::runScript(s, script, "play.txt");
  EXPECT_EQ(s.failures, 2);
}

struct comparison {
  json got;
  const char* op;
  const char* want;
  bool holds;
};

TEST(HarnessExpect, ComparesAsItsUsageSays) {
  const comparison cases[] = {
      {1.00005, "==", "1", true},
      {1.0002, "==", "1", false},
      {1.00005, "!=", "1", false},
      {1.0002, "!=", "1", true},
      {2, "<", "2", false},
      {2, "<=", "2", true},
      {3, ">", "2", true},
      {2, ">", "2", false},
      {2, ">=", "2.5", false},
      {2, "==", "two", false},
      {2, "in", "2|3", false},
      {"walk", "in", "idle|walk", true},
      {"walk", "in", "idle|run", false},
      {"walk", "==", "\"walk\"", true},
      {"walk", "!=", "walk", false},
      {true, "==", "true", true},
      {"b", "<", "c", false},
  };
  for (const comparison& c : cases)
    EXPECT_EQ(harness::compare(c.got, c.op, c.want), c.holds) << c.got << " " << c.op << " " << c.want;
}

TEST(HarnessExpect, PathsReachObjectsAndArrayItems) {
  const json state = {{"player", {{"feet", {1.0, 2.0, 3.0}}}}};
  ASSERT_NE(harness::lookup(state, "player.feet.2"), nullptr);
  EXPECT_EQ(*harness::lookup(state, "player.feet.2"), 3.0);
  for (const char* none :
       {"player.feet.3", "player.feet.-1", "player.feet.1x", "player.hands", "player.feet.1.x"})
    EXPECT_EQ(harness::lookup(state, none), nullptr) << none;
}

}  // namespace
