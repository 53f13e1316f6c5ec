/*
 * Tallies block references and symbol texts of a document's modelspace into rows. For blocks,
 * InsertCounter asks BlockIndex which name a reference counts under, drops what the region or
 * LayerFilter excludes, and with nesting on descends into the definitions, composing transforms on
 * the way. For texts, the patterns are prepared once and each text's normalized body is tried
 * against them. Caches and rows last for one call, and a reference or text that throws while being
 * counted does not stop the others.
 */
#include "io/tools/symbol_count.h"

#include "core/text/text_repair.h"
#include "core/text/unicode_text.h"
#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace korvane {

namespace {

std::string fold_case(std::string_view s) { return text::to_upper(s); }

// Which layers are not counted: the layers hidden on the canvas (the names
// given, as given and case-folded). The canvas draws the layers that the
// file itself turned off or froze, so they count like any other.
class LayerFilter {
 public:
  // Both spellings are stored because hidden() tries both: a hidden "Door" is kept as "Door" and
  // "DOOR", and a layer "door" is then found by its folded form.
  explicit LayerFilter(const std::set<std::string>& hidden) {
    for (const std::string& name : hidden) {
      names_.insert(name);
      names_.insert(fold_case(name));
    }
  }

  bool hidden(std::string layer) {
    // A record without a layer name lies on layer "0" in DXF.
    if (layer.empty()) layer = "0";
    if (auto it = cache_.find(layer); it != cache_.end()) return it->second;
    const bool answer = names_.count(layer) || names_.count(fold_case(layer));
    cache_.emplace(layer, answer);
    return answer;
  }

 private:
  std::set<std::string> names_;
  std::unordered_map<std::string, bool> cache_;
};

// The handle named by the first 1005 tag of the record's extended data of
// application `appid`; 0 when there is none.
std::uint64_t xdata_handle(const dxf::Entity& record, std::string_view appid) {
  bool in_app = false;
  for (std::size_t i = 0; i < record.tag_count(); ++i) {
    const dxf::Tag t = record.tag(i);
    if (t.code == 1001) {
      // A second 1001 tag starts another application's data, whose handles must not be taken for
      // this one's.
      if (in_app) return 0;
      in_app = t.value == appid;
      continue;
    }
    if (in_app && t.code == 1005) {
      try {
        // Handles are hexadecimal, so "1F" gives 31; a value that does not parse throws and counts
        // as no handle.
        return std::stoull(std::string(t.value), nullptr, 16);
      } catch (...) {
        return 0;
      }
    }
  }
  return 0;
}

// Per call: the counted name of each referenced block name, and the block
// references inside each block's definition.
class BlockIndex {
 public:
  explicit BlockIndex(const dxf::Document& doc) : doc_(doc) {}

  // A name whose lookup throws is cached as not counted, so it is not tried again.
  const std::optional<std::string>& countable_name(const std::string& name) {
    if (auto it = counted_.find(name); it != counted_.end()) return it->second;
    std::optional<std::string> answer;
    try {
      answer = resolve(name);
    } catch (...) {
      answer.reset();
    }
    return counted_.emplace(name, std::move(answer)).first->second;
  }

  // walk() iterates over the returned list while its recursion adds other blocks to the cache.
  // That works because unordered_map keeps its elements in place when it grows; a container that
  // moves them would break the loop.
  const std::vector<const dxf::Entity*>& child_inserts(const dxf::Block& block) {
    if (auto it = children_.find(&block); it != children_.end()) return it->second;
    std::vector<const dxf::Entity*> out;
    for (const dxf::Entity* e : block.entities) {
      if (e->is_alive() && e->type() == "INSERT") out.push_back(e);
    }
    return children_.emplace(&block, std::move(out)).first->second;
  }

