#include "korrin/base/base.h"

#include <cxxabi.h>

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

void Fatal(std::string message) { throw Stop(Printable(message)); }

std::string Quote(std::string_view s) { return fmt::format("{:?}", s); }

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
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) {
      out += c;
      continue;
    }
    const std::string quoted = Quote(std::string_view(&c, 1));
    out.append(quoted, 1, quoted.size() - 2);  // without the quotes
  }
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
