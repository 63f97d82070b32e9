// game/identity_panel/identity_panel.h: the identity page's state, its background jobs and its form (part of
// the identity panel).
//
// The panel holds the four text fields, the stored key backup, the unlocked key and the open
// account session. Slow or networked work (key derivation, files, the game database) runs as one
// job at a time on a thread of its own; latency probes run beside it. Results come back through
// two small queues that `poll` empties on the frame loop, which never waits for a job except in
// `close`. Passphrases never leave the panel except in a job's private copy, are never logged and
// are wiped whenever the panel or a job lets go of them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "account/account.h"
#include "game/paper/form.h"
#include "game/paper/menu.h"
#include "game/paper/paper.h"
#include "identity/identity.h"
#include "korrin/base/task.h"

namespace game {

// ---- Settings -----------------------------------------------------------------------------------

// The largest field texts, in bytes of UTF-8: passphrase, key file path, e-mail, display name.
inline constexpr std::array<std::size_t, 4> fieldLimits{4096, 1024, 254, 512};
// How long one job may run, and one latency probe.
inline constexpr std::chrono::seconds jobLimit{30};
inline constexpr std::chrono::seconds probeLimit{2};
// The least time between the starts of two latency probes.
inline constexpr std::chrono::seconds probeEvery{3};

// The panel's fixed texts.
inline constexpr std::string_view introText = "Your key is your account. Email is optional.";
inline constexpr std::string_view damagedText = "The saved key is damaged. Import a valid backup.";
inline constexpr std::string_view damagedStatus = "Saved key damaged";
inline constexpr std::string_view unusableText = "Enter your key passphrase, or unlock your account first.";
inline constexpr std::string_view workingText = "Working…";
inline constexpr std::string_view lockedText = "Key locked. You can still export its encrypted backup.";
inline constexpr std::string_view droppedText =
    "Connection to the game database lost. Your key stays unlocked; connect again when it is back.";

// ---- Plain data ---------------------------------------------------------------------------------

// What a finished job hands back; only `err` when it failed.
struct identityResult {
  std::optional<std::string> backup;          // new stored backup document
  std::shared_ptr<const identity::Key> key;   // newly unlocked key
  std::shared_ptr<account::Session> session;  // newly opened session
  std::optional<std::string> email;           // the account's e-mail address
  std::optional<std::string> displayName;     // the account's display name
  std::string message;                        // status text on success
  bool failed = false;                        // `message` also reports a failure (applied all the same)
  std::optional<korrin::Error> err;           // the job's failure
};

// What a finished latency probe hands back.
struct latencyResult {
  std::shared_ptr<account::Session> session;  // the session that was probed
  std::chrono::nanoseconds latency{};         // its round trip
  std::optional<korrin::Error> err;           // the probe's failure
};

// A key that edits a field.
enum class editKey : std::uint8_t { backspace, selectAll, paste };

// An editing key in the order typed: it came after `after` of the frame's typed characters, with
// Control or Super held at its own press (`modifier`) or not.
struct editStep {
  std::size_t after = 0;
  editKey key = editKey::backspace;
  bool modifier = false;
};

// One frame's text input for a field.
struct textInput {
  std::vector<char32_t> typed;             // characters typed this frame, in order
  std::function<std::string()> clipboard;  // the clipboard's text (UTF-8), read only on paste
  // The editing keys among the characters, in the order typed (a slow frame may take "c" and then
  // Backspace), each with its own modifier.
  std::vector<editStep> steps;
};

// A character typed this frame, how many of the frame's key presses came before it, and the
// modifier keys held as it was typed (rl::KeyModifier bits).
struct typedChar {
  char32_t c = 0;
  int place = 0;
  int modifiers = 0;
};

// A background job: runs with its 30-second context and returns its result.
using identityJob = std::function<identityResult(const korrin::Context::Ptr&)>;

// ---- The panel ----------------------------------------------------------------------------------

// The identity page's state. Everything but the jobs runs on the frame loop's thread.
class identityPanelImpl final : public identityPanel {
 public:
  // Loads the stored key file and reads the network defaults; the life context derives from
  // `parent` (the program's background context when none is given).
  explicit identityPanelImpl(korrin::Context::Ptr parent = nullptr);
  // Closes the panel when `close` was not called.
  ~identityPanelImpl() override;