 private:
  // A plain name counts as itself. A name starting with "*" is followed from its block record
  // through the extended data to the source record: "*U12" pointing at "Chair" counts as "Chair".
  // When a link is missing, or the source is itself a "*" name, the reference is not counted.
  std::optional<std::string> resolve(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    const dxf::Block* block = doc_.block(name);
    if (!block) return std::nullopt;
    if (block->flags() & (4 | 8)) return std::nullopt;  // external reference
    if (name[0] != '*') return name;
    if (!RESOLVE_DYNAMIC_BLOCKS || block->record_handle == 0) return std::nullopt;
    const dxf::Entity* record = doc_.by_handle(block->record_handle);
    if (!record) return std::nullopt;
    const std::uint64_t h = xdata_handle(*record, DYNAMIC_BLOCK_APPID);
    if (h == 0) return std::nullopt;
    const dxf::Entity* source = doc_.by_handle(h);
    if (!source) return std::nullopt;
    std::string real = source->name();
    if (real.empty() || real[0] == '*') return std::nullopt;
    return real;
  }

  const dxf::Document& doc_;
  std::unordered_map<std::string, std::optional<std::string>> counted_;
  std::unordered_map<const dxf::Block*, std::vector<const dxf::Entity*>> children_;
};

PointF xy(const dxf::Vec3& v) { return {v.x, v.y}; }

class InsertCounter {
 public:
  InsertCounter(const dxf::Document& doc, const std::optional<std::vector<PointF>>& region,
                const std::set<std::string>& hidden, bool nested)
      : doc_(doc), layers_(hidden), index_(doc), nested_(nested) {
    if (region) region_.emplace(*region);
  }

  void count_modelspace() {
    for (const dxf::Entity* e : doc_.modelspace()) {
      if (e->type() != "INSERT") continue;
      try {
        count_reference(*e);
      } catch (...) {
        // One broken reference costs only itself.
      }
    }
  }

  SymbolLeftOut left_out;

  // Moves the rows out, so it is callable only on an expiring counter, after the walk is done.
  std::vector<SymbolBlockRow> rows() && {
    std::vector<SymbolBlockRow> out;
    out.reserve(rows_.size());
    for (auto& [name, row] : rows_) {
      row.category = categorize(row.name);
      // With nested counting on, a row without nested references shows 0; otherwise the field
      // stays unset.
      if (nested_) row.nested = row.nested.value_or(0);
      out.push_back(std::move(row));
    }
    std::sort(out.begin(), out.end(), [](const SymbolBlockRow& a, const SymbolBlockRow& b) {
      // Count and nested pairs 3/0, 5/1 and 5/4 come out as 5/4, 5/1, 3/0. Names are unique here,
      // so the order is fully determined.
      if (a.count != b.count) return a.count > b.count;
      const long long na = a.nested.value_or(0), nb = b.nested.value_or(0);
      if (na != nb) return na > nb;
      return a.name < b.name;
    });
    return out;
  }

 private:
  SymbolBlockRow& row_of(const std::string& name) {
    auto [it, fresh] = rows_.try_emplace(name);
    if (fresh) it->second.name = name;
    return it->second;
  }

  void count_reference(const dxf::Entity& e) {
    const std::string block_name = e.get_string(2);
    const std::optional<std::string>& counted = index_.countable_name(block_name);
    if (!counted) return;
    std::string layer = e.layer();
    if (layer.empty()) layer = "0";
    const dxf::Block* block = doc_.block(block_name);
    if (!block) {
      ++left_out.undefined_blocks;
      return;
    }
    const bool hidden = layers_.hidden(layer);
    const dxf::Vec3 base = block->base_point();
    // Each transform of the reference is tested and counted as a placement of its own; the row's
    // count, layer tally and points go up together.
    for (const dxf::Matrix44& m : dxf::insert_transforms(e, base)) {
      const PointF p = xy(m.transform(base));
      // The region is tested before the layer, so a reference outside it is not reported as left
      // out on a hidden layer.
      if (region_ && !region_->contains(p)) continue;
      if (hidden) {
        ++left_out.hidden_layers[layer];
        continue;
      }
      SymbolBlockRow& row = row_of(*counted);
      ++row.count;
      ++row.layers[layer];
      row.points.push_back(p);
      if (nested_ && !index_.child_inserts(*block).empty()) {
        // The block itself is the first ancestor, which stops a definition that refers back to it.
        walk(*block, m, layer, 1, {text::to_upper(block_name)});
      }
    }
  }

