#include "io/project/json_text.h"

namespace korvane {

std::size_t json_too_deep_at(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

nlohmann::ordered_json parse_json_text(std::string_view text, int max_depth) {
  if (const std::size_t at = json_too_deep_at(text, max_depth); at > 0) {
    throw JsonTextError("入れ子が深すぎます（" + std::to_string(max_depth) + "段を超えています・" + std::to_string(at) +
                        "バイト目）", at);
  }
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    throw JsonTextError("JSONとして読めません（" + std::to_string(e.byte) + "バイト目付近）", e.byte);
  } catch (const nlohmann::ordered_json::out_of_range&) {
    throw JsonTextError("扱えない大きさの数値があります（範囲外の数値）");
  } catch (const nlohmann::ordered_json::exception&) {
    throw JsonTextError("JSONとして読めません");
  }
}

}  // namespace korvane
