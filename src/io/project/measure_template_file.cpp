/*
 * Writes and reads a measure template as a JSON file, passing it through validate_template in both
 * directions. Unusable content comes out as TemplateError, while failures to reach the file stay
 * filesystem or system errors.
 */
#include "io/project/measure_template_file.h"

#include "core/text/unicode_text.h"
#include "io/platform/atomic_file.h"
#include "io/project/json_text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace korvane {

namespace {

const char* kBroken = "計測テンプレートのファイルを読めません（中身が壊れているか、JSON の形式ではありません）。";

}  // namespace

void save_template(const std::string& path, const TemplateJson& tpl) {
  // Runs before the file is touched, so a template that validation throws on leaves an existing
  // file as it was.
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
  // Checked again on the bytes read, since the file may have grown after its size was taken.
  if (bytes.size() > TEMPLATE_MAX_BYTES) throw TemplateError(not_a_template_message());
  std::string_view text = bytes;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!text::is_valid_utf8(text)) throw TemplateError(kBroken);
  TemplateJson parsed;
  try {
    parsed = parse_json_text(text);
  } catch (const JsonTextError&) {
    throw TemplateError(kBroken);
  }
  try {
    return validate_template(parsed);
  } catch (const TemplateError&) {
    // Keeps validation's own message; only the library's exceptions, thrown while the tree is
    // examined, become the general one.
    throw;
  } catch (const TemplateJson::exception&) {
    throw TemplateError(kBroken);
  }
}

}  // namespace korvane