  // Takes in a finished job's result, then runs the latency step. Never blocks.
  void poll() override;
  // Text input from the keyboard (Backspace, Control/Super with A or V, typed characters): the part
  // of the frame from press `from` to before press `until` (see `identityPanel::edit`).
  void edit(const korrin::input::ButtonInput<korrin::input::Key>& keys, int focus, std::size_t from,
            std::size_t until, std::size_t charsFrom) override;
  // Whether the button of action `a` is usable now.
  bool enabled(action a) const;
  // Performs a button's action; an unusable one only shows the not-usable message.
  void act(action a) override;
  // Runs one job in the background unless one is running.
  void start(identityJob job);
  // Cancels every job and probe, waits for them and closes every session, also one delivered
  // late. Only the first call does anything.
  void close();

  bool connected() const override;
  double latencyMs() const override;
  void draw(const painter& p, const layout& l, int focus) const override;

  // "Connected", "Unlocked" or "Locked".
  std::string_view state() const;
  // Whether a stored backup is there but holds no account identifier that checks out.
  bool damaged() const;

  // Fields, in order: passphrase, key file path, e-mail, display name.
  std::array<std::string, 4> fields;
  std::string host, database;                 // the game database, from the network defaults
  std::string backup;                         // the stored backup document; empty: none
  std::shared_ptr<const identity::Key> key;   // the unlocked key
  std::shared_ptr<account::Session> session;  // the open session
  std::string message;                        // the status line
  bool failed = false;                        // `message` reports a failure
  bool busy = false;                          // a job runs
  korrin::Context::Ptr ctx;                   // the panel's life
  korrin::WaitGroup jobs;                     // running jobs and probes
  korrin::OneSlot<identityResult> results{1};
  korrin::Queue<latencyResult> pingResults{2};
  bool pingPending = false;
  korrin::Clock::time_point nextPing{};  // earliest start of the next probe
  std::chrono::nanoseconds latency{};    // last measured latency; 0: none

  // Seams for tests: the clock of the probe cadence and the probe itself.
  std::function<korrin::Clock::time_point()> now = [] { return korrin::Clock::now(); };
  std::function<korrin::Result<std::chrono::nanoseconds>(account::Session&, const korrin::Context::Ptr&)>
      probe = [](account::Session& s, const korrin::Context::Ptr& c) { return s.Ping(c); };
  // Where typed characters and the clipboard come from in `edit(keys, focus)`.
  std::function<std::vector<typedChar>()> typedChars;
  std::function<std::string()> clipboardText;

 private:
  // Text input into field `focus` (0..3); nothing while busy or for other rows.
  void edit(const textInput& in, int focus);
  void latencyStep();
  void run(std::function<void()> work);
  void reap(bool all);

  struct worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  std::vector<worker> workers_;
  bool closed_ = false;
  bool dropShown_ = false;  // the current session's drop has been reported
  // The frame's typed characters, read at its first `edit` and wiped at its end. Room for a whole
  // frame's (rl::MAX_FRAME_CHARS) is made up front, since growing frees an unwiped copy; a larger
  // batch moves to a larger buffer, the old one wiped.
  std::vector<typedChar> frameTyped_;
};

// ---- Functions ----------------------------------------------------------------------------------

// A new panel in its starting state.
std::shared_ptr<identityPanelImpl> newIdentityPanel(korrin::Context::Ptr parent = nullptr);
// A new panel that reads typed characters and the clipboard from the window (the game's factory).
std::shared_ptr<identityPanelImpl> newWindowIdentityPanel();

// The status line's account part: the stored account identifier, "No identity saved", or
// "Saved key damaged" when a key file is there but holds no identifier that checks out.
std::string statusOf(const identityPanelImpl& panel);
// Draws the identity form ("FORM I-1") of `panel` in layout l with the focused row `focus`.
void drawIdentity(const painter& p, const layout& l, int focus, const identityPanelImpl& panel);

// `text` with its last UTF-8 character removed (the removed bytes wiped).
void popCharacter(std::string& text);
// Appends c as UTF-8 when it is a printable character and fits within `limit` bytes; true when added.
bool appendCharacter(std::string& text, char32_t c, std::size_t limit);
// The code points of UTF-8 `text`; malformed bytes give U+FFFD.
std::vector<char32_t> decodeUTF8(std::string_view text);
// Overwrites a secret text's bytes, then empties it.
void wipe(std::string& secret);

}  // namespace game
