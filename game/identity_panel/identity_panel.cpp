// The identity panel: fields, key, session, jobs and latency probes.
#include "game/identity_panel/identity_panel.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "korrin/platform/core.h"

namespace game {

namespace {

using korrin::Context;
using std::chrono::nanoseconds;

// A job's private copy of the fields, wiped when the job lets go of it.
struct fieldCopy {
  std::array<std::string, 4> f;
  fieldCopy(const fieldCopy&) = delete;
  fieldCopy& operator=(const fieldCopy&) = delete;
  explicit fieldCopy(const std::array<std::string, 4>& from) : f(from) {}
  ~fieldCopy() {
    for (std::string& s : f) wipe(s);
  }
};

identityResult failure(const korrin::Error& e) {
  identityResult r;
  r.err = e;
  return r;
}

// The status of a key file that was left as it is: which file, why, and the way out.
std::string keptText(const identity::KeptKeyFile& k, std::string_view wayOut) {
  return fmt::format("{}: {}. It is kept; move it aside{}.", k.Path.string(), k.Reason, wayOut);
}

// The status of a failed job: its error, and for an error that would stop every later try as well,
// what to do about it. A key file that cannot be read is moved aside; a name in the archive folder
// taken by something else is moved out of it; a folder that cannot be written is made writable.
std::string failedText(const korrin::Error& e) {
  if (const auto* kept = e.As<identity::KeptKeyFile>()) return keptText(*kept, ", then try again");
  if (const auto* taken = e.As<identity::ArchiveNameTaken>()) {
    // The error names the whole path: the way out names the file and its folder, to stay short.
    return fmt::format("{}. Nothing was replaced; move {} out of the {} folder, then try again.", e.Text(),
                       taken->Path.filename().string(), taken->Path.parent_path().filename().string());
  }
  if (const auto* failed = e.As<identity::NotWritten>()) {
    const std::filesystem::path folder = failed->Path.parent_path();
    const std::errc code = static_cast<std::errc>(failed->Code.value());
    if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted ||
        code == std::errc::read_only_file_system)
      return fmt::format("{}. Nothing was replaced; make {} writable, then try again.", e.Text(),
                         folder.string());
    if (code == std::errc::no_space_on_device)
      return fmt::format("{}. Nothing was replaced; free space for {}, then try again.", e.Text(),
                         folder.string());
    return fmt::format("{}. Nothing was replaced.", e.Text());
  }
  return e.Text();
}

// The status of a damaged stored backup: which file, and the way out (an import keeps the damaged
// file's bytes in the archive before it replaces it).
std::string damagedMessage() {
  auto path = identity::ProfilePath();
  if (!path) return std::string(damagedText);
  return fmt::format("{}: {}", path->string(), damagedText);
}

// A save's success message, with where the key file it replaced went when that held no key: its
// place in the key file's folder ("identities/pk.damaged-…"), the folder the page's earlier message
// named.
std::string savedText(std::string_view done, const std::filesystem::path& keptDamaged) {
  if (keptDamaged.empty()) return std::string(done);
  const std::filesystem::path place = keptDamaged.parent_path().filename() / keptDamaged.filename();
  return fmt::format("{} The damaged key file is kept in its folder as {}.", done, place.string());
}

// The result of a job that saved `doc` as the key file: the backup and the key, with `done` as its
// message. A save that put the key file in place but could not write "pub" beside it still gave
// the key: the message says so, and what was not written.
identityResult savedResult(const identity::Status& saved, std::string doc, identity::Key key,
                           std::string_view done) {
  identityResult r;
  if (!saved) {
    const auto* partial = saved.error().As<identity::PublicKeyNotWritten>();
    if (partial == nullptr) return failure(saved.error());
    r.message = fmt::format("{} The key is saved in {}, but {} could not be written: {}. Nothing is lost.",
                            done, partial->KeyFile.string(), partial->Path.string(), partial->Reason);
    r.failed = true;
  } else {
    r.message = done;
  }
  r.backup = std::move(doc);
  r.key = std::make_shared<const identity::Key>(std::move(key));
  return r;
}

bool printable(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c <= 0x10FFFF;
}

std::size_t encodedSize(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

}  // namespace

// ---- Text ---------------------------------------------------------------------------------------

void wipe(std::string& secret) {
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

void popCharacter(std::string& text) {
  if (text.empty()) return;
  std::size_t n = text.size() - 1;
  // Step back over continuation bytes to the character's lead byte.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  OPENSSL_cleanse(text.data() + n, text.size() - n);
  text.resize(n);
}

bool appendCharacter(std::string& text, char32_t c, std::size_t limit) {
  if (!printable(c)) return false;
  const std::size_t n = encodedSize(c);
  if (text.size() + n > limit) return false;
  if (n == 1) {
    text.push_back(static_cast<char>(c));
  } else if (n == 2) {
    text.push_back(static_cast<char>(0xC0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (n == 3) {
    text.push_back(static_cast<char>(0xE0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (c >> 18)));
    text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return true;
}

std::vector<char32_t> decodeUTF8(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    char32_t c = 0, least = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1, c = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2, c = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3, c = b & 0x07, least = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    std::size_t j = 1;
    for (; j <= n && i + j < text.size(); ++j) {
      const auto t = static_cast<unsigned char>(text[i + j]);
      if ((t & 0xC0) != 0x80) break;
      c = (c << 6) | (t & 0x3F);
    }
    if (j <= n || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // A malformed sequence stands for one replacement character; decoding resumes after the
      // bytes that were read as part of it.
      out.push_back(0xFFFD);
      i += std::max<std::size_t>(1, j);
      continue;
    }
    out.push_back(c);
    i += n + 1;
  }
  return out;
}

// ---- The panel ----------------------------------------------------------------------------------

identityPanelImpl::identityPanelImpl(korrin::Context::Ptr parent) {
  ctx = Context::WithCancel(parent ? parent : Context::Background());
  // Room for the longest passphrase and for all the characters a frame can carry up front, so
  // typing never moves them and leaves a copy behind.
  fields[0].reserve(fieldLimits[0]);
  frameTyped_.reserve(rl::MAX_FRAME_CHARS);
  message = introText;
  fields[1] = identity::DefaultTransferPath().string();
  auto [h, d] = account::NetworkDefaults();
  host = std::move(h);
  database = std::move(d);
  auto loaded = identity::LoadProfileBackup();
  if (!loaded) {
    const auto* kept = loaded.error().As<identity::KeptKeyFile>();
    message = kept ? keptText(*kept, " to create or import a key") : loaded.error().Text();
    failed = true;
    return;
  }
  backup = std::move(*loaded);
  if (damaged()) {
    message = damagedMessage();
    failed = true;
  }
}

identityPanelImpl::~identityPanelImpl() { close(); }

std::shared_ptr<identityPanelImpl> newIdentityPanel(korrin::Context::Ptr parent) {
  return std::make_shared<identityPanelImpl>(std::move(parent));
}

std::shared_ptr<identityPanelImpl> newWindowIdentityPanel() {
  auto panel = newIdentityPanel();
  panel->typedChars = [] {
    // A frame's whole queue fits: growing would leave copies of what was typed behind.
    std::vector<typedChar> typed;
    typed.reserve(rl::MAX_FRAME_CHARS);
    for (int c = rl::GetCharPressed(); c != 0; c = rl::GetCharPressed())
      typed.push_back({static_cast<char32_t>(c), rl::GetCharPressedPlace(), rl::GetCharPressedModifiers()});
    return typed;
  };
  panel->clipboardText = [] { return rl::GetClipboardText(); };
  return panel;
}

bool identityPanelImpl::enabled(action a) const {
  const bool typed = !fields[0].empty();
  const bool stored = !backup.empty();
  const bool live = session && session->IsActive();
  switch (a) {
    case action::back:
      return true;
    case action::createIdentity:
      return !busy && !stored && typed;
    // A damaged stored backup always refuses these two: they are drawn as not usable. Import
    // replaces it, keeping its bytes in the archive.
    case action::unlockKey:
      return !busy && stored && !damaged() && typed;
    case action::connectAccount:
    case action::lockKey:
      return !busy && key != nullptr;
    case action::importKey:
      return !busy && typed;
    case action::exportKey:
      return !busy && stored && !damaged();
    case action::saveEmail:
    case action::saveDisplayName:
      return !busy && key != nullptr && live;
    default:
      return false;
  }
}

bool identityPanelImpl::damaged() const { return !backup.empty() && identity::BackupID(backup).empty(); }

void identityPanelImpl::act(action a) {
  // A damaged stored backup blocks Create, cannot be unlocked and must not be exported as if it
  // were a backup: each of them says why and what to do instead.
  const bool usesStored = a == action::createIdentity || a == action::unlockKey || a == action::exportKey;
  if (!busy && usesStored && damaged()) {
    message = damagedMessage();
    failed = true;
    return;
  }
  if (!enabled(a)) {
    message = unusableText;
    failed = true;
    return;
  }
  if (a == action::back) return;  // the menu's own
  if (a == action::lockKey) {
    if (session) session->Close();
    session.reset();
    key.reset();
    wipe(fields[0]);
    message = lockedText;
    failed = false;
    return;
  }
  auto copy = std::make_shared<fieldCopy>(fields);
  auto stored = std::make_shared<const std::string>(backup);
  switch (a) {
    case action::createIdentity:
      start([copy](const Context::Ptr&) {
        auto k = identity::Generate();
        if (!k) return failure(k.error());
        auto doc = k->Export(copy->f[0]);
        if (!doc) return failure(doc.error());
        std::filesystem::path kept;
        auto saved = identity::SaveProfileBackup(*doc, &kept);
        return savedResult(saved, std::move(*doc), std::move(*k),
                           savedText("Identity created. Export a backup, then connect when ready.", kept));
      });
      break;
    case action::unlockKey:
      start([copy, stored](const Context::Ptr&) {
        auto k = identity::Import(*stored, copy->f[0]);
        if (!k) return failure(k.error());
        identityResult r;
        r.key = std::make_shared<const identity::Key>(std::move(*k));
        r.message = "Key unlocked. Connect to authorize your account.";
        return r;
      });
      break;
    case action::connectAccount: {
      // The session lives on the panel's life context, not the job's: it must outlive the job.
      auto life = ctx;
      std::string h = host, d = database;
      auto k = key;
      start([life, h, d, k](const Context::Ptr&) {
        auto s = account::Connect(life, h, d, k);
        if (!s) return failure(s.error());
        auto details = (*s)->Details();
        if (!details) {
          (*s)->Close();
          return failure(details.error());
        }
        identityResult r;
        r.session = std::move(*s);
        r.email = details->Email;
        r.displayName = details->DisplayName;
        r.message = "Account connected. Your key authorizes changes.";
        return r;
      });
      break;
    }
    case action::importKey:
      start([copy](const Context::Ptr&) {
        auto data = identity::ReadBackup(copy->f[1]);
        if (!data) {
          // The size error alone does not say which file was too large.
          if (data.error().Text().find(copy->f[1]) != std::string::npos) return failure(data.error());
          return failure(korrin::Wrapf(data.error(), "{}", copy->f[1]));
        }
        auto k = identity::Import(*data, copy->f[0]);
        if (!k) return failure(k.error());
        std::filesystem::path kept;
        auto saved = identity::SaveProfileBackup(*data, &kept);
        return savedResult(saved, std::move(*data), std::move(*k),
                           savedText("Identity imported. Your account ID is unchanged.", kept));
      });
      break;
    case action::exportKey:
      start([copy, stored](const Context::Ptr&) {
        if (auto ok = identity::WriteBackup(copy->f[1], *stored); !ok) return failure(ok.error());
        identityResult r;
        r.message = "Encrypted key exported. Keep it and its passphrase safe.";
        return r;
      });
      break;
    case action::saveEmail: {
      auto s = session;
      start([copy, s](const Context::Ptr& c) {
        if (auto ok = s->SetEmail(c, copy->f[2]); !ok) return failure(ok.error());
        identityResult r;
        r.message = "Optional contact email saved. It cannot recover your key.";
        return r;
      });
      break;
    }
    case action::saveDisplayName: {
      auto s = session;
      start([copy, s](const Context::Ptr& c) {
        if (auto ok = s->SetDisplayName(c, copy->f[3]); !ok) return failure(ok.error());
        identityResult r;
        r.message = "Display name saved. Your signing key remains your identity.";
        return r;
      });
      break;
    }
    default:
      break;
  }
}

void identityPanelImpl::run(std::function<void()> work) {
  jobs.Add();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(worker{std::jthread([this, finished, work = std::move(work)]() mutable {
                              work();
                              work = nullptr;  // lets go of the job's copies before it counts as done
                              finished->store(true);
                              jobs.Done();
                            }),
                            finished});
}

void identityPanelImpl::reap(bool all) {
  std::erase_if(workers_, [all](worker& w) {
    if (!all && !w.finished->load()) return false;
    if (w.thread.joinable()) w.thread.join();
    return true;
  });
}

void identityPanelImpl::start(identityJob job) {
  if (busy || closed_) return;
  busy = true;
  failed = false;
  message = workingText;
  auto life = ctx;
  run([this, life, job = std::move(job)] {
    auto limited = Context::WithTimeout(life, jobLimit);
    identityResult r = job(limited);
    // Only one job runs at a time and `poll` empties the slot before the next starts: there is
    // always room, so the push never waits on a context that may have ended.
    std::shared_ptr<account::Session> made = r.session;
    if (auto ok = results.Push(Context::Background(), std::move(r)); !ok && made) made->Close();
    limited->Cancel();
  });
}

void identityPanelImpl::poll() {
  reap(false);
  if (auto r = results.TryPop()) {
    busy = false;
    if (r->err) {
      message = failedText(*r->err);
      failed = true;
    } else {
      if (r->backup) backup = std::move(*r->backup);
      if (r->key) {
        if (session) session->Close();
        session.reset();
        key = std::move(r->key);
        wipe(fields[0]);
      }
      if (r->session) {
        if (session) session->Close();
        session = std::move(r->session);
        latency = nanoseconds{0};
        nextPing = korrin::Clock::time_point::min();
        pingPending = false;
        dropShown_ = false;
      }
      if (r->email) fields[2] = *r->email;
      if (r->displayName && fields[3].empty()) fields[3] = *r->displayName;
      message = r->message;
      failed = r->failed;
    }
  }
  // A dropped session takes the last success with it ("Display name saved…" under a plate that
  // says "Disconnected"). Said once per session, after any running job has had its say.
  if (session && !busy && !dropShown_ && !session->IsActive()) {
    message = droppedText;
    failed = true;
    dropShown_ = true;
  }
  latencyStep();
}

void identityPanelImpl::latencyStep() {
  if (auto lr = pingResults.TryPop(); lr && session && lr->session == session) {
    pingPending = false;
    latency = lr->err ? nanoseconds{0} : lr->latency;
  }
  if (!session || !session->IsActive()) {
    latency = nanoseconds{0};
    return;
  }
  const auto t = now();
  if (pingPending || t < nextPing || closed_) return;
  pingPending = true;
  nextPing = t + probeEvery;
  auto s = session;
  auto life = ctx;
  auto measure = probe;
  run([this, s, life, measure] {
    auto limited = Context::WithTimeout(life, probeLimit);
    auto got = measure(*s, limited);
    latencyResult lr{s, got ? *got : nanoseconds{0}, got ? std::nullopt : std::optional(got.error())};
    // Gives up once the panel's life ends.
    (void)pingResults.Push(life, std::move(lr));
    limited->Cancel();
  });
}

void identityPanelImpl::edit(const korrin::input::ButtonInput<korrin::input::Key>& keys, int focus,
                             std::size_t from, std::size_t until, std::size_t charsFrom) {
  using korrin::input::Key;
  // Control or Super makes a shortcut when held at the key's own event, not at the frame's end: a
  // slow frame may take "abc" then Ctrl+V, or Ctrl let go right after V.
  constexpr int shortcut = rl::KEY_MOD_CONTROL | rl::KEY_MOD_SUPER;
  textInput in;
  // The queue of typed characters is drained at the frame's first call, also when nothing takes them.
  if (typedChars) {
    std::vector<typedChar> typed = typedChars();
    if (frameTyped_.size() + typed.size() > frameTyped_.capacity()) {
      // More than a frame carries (only a source other than the window's gives that): the old
      // buffer is wiped rather than left to the vector's growth.
      std::vector<typedChar> larger;
      larger.reserve(frameTyped_.size() + typed.size());
      larger.assign(frameTyped_.begin(), frameTyped_.end());
      if (!frameTyped_.empty()) OPENSSL_cleanse(frameTyped_.data(), frameTyped_.size() * sizeof(typedChar));
      frameTyped_.swap(larger);
    }
    frameTyped_.insert(frameTyped_.end(), typed.begin(), typed.end());
    if (!typed.empty()) OPENSSL_cleanse(typed.data(), typed.size() * sizeof(typedChar));
  }
  // A character typed with Control or Super held is no text. A character typed before the n-th
  // press of the frame has a place of n or less.
  std::vector<int> places;
  in.typed.reserve(frameTyped_.size());
  places.reserve(frameTyped_.size());
  for (const typedChar& t : frameTyped_) {
    const auto place = static_cast<std::size_t>(t.place);
    if (place < charsFrom || place > until || (t.modifiers & shortcut) != 0) continue;
    in.typed.push_back(t.c);
    places.push_back(t.place);
  }
  // The editing keys fall where they were typed among the characters.
  for (std::size_t i = from; i < std::min(until, keys.pressOrder.size()); ++i) {
    const Key k = keys.pressOrder[i];
    if (k != rl::KEY_BACKSPACE && k != rl::KEY_A && k != rl::KEY_V) continue;
    const bool modifier = i < keys.pressModifiers.size() && (keys.pressModifiers[i] & shortcut) != 0;
    std::size_t after = 0;
    while (after < places.size() && static_cast<std::size_t>(places[after]) <= i) ++after;
    in.steps.push_back({after,
                        k == rl::KEY_BACKSPACE ? editKey::backspace
                        : k == rl::KEY_A       ? editKey::selectAll
                                               : editKey::paste,
                        modifier});
  }
  in.clipboard = clipboardText;
  edit(in, focus);
  if (!in.typed.empty()) OPENSSL_cleanse(in.typed.data(), in.typed.size() * sizeof(char32_t));
  if (until > keys.pressOrder.size() && !frameTyped_.empty()) {
    OPENSSL_cleanse(frameTyped_.data(), frameTyped_.size() * sizeof(typedChar));
    frameTyped_.clear();
  }
}

void identityPanelImpl::edit(const textInput& in, int focus) {
  if (busy || focus < 0 || focus > 3) return;
  std::string& f = fields[static_cast<std::size_t>(focus)];
  const std::size_t limit = fieldLimits[static_cast<std::size_t>(focus)];
  auto apply = [&](const editStep& s) {
    if (s.key == editKey::backspace) popCharacter(f);
    if (s.modifier && s.key == editKey::selectAll) wipe(f);
    if (s.modifier && s.key == editKey::paste && in.clipboard) {
      // The clipboard may hold a passphrase: neither copy outlives the paste.
      std::string clip = in.clipboard();
      std::vector<char32_t> chars = decodeUTF8(clip);
      for (char32_t c : chars) appendCharacter(f, c, limit);
      wipe(clip);
      if (!chars.empty()) OPENSSL_cleanse(chars.data(), chars.size() * sizeof(char32_t));
    }
  };
  std::size_t next = 0;
  for (const editStep& s : in.steps) {
    for (; next < std::min(s.after, in.typed.size()); ++next) appendCharacter(f, in.typed[next], limit);
    apply(s);
  }
  for (; next < in.typed.size(); ++next) appendCharacter(f, in.typed[next], limit);
}

void identityPanelImpl::close() {
  if (closed_) return;
  closed_ = true;
  ctx->Cancel();
  jobs.Wait();
  reap(true);
  if (session) session->Close();
  session.reset();
  key.reset();
  wipe(fields[0]);
  if (!frameTyped_.empty()) OPENSSL_cleanse(frameTyped_.data(), frameTyped_.size() * sizeof(typedChar));
  frameTyped_.clear();
  if (auto r = results.TryPop(); r && r->session) r->session->Close();
  while (pingResults.TryPop()) {
  }
  busy = false;
}

bool identityPanelImpl::connected() const { return session && session->IsActive(); }

double identityPanelImpl::latencyMs() const {
  return std::chrono::duration<double, std::milli>(latency).count();
}

std::string_view identityPanelImpl::state() const {
  if (connected()) return "Connected";
  if (key) return "Unlocked";
  return "Locked";
}

void identityPanelImpl::draw(const painter& p, const layout& l, int focus) const {
  drawIdentity(p, l, focus, *this);
}

}  // namespace game
