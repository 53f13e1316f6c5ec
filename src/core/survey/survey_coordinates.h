// Survey coordinate files (SIMA records and plain CSV point lists) turned
// into site parcels. Survey coordinates are metres with X pointing north and
// Y pointing east; `to_cad_points` turns them into drawing x/y.
#pragma once

#include "core/figures/geometry_types.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One survey point: X north, Y east, in metres.
struct SurveyCoord {
  double X = 0.0;
  double Y = 0.0;
  friend bool operator==(const SurveyCoord&, const SurveyCoord&) = default;
};

// One parcel polygon, in file order, without a repeated closing point.
struct SurveyParcel {
  std::string name;
  std::vector<SurveyCoord> pts;
  std::vector<std::string> point_names;  // one per point where known, may be empty
  int missing = 0;                       // parcel vertices whose point was not found

  double area_m2() const;
  // Diagnostic text: name, point count and area with four decimals.
  std::string to_string() const;
};

// Raised for CSV text the reader cannot take apart (a field beyond the
// reader's size limit); carries a Japanese message for the user.
class SurveyReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Strict UTF-8 (a leading byte-order mark is dropped), else strict cp932,
// else cp932 with undecodable bytes replaced. Never fails.
std::string survey_decode_text(std::string_view data);

// SIMA: A01 coordinates, D00 ... B01 ... D99 parcels; every other record is
// ignored. Without any parcel block, all A01 points form one parcel "敷地".
std::vector<SurveyParcel> parse_sima(std::string_view text);

// CSV (comma, tab or semicolon, detected from the first 4096 characters):
// rows X,Y / name,X,Y / number,X,Y / number,name,X,Y with an optional height
// column. All points form one parcel "敷地". Throws SurveyReadError.
std::vector<SurveyParcel> parse_csv(std::string_view text);

// True when the decoded text or the path says SIMA rather than CSV.
bool is_sima_text(std::string_view path, std::string_view text);

// Coordinate-method area in m² (orientation ignored); 0.0 below 3 points.
double polygon_area_m2(const std::vector<SurveyCoord>& pts);

// Survey points to drawing points: (Y, X) per point, or (X, Y) with
// `swap_axes`; the vertex mean moves to `origin_cad` and distances are
// multiplied by `units_per_m` (drawing units per metre).
PointList to_cad_points(const std::vector<SurveyCoord>& pts, PointF origin_cad, double units_per_m,
                        bool swap_axes = false);

// The CSV field separator of `text`: among ',', '\t' and ';' (in that
// order) the one that splits every non-empty record of the first 4096
// characters (quotes respected) into the same number of fields, at least
// two; more fields win, then the order above; ',' when none qualifies.
char detect_csv_separator(std::string_view text);

}  // namespace korvane
