#include "korrin/asset/read_json.h"

#include <iterator>
#include <optional>
#include <vector>

namespace korrin::asset {

namespace {

// Builds the document as nlohmann's own builder does, except that an object's members are appended
// (the ordered map looks every key up first, which made a large object quadratic) and that depth
// and number range are checked here, with the place in the document kept for the error.
class builder final : public nlohmann::json_sax<Json> {
 public:
  // The levels never move, so the keys the steps view stay where they are.
  builder(Json& root, const JsonCheck& check, const JsonKeep& keep)
      : root_(root), check_(check), keep_(keep) {
    open_.reserve(std::size_t(MaxJsonDepth) + 1);
  }

  bool null() override { return skipped() || add(Json(nullptr)); }
  bool boolean(bool v) override { return skipped() || add(Json(v)); }
  bool number_integer(number_integer_t v) override { return skipped() || add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return skipped() || add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return skipped() || add(Json(v)); }
  bool string(string_t& v) override { return skipped() || add(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }  // JSON text has no binary values

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& k) override {
    if (skipping_ == 0) open_.back().key = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) override {
    if (e.id == 406) {  // strtod gave an infinity: "1e999", or an integer of hundreds of digits
      std::string shown = token.size() > 40
                              ? token.substr(0, 32) + "… (" + std::to_string(token.size()) + " characters)"
                              : token;
      error_ = where(fmt::format("the number {} is out of range", shown));
    } else {
      failedAt_ = position;
    }
    return false;
  }

  // The error when the parse stopped, given the text for the line and column of a syntax error.
  Error Failure(std::string_view text) const {
    if (error_) return *error_;
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < failedAt_ && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return Errorf("json: invalid syntax at line {}, column {}", line, column);
  }

 private:
  struct level {
    Json* value;
    std::string key;  // the object's latest key (objects only)
  };

  // Places v under the open container (or as the document) and returns where it now lives.
  Json* place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    level& top = open_.back();
    if (top.value->is_array()) {
      auto& items = top.value->get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    // The ordered map's own insertion searches for the key; the vector it is built on appends. The
    // key stays with the level too: it names the place of an error inside the value.
    auto& members = static_cast<Json::object_t::Container&>(top.value->get_ref<Json::object_t&>());
    members.emplace_back(top.key, std::move(v));
    return &members.back().second;
  }

  bool add(Json&& v) {
    const bool top = open_.empty();
    const Json* at = place(std::move(v));
    if (!check_) return true;
    if (!top) steps_.push_back(stepOf());
    const bool kept = checked(*at);
    if (!top) steps_.pop_back();
    return kept;
  }

  // The step to the value just placed under the innermost open container.
  JsonStep stepOf() const {
    const level& in = open_.back();
    return {in.value->is_array() ? std::string_view{} : std::string_view(in.key), in.value->size() - 1,
            in.value->is_array()};
  }

  // Whether the value beginning now is left unbuilt: inside a declined container, or declined
  // itself. A declined container counts its depth in `skipping_` until it closes.
  bool declined(bool container) {
    if (skipping_ > 0) {
      if (container) ++skipping_;
      return true;
    }
    if (!keep_ || open_.empty()) return false;
    const level& in = open_.back();
    steps_.push_back({in.value->is_array() ? std::string_view{} : std::string_view(in.key), in.value->size(),
                      in.value->is_array()});
    const bool kept = keep_(std::span<const JsonStep>(steps_));
    steps_.pop_back();
    if (kept) return false;
    if (container) skipping_ = 1;
    return true;
  }
  // A scalar event: true when the scalar is not built (the parse goes on).
  bool skipped() { return declined(false); }
  bool tracking() const { return check_ || keep_; }

  // Runs the check on a complete value, which `steps_` leads to.
  bool checked(const Json& v) {
    auto st = check_(std::span<const JsonStep>(steps_), v);
    if (st) return true;
    error_ = st.error();
    return false;
  }

