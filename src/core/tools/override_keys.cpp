#include "core/tools/override_keys.h"

#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvane {

namespace {

bool has_centroid(const DrawingEntity& ent) {
  return std::isfinite(ent.centroid.x) && std::isfinite(ent.centroid.y);
}

std::string mark_of(const std::string& pos) { return pos + std::string(AREA_KEY_MARK); }

// The project keeps centroids and areas to this many decimals.
constexpr int kKeptDecimals = 2;
// Half a unit of the kept last decimal.
constexpr double kKeptHalf = 0.005;

double finite_abs(double area) { return std::isfinite(area) ? std::fabs(area) : 0.0; }

std::string coordinate_text(double v) { return format_repr(round_to_decimals(round_to_decimals(v, kKeptDecimals), 1)); }
std::string area_text(double area) { return format_general(round_to_decimals(finite_abs(area), kKeptDecimals), 4); }

std::string area_key_after(const std::string& pos, double area) { return pos + "|" + area_text(area); }

// Distinct texts of v, v − half and v + half of the kept last decimal.
template <class TextOf>
std::vector<std::string> once_rounded(double v, TextOf text_of) {
  std::vector<std::string> out;
  for (const double d : {0.0, -kKeptHalf, kKeptHalf}) {
    std::string t = text_of(v + d);
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
  return out;
}

// The value that the keys of one position give a figure whose area texts
// (most likely first) are `areas`: an area key's value, else 0.0 under a
// mark, else the position key's value; none when the map holds no key of
// the position at all.
std::optional<double> position_value(const OverrideMap& m, const std::string& pos, const std::vector<std::string>& areas) {
  const auto first = m.lower_bound(pos);
  if (first == m.end() || first->first.compare(0, pos.size(), pos) != 0) return std::nullopt;
  for (const std::string& a : areas) {
    if (auto it = m.find(pos + "|" + a); it != m.end()) return it->second;
  }
  if (m.count(mark_of(pos))) return 0.0;
  return first->first == pos ? first->second : 0.0;
}

double value_or_zero(const OverrideMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? 0.0 : it->second;
}

}  // namespace

std::string pos_key(double x, double y) { return coordinate_text(x) + "," + coordinate_text(y); }

namespace {

// Position texts and area texts of the figure, the current ones first.
struct KeyParts {
  std::vector<std::string> positions;
  std::vector<std::string> areas;
};
KeyParts key_parts(double x, double y, double area) {
  KeyParts k;
  k.positions.push_back(pos_key(x, y));
  const auto once = [](double v) { return format_repr(round_to_decimals(v, 1)); };
  for (const std::string& tx : once_rounded(x, once)) {
    for (const std::string& ty : once_rounded(y, once)) {
      std::string p = tx + "," + ty;
      if (std::find(k.positions.begin(), k.positions.end(), p) == k.positions.end()) k.positions.push_back(std::move(p));
    }
  }
  k.areas.push_back(area_text(area));
  for (std::string& t : once_rounded(finite_abs(area), [](double v) { return format_general(std::fabs(v), 4); })) {
    if (std::find(k.areas.begin(), k.areas.end(), t) == k.areas.end()) k.areas.push_back(std::move(t));
  }
  return k;
}

}  // namespace

LegacyKeys legacy_keys(double x, double y, double area) {
  const KeyParts k = key_parts(x, y, area);
  LegacyKeys out;
  for (const std::string& p : k.positions) {
    for (const std::string& a : k.areas) {
      if (&p != &k.positions.front() || &a != &k.areas.front()) out.area_keys.push_back(p + "|" + a);
    }
  }
  out.pos_keys.assign(k.positions.begin() + 1, k.positions.end());
  return out;
}

std::string area_key(double x, double y, double area) { return area_key_after(pos_key(x, y), area); }

std::pair<std::string, std::string> entity_keys(const DrawingEntity& ent) {
  if (!has_centroid(ent)) throw MissingCentroidError();
  std::string pos = pos_key(ent.centroid.x, ent.centroid.y);
  std::string akey = area_key_after(pos, ent.area);
  return {std::move(pos), std::move(akey)};
}

double lookup_override(const OverrideMap* overrides, const DrawingEntity& ent) {
  if (!overrides || overrides->empty() || !has_centroid(ent)) return 0.0;
  // Every key of a position begins with its position key, and keys of one
  // beginning lie together: the first position that holds any key decides.
  const KeyParts k = key_parts(ent.centroid.x, ent.centroid.y, ent.area);
  for (const std::string& p : k.positions) {
    if (const auto v = position_value(*overrides, p, k.areas)) return *v;
  }
  return 0.0;
}

void set_override(OverrideMap& overrides, const DrawingEntity& ent, double value, const EntityList* all_figures,
                  bool legacy) {
  const auto [pos, akey] = entity_keys(ent);
  const std::string mark = mark_of(pos);

  // Peers: the other live figures whose centroid gives the same position
  // key. A cheap distance test spares the key texts of far figures.
  std::vector<std::string> peer_keys;
  if (all_figures) {
    for (const EntityPtr& other : *all_figures) {
      if (!other || other.get() == &ent || other->deleted || !has_centroid(*other)) continue;
      if (std::fabs(other->centroid.x - ent.centroid.x) > 1.0 || std::fabs(other->centroid.y - ent.centroid.y) > 1.0)
        continue;
      auto [opos, okey] = entity_keys(*other);
      if (opos == pos) peer_keys.push_back(std::move(okey));
    }
  }

  // Migration of an older position-key value to every figure at the position.
  if (!overrides.count(mark)) {
    const double old = value_or_zero(overrides, pos);
    if (old > 0.0) {
      overrides.try_emplace(akey, old);
      for (const std::string& k : peer_keys) overrides.try_emplace(k, old);
    }
  }

  if (value > 0.0)
    overrides[akey] = value;
  else
    overrides.erase(akey);
  overrides[mark] = 0.0;

  if (legacy && peer_keys.empty() && value > 0.0)
    overrides[pos] = value;
  else
    overrides.erase(pos);
}

}  // namespace korvane
