#include "base/json.h"

#include <utility>

namespace base {
namespace {

// Builds the value like the library's own DOM builder, and additionally
// limits the nesting depth and keeps the parser's error message.
class LimitedDomBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

  explicit LimitedDomBuilder(Json& result) : Base(result, /*allow_exceptions_=*/false) {}

  bool start_object(std::size_t size) { return Enter() && Base::start_object(size); }
  bool start_array(std::size_t size) { return Enter() && Base::start_array(size); }
  bool end_object() {
    --depth_;
    return Base::end_object();
  }
  bool end_array() {
    --depth_;
    return Base::end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& last_token, const Exception& ex) {
    message_ = ex.what();
    return Base::parse_error(position, last_token, ex);
  }

  const std::string& message() const { return message_; }

 private:
  bool Enter() {
    if (++depth_ > kMaxJsonDepth) {
      message_ = "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    return true;
  }

  int depth_ = 0;
  std::string message_;
};

std::string Write(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
    // Not reachable with the replace handler; kept so no exception escapes.
    return std::string();
  }
}

}  // namespace

std::optional<Json> ParseJson(std::string_view text, std::string* error_message) {
  // The library's lexer ends the input at a NUL byte, which would silently
  // ignore whatever follows it. A NUL is never valid JSON text, so refuse it.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    if (error_message) {
      *error_message = "parse error at byte " + std::to_string(nul + 1) + ": NUL character";
    }
    return std::nullopt;
  }
  Json result;
  LimitedDomBuilder builder(result);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder,
                         Json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/true);
  } catch (const Json::exception& e) {
    // The builder reports errors by value; this only guards library changes.
    if (error_message) *error_message = e.what();
    return std::nullopt;
  }
  if (!ok || builder.is_errored() || result.is_discarded()) {
    if (error_message) {
      *error_message = builder.message().empty() ? "invalid JSON" : builder.message();
    }
    return std::nullopt;
  }
  return result;
}

std::optional<Json> ParseJson(std::string_view text) { return ParseJson(text, nullptr); }

std::string WriteJson(const Json& value) { return Write(value, -1); }

std::string WriteJsonPretty(const Json& value) { return Write(value, 2); }

}  // namespace base