  // Counts the references inside `parent`, whose coordinates `to_world` maps to world. The region
  // is not tested again: a nested reference follows its modelspace reference. A child that is not
  // countable or lies on a hidden layer is dropped with everything below it and is not entered in
  // left_out. Depth starts at 1, so levels 1 to 8 are counted.
  void walk(const dxf::Block& parent, const dxf::Matrix44& to_world, const std::string& parent_layer, int depth,
            const std::vector<std::string>& ancestors) {
    if (depth > MAX_NEST_DEPTH) return;
    for (const dxf::Entity* child : index_.child_inserts(parent)) {
      try {
        const std::string name = child->get_string(2);
        const std::optional<std::string>& counted = index_.countable_name(name);
        if (!counted) continue;
        std::string own = child->layer();
        if (own.empty()) own = "0";
        // A child on layer "0" takes the layer of the reference that holds it: inside a reference
        // on "WALL" it counts as "WALL", while a child on "DOOR" stays on "DOOR".
        const std::string layer = own == "0" ? parent_layer : own;
        if (layers_.hidden(layer)) continue;
        const std::string upper = text::to_upper(name);
        // Breaks cycles such as A holding B holding A. The list covers only the current path, so
        // the same block used twice side by side counts twice.
        if (std::find(ancestors.begin(), ancestors.end(), upper) != ancestors.end()) continue;
        const dxf::Block* block = doc_.block(name);
        if (!block) continue;
        const dxf::Vec3 base = block->base_point();
        const bool has_children = !index_.child_inserts(*block).empty();
        for (const dxf::Matrix44& local : dxf::insert_transforms(*child, base)) {
          // Maps child coordinates into the parent and then to world; matrix products do not
          // commute, so the operand order matters.
          const dxf::Matrix44 m = local * to_world;
          SymbolBlockRow& row = row_of(*counted);
          row.nested = row.nested.value_or(0) + 1;
          row.nested_points.push_back(xy(m.transform(base)));
          if (has_children) {
            std::vector<std::string> deeper = ancestors;
            deeper.push_back(upper);
            walk(*block, m, layer, depth + 1, deeper);
          }
        }
      } catch (...) {
        // Skip this child only.
      }
    }
  }

  const dxf::Document& doc_;
  LayerFilter layers_;
  BlockIndex index_;
  bool nested_;
  std::optional<SymbolRegion> region_;
  std::map<std::string, SymbolBlockRow> rows_;
};

bool has_regex_meta(std::string_view s) {
  static constexpr std::string_view meta = ".^$*+?{}[]\\|()";
  return s.find_first_of(meta) != std::string_view::npos;
}

struct PreparedPattern {
  std::string exact;
  std::optional<QRegularExpression> regex;

  bool hits(const std::string& body, const QString& qbody) const {
    // Equality comes first so that a pattern also finds its own literal text: "(S)" hits the text
    // "(S)", although as an expression it matches only "S".
    if (!exact.empty() && body == exact) return true;
    return regex && regex->match(qbody).hasMatch();
  }
};

PreparedPattern prepare(const std::string& pattern) {
  PreparedPattern p;
  const std::string normal = text::nfkc(pattern);
  p.exact = text::trim(normal);
  // The test looks at the pattern as typed, before NFKC. A full-width "？" is therefore no
  // metacharacter, and such a pattern is compared for equality only.
  if (has_regex_meta(pattern)) {
    // Anchoring makes the expression cover the whole body: "SW." hits "SW1" but not "SW12".
    QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromStdString(normal)));
    if (re.isValid()) p.regex = std::move(re);
  }
  return p;
}

