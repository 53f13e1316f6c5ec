// The room and shot-point fragment ".qrxj" ("qrx-pack-fragment", version 2)
// for the construction-photo product: one zone and one planned shot point
// per named room, and the door and window candidates of the drawing.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/fittings/insert_scanner.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::qrxj {

using Json = nlohmann::ordered_json;

// The check alphabet: Crockford's Base32 symbols.
inline constexpr std::string_view CROCKFORD32 = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

struct RoomRecord {
  std::string name;
  double area_m2 = 0.0;      // list-rounded, 2 decimals
  double perimeter_m = 0.0;  // list-rounded, 2 decimals
  PointList polygon;         // drawing coordinates
  std::string floor_label;   // "1F", "B1F", …
  double cx = 0.0;
  double cy = 0.0;
};

// The symbol of (sum of the text's UTF-8 bytes) mod 32.
char crockford32_check_char(std::string_view text);

// "3F" for 3, "B2F" for −2; 0 gives "1F".
std::string floor_label_from_number(long long n);
// A real is cut toward zero first.
std::string floor_label_from_number(double n);
// A text of digits (with an optional sign) is read; anything else gives "1F".
std::string floor_label_from_number(std::string_view text);

// "1F-R001-01*N": floor, room number (at least 3 digits), sequence (at
// least 2 digits), "*" and the check symbol of what precedes it.
std::string build_room_human_id(std::string_view floor_label, long long room_no, int seq = 1);

// A new random version-7 UUID (RFC 9562) in canonical form.
std::string _new_uuid();

// "corridor", "stair", "shaft", "roof", "exterior" or "room" by keywords
// of the NFKC-normalised, upper-cased name; ASCII keywords only count
// between non-letters.
std::string zone_kind_from_name(std::string_view name);

using ScaleFactorFn = std::function<double(const DrawingEntity&)>;
using TruncateFn = std::function<double(double value, int decimals, std::string_view mode)>;

// The named rooms among `figures` (in their order): excluded, unnamed,
// with fewer than 3 points or without area left out.
std::vector<RoomRecord> collect_rooms(const EntityList& figures, const std::vector<MeasureGroup>& measure_groups,
                                      const ScaleFactorFn& scale_factor_fn, const TruncateFn& truncate_fn,
                                      std::string_view rounding_mode);

// A door or window candidate as the fragment lists it.
Json candidate_json(const FittingCandidate& c);

// The fragment; "instance_candidates" only for a non-empty list.
Json build_fragment(const std::vector<RoomRecord>& rooms, const std::vector<Json>& instance_candidates = {});

// Indent 2, non-ASCII as is, no final line feed.
std::string fragment_text(const Json& fragment);
// Writes the fragment in one atomic step, replacing the file. Throws.
void write_fragment(const std::filesystem::path& path, const Json& fragment);

}  // namespace korvane::qrxj
