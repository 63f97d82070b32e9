#include "korrin/base/base.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace korrin {

Error Error::Sentinel(std::string text) {
  Error e(std::move(text));
  e.id_ = std::make_shared<const int>(0);
  return e;
}

Error Error::WithCause(std::string text, Error cause) {
  Error e(std::move(text));
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Cause()) {
    if (target.id_ != nullptr) {
      if (e->id_ == target.id_) return true;
    } else if (e->id_ == nullptr && e->text_ == target.text_) {
      return true;
    }
  }
  return false;
}

void Fatal(std::string message) { throw Stop(PrintableLine(message)); }

namespace {

// Appends `s` with every character escaped that could move a terminal's cursor, clear or recolour
// it, split the line, reorder what follows it or hide among look-alikes: C0 and C1 controls (as
// characters and as raw bytes), DEL, bytes that are not UTF-8, line and paragraph separators, the
// bidirectional embeddings, overrides, isolates and marks, and the other invisible format
// characters; printable text, any script, as written. The escapes are {fmt}'s `{:?}` ones ("\n",
// "\x9b", "\u202e"). With `delimiters` the backslash and the quote mark are escaped too ("\\",
// "\""), so the text reads back unambiguously; without, text already escaped passes unchanged.
void escapeInto(std::string& out, std::string_view s, bool delimiters) {
  std::size_t run = 0;  // start of the run not yet written
  auto flush = [&](std::size_t end) {
    const std::string_view part = s.substr(run, end - run);
    if (std::all_of(part.begin(), part.end(), [](char c) { return c >= 0x20 && c < 0x7f; })) {
      out += part;
      return;
    }
    // The part holds no quote mark and no backslash: every backslash in its form begins an escape.
    const std::string quoted = fmt::format("{:?}", part);
    out.append(quoted, 1, quoted.size() - 2);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' && s[i] != '"') continue;
    flush(i);
    if (delimiters) out += '\\';
    out += s[i];
    run = i + 1;
  }
  flush(s.size());
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  escapeInto(out, s, true);
  out += '"';
  return out;
}

bool SameFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string Printable(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  escapeInto(out, s, true);
  return out;
}

std::string PrintableLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  escapeInto(out, line, false);
  return out;
}

std::string Shown(std::string_view s) {
  constexpr std::size_t most = 64, kept = 48;
  if (s.size() <= most) return Quote(s);
  std::size_t cut = kept;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}… ({} bytes)", Quote(s.substr(0, cut)), s.size());
}

std::string ShownKey(std::string_view s) { return s.size() <= 64 ? Printable(s) : Shown(s); }

std::string Demangle(const std::type_info& type) {
  int status = 0;
  char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && raw != nullptr) ? raw : type.name();
  std::free(raw);
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      out += '.';
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

void SecureZero(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  // The barrier makes the stores observable, so they cannot be removed as dead.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace korrin
