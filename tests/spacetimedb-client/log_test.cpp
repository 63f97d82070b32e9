/*
 * Checks the structured log line: level and msg first, then key=value fields, with values that
 * hold spaces, newlines or control bytes quoted and escaped, and a Logger sink that gets one
 * newline-free line per record.
 */
#include "spacetimedb-client/log/log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace slog = spacetimedb::log;

TEST(StructuredLog, EscapesPeerTextAndKeepsOneLinePerRecord) {
  EXPECT_EQ(slog::Format(slog::Level::Warn, "ws.Recv: large server message",
                         {{"bytes", std::int64_t{8388609}}, {"limitBytes", 34603008}}),
            "level=WARN msg=\"ws.Recv: large server message\" bytes=8388609 limitBytes=34603008");
  // An empty optional error prints as <nil>.
  EXPECT_EQ(slog::Format(slog::Level::Error, "x",
                         {{"err", "bad\nline=1 \x1b[31m"}, {"ctxErr", std::optional<korrin::Error>()}}),
            "level=ERROR msg=x err=\"bad\\nline=1 \\x1b[31m\" ctxErr=<nil>");
  std::vector<std::string> lines;
  slog::Logger logger([&](std::string_view l) { lines.emplace_back(l); });
  logger.Error("a\nb");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
  EXPECT_TRUE(lines[0].starts_with("time=")) << lines[0];
}
