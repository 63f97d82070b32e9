/*
 * Turns each line of a harness script into input for the game's next frames, runs those frames and
 * checks the game's state as JSON. `runScript` cuts comments, splits off the command's name and
 * looks it up in one constant table. It hands the rest of the line to the handler through `args`,
 * whose `fail` throws `scriptError` tagged with the file and line. Handlers fill `s.next` (keys,
 * characters, pointer, warp, shot and the like) and then call `s.frame()`, so what they set takes
 * effect in that frame; `down` and `up` only queue input and leave the frame to the next command
 * that runs one. Expectations read `s.state` and count failures instead of stopping the script.
 */
#include "tools/harness/commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "character/wardrobe.h"
#include "game/crowd/residents.h"
#include "game/env/terrain.h"
#include "game/identity_panel/identity_panel.h"
#include "game/paper/contract.h"
#include "game/paper/menu.h"
#include "game/testmode.h"
#include "korrin/korrin.h"
#include "tools/harness/dump.h"
#include "tools/harness/expect.h"
#include "tools/harness/harness.h"
#include "tools/harness/keys.h"

namespace harness {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Every message starts with `where`, so an error reads like "script.txt:12: frames needs a count".
void args::fail(const std::string& why) const { throw scriptError(where + ": " + why); }

std::string args::rest() {
  std::string text;
  // `std::ws` drops the blanks before the next word, then getline takes everything up to the
  // line's end with inner spaces kept; an exhausted line gives an empty string.
  std::getline(words >> std::ws, text);
  return text;
}

std::string args::restTrimmed() {
  std::string text = rest();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

namespace {

// ---- Frames and time ----------------------------------------------------------------------------

void frames(session& s, args& a) {
  int n = 0;
  // Zero is accepted and runs no frame; a missing, non-numeric or negative count stops the script.
  if (!(a.words >> n) || n < 0) a.fail("frames needs a count");
  for (int i = 0; i < n; ++i) s.frame();
}

void start(session& s, args& a) {
  game::menu* m = s.app.World.Resource<game::menu>();
  if (m == nullptr) a.fail("start: the game has no menu");
  // Emptying the page stack and dropping the stamp leaves no menu page open, so the next frame
  // starts in play.
  m->stack.clear();
  m->stamp.reset();
  s.frame();
}

void play(session& s, args& a) {
  double seconds = 0;
  if (!(a.words >> seconds) || seconds <= 0) a.fail("play needs SECONDS");
  // Wall time, not frames: a slower machine runs fewer frames in the same SECONDS.
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) s.frame();
}

// ---- Keys, text, pointer ------------------------------------------------------------------------

// The key named by the line's next word; `cmd` names the command in the message for none.
int keyOf(args& a, std::string_view cmd) {
  std::string name;
  if (!(a.words >> name)) a.fail(std::string(cmd) + " needs a key");
  const int k = keyNamed(name);
  // `keyNamed` gives 0 for a name it does not know, which is reported here rather than sent on as
  // a key.
  if (k == 0) a.fail("no key named " + name);
  return k;
}

// Holds `k` for `n` frames, then releases it in one more.
void hold(session& s, int k, int n) {
  // The press and release ride on `s.next`, the input of the next frame; with n = 1 (as `key`
  // does) the key is down in one frame and up in the following one, two frames in all.
  s.next.press.push_back(k);
  for (int i = 0; i < n; ++i) s.frame();
  s.next.release.push_back(k);
  s.frame();
}

void key(session& s, args& a) { hold(s, keyOf(a, "key"), 1); }

void holdFor(session& s, args& a) {
  std::string name;
  int n = 1;
  if (!(a.words >> name)) a.fail("hold needs a key");
  // The count is required: "hold K" alone fails here because reading `n` fails, and a count below
  // 1 is refused.
  if (!(a.words >> n) || n < 1) a.fail("hold needs a key and a frame count");
  const int k = keyNamed(name);
  if (k == 0) a.fail("no key named " + name);
  hold(s, k, n);
}

// Queues the press only; it reaches the game with whatever frame the next command runs.
void down(session& s, args& a) { s.next.press.push_back(keyOf(a, "down")); }

void up(session& s, args& a) { s.next.release.push_back(keyOf(a, "up")); }

void type(session& s, args& a) {
  // Each character is looked up as a one-character key name and tapped in turn, so a character
  // with no key stops the script partway, after the earlier ones were already typed.
  for (char c : a.restTrimmed()) {
    const int k = keyNamed(std::string(1, c));
    if (k == 0) a.fail(std::string("cannot type ") + c);
    s.tap(k);
  }
}

void text(session& s, args& a) {
  // The window's queue holds 16 characters a frame: a few per frame, as a typist gives them.
  const std::vector<char32_t> all = game::decodeUTF8(a.rest());
  // Hands the code points over in slices of 8, one frame each: 20 characters go as 8, 8 and 4 over
  // three frames.
  for (std::size_t i = 0; i < all.size(); i += 8) {
    s.next.chars.assign(all.begin() + long(i), all.begin() + long(std::min(all.size(), i + 8)));
    s.frame();
  }
}

void mouse(session& s, args& a) {
  float x = 0, y = 0;
  if (!(a.words >> x >> y)) a.fail("mouse needs x and y");
  // The delta is measured from the pointer the harness last set, so moving from (100, 50) to (130,
  // 40) reports (30, -10).
  s.next.delta = {x - s.pointer.x, y - s.pointer.y};
  s.pointer = {x, y};
  s.next.position = s.pointer;
  s.frame();
}

void click(session& s, args&) {
  // Press in one frame and release in the next, so the game sees a whole click across two frames.
  s.next.pressButtons.push_back(rl::MOUSE_BUTTON_LEFT);
  s.frame();
  s.next.releaseButtons.push_back(rl::MOUSE_BUTTON_LEFT);
  s.frame();
}

void wheel(session& s, args& a) {
  float n = 0;
  if (!(a.words >> n)) a.fail("wheel needs an amount");
  // The amount is set for this one frame only.
  s.next.wheel = n;
  s.frame();
}

// ---- Pictures and dumps -------------------------------------------------------------------------

void shot(session& s, args& a) {
  std::string name;
  if (!(a.words >> name)) a.fail("shot needs a file");
  // An optional second word must be exactly "holes"; anything else stops the script.
  if (std::string mode; a.words >> mode) {
    if (mode != "holes") a.fail("shot takes a file and at most \"holes\", got " + mode);
    s.next.holes = true;
  }
  // The file's parent directories are made first, so a name such as "a/b.png" works without
  // preparing "a".
  fs::create_directories(fs::path(s.file(name)).parent_path());
  s.next.shot = s.file(name);
  s.frame();
}

void dump(session& s, args& a) {
  std::string name;
  if (!(a.words >> name)) a.fail("dump needs a file");
  // "-" prints only `s.state`; a file gets `dumpFile`, which adds the step and schedule times and
  // the memory read-out.
  if (name == "-") {
    std::cout << s.state.dump(2) << "\n";
  } else {
    fs::create_directories(fs::path(s.file(name)).parent_path());
    std::ofstream(s.file(name)) << dumpFile(s).dump(2) << "\n";
  }
  // Clearing the counters starts the next "since" window, so each dump covers only the frames
  // after the previous one.
  s.clearStats();
}

// ---- The world ----------------------------------------------------------------------------------

void warp(session& s, args& a) {
  rl::Vector3 at{};
  std::string x0, y;
  if (!(a.words >> x0)) a.fail("warp needs x, y and z, or offer or delivery");
  // A first word of "offer" or "delivery" skips number parsing and leaves `y` empty, which picks
  // the contract branch below; any other first word must parse whole as a float (`xend` at the
  // terminator), so "3x" is refused.
  if (x0 != "offer" && x0 != "delivery") {
    char* xend = nullptr;
    at.x = std::strtof(x0.c_str(), &xend);
    if (*xend != 0 || !(a.words >> y >> at.z)) a.fail("warp needs x, y and z");
  }
  if (y.empty() && (x0 == "offer" || x0 == "delivery")) {
    const game::contracts* c = s.app.World.Resource<game::contracts>();
    if (c == nullptr) a.fail("warp " + x0 + ": the contract does not exist yet");
    // The contract's point is used as it stands, its y included.
    at = x0 == "offer" ? c->offer : c->delivery;
  } else if (y == "ground") {
    // "ground" takes the height at (x, z) and sets `carry`, which the usage ties to moving the
    // cameras by the same horizontal offset.
    at.y = game::walkHeight(at.x, at.z);
    s.next.carry = true;
  } else if (!y.empty()) {
    char* end = nullptr;
    at.y = std::strtof(y.c_str(), &end);
    // The y word must also parse whole: "1.5" passes, "1.5m" does not.
    if (*end != 0) a.fail("warp needs a number or \"ground\" for y, got " + y);
  }
  s.next.warp = at;
  s.frame();
}

void residents(session& s, args& a) {
  int n = 0;
  if (!(a.words >> n) || n < 0) a.fail("residents needs a count");
  // The spiral's centre comes from the recorded state, so this fails when that state holds no
  // player and hence no "feet".
  const json* feet = lookup(s.state, "player.feet");
  if (feet == nullptr) a.fail("residents needs a player");
  game::residents* crowd = s.app.World.Resource<game::residents>();
  if (crowd == nullptr) a.fail("residents: the game has no residents' list");
  const character::Wardrobe* wardrobe = s.app.World.Resource<character::Wardrobe>();
  const float px = (*feet)[0].get<float>(), pz = (*feet)[2].get<float>();
  for (int i = 0; i < n; ++i) {
    // Index i sits at i golden angles (in radians) and 8 + 1.4·√i metres: i = 0 lies 8 m along +x,
    // i = 4 at 10.8 m.
    const double angle = double(i) * 2.399963229728653;
    const float r = 8 + 1.4f * std::sqrt(float(i));
    const float x = px + r * float(std::cos(angle)), z = pz + r * float(std::sin(angle));
    game::resident rec;
    // Home and target equal the start, whose height is taken from the ground at (x, z).
    rec.feet = rec.home = rec.target = {x, game::walkHeight(x, z), z};
    // Skins alternate 0, 1 and `left` cycles 0 to 6 with the index; an outfit is picked only when
    // a wardrobe exists.
    rec.skin = i % 2;
    if (wardrobe != nullptr) rec.outfit = game::npcOutfit(*wardrobe, rec.skin, i);
    rec.left = float(i % 7);
    crowd->add(rec);
  }
  s.frame();
}

void approach(session& s, args& a) {
  // The name goes straight into `s.next.approach`; the frame does the placing.
  if (!(a.words >> s.next.approach)) a.fail("approach needs a piece name");
  s.frame();
}

void ram(session& s, args& a) {
  // `!(ram > 0)` also turns away NaN, which a test of `ram <= 0` would let through.
  if (!(a.words >> s.next.ram) || !(s.next.ram > 0)) a.fail("ram needs a speed above 0");
  s.frame();
}

// ---- Expectations -------------------------------------------------------------------------------

void expect(session& s, args& a) {
  expectation e;
  if (!(a.words >> e.path >> e.op)) a.fail("expect needs PATH OP VALUE");
  e.want = a.restTrimmed();
  if (e.want.empty()) a.fail("expect needs a value");
  if (e.want.front() == '@') {
    auto it = s.kept.find(e.want.substr(1));
    if (it == s.kept.end()) a.fail("nothing remembered as " + e.want.substr(1));
    // A "@NAME" value is replaced by what `remember` kept: strings as their text, anything else as
    // compact JSON, so a kept 3.5 becomes "3.5" and an array "[1,2]".
    e.want = it->second.is_string() ? it->second.get<std::string>() : it->second.dump();
  }
  // The check reads the state as it stands, without running a frame.
  const bool ok = e.holds(s.state);
  std::fprintf(stderr, "%s: expect %s %s %s: %s (got %s)\n", a.where.c_str(), e.path.c_str(), e.op.c_str(),
               e.want.c_str(), ok ? "ok" : "FAILED", e.got(s.state).c_str());
  // A failed expectation is printed and counted but does not stop the script; only lines that
  // cannot run throw.
  if (!ok) ++s.failures;
}

void remember(session& s, args& a) {
  std::string name, path;
  if (!(a.words >> name >> path)) a.fail("remember needs NAME PATH");
  const json* got = lookup(s.state, path);
  if (got == nullptr) a.fail("nothing at " + path + " to remember");
  // The JSON value is copied, so later frames do not change it; remembering the same name again
  // overwrites it.
  s.kept[name] = *got;
}

void wait(session& s, args& a) {
  expectation e;
  double seconds = 0;
  if (!(a.words >> seconds >> e.path >> e.op) || seconds <= 0) a.fail("wait needs SECONDS PATH OP VALUE");
  e.want = a.restTrimmed();
  if (e.want.empty()) a.fail("wait needs a value");
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int n = 0;
  // The expectation is tested before each frame, so one that already holds takes 0 frames; `n`
  // counts the frames run.
  while (!e.holds(s.state) && std::chrono::steady_clock::now() < until) {
    s.frame();
    ++n;
  }
  // Tested once more after the loop, which may have ended on the deadline or on a hold.
  const bool ok = e.holds(s.state);
  std::fprintf(stderr, "%s: wait %s %s %s: %s after %d frames (got %s)\n", a.where.c_str(), e.path.c_str(),
               e.op.c_str(), e.want.c_str(), ok ? "ok" : "FAILED", n, e.got(s.state).c_str());
  if (!ok) ++s.failures;
}

// ---- The table ----------------------------------------------------------------------------------

// Each usage: the arguments on its first line, then what the command does.
constexpr command table[] = {
    {"frames", "N\nrun N frames", frames},
    {"start",
     "\nbegin in play, as long after Play was pressed: the title page comes off with no stamp and\n"
     "no falling sheet; runs one frame (for scripts that do not test the title)",
     start},
    {"key", "K\ntap K: held for one frame, released in the next", key},
    {"hold", "K N\nhold K for N frames, then release it", holdFor},
    {"down",
     "K\npress K and keep it held (with any other keys held) until `up K`; runs no frame: the\n"
     "press lands with the next frame that any command runs",
     down},
    {"up", "K\nrelease a key held by `down`; runs no frame either", up},
    {"type", "TEXT\ntap the key of every character of TEXT in turn", type},
    {"text",
     "TEXT\ntype the characters of TEXT (UTF-8) in one frame, as the window's text input delivers\n"
     "them (the identity form's fields take these)",
     text},
    {"mouse", "X Y\nmove the pointer to (X, Y) in one frame", mouse},
    {"click", "\ntap the left mouse button", click},
    {"wheel", "N\nturn the wheel by N in one frame", wheel},
    {"shot",
     "FILE [holes]\n"
     "run one frame and save its picture to FILE (under --out); the state's \"shot\" then holds the\n"
     "picture's file, its pixels seen more than 2° below the horizon (\"below\") and the share of those\n"
     "that show the clear colour, that is no ground at all (\"sky\", [0, 1]), and the sky band more than\n"
     "5° above the horizon (\"band\": pixels, mean r, g, b and luma, spread of the luma, sparks brighter\n"
     "than the mean by 40 or more). The sky dome fills the picture below the horizon too, so only with\n"
     "\"holes\" does \"sky\" see a hole in the ground: that frame is drawn with every body of the sky\n"
     "hidden and the clear colour pure magenta, which nothing in the world shows",
     shot},
    {"dump",
     "FILE\n"
     "write the game's state as JSON to FILE (under --out; \"-\" is standard output): menu (top,\n"
     "bottom, stack, focus, stamp; identity: the identity panel), player (found, position, feet,\n"
     "fromArrival, grounded, height, seated, hold, anim, health (state 0 upright, 1 critical, 2 dead;\n"
     "impact in m/s)), prompt (key, text), vehicle (driving; name, speed, gear, rpm (engine speed,\n"
     "rev/min), headlamps, lampsLit while driving), hud (the driving read-out's speed, gear, label and\n"
     "headlamp texts while driving), contract (found; state, debt, balance, ongoing, completed,\n"
     "credited, offer, delivery, receipt of the top page), camera (position, forward, target: the\n"
     "point it looks at, targetGap: the target's distance from the driven vehicle; yaw, pitch, still,\n"
     "distance), switches (the test panel's shown and each switch's setting by name; crowd: enabled,\n"
     "population, live, editing), map (marked, dest, at, zoom; shown: the destination the HUD shows,\n"
     "with its goal), sky (hour, dusk, night, storm, forced, lights; painted: true once the dome shows\n"
     "a paint of the world's own hour, false while it shows the start-up one), and since: what\n"
     "happened over the frames since the previous dump (frames; cpuMs, the main thread's processor\n"
     "time of every frame; cpuMeanMs, cpuMaxMs, wallMeanMs; targetGapMax, the largest targetGap of a\n"
     "frame spent driving, -1 for none; in the written file also fixedSteps, the fixed steps of every\n"
     "frame, and scheduleMs, per schedule the main thread's processor time of every frame, 0 in a\n"
     "frame it did not run), and memory (the harness's resident memory now, rssKiB, its anonymous\n"
     "part, anonKiB, its peak so far, peakKiB, the heap's bytes in use, heapKiB, and those it holds\n"
     "from the system, mallocKiB; in the written file only)",
     dump},
    {"play", "SECONDS\nrun frames for SECONDS of wall time", play},
    {"warp",
     "X Y Z | offer | delivery\n"
     "put the player's feet at (X, Y, Z), standing still; Y may be \"ground\": then the feet land on the\n"
     "height the ground's colliders follow there and the cameras move along by the same horizontal\n"
     "offset, as a teleport does. \"warp offer\" and \"warp delivery\" put the feet on the contract's\n"
     "offer or delivery point",
     warp},
    {"residents",
     "N\n"
     "write N residents into the residents' list, on a spiral around the player's feet (8 m out, 1.4 m\n"
     "more per square root of the index, the golden angle apart), standing on the ground, then run one\n"
     "frame; the state's \"residents\" holds the list's size (\"count\") and how many have a body (\"near\")",
     residents},
    {"approach",
     "PIECE\nput the player where the first usable spot of PIECE is offered (in front of a seat, at a\n"
     "work spot or bell), facing it",
     approach},
    {"ram",
     "SPEED\nsend the nearest driverless vehicle at the player: put 4 m away (beside the player, on the\n"
     "player's level) and moving at SPEED m/s straight at them",
     ram},
    {"expect",
     "PATH OP VALUE\n"
     "check a value of the state (OP: == != < <= > >= in); numbers compare with a tolerance of 1e-4\n"
     "for == and !=; \"in\" takes choices split by '|'; PATH is dotted, array items by number; a VALUE\n"
     "\"@NAME\" is a remembered value",
     expect},
    {"remember", "NAME PATH\nkeep the state's value at PATH now, for a later \"expect ... @NAME\"", remember},
    {"wait",
     "SECONDS PATH OP VALUE\n"
     "run frames until the expectation holds, at most SECONDS of wall time (background work such as\n"
     "the network runs in real time); fails otherwise",
     wait},
};

}  // namespace

// The span views the static table, which lives for the whole program.
std::span<const command> commands() { return table; }

const command* commandNamed(std::string_view name) {
  // A linear search in table order, so with a repeated name the first entry would win.
  for (const command& c : table)
    if (c.name == name) return &c;
  return nullptr;
}

std::string commandsUsage() {
  std::string text;
  for (const command& c : table) {
    std::istringstream lines{std::string(c.usage)};
    std::string line;
    std::getline(lines, line);
    // The usage's first line holds the arguments and follows the name; later lines are indented
    // six spaces, giving "  frames N" then "      run N frames".
    text += "  " + std::string(c.name) + (line.empty() ? "" : " " + line) + "\n";
    while (std::getline(lines, line)) text += "      " + line + "\n";
  }
  return text;
}

void runScript(session& s, std::istream& script, const std::string& scriptName) {
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    // Every line counts, blank and comment lines too, so messages match the file's own numbering.
    ++number;
    // Everything from '#' on is cut, inside text too: "type a#b" types only "a".
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string name;
    // A line with no word left after the cut is skipped.
    if (!(words >> name)) continue;
    args a(words, scriptName + ":" + std::to_string(number));
    const command* c = commandNamed(name);
    if (c == nullptr) a.fail("unknown command " + name);
    // A `scriptError` from the handler passes out of here and ends the script at this line.
    c->run(s, a);
  }
}

}  // namespace harness
