/*
 * Loads a survey file whole, decodes its bytes and only then picks the SIMA or CSV parser, because
 * that choice looks at both path and text.
 */
#include "io/survey/survey_reader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace korvane {

namespace {

std::string utf8_path(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace

std::vector<SurveyParcel> read_survey_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Opening a folder as a stream can succeed on Linux, so it is caught here first; with `ec` a
  // failed check does not throw.
  if (std::filesystem::is_directory(path, ec)) {
    throw SurveyReadError("ファイルを開けません: " + utf8_path(path) + "（フォルダーです）");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw SurveyReadError("ファイルを開けません: " + utf8_path(path) + "（" + std::strerror(errno) + "）");
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    throw SurveyReadError("ファイルを読み込めません: " + utf8_path(path));
  }
  const std::string data = buf.str();
  const std::string text = survey_decode_text(data);
  if (is_sima_text(utf8_path(path), text)) return parse_sima(text);
  return parse_csv(text);
}

}  // namespace korvane
