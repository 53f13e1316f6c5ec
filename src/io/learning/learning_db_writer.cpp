#include "io/learning/learning_db_writer.h"

#include "io/learning/learning_db.h"

namespace korvane {

void LearningDbWriter::write(const FeedbackWrite& w) {
  LearningDB db;
  db.record_feedback(w.entity_id, w.label, w.features, w.dxf_hash, w.purpose, w.source);
  if (w.shape_template) {
    const ShapeTemplate& t = *w.shape_template;
    db.record_shape_template(t.area_mm2, t.aspect_ratio, t.n_vertices, t.width_mm, t.height_mm, t.fill_ratio,
                             t.purpose, t.weight, t.source);
  }
  db.close();
}

}  // namespace korvane
