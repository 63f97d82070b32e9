// korrin/base: the few things every module shares.
//
// Errors are values (`Result<T>` = std::expected<T, Error>) whose text starts with the module or the
// thing that failed; wrapping keeps the cause so callers can ask what is inside (`Is`, `As`). Misuse of
// the engine and start-up failures are not values: they throw `Stop` through `Fatal`, which only
// `main` catches. Also here: Go-style quoting (`Quote`, the `{:?}` form) and type names for messages.
#pragma once

#include <fmt/format.h>

#include <any>
#include <cstdint>
#include <expected>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace korrin {

// ---- Errors -------------------------------------------------------------------------------------

// An error value: its full text, an optional wrapped cause, an optional identity for sentinel errors
// and an optional typed detail (for error types that carry fields). Copies share the cause chain.
class Error {
 public:
  // An error with text only.
  explicit Error(std::string text) : text_(std::move(text)) {}

  // A sentinel: an error that other errors may wrap and callers compare against with `Is`.
  static Error Sentinel(std::string text);

  // An error whose text is `text` and whose cause is `cause`; the cause's text is not added.
  static Error WithCause(std::string text, Error cause);

  // An error that carries a typed detail, found again by `As<T>`.
  template <typename T>
  static Error WithDetail(std::string text, T detail) {
    Error e(std::move(text));
    e.detail_ = std::make_shared<const std::any>(std::move(detail));
    return e;
  }

  // The full text, causes included ("asset: load a.glb: file not found").
  const std::string& Text() const { return text_; }
  // The wrapped error, or null.
  const Error* Cause() const { return cause_.get(); }

  // True when this error or any error it wraps is `target` (same sentinel, or the same text when
  // `target` is no sentinel).
  bool Is(const Error& target) const;

  // The first detail of type T in the chain, or null.
  template <typename T>
  const T* As() const {
    for (const Error* e = this; e != nullptr; e = e->Cause()) {
      if (e->detail_ != nullptr) {
        if (const T* d = std::any_cast<T>(e->detail_.get())) return d;
      }
    }
    return nullptr;
  }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const int> id_;  // set on sentinels only; compared by address
  std::shared_ptr<const std::any> detail_;
};

// A value or an error.
template <typename T>
using Result = std::expected<T, Error>;
// Success or an error.
using Status = std::expected<void, Error>;

// The error as an unexpected value, for `return Fail(...)` in functions returning Result.
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// A new error from a format string ("world: no piece {:?}").
template <typename... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

// Wraps `cause` as "<prefix>: <cause text>" with the prefix formatted from `f`; the cause stays
// reachable through `Is`/`As`.
template <typename... Args>
Error Wrapf(Error cause, fmt::format_string<Args...> f, Args&&... args) {
  std::string text = fmt::format(f, std::forward<Args>(args)...);
  text += ": ";
  text += cause.Text();
  return Error::WithCause(std::move(text), std::move(cause));
}

// ---- Fatal stops --------------------------------------------------------------------------------

// Thrown by `Fatal`: misuse of the engine or a failed start-up. Clean-up runs on the way out; only
// the program's entry catches it, prints the message and exits non-zero.
class Stop : public std::runtime_error {
 public:
  explicit Stop(const std::string& message) : std::runtime_error(message) {}
};

// Stops the program with `message` (thrown as `Stop`).
[[noreturn]] void Fatal(std::string message);

// Stops the program with a formatted message.
template <typename... Args>
[[noreturn]] void Fatalf(fmt::format_string<Args...> f, Args&&... args) {
  Fatal(fmt::format(f, std::forward<Args>(args)...));
}

// ---- Text helpers -------------------------------------------------------------------------------

// The quoted, escaped form of `s` ("a\"b" for a"b), as messages show user text: Printable's rule
// between quote marks (the `{:?}` form).
std::string Quote(std::string_view s);

// Whether `a` and `b` are the same text without regard to ASCII letter case (other bytes compare
// as they are): how the game's JSON readers match a key to a field.
bool SameFolded(std::string_view a, std::string_view b);
// Names and text from files as error lines show them: the one rule of every line the game and its
// tools print (stop lines, warnings, the kit check), so that no name can clear or recolour a
// terminal, split a line or turn the text after it around, and a name of megabytes gives a line one
// can read.
// `s` unquoted, escaped as Quote escapes it: C0 and C1 controls both as characters and as raw bytes
// ("\n", "\x1b", "\x9b"), DEL, bytes that are not UTF-8, line and paragraph separators ("\u2028"),
// bidirectional overrides, isolates and marks ("\u202e", "\u2066") and other invisible format
// characters, the backslash ("\\") and the quote mark ("\""); printable text of any script as written.
// Every name set into a line unquoted goes through here; Quote and Shown set it in quoted.
std::string Printable(std::string_view s);
// A whole line as it is printed, its names already escaped where they were set in (Printable, Quote,
// Shown): the same rule, except that the backslash and the quote mark, the escapes' own characters,
// stay as written, so an escaped name passes unchanged and is not escaped twice, while anything set
// in raw still cannot reach the terminal.
std::string PrintableLine(std::string_view line);
// A name quoted and escaped (Quote); one of more than 64 bytes is cut after 48, at a character's
// start, with its length: "xxxxxxxx…" (100000000 bytes).
std::string Shown(std::string_view s);
// A key on a path inside a document ("pieces.hut"): Printable when at most 64 bytes, else Shown.
std::string ShownKey(std::string_view s);

// A readable type name: "korrin::Time" becomes "korrin.Time"; template arguments keep their form.
std::string Demangle(const std::type_info& type);

// The name messages use for type T. Specialise `TypeNameOf` for a type whose message name differs
// from its C++ name.
template <typename T>
struct TypeNameOf {
  static std::string Get() { return Demangle(typeid(T)); }
};
template <typename T>
std::string TypeName() {
  return TypeNameOf<T>::Get();
}

// Overwrites `size` bytes at `data` in a way the compiler may not elide; for secrets.
void SecureZero(void* data, std::size_t size);

}  // namespace korrin

// Errors print as their text.
template <>
struct fmt::formatter<korrin::Error> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const korrin::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.Text(), ctx);
  }
};
