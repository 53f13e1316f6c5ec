// A conversion target that records what the converter asks for.
#pragma once

#include "io/jww/jww_convert.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvane::jww::testing {

// One recorded request. The meaning of pts and nums depends on kind, and members a kind has no use
// for stay empty.
struct Call {
  std::string kind;  // "LINE", "CIRCLE", "ARC", "ELLIPSE", "POINT", "TEXT", "SOLID", "INSERT"
  std::string block;  // "" for the modelspace
  std::vector<Point2> pts;
  // The order is fixed per kind: radius for CIRCLE; radius, start, end for ARC; ratio, start, end
  // for ELLIPSE; height, rotation, width for TEXT; x scale, y scale, rotation for INSERT.
  std::vector<double> nums;
  std::string text;   // text, or the block an INSERT refers to
  std::string style;
  EntityAttribs a;
};

// Add calls append to calls in order of arrival, tagged with the block open at that moment, so a
// test can compare both content and order.
class RecordingSink : public JwwDxfSink {
 public:
  std::map<std::string, std::string> header;
  // A list, not a map: a tag appended twice is kept twice, while a header variable set twice keeps
  // its last value.
  std::vector<std::pair<std::string, std::string>> custom;
  std::map<std::string, bool> layers;  // name → off
  std::vector<std::string> layer_order;
  std::map<std::string, std::pair<std::string, std::vector<double>>> linetypes;
  std::map<std::string, std::string> styles;
  // Filled by a test beforehand; add_style throws for these names.
  std::set<std::string> failing_styles;
  std::vector<std::string> blocks;
  std::vector<std::string> deleted_blocks;
  std::vector<Call> calls;
  // Answers for successive explode passes, first call first.
  std::vector<JwwDxfSink::ExplodePass> explode_script;
  int explode_calls = 0;

  // Copies the calls of one block in their recorded order; an empty name picks the modelspace.
  std::vector<Call> in(const std::string& block) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.block == block) {
        out.push_back(c);
      }
    }
    return out;
  }

  void set_header_int(const std::string& var, int value) override { header[var] = std::to_string(value); }
  // std::to_string writes six decimals, so 0.5 is recorded as "0.500000".
  void set_header_double(const std::string& var, double value) override { header[var] = std::to_string(value); }
  void append_custom_var(const std::string& tag, const std::string& value) override { custom.emplace_back(tag, value); }
  bool has_layer(const std::string& name) const override { return layers.count(name) != 0; }
  void add_layer(const std::string& name, bool off) override {
    // Adding a name again overwrites its flag but gives layer_order a second entry, which makes
    // repeated additions visible.
    layers[name] = off;
    layer_order.push_back(name);
  }
  bool has_linetype(const std::string& name) const override { return linetypes.count(name) != 0; }
  void add_linetype(const std::string& name, const std::string& description, const std::vector<double>& pattern,
                    double total_length) override {
    std::vector<double> p = pattern;
    // The total length goes in front: a pattern {6, -3} with length 9 is kept as {9, 6, -3}.
    p.insert(p.begin(), total_length);
    linetypes[name] = {description, p};
  }
  bool has_style(const std::string& name) const override { return styles.count(name) != 0; }
  void add_style(const std::string& name, const std::string& font_file) override {
    // The throw comes before the store, so has_style stays false for a refused name.
    if (failing_styles.count(name) != 0) {
      throw std::runtime_error("style refused");
    }
    styles[name] = font_file;
  }
  void begin_block(const std::string& name) override {
    blocks.push_back(name);
    // A single name is held, not a stack, so blocks are recorded one after another, not nested.
    current_ = name;
  }
  void end_block() override { current_.clear(); }
  void add_line(Point2 s, Point2 e, const EntityAttribs& a) override { push({"LINE", current_, {s, e}, {}, {}, {}, a}); }
  void add_circle(Point2 c, double r, const EntityAttribs& a) override {
    push({"CIRCLE", current_, {c}, {r}, {}, {}, a});
  }
  void add_arc(Point2 c, double r, double s, double e, const EntityAttribs& a) override {
    push({"ARC", current_, {c}, {r, s, e}, {}, {}, a});
  }
  void add_ellipse(Point2 c, Point2 major, double ratio, double sp, double ep, const EntityAttribs& a) override {
    push({"ELLIPSE", current_, {c, major}, {ratio, sp, ep}, {}, {}, a});
  }
  void add_point(Point2 at, const EntityAttribs& a) override { push({"POINT", current_, {at}, {}, {}, {}, a}); }
  void add_text(Point2 at, double h, const std::string& t, double rot, double w, const std::string& style,
                const EntityAttribs& a) override {
    push({"TEXT", current_, {at}, {h, rot, w}, t, style, a});
  }
  void add_solid(const std::array<Point2, 4>& c, const EntityAttribs& a) override {
    push({"SOLID", current_, {c[0], c[1], c[2], c[3]}, {}, {}, {}, a});
  }
  void add_insert(const std::string& block, Point2 at, double sx, double sy, double rot,
                  const EntityAttribs& a) override {
    push({"INSERT", current_, {at}, {sx, sy, rot}, block, {}, a});
  }
  ExplodePass explode_modelspace_inserts() override {
    // The counter rises even past the end of the script, where a default ExplodePass is returned.
    const int k = explode_calls++;
    return k < static_cast<int>(explode_script.size()) ? explode_script[static_cast<std::size_t>(k)] : ExplodePass{};
  }
  void delete_block(const std::string& name) override { deleted_blocks.push_back(name); }

 private:
  void push(Call c) { calls.push_back(std::move(c)); }
  std::string current_;
};

}  // namespace korvane::jww::testing
