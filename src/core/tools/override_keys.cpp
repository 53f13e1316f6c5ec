#include "core/tools/override_keys.h"

#include "core/format/number_format.h"

#include <cmath>

namespace korvane {

namespace {

bool has_centroid(const DrawingEntity& ent) {
  return std::isfinite(ent.centroid.x) && std::isfinite(ent.centroid.y);
}

std::string mark_of(const std::string& pos) { return pos + std::string(AREA_KEY_MARK); }

double value_or_zero(const OverrideMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? 0.0 : it->second;
}

}  // namespace

std::string pos_key(double x, double y) {
  return format_repr(round_to_decimals(x, 1)) + "," + format_repr(round_to_decimals(y, 1));
}

std::string area_key(double x, double y, double area) {
  const double a = std::isfinite(area) ? std::fabs(area) : 0.0;
  return pos_key(x, y) + "|" + format_general(a, 4);
}

std::pair<std::string, std::string> entity_keys(const DrawingEntity& ent) {
  if (!has_centroid(ent)) throw MissingCentroidError();
  return {pos_key(ent.centroid.x, ent.centroid.y), area_key(ent.centroid.x, ent.centroid.y, ent.area)};
}

double lookup_override(const OverrideMap* overrides, const DrawingEntity& ent) {
  if (!overrides || overrides->empty() || !has_centroid(ent)) return 0.0;
  const auto [pos, akey] = entity_keys(ent);
  if (auto it = overrides->find(akey); it != overrides->end()) return it->second;
  if (overrides->count(mark_of(pos))) return 0.0;
  return value_or_zero(*overrides, pos);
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