  bool open(Json&& container) {
    if (open_.size() + std::size_t(skipping_) >= std::size_t(MaxJsonDepth)) {
      error_ = where(fmt::format("nested deeper than {} levels", MaxJsonDepth));
      return false;
    }
    if (declined(true)) return true;
    // A container is filled only while it is the innermost open one, so the pointers kept here
    // stay valid: nothing is appended to its parent until it is closed.
    const bool top = open_.empty();
    Json* at = place(std::move(container));
    if (tracking() && !top) steps_.push_back(stepOf());
    open_.push_back({at, {}});
    return true;
  }

  bool close() {
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    Json* done = open_.back().value;
    open_.pop_back();
    if (check_) {
      const bool kept = checked(*done);
      if (!steps_.empty()) steps_.pop_back();
      if (!kept) return false;
    } else if (keep_ && !steps_.empty()) {
      steps_.pop_back();
    }
    // Hand back what growing by doubling left unused, so a long array costs about its size.
    if (done->is_array()) {
      auto& items = done->get_ref<Json::array_t&>();
      if (items.size() > 1024 && items.capacity() - items.size() > items.size() / 4) items.shrink_to_fit();
    }
    return true;
  }

  // "json: <where>: <what>" for the value being read now.
  Error where(std::string_view what) const {
    std::string path;
    for (const level& l : open_) {
      if (l.value->is_array()) {
        // An outer array already holds the open container it leads to; the innermost one is
        // about to take the value.
        const std::size_t n = l.value->size();
        fmt::format_to(std::back_inserter(path), "[{}]", &l == &open_.back() ? n : n - 1);
      } else if (plainName(l.key)) {
        if (!path.empty()) path += '.';
        path += l.key;
      } else {
        fmt::format_to(std::back_inserter(path), "[{}]", Quote(l.key));
      }
    }
    return path.empty() ? Errorf("json: {}", what) : Errorf("json: {}: {}", path, what);
  }

  static bool plainName(std::string_view k) {
    if (k.empty() || (k[0] >= '0' && k[0] <= '9')) return false;
    for (char c : k) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) return false;
    }
    return true;
  }

  Json& root_;
  const JsonCheck& check_;
  const JsonKeep& keep_;
  std::vector<level> open_;
  std::vector<JsonStep> steps_;  // to each open container but the document (kept with a check or keep only)
  int skipping_ = 0;             // depth inside a declined container (0: building)
  std::optional<Error> error_;
  std::size_t failedAt_ = 0;
};

// Empties every container below v, deepest first, so that each one is cleared while its members
// hold nothing more to move. The depth is bounded by the reader, and so is the recursion.
void release(Json& v) {
  if (v.is_array()) {
    auto& items = v.get_ref<Json::array_t&>();
    for (Json& item : items) release(item);
    items.clear();
  } else if (v.is_object()) {
    auto& members = v.get_ref<Json::object_t&>();
    for (auto& member : members) release(member.second);
    members.clear();
  }
}

}  // namespace

const std::string* MemberKeys::Repeated(std::span<const JsonStep> at, Match match) {
  if (at.empty() || at.back().element) return nullptr;
  const std::size_t depth = at.size() - 1;
  if (keys_.size() <= depth) keys_.resize(depth + 1);
  std::vector<std::string>& seen = keys_[depth];
  if (at.back().index == 0) seen.clear();
  const std::string_view key = at.back().key;
  for (const std::string& earlier : seen) {
    if (match == Match::Exact ? earlier == key : SameFolded(earlier, key)) return &earlier;
  }
  seen.emplace_back(key);
  return nullptr;
}

Document& Document::operator=(Document&& other) noexcept {
  release(root_);
  root_ = std::move(other.root_);
  return *this;
}

Document::~Document() { release(root_); }

Result<Document> ParseJSON(std::string_view text, const JsonCheck& check, const JsonKeep& keep) {
  Json root;
  builder b(root, check, keep);
  const bool read =
      Json::sax_parse(text.begin(), text.end(), &b, Json::input_format_t::json, /*strict=*/true);
  Document doc(std::move(root));  // a part read before an error is freed the same way
  if (!read) return Fail(b.Failure(text));
  return doc;
}

}  // namespace korrin::asset
