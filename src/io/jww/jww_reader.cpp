/*
 * Joins the parser, the converter and the DXF library. read_jww parses the file, has Converter
 * draw it into a new document through DocumentSink, and attaches the statistics and pen colours as
 * attributes, which jww_stats and jww_pen_aci copy out later. The sink holds the open block and
 * its own set of table names, so during a conversion layers, line types and styles have to be
 * added through it, or its has_ methods would not know them.
 */
#include "io/jww/jww_reader.h"

#include "core/format/number_format.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/jww/jww_convert.h"
#include "io/jww/jww_parser.h"
#include "io/jww/jww_styles.h"

#include <any>
#include <set>

namespace korvane::jww {

namespace {

dxf::Vec3 v3(Point2 p) { return dxf::Vec3{p.x, p.y, 0.0}; }

// The conversion's target: a new document of the DXF library.
class DocumentSink : public JwwDxfSink {
 public:
  // Table names are answered from what the document held at the start and
  // what this sink added: a lookup in the document would rebuild its caches
  // after every added entity.
  explicit DocumentSink(dxf::Document& doc) : doc_(doc) {
    // Only these three tables have has_ lookups; one the document lacks is passed over.
    for (const char* table : {"LAYER", "LTYPE", "STYLE"}) {
      if (const dxf::Table* t = doc_.table(table)) {
        for (const dxf::Entity* e : t->entries) {
          names_.insert(key(table, e->name()));
        }
      }
    }
  }

  void set_header_int(const std::string& var, int value) override {
    // DXF group code 70 holds an integer and 40, used for doubles below, a floating-point number.
    doc_.set_header(var, {dxf::OwnedTag{70, std::to_string(value)}});
  }
  void set_header_double(const std::string& var, double value) override {
    doc_.set_header(var, {dxf::OwnedTag{40, format_repr(value)}});
  }
  void append_custom_var(const std::string& tag, const std::string& value) override {
    doc_.append_custom_var(tag, value);
  }
  bool has_layer(const std::string& name) const override { return names_.count(key("LAYER", name)) != 0; }
  // The library's last argument has the opposite sense of `off`. The name must also go into
  // names_, because has_layer looks nowhere else.
  void add_layer(const std::string& name, bool off) override {
    dxf::add_layer(doc_, name, 7, "Continuous", !off);
    names_.insert(key("LAYER", name));
  }
  bool has_linetype(const std::string& name) const override { return names_.count(key("LTYPE", name)) != 0; }
  void add_linetype(const std::string& name, const std::string& description, const std::vector<double>& pattern,
                    double /*total_length: the library sums the pattern itself*/) override {
    dxf::add_linetype(doc_, name, description, pattern);
    names_.insert(key("LTYPE", name));
  }
  bool has_style(const std::string& name) const override { return names_.count(key("STYLE", name)) != 0; }
  void add_style(const std::string& name, const std::string& font_file) override {
    dxf::add_text_style(doc_, name, font_file);
    names_.insert(key("STYLE", name));
  }
  // Until end_block, put() sends every entity to this block. There is one slot and no stack, so a
  // second begin_block would replace the target rather than nest.
  void begin_block(const std::string& name) override { block_ = dxf::add_block(doc_, name); }
  void end_block() override { block_ = nullptr; }

  void add_line(Point2 s, Point2 e, const EntityAttribs& a) override {
    put(dxf::make_line(doc_, v3(s), v3(e), attribs(a)));
  }
  void add_circle(Point2 c, double r, const EntityAttribs& a) override {
    put(dxf::make_circle(doc_, v3(c), r, attribs(a)));
  }
  void add_arc(Point2 c, double r, double s, double e, const EntityAttribs& a) override {
    put(dxf::make_arc(doc_, v3(c), r, s, e, attribs(a)));
  }
  void add_ellipse(Point2 c, Point2 major, double ratio, double sp, double ep, const EntityAttribs& a) override {
    put(dxf::make_ellipse(doc_, v3(c), v3(major), ratio, sp, ep, attribs(a)));
  }
  void add_point(Point2 p, const EntityAttribs& a) override { put(dxf::make_point(doc_, v3(p), attribs(a))); }
  void add_text(Point2 at, double height, const std::string& text, double rotation, double width,
                const std::string& style, const EntityAttribs& a) override {
    dxf::TextOptions o;
    o.height = height;
    o.rotation = rotation;
    o.width_factor = width;
    o.style = style;
    put(dxf::make_text(doc_, v3(at), text, o, attribs(a)));
  }
  void add_solid(const std::array<Point2, 4>& c, const EntityAttribs& a) override {
    put(dxf::make_solid(doc_, v3(c[0]), v3(c[1]), v3(c[2]), v3(c[3]), attribs(a)));
  }
  void add_insert(const std::string& block, Point2 at, double sx, double sy, double rot,
                  const EntityAttribs& a) override {
    put(dxf::make_insert(doc_, block, v3(at), sx, sy, rot, attribs(a)));
  }

