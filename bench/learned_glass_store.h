// A learning store that has seen glass for a while: `n` feedback rows (two
// accepts of about 2 m² for each reject of about 0.3 m²), a template per
// accept and the glass clusters built. For the scoring benchmarks.
#pragma once

#include "core/learning/candidate_features.h"
#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"

namespace bench_support {

inline void seed_learned_glass(korvane::LearningDB& db, int n = 600) {
  for (int i = 0; i < n; ++i) {
    korvane::CandidateFeatures f;
    const bool acc = i % 3 != 0;
    f.area_mm2 = acc ? 2e6 + 100 * i : 3e5 + 10 * i;
    f.n_vertices = 4;
    f.fill_ratio = acc ? 1.0 : 0.7;
    f.aspect_ratio = acc ? 2.0 : 4.0;
    f.cx = (i % 50) * 4000.0;
    f.cy = (i / 50) * 3500.0;
    db.record_feedback(i, acc ? "accept" : "reject", f, "h", "glass", "click");
    if (acc) db.record_shape_template(f.area_mm2, 2.0, 4, 1000 + i, 2000, 1.0, "glass");
  }
  korvane::ShapeClusterManager::rebuild_for_purpose("glass", db);
}

}  // namespace bench_support
