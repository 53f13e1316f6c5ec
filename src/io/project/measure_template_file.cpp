#include "io/project/measure_template_file.h"

#include "core/text/unicode_text.h"
#include "io/platform/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace korvane {

namespace {

// Deeper nesting than any template has is refused while parsing.
constexpr int kMaxJsonDepth = 64;

const char* kBroken = "計測テンプレートのファイルを読めません（中身が壊れているか、JSON の形式ではありません）。";

}  // namespace

void save_template(const std::string& path, const TemplateJson& tpl) {
  const TemplateJson checked = validate_template(tpl);
  AtomicFileOptions options;
  options.temp_prefix = ".kvtpl_save_";
  options.sync_optional = true;
  AtomicFile::write_bytes(path, template_file_text(checked), options);
}

TemplateJson load_template(const std::string& path) {
  namespace fs = std::filesystem;
  const auto size = fs::file_size(path);  // a missing file throws fs::filesystem_error
  if (size > TEMPLATE_MAX_BYTES) throw TemplateError(not_a_template_message());
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::system_error(errno, std::generic_category(), path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > TEMPLATE_MAX_BYTES) throw TemplateError(not_a_template_message());
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!text::is_valid_utf8(text)) throw TemplateError(kBroken);
  TemplateJson parsed;
  try {
    bool too_deep = false;
    parsed = TemplateJson::parse(
        text,
        [&too_deep](int depth, TemplateJson::parse_event_t, TemplateJson&) {
          if (depth > kMaxJsonDepth) too_deep = true;
          return !too_deep;
        },
        true);
    if (too_deep) throw TemplateError(kBroken);
  } catch (const TemplateJson::exception&) {
    throw TemplateError(kBroken);
  }
  return validate_template(parsed);
}

}  // namespace korvane
