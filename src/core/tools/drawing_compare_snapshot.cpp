/*
 * Copies a list of entities and stores the source's answers under the address of each copy, not of
 * the original. A later lookup therefore finds them only for entities held in the snapshot, and
 * any other goes to the fallback. The keys are raw pointers, so the copies must outlive the
 * lookups.
 */
#include "core/tools/drawing_compare_snapshot.h"

namespace korvane::drawing_compare {
namespace {

std::string upper_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool skipped(const DrawingEntity& e) { return e.deleted || e.is_composed || e.is_measured_region; }

}  // namespace

RawExtras KeptSource::raw_extras(const DrawingEntity& ent) const {
  // A kept record wins even if its extras are empty, so an entity asked only for its closed flag
  // never reaches the fallback here.
  if (const auto it = answers_.find(&ent); it != answers_.end()) return it->second.extras;
  return fallback_ ? fallback_->raw_extras(ent) : RawExtras{};
}

std::optional<bool> KeptSource::source_closed(const DrawingEntity& ent) const {
  if (const auto it = answers_.find(&ent); it != answers_.end()) return it->second.closed;
  return fallback_ ? fallback_->source_closed(ent) : std::nullopt;
}

Snapshot take_snapshot(const Entities& ents, const SourceInfo* source) {
  Snapshot snap;
  snap.source = std::make_shared<KeptSource>();
  snap.entities.reserve(ents.size());
  for (const EntityPtr& src : ents) {
    // Null entries are dropped, so positions can shift: in {a, null, b}, b moves from index 2 to
    // 1.
    if (!src) continue;
    const DrawingEntity& e = *src;
    auto copy = std::make_shared<DrawingEntity>(e.entity_type, e.entity_id);
    copy->deleted = e.deleted;
    copy->is_composed = e.is_composed;
    copy->is_measured_region = e.is_measured_region;
    if (!skipped(e)) {
      copy->is_closed = e.is_closed;
      copy->layer = e.layer;
      copy->area = e.area;
      copy->centroid = e.centroid;
      copy->points = e.points;
      copy->arc_cx = e.arc_cx;
      copy->arc_cy = e.arc_cy;
      copy->arc_r = e.arc_r;
      copy->arc_sa = e.arc_sa;
      copy->arc_ea = e.arc_ea;
      copy->text_content = e.text_content;
      copy->text_height = e.text_height;
      copy->text_rotation = e.text_rotation;
      if (source) {
        // Only these answers can change the comparison: the extra points of
        // dimensions and leaders, the closed flag of the three polyline kinds.
        const std::string t = upper_ascii(e.entity_type);
        KeptSource::Answer a;
        bool asked = false;
        if (t == "DIMENSION" || t == "LEADER") {
          a.extras = source->raw_extras(e);
          asked = true;
        }
        // An entity already flagged closed is not asked, so no record is kept for it.
        if (!e.is_closed && (t == "LWPOLYLINE" || t == "POLYLINE" || t == "SPLINE")) {
          a.closed = source->source_closed(e);
          asked = true;
        }
        // Moving the pointer into the list below leaves the copy's address, and so this key,
        // unchanged.
        if (asked) snap.source->keep(copy.get(), std::move(a));
      }
    }
    snap.entities.push_back(std::move(copy));
  }
  return snap;
}

}  // namespace korvane::drawing_compare