// The text's body and where it stands, or none for an empty body.
std::optional<std::pair<std::string, PointF>> text_body(const dxf::Entity& e) {
  std::string body;
  PointF at;
  if (e.type() == "TEXT") {
    const dxf::Text t = dxf::text_of(e);
    try {
      body = clean_text_codes(t.text);
    } catch (...) {
      body = t.text;
    }
    // An aligned TEXT stands at its align point, others at the insert. Either is in the entity's
    // own coordinate system and needs the extrusion to reach world; the MTEXT insert is used as it
    // is.
    const dxf::Vec3 ocs_point = (t.halign != 0 && t.align_point) ? *t.align_point : t.insert;
    at = xy(dxf::Ocs(t.extrusion).to_wcs(ocs_point));
  } else {
    const dxf::MText m = dxf::mtext_of(e);
    try {
      body = dxf::mtext_to_plain(m.raw_text);
    } catch (...) {
      body = m.raw_text;
    }
    at = xy(m.insert);
  }
  // The same normalization as in prepare(), so a full-width "ＳＷ" equals the pattern "SW".
  body = text::trim(text::nfkc(body));
  if (body.empty()) return std::nullopt;
  return std::make_pair(std::move(body), at);
}

}  // namespace

std::vector<SymbolBlockRow> count_inserts(const dxf::Document* doc, const std::optional<std::vector<PointF>>& region,
                                          const std::set<std::string>& hidden_layers, bool include_nested,
                                          SymbolLeftOut* left_out) {
  // Cleared first, so a null document or a failed walk leaves no figures of an earlier call.
  if (left_out) *left_out = {};
  if (!doc) return {};
  InsertCounter counter(*doc, region, hidden_layers, include_nested);
  try {
    counter.count_modelspace();
  } catch (...) {
    return {};
  }
  if (left_out) *left_out = counter.left_out;
  return std::move(counter).rows();
}

std::vector<SymbolTextRow> count_texts(const dxf::Document* doc, const std::vector<std::string>& patterns,
                                       const std::optional<std::vector<PointF>>& region,
                                       const std::set<std::string>& hidden_layers) {
  std::vector<SymbolTextRow> rows;
  // rows[i] and prepared[i] belong to the same pattern; the counting loop relies on equal order
  // and length.
  for (const std::string& p : patterns) rows.push_back({p, 0, {}});
  if (!doc || patterns.empty()) return rows;
  std::vector<PreparedPattern> prepared;
  for (const std::string& p : patterns) prepared.push_back(prepare(p));
  std::optional<SymbolRegion> area;
  if (region) area.emplace(*region);
  LayerFilter layers(hidden_layers);
  for (const dxf::Entity* e : doc->modelspace()) {
    if (e->type() != "TEXT" && e->type() != "MTEXT") continue;
    try {
      if (layers.hidden(e->layer())) continue;
      auto found = text_body(*e);
      if (!found) continue;
      const QString qbody = QString::fromStdString(found->first);
      bool placed = false;
      for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (!prepared[i].hits(found->first, qbody)) continue;
        if (!placed) {
          // The position is the same for every pattern, so it is tested once, at the first hit,
          // and a text outside ends the loop.
          if (area && !area->contains(found->second)) break;
          placed = true;
        }
        // One text may count under several patterns: "SW" adds to both "SW" and "S.".
        ++rows[i].count;
        rows[i].points.push_back(found->second);
      }
    } catch (...) {
      // Skip this text.
    }
  }
  return rows;
}

SymbolTally tally_of(const SymbolBlockRow& row) { return {row.name, row.category, row.count, row.nested}; }

SymbolTally tally_of(const SymbolTextRow& row) {
  // Texts have no nested count, so that field stays unset.
  return {row.pattern, std::string(TEXT_SYMBOL_CATEGORY), row.count, std::nullopt};
}

}  // namespace korvane
