/*
 * Turns a level, a message and key=value attributes into one text line and hands it to a sink.
 * `Format` builds the level, message and attribute part, and `write` puts a "time=...Z" field in
 * front. Each `Logger` holds its sink through a shared pointer to const, so copies write to the
 * same sink. The default sink serialises writes to standard error.
 */
#include "spacetimedb-client/log/log.h"

#include <fmt/chrono.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace spacetimedb::log {

namespace {

// Quoting is forced by an empty value, any byte at or below space, '=', '"', 0x7f, or any byte of
// 0x80 and above, so every non-ASCII text is quoted. Keys pass through the same test.
bool needsQuote(std::string_view v) {
  if (v.empty()) return true;
  for (unsigned char c : v) {
    if (c <= ' ' || c == '=' || c == '"' || c == 0x7f || c >= 0x80) return true;
  }
  return false;
}

void appendValue(std::string& out, std::string_view v) {
  if (needsQuote(v)) {
    out += korrin::Quote(v);
  } else {
    out += v;
  }
}

}  // namespace

std::string Format(Level level, std::string_view msg, std::initializer_list<Attr> attrs) {
  // Every level other than Warn prints as ERROR.
  std::string out = level == Level::Warn ? "level=WARN msg=" : "level=ERROR msg=";
  appendValue(out, msg);
  for (const Attr& a : attrs) {
    out += ' ';
    appendValue(out, a.Key);
    out += '=';
    appendValue(out, a.Value);
  }
  return out;
}

// The static mutex is shared by all default loggers, so lines from their copies on different
// threads never mix.
Logger::Logger()
    : Logger([](std::string_view line) {
        // One write per line so lines of several threads never interleave.
        static std::mutex mu;
        std::lock_guard lock(mu);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
      }) {}

Logger::Logger(Sink sink) : sink_(std::make_shared<const Sink>(std::move(sink))) {}

void Logger::Warn(std::string_view msg, std::initializer_list<Attr> attrs) const {
  write(Level::Warn, msg, attrs);
}
void Logger::Error(std::string_view msg, std::initializer_list<Attr> attrs) const {
  write(Level::Error, msg, attrs);
}

void Logger::write(Level level, std::string_view msg, std::initializer_list<Attr> attrs) const {
  const auto now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  std::string line = fmt::format("time={:%Y-%m-%dT%H:%M:%S}Z ", now);
  line += Format(level, msg, attrs);
  (*sink_)(line);
}

}  // namespace spacetimedb::log
