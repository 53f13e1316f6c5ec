#include "io/reader/dxf_parser.h"

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/reader/figure_slab.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

namespace korvane {

namespace {

// Deeper references than this below the modelspace yield nothing.
constexpr int kMaxInsertDepth = 8;

Vec3 vec(const dxf::Vec3& v) { return {v.x, v.y, v.z}; }

bool is_2d_polyline(const dxf::Entity& e) {
  // Flags 8 (3D polyline), 16 (polygon mesh) and 64 (polyface mesh).
  return (e.get_int(70, 0) & (8 | 16 | 64)) == 0;
}

}  // namespace

std::optional<Vec3> DXFParser::_extrusion_of(const dxf::Entity& e) {
  if (!e.has(210)) return std::nullopt;
  const dxf::Vec3 ex = e.extrusion();
  if (std::abs(ex.x) < 1e-12 && std::abs(ex.y) < 1e-12 && ex.z > 0) return std::nullopt;
  return vec(ex);
}

std::optional<PlacementStep> DXFParser::_entity_ocs_step(const dxf::Entity& e) {
  const std::string& type = e.type();
  const bool ocs_type = type == "LWPOLYLINE" || type == "CIRCLE" || type == "ARC" ||
                        type == "TEXT" || type == "HATCH" || type == "SOLID" ||
                        (type == "POLYLINE" && is_2d_polyline(e));
  if (!ocs_type) return std::nullopt;
  const std::optional<Vec3> ex = _extrusion_of(e);
  if (!ex) return std::nullopt;
  double z = 0.0;
  try {
    if (type == "LWPOLYLINE") z = e.get_double(38, 0.0);
    else z = e.get_point_or(10, {}).z;  // centre, elevation point, insertion point, first corner
  } catch (...) {
    z = 0.0;
  }
  return ocs_step(*ex, z);
}

std::vector<PlacementStep> DXFParser::_insert_steps(const dxf::Entity& insert, const dxf::Block& block,
                                                    std::size_t max_steps) {
  const dxf::Insert ins = dxf::insert_of(insert);
  InsertPlacement p;
  p.insert = vec(ins.insert);
  p.sx = ins.sx;
  p.sy = ins.sy;
  p.sz = ins.sz;
  p.rotation = ins.rotation;
  try {
    p.base = vec(block.base_point());
  } catch (...) {
    p.base = {};
  }
  p.extrusion = _extrusion_of(insert);
  p.rows = ins.row_count;
  p.columns = ins.column_count;
  p.row_spacing = ins.row_spacing;
  p.column_spacing = ins.column_spacing;
  return korvane::_insert_steps(p, max_steps);
}

namespace {

// What a placed figure holds in memory, about: the figure, its points, its
// text and arc blocks and the shared pointer's block.
std::size_t figure_bytes(const DrawingEntity& e) {
  return sizeof(DrawingEntity) + 32 + e.points.capacity() * sizeof(PointF) +
         (e._text ? sizeof(FigureText) + e.text().text_content.capacity() : 0) +
         (e._arc ? sizeof(FigureArc) : 0) + sizeof(EntityPtr);
}

// The least a placed figure costs, for laying out grid positions before
// their contents are converted.
constexpr std::size_t kLeastFigureBytes = sizeof(DrawingEntity) + 32 + sizeof(EntityPtr);

void note_cut(ConversionRun& run) {
  if (run.notes.cut_at_figures == 0) run.notes.cut_at_figures = std::max<std::size_t>(1, run.placed);
}

// Pops the block off the run's expansion stack at the end of its expansion.
struct ExpandingGuard {
  ConversionRun& run;
  ~ExpandingGuard() { run.expanding.pop_back(); }
};

}  // namespace

EntityList DXFParser::_expand_insert(const dxf::Entity& insert, long long start_eid, ConversionRun& run,
                                     int _depth, const PlacementChain& _outer) {
  EntityList out;
  if (run.budget_spent()) {
    note_cut(run);
    return out;
  }
  if (_depth > kMaxInsertDepth) {
    run.notes.count("INSERT");
    return out;
  }
  const std::string name = insert.get_string(2);
  const dxf::Block* block = run.doc ? run.doc->block(name) : nullptr;
  if (!block) {
    run.notes.count("INSERT");
    return out;
  }
  // A block that inserts itself (directly or through others) would nest
  // down to the depth limit, multiplying at every level.
  if (std::find(run.expanding.begin(), run.expanding.end(), block) != run.expanding.end()) {
    run.notes.self_inserting.insert(block->name);
    return out;
  }
  run.expanding.push_back(block);
  const ExpandingGuard guard{run};
  const std::vector<dxf::Entity*> contents = block->live_entities();
  // Positions beyond the run's budget are not even laid out.
  const std::size_t room = run.max_placed_bytes - run.placed_bytes;
  const std::size_t per_step = std::max<std::size_t>(1, contents.size()) * kLeastFigureBytes + sizeof(PlacementStep);
  const std::size_t max_steps = room / per_step + 1;
  std::vector<PlacementStep> steps;
  try {
    steps = _insert_steps(insert, *block, max_steps + 1);
  } catch (...) {
    run.notes.count("INSERT");
    return out;
  }
  // More positions than the budget can hold: the grid is cut.
  const bool grid_cut = steps.size() > max_steps;
  if (grid_cut) steps.resize(max_steps);
  const std::string insert_layer = insert.layer();
  long long eid = start_eid;
  for (const PlacementStep& step : steps) {
    if (run.budget_spent()) {
      note_cut(run);
      break;
    }
    PlacementChain chain;
    chain.reserve(_outer.size() + 2);
    chain.push_back(step);
    chain.insert(chain.end(), _outer.begin(), _outer.end());
    for (const dxf::Entity* e : contents) {
      const std::string& type = e->type();
      if (type == "ATTDEF" || type == "ATTRIB") continue;
      if (type == "INSERT") {
        EntityList nested = _expand_insert(*e, eid, run, _depth + 1, chain);
        eid += static_cast<long long>(nested.size());
        for (EntityPtr& n : nested) out.push_back(std::move(n));
        continue;
      }
      try {
        // Block contents are converted once per run in block coordinates and
        // copied for each placement.
        auto cached = run.block_parts.find(e);
        if (cached == run.block_parts.end()) {
          std::optional<DrawingEntity> parsed = _parse(*e, 0, run.doc);
          std::shared_ptr<const DrawingEntity> proto;
          if (parsed) proto = std::make_shared<const DrawingEntity>(std::move(*parsed));
          cached = run.block_parts.emplace(e, std::move(proto)).first;
        }
        if (!cached->second) continue;
        EntityPtr ent = run.slab().make(*cached->second);
        ent->entity_id = eid;
        if (const auto own = _entity_ocs_step(*e)) {
          PlacementChain with_own;
          with_own.reserve(chain.size() + 1);
          with_own.push_back(*own);
          with_own.insert(with_own.end(), chain.begin(), chain.end());
          _apply_chain(*ent, with_own, true);
        } else {
          _apply_chain(*ent, chain, true);
        }
        // A placement far out of range leaves no figure.
        if (!_is_finite_figure(*ent)) throw std::domain_error(type + " placed out of range");
        if (ent->layer == "0") ent->layer = insert_layer;
        run.placed_bytes += figure_bytes(*ent);
        out.push_back(std::move(ent));
        ++eid;
        ++run.placed;
        if (run.budget_spent()) {
          note_cut(run);
          break;
        }
      } catch (...) {
        run.notes.count(type);
      }
    }
  }
  if (grid_cut) note_cut(run);
  return out;
}

EntityList DXFParser::_convert_modelspace(ConversionRun& run) {
  EntityList out;
  if (!run.doc) return out;
  const auto& ms = run.doc->modelspace();

  // Block references are expanded in order on this thread: they share the
  // run's block cache and its budget of placed entities.
  std::vector<std::pair<std::size_t, EntityList>> expanded;
  std::vector<std::size_t> inserts;
  std::vector<std::size_t> plain;
  plain.reserve(ms.size());
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (ms[i]->type() == "INSERT") inserts.push_back(i);
    else plain.push_back(i);
  }
  expanded.reserve(inserts.size());
  auto expand_all = [&] {
    for (const std::size_t i : inserts) {
      try {
        expanded.emplace_back(i, _expand_insert(*ms[i], 0, run));
      } catch (...) {
        run.notes.count("INSERT");
      }
    }
  };

