/*
 * Turns block references into door and window candidates by looking for a code in three places of
 * falling confidence: attribute values, the block name, then the nearest code text. Each of these
 * strings goes through normalize_fitting_code, so the sources share one form and the same
 * rejections. scan_insert_records first puts the texts that hold a code into a CodeTextIndex, then
 * walks the references in order; a stage runs only while the earlier ones found nothing. The stage
 * that succeeds sets the confidence, which an unknown prefix lowers without dropping the
 * candidate.
 */
#include "core/fittings/insert_scanner.h"

#include "core/text/unicode_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace korvane {

const std::set<std::string> FIXED_KIND_PREFIXES = {"BB", "CE", "CN", "CP", "FL", "GT", "JY", "UP", "WA"};
const std::set<std::string> BASE_PREFIXES = {"AD", "AW", "CW", "FD", "FW", "GD", "LD",
                                             "MW", "PW", "SD", "SW", "WD", "FIX"};

namespace {

bool is_cap(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Separators allowed between prefix and number (after NFKC, so the
// full-width hyphen and equals sign have become ASCII already; both forms
// are listed anyway).
constexpr std::string_view kSeparators[] = {"-", "\u2010", "\uFF0D", "\u2013", "\u2014", "\u30FC",
                                            "_", "\uFF1D", "=",      ".",      " "};

// Accepts the same shape that normalize_fitting_code takes as a prefix, so a longer word is turned
// away.
bool letters_only_prefix(const std::string& s) {
  if (s.empty() || s.size() > 3) return false;
  return std::all_of(s.begin(), s.end(), is_cap);
}

double round2(double v) { return std::round(v * 100.0) / 100.0; }

}  // namespace

std::optional<std::string> normalize_fitting_code(std::string_view text_in) {
  if (text_in.empty()) return std::nullopt;
  // NFKC comes first: it turns full-width letters, digits and spaces into ASCII, which the byte
  // tests below depend on.
  const std::string s = text::to_upper(text::trim(text::nfkc(text_in)));
  std::size_t i = 0;
  while (i < s.size() && is_cap(s[i])) ++i;
  if (i == 0 || i > 3) return std::nullopt;
  const std::string prefix = s.substr(0, i);
  for (std::string_view sep : kSeparators) {
    // At most one separator is taken, so "SD--1" keeps a hyphen and fails at the digit test.
    if (s.compare(i, sep.size(), sep) == 0) {
      i += sep.size();
      break;
    }
  }
  while (i < s.size() && s[i] == '0') ++i;
  // Leading zeros are already passed, so "SD-001" returns "SD1", while "SD0" has no digit left and
  // fails.
  const std::size_t num_start = i;
  if (i >= s.size() || s[i] < '1' || s[i] > '9') return std::nullopt;
  ++i;
  while (i < s.size() && is_digit(s[i]) && i - num_start < 3) ++i;
  // A fourth digit or a trailing character rejects the text: "SD1000" and "SD1A" give nothing.
  if (i != s.size()) return std::nullopt;
  if (FIXED_KIND_PREFIXES.count(prefix)) return std::nullopt;
  return prefix + s.substr(num_start);
}

std::string code_prefix(std::string_view code) {
  std::size_t i = 0;
  while (i < code.size() && i < 3 && is_cap(code[i])) ++i;
  return std::string(code.substr(0, i));
}

std::optional<std::string> code_from_block_name(std::string_view block_name) {
  // The whole name goes first because splitting would part "SD-1" into "SD" and "1", neither of
  // which is a code.
  if (auto c = normalize_fitting_code(block_name)) return c;
  // Bytes of characters outside ASCII fail both tests below and so act as breaks between pieces.
  const std::string s = text::to_upper(text::nfkc(block_name));
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !is_cap(s[i]) && !is_digit(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && (is_cap(s[i]) || is_digit(s[i]))) ++i;
    if (i > start) {
      if (auto c = normalize_fitting_code(std::string_view(s).substr(start, i - start))) return c;
    }
  }
  return std::nullopt;
}

bool add_prefixes_from_symbols_json(std::string_view json_text, std::set<std::string>& prefixes) {
  // With exceptions off, a parse error comes back as a discarded value.
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  for (const char* category : {"door_symbols", "window_symbols"}) {
    auto cat = doc.find(category);
    // A missing, null or empty category is skipped, whereas another non-object ends the read;
    // prefixes inserted by then stay in the set.
    if (cat == doc.end() || cat->is_null() || (cat->is_object() && cat->empty())) continue;
    if (!cat->is_object()) return false;
    for (const auto& item : cat->items()) {
      if (!item.value().is_object()) return false;
      auto kw = item.value().find("keywords");
      if (kw == item.value().end()) continue;
      if (!kw->is_array()) return false;
      for (const auto& k : *kw) {
        if (!k.is_string()) continue;
        std::string p = text::to_upper(text::trim(text::nfkc(k.get<std::string>())));
        // Keywords may be whole words, so only those shaped like a prefix are kept. Reserved ones
        // are held back, since no code can carry them.
        if (letters_only_prefix(p) && !FIXED_KIND_PREFIXES.count(p)) prefixes.insert(p);
      }
    }
  }
  return true;
}

std::string_view fitting_source_name(FittingSource s) {
  switch (s) {
    case FittingSource::none:
      return {};
    case FittingSource::attrib:
      return "attrib";
    case FittingSource::block_name:
      return "block_name";
    case FittingSource::near_text:
      return "near_text";
  }
  return {};
}

namespace {

// `code` is the normal form and `raw` the trimmed text as drawn; a match copies both into the
// candidate.
struct CodeText {
  double x;
  double y;
  std::string code;
  std::string raw;
};

// Code texts bucketed by square cells so that a search looks only at the
// cells the radius covers. The winner is the nearest text within the radius,
// the first in text order on equal distance, exactly as a full scan would
// find it.
class CodeTextIndex {
 public:
  CodeTextIndex(std::vector<CodeText> texts, double cell) : texts_(std::move(texts)), cell_(cell) {
    // The negated test also catches NaN. A cell of 0 means no grid, and searches then scan all
    // texts.
    if (!(cell_ > 0.0) || !std::isfinite(cell_)) cell_ = 0.0;
    if (cell_ > 0.0) {
      for (std::size_t i = 0; i < texts_.size(); ++i) {
        auto key = key_of(texts_[i].x, texts_[i].y);
        // A text without a key is set aside and tried in each grid search, so the grid cannot hide
        // it.
        if (!key) {
          far_.push_back(i);
          continue;
        }
        cells_[*key].push_back(i);
      }
    }
  }

