// spacetimedb-client/log: the structured logger of the database client.
//
// One line per record: time, level, message and key=value attributes, written to standard error
// unless a sink is given. Values that contain blanks, quotes, '=' or control characters are
// quoted and escaped, so text from a peer can never forge a line or a field.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korrin/base/base.h"

namespace spacetimedb::log {

// Severity of a record.
enum class Level { Warn, Error };

// One key=value attribute.
struct Attr {
  std::string Key;
  std::string Value;
  Attr(std::string key, std::string_view value) : Key(std::move(key)), Value(value) {}
  Attr(std::string key, const char* value) : Key(std::move(key)), Value(value) {}
  Attr(std::string key, std::int64_t value) : Key(std::move(key)), Value(std::to_string(value)) {}
  Attr(std::string key, int value) : Key(std::move(key)), Value(std::to_string(value)) {}
  Attr(std::string key, std::size_t value) : Key(std::move(key)), Value(std::to_string(value)) {}
  // An error's text; "<nil>" for none.
  Attr(std::string key, const std::optional<korrin::Error>& err)
      : Key(std::move(key)), Value(err ? err->Text() : "<nil>") {}
  Attr(std::string key, const korrin::Error& err) : Key(std::move(key)), Value(err.Text()) {}
};

// Writes records to a sink (standard error by default). Copies share the sink.
class Logger {
 public:
  // Receives each finished line, without its newline.
  using Sink = std::function<void(std::string_view line)>;

  // A logger writing to standard error.
  Logger();
  // A logger writing to `sink` (tests capture lines this way).
  explicit Logger(Sink sink);

  // A warning record.
  void Warn(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;
  // An error record.
  void Error(std::string_view msg, std::initializer_list<Attr> attrs = {}) const;

 private:
  void write(Level level, std::string_view msg, std::initializer_list<Attr> attrs) const;
  std::shared_ptr<const Sink> sink_;
};

// The line of one record without the time field ("level=WARN msg=... k=v"), as `Logger` writes it
// after "time=...".
std::string Format(Level level, std::string_view msg, std::initializer_list<Attr> attrs);

}  // namespace spacetimedb::log
