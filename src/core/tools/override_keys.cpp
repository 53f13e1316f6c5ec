#include "core/tools/override_keys.h"

#include "core/format/number_format.h"

#include <cmath>

namespace korvane {

namespace {

bool has_centroid(const DrawingEntity& ent) {
  return std::isfinite(ent.centroid.x) && std::isfinite(ent.centroid.y);
}

std::string mark_of(const std::string& pos) { return pos + std::string(AREA_KEY_MARK); }

std::string area_key_after(const std::string& pos, double area) {
  const double a = std::isfinite(area) ? std::fabs(area) : 0.0;
  return pos + "|" + format_general(a, 4);
}

double value_or_zero(const OverrideMap& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? 0.0 : it->second;
}

}  // namespace

std::string pos_key(double x, double y) {
  return format_repr(round_to_decimals(x, 1)) + "," + format_repr(round_to_decimals(y, 1));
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
  // beginning lie together: without any at this place nothing can apply.
  std::string key = pos_key(ent.centroid.x, ent.centroid.y);
  const std::size_t pos_len = key.size();
  const auto first = overrides->lower_bound(key);
  if (first == overrides->end() || first->first.compare(0, pos_len, key) != 0) return 0.0;
  key = area_key_after(key, ent.area);
  if (auto it = overrides->find(key); it != overrides->end()) return it->second;
  key.resize(pos_len);
  key += AREA_KEY_MARK;
  if (overrides->find(key) != overrides->end()) return 0.0;
  key.resize(pos_len);
  return first->first == key ? first->second : 0.0;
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