  bool empty() const { return texts_.empty(); }

  // Returns a pointer into `texts_`, valid no longer than the index, or null when nothing lies
  // within the radius. A text exactly on the radius counts.
  const CodeText* nearest(double x, double y, double radius) const {
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    std::size_t best = none;
    double best_d = std::numeric_limits<double>::infinity();
    auto consider = [&](std::size_t i) {
      const double d = std::hypot(texts_[i].x - x, texts_[i].y - y);
      // The position breaks ties because the grid visits texts cell by cell, not in text order.
      if (d <= radius && (d < best_d || (d == best_d && i < best))) {
        best_d = d;
        best = i;
      }
    };
    // The cells that [x - r, x + r] × [y - r, y + r] touches: floor and the
    // division are monotone, so no text within the radius lies outside them.
    const auto lo = key_of(x - radius, y - radius);
    const auto hi = key_of(x + radius, y + radius);
    // The grid pays only while few cells are visited. With cells of 600 and a radius of 6000
    // around the origin, each axis runs from -10 to 10, so 21 × 21 = 441 cells; with 30 filled
    // cells the limit is 38 and all texts are scanned instead. The product is taken in double
    // because it could overflow an integer.
    const bool use_grid = cell_ > 0.0 && lo && hi &&
                          static_cast<double>(hi->first - lo->first + 1) * static_cast<double>(hi->second - lo->second + 1) <=
                              static_cast<double>(cells_.size()) + 8.0;
    if (!use_grid) {
      for (std::size_t i = 0; i < texts_.size(); ++i) consider(i);
    } else {
      for (long long gx = lo->first; gx <= hi->first; ++gx) {
        for (long long gy = lo->second; gy <= hi->second; ++gy) {
          auto it = cells_.find({gx, gy});
          if (it == cells_.end()) continue;
          for (std::size_t i : it->second) consider(i);
        }
      }
      for (std::size_t i : far_) consider(i);
    }
    return best == none ? nullptr : &texts_[best];
  }

 private:
  using Key = std::pair<long long, long long>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<long long>()(k.first * 73856093LL) ^ std::hash<long long>()(k.second * 19349663LL);
    }
  };