  // Every other entity stands alone, so large drawings convert them on
  // several threads (the document allows concurrent readers); each thread
  // keeps its own notes and takes its figures from its own slab.
  std::vector<EntityPtr> single(ms.size());
  auto convert = [&](std::size_t from, std::size_t to, ConversionNotes& notes, FigureSlab& slab) {
    for (std::size_t k = from; k < to; ++k) {
      const dxf::Entity* e = ms[plain[k]];
      try {
        std::optional<DrawingEntity> parsed = _parse(*e, 0, run.doc);
        if (!parsed) continue;
        EntityPtr ent = slab.make(std::move(*parsed));
        if (const auto step = _entity_ocs_step(*e)) {
          _apply_chain(*ent, {*step}, false);
          if (!_is_finite_figure(*ent)) throw std::domain_error(e->type() + " placed out of range");
        }
        single[plain[k]] = std::move(ent);
      } catch (...) {
        notes.count(e->type());
      }
    }
  };
  constexpr std::size_t kPerThread = 16384;
  const std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t n_threads = std::min<std::size_t>({hw, 8, (plain.size() + kPerThread - 1) / kPerThread});
  if (n_threads <= 1) {
    expand_all();
    FigureSlab slab;
    convert(0, plain.size(), run.notes, slab);
  } else {
    // The entities are handed out in runs as threads get free, so a thread
    // the machine holds back does not hold up the others; this thread joins
    // in once the block references are done.
    constexpr std::size_t kRun = 2048;
    std::atomic<std::size_t> next_run{0};
    auto convert_runs = [&](ConversionNotes& notes) {
      FigureSlab slab;
      for (;;) {
        const std::size_t from = next_run.fetch_add(kRun, std::memory_order_relaxed);
        if (from >= plain.size()) break;
        convert(from, std::min(plain.size(), from + kRun), notes, slab);
      }
    };
    std::vector<ConversionNotes> notes(n_threads + 1);
    std::vector<std::exception_ptr> failures(n_threads + 1);
    std::vector<std::thread> workers;
    workers.reserve(n_threads);
    for (std::size_t t = 0; t < n_threads; ++t) {
      workers.emplace_back([&, t] {
        try {
          convert_runs(notes[t]);
        } catch (...) {
          failures[t] = std::current_exception();  // out of memory and the like
        }
      });
    }
    // The block references meanwhile on this thread, then its share of the rest.
    std::exception_ptr expand_failure;
    try {
      expand_all();
    } catch (...) {
      expand_failure = std::current_exception();
    }
    try {
      convert_runs(notes[n_threads]);
    } catch (...) {
      failures[n_threads] = std::current_exception();
    }
    for (std::thread& w : workers) w.join();
    if (expand_failure) std::rethrow_exception(expand_failure);
    for (const std::exception_ptr& f : failures) {
      if (f) std::rethrow_exception(f);
    }
    for (const ConversionNotes& n : notes) {
      for (const auto& [type, count] : n.failed) run.notes.failed[type] += count;
    }
  }

  // Modelspace order, ids from 0 without gaps.
  std::size_t total = 0;
  for (const EntityPtr& e : single) total += e ? 1 : 0;
  for (const auto& [i, list] : expanded) total += list.size();
  out.reserve(total);
  long long eid = 0;
  auto next_expanded = expanded.begin();
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (next_expanded != expanded.end() && next_expanded->first == i) {
      for (EntityPtr& p : next_expanded->second) {
        p->entity_id = eid++;
        out.push_back(std::move(p));
      }
      ++next_expanded;
    } else if (single[i]) {
      single[i]->entity_id = eid++;
      out.push_back(std::move(single[i]));
    }
  }
  return out;
}

}  // namespace korvane
