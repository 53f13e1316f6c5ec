// libFuzzer target for the survey coordinate reader: decoding, the format
// sniff and both readers must survive any bytes without a crash, a hang or
// a sanitizer report; what they return must be well formed.
#include "core/survey/survey_coordinates.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace korvane;

namespace {

void check(const std::vector<SurveyParcel>& parcels) {
  for (const SurveyParcel& p : parcels) {
    if (p.pts.size() < 3) std::abort();
    if (!p.point_names.empty() && p.point_names.size() != p.pts.size()) std::abort();
    if (p.area_m2() < 0.0) std::abort();
    to_cad_points(p.pts, {0.0, 0.0}, 1000.0, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = survey_decode_text(bytes);
  try {
    check(parse_csv(text));
  } catch (const SurveyReadError&) {
    // An overlong field is refused with a message.
  }
  check(parse_sima(text));
  is_sima_text("survey.csv", text);
  return 0;
}