  // The quotient is bounded before the cast, which is undefined outside the range of long long; up
  // to 1e15 a double still holds whole numbers exactly. With `cell_` at 0 the division gives
  // nothing finite, so there is no key.
  std::optional<Key> key_of(double x, double y) const {
    const double fx = std::floor(x / cell_);
    const double fy = std::floor(y / cell_);
    constexpr double lim = 1e15;
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > lim || std::fabs(fy) > lim) return std::nullopt;
    return Key{static_cast<long long>(fx), static_cast<long long>(fy)};
  }

  std::vector<CodeText> texts_;
  double cell_;
  std::unordered_map<Key, std::vector<std::size_t>, KeyHash> cells_;
  std::vector<std::size_t> far_;  // positions too far out for a cell key
};

// A mirrored block has a negative scale, which counts by its size.
double scale_or_one(double s) { return (s == 0.0 || !std::isfinite(s)) ? 1.0 : std::fabs(s); }

}  // namespace

std::vector<FittingCandidate> scan_insert_records(const std::vector<InsertRecord>& inserts,
                                                  const std::vector<PlacedText>& texts,
                                                  const BlockDiagonalFn& block_diagonal,
                                                  const std::set<std::string>& prefixes,
                                                  const InsertScanOptions& options) {
  std::vector<CodeText> code_texts;
  for (const PlacedText& t : texts) {
    if (auto c = normalize_fitting_code(t.content)) {
      code_texts.push_back({t.x, t.y, *c, text::trim(t.content)});
    }
  }
  // With the fallback radius as cell size, a search of that radius touches about three cells each
  // way.
  const CodeTextIndex index(std::move(code_texts), options.near_text_fallback_radius);
  // Unscaled diagonals by block name. A failed answer is stored as 0, so it is not asked for
  // again.
  std::unordered_map<std::string, double> block_sizes;

  std::vector<FittingCandidate> out;
  for (const InsertRecord& ins : inserts) {
    // Stands before the uncoded branch, so anonymous blocks are left out even with
    // `include_uncoded`.
    if (ins.block_name.empty() || ins.block_name.front() == '*') continue;
    FittingCandidate rec;
    rec.x = ins.x;
    rec.y = ins.y;
    rec.rotation_deg = ins.rotation_deg;
    rec.block_name = ins.block_name;
    rec.layer = ins.layer;

    // The first value that gives a code wins; later ones are not looked at.
    for (const std::string& value : ins.attrib_values) {
      if (auto c = normalize_fitting_code(value)) {
        rec.code = *c;
        rec.code_raw = text::trim(value);
        rec.source = FittingSource::attrib;
        break;
      }
    }
    if (!rec.code) {
      if (auto c = code_from_block_name(ins.block_name)) {
        rec.code = *c;
        rec.code_raw = ins.block_name;
        rec.source = FittingSource::block_name;
      }
    }
    if (!rec.code && !index.empty()) {
      auto it = block_sizes.find(ins.block_name);
      if (it == block_sizes.end()) {
        double size = 0.0;
        if (block_diagonal) {
          std::optional<double> d = block_diagonal(ins.block_name);
          if (d && std::isfinite(*d)) size = *d;
        }
        it = block_sizes.emplace(ins.block_name, size).first;
      }
      const double size = it->second * std::max(scale_or_one(ins.xscale), scale_or_one(ins.yscale));
      // A diagonal of 900 with scales 1 and -2 gives a size of 1800 and a radius of 2160. One of
      // 300 at scale 1 gives only 360, so the default fallback of 600 applies.
      const double radius = std::max(1.2 * size, options.near_text_fallback_radius);
      // A match does not use the text up, so two references near it can both take its code.
      if (const CodeText* t = index.nearest(ins.x, ins.y, radius)) {
        rec.code = t->code;
        rec.code_raw = t->raw;
        rec.source = FittingSource::near_text;
      }
    }
    if (!rec.code) {
      if (!options.include_uncoded) continue;
      out.push_back(std::move(rec));
      continue;
    }
    rec.known_prefix = prefixes.count(code_prefix(*rec.code)) > 0;
    // Uncoded references have left the loop by now, so the last branch can only mean near_text.
    double conf = rec.source == FittingSource::attrib       ? STAGE_CONFIDENCE_ATTRIB
                  : rec.source == FittingSource::block_name ? STAGE_CONFIDENCE_BLOCK_NAME
                                                            : STAGE_CONFIDENCE_NEAR_TEXT;
    if (!rec.known_prefix) conf *= UNKNOWN_PREFIX_FACTOR;
    // An unknown prefix read from a near text gives 0.5 × 0.7 = 0.35, from a block name 0.7 × 0.7
    // = 0.49.
    rec.confidence = round2(conf);
    out.push_back(std::move(rec));
  }
  return out;
}

}  // namespace korvane