  // Gathers the INSERTs before exploding any, because exploding changes the modelspace that the
  // first loop walks. INSERTs that come out of an exploded block are therefore not part of this
  // pass and need another call. Five found with one negative result gives inserts 5 and failed 1.
  ExplodePass explode_modelspace_inserts() override {
    std::vector<dxf::Entity*> inserts;
    for (dxf::Entity* e : doc_.modelspace()) {
      if (e->type() == "INSERT") {
        inserts.push_back(e);
      }
    }
    ExplodePass pass;
    pass.inserts = static_cast<long long>(inserts.size());
    for (dxf::Entity* e : inserts) {
      if (dxf::explode_insert(doc_, *e) < 0) {
        ++pass.failed;
      }
    }
    return pass;
  }
  void delete_block(const std::string& name) override { dxf::delete_block(doc_, name); }

 private:
  // An absent line type is handed on as an empty string.
  static dxf::EntityAttribs attribs(const EntityAttribs& a) {
    dxf::EntityAttribs out;
    out.layer = a.layer;
    out.color = a.aci;
    out.true_color = a.true_color;
    out.linetype = a.linetype.value_or("");
    return out;
  }
  // The one way into the document for all add_ methods; ownership of the entity passes on here.
  void put(std::unique_ptr<dxf::Entity> e) {
    if (block_ != nullptr) {
      dxf::add_entity_to_block(doc_, *block_, std::move(e));
    } else {
      dxf::add_entity(doc_, std::move(e));
    }
  }

  // Upper-casing makes lookups ignore case, as DXF names do, and the table prefix keeps equal
  // names in different tables apart: layer "Abc" is stored as LAYER, a newline, then ABC.
  static std::string key(std::string_view table, std::string_view name) {
    return std::string(table) + "\n" + dxf::upper_name(name);
  }

  // Not owned: the document must outlive the sink.
  dxf::Document& doc_;
  // Null while no block is open; the pointer does not own the block.
  dxf::Block* block_ = nullptr;
  std::set<std::string> names_;
};

}  // namespace

std::shared_ptr<dxf::Document> read_jww(const std::string& path, std::optional<bool> explode_blocks,
                                        std::optional<bool> respect_visibility) {
  // An argument that is given wins over the environment variable.
  const bool explode = explode_blocks.value_or(env_flag("KORVANE_JWW_EXPLODE_BLOCKS"));
  // Negated, because the variable asks for hidden content to be read while the flag asks for
  // visibility to be respected.
  const bool respect = respect_visibility.value_or(!env_flag("KORVANE_JWW_READ_HIDDEN"));
  // Parsing comes before the document is created, so an unreadable file throws before any
  // conversion starts.
  const JwwDrawing drawing = parse_jww(path);
  std::shared_ptr<dxf::Document> doc = dxf::create_document();
  DocumentSink sink(*doc);
  Converter converter(drawing, sink, path, respect);
  converter.convert(explode);
  // Runs after convert(), since the statistics also draw on the converter. If the second
  // assignment throws, the first attribute is already stored; erasing both leaves the document
  // with both or neither, and erasing a missing key does nothing.
  try {
    doc->attributes()[JWW_STATS_ATTRIBUTE] = make_stats(drawing, converter, respect);
    doc->attributes()[JWW_PEN_ACI_ATTRIBUTE] = pen_color_aci(drawing);
  } catch (const std::exception&) {
    // The record only describes the drawing; a document without it is whole.
    doc->attributes().erase(JWW_STATS_ATTRIBUTE);
    doc->attributes().erase(JWW_PEN_ACI_ATTRIBUTE);
  }
  return doc;
}

std::optional<JwwStats> jww_stats(const dxf::Document& doc) {
  const auto it = doc.attributes().find(JWW_STATS_ATTRIBUTE);
  if (it == doc.attributes().end()) {
    return std::nullopt;
  }
  // The pointer form of any_cast gives null for a value of another type instead of throwing, so
  // such an attribute reads as no statistics. The caller gets a copy, independent of the document.
  if (const auto* s = std::any_cast<JwwStats>(&it->second)) {
    return *s;
  }
  return std::nullopt;
}

std::optional<std::map<int, int>> jww_pen_aci(const dxf::Document& doc) {
  const auto it = doc.attributes().find(JWW_PEN_ACI_ATTRIBUTE);
  if (it == doc.attributes().end()) {
    return std::nullopt;
  }
  // Matches only a stored std::map<int, int>; if the type attached in read_jww changes, this one
  // has to change with it, or the result is silently empty.
  if (const auto* m = std::any_cast<std::map<int, int>>(&it->second)) {
    return *m;
  }
  return std::nullopt;
}

// The read comes first, so when it throws, nothing has been written to `dxf_path`.
void write_jww_as_dxf(const std::string& path, const std::string& dxf_path, std::optional<bool> explode_blocks,
                      std::optional<bool> respect_visibility) {
  const auto doc = read_jww(path, explode_blocks, respect_visibility);
  dxf::save(*doc, dxf_path);
}

}  // namespace korvane::jww
