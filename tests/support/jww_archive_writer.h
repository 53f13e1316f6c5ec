// Builds Jw_cad JWW files (little-endian MFC archives) in code, for tests and
// benchmarks. Records are given in the reader's own record types; the writer
// lays them out field by field for the chosen internal version, keeping the
// archive's one object index across classes, objects and nested lists.
#pragma once

#include "io/jww/jww_records.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane::testing {

class JwwArchiveWriter {
 public:
  struct Group {
    std::uint32_t state = 3;
    std::uint32_t write_lay = 0;
    double scale = 1.0;
    std::uint32_t protect = 0;
    std::array<std::uint32_t, 16> lay_state{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    std::string name;                       // UTF-8
    std::array<std::string, 16> lay_names;  // UTF-8
  };

  explicit JwwArchiveWriter(std::uint32_t version) : version_(version) {}

  // Header fields, set before header() is written.
  std::string memo;
  std::uint32_t zumen = 3;
  std::uint32_t write_glay = 0;
  std::array<Group, 16> groups{};
  std::map<int, std::uint32_t> pen_colorref;  // pens 1-9 and 100-356; 0 when absent
  // Write every string after the Unicode marker as UTF-16LE (as version 700
  // files do) instead of code page 932.
  bool wide_strings = false;

  std::uint32_t version() const { return version_; }
  const std::string& bytes() const { return out_; }

  // --- primitives ---
  void u8(std::uint8_t v) { out_ += static_cast<char>(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v & 0xFF));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v & 0xFFFF));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) {
      u8(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
  }
  void zeros(std::size_t n) { out_.append(n, '\0'); }
  void raw(std::string_view b) { out_ += b; }

  // An MFC string with the shortest length form, from UTF-8.
  void str(std::string_view utf8) {
    if (wide_strings) {
      const std::string w = to_utf16le(utf8);
      u8(0xFF);
      u16(0xFFFE);
      length(w.size() / 2);
      raw(w);
    } else {
      const std::string b = to_cp932(utf8);
      length(b.size());
      raw(b);
    }
  }
  // An MFC string of raw bytes, length written in the shortest form.
  void raw_str(std::string_view bytes) {
    length(bytes.size());
    raw(bytes);
  }
  // An MFC list count.
  void count(std::uint32_t n) {
    if (n < 0xFFFF) {
      u16(static_cast<std::uint16_t>(n));
    } else {
      u16(0xFFFF);
      u32(n);
    }
  }

  // --- document ---
  void header() {
    raw("JwwData.");
    u32(version_);
    str(memo);
    u32(zumen);
    u32(write_glay);
    for (const Group& g : groups) {
      u32(g.state);
      u32(g.write_lay);
      f64(g.scale);
      u32(g.protect);
      for (int i = 0; i < 16; ++i) {
        u32(g.lay_state[static_cast<std::size_t>(i)]);
        u32(0);
      }
    }
    zeros(156);
    for (const Group& g : groups) {
      for (const std::string& n : g.lay_names) {
        str(n);
      }
    }
    for (const Group& g : groups) {
      str(g.name);
    }
    zeros(version_ >= 300 ? 464 : 264);
    for (int pen = 0; pen <= 9; ++pen) {
      u32(pen_of(pen));
      u32(static_cast<std::uint32_t>(pen));
    }
    zeros(160 + 436);
    if (version_ >= 420) {
      for (int pen = 100; pen <= 356; ++pen) {
        u32(pen_of(pen));
        u32(1);
      }
      for (int i = 0; i < 257; ++i) {
        str("");
        zeros(16);
      }
      zeros(528);
      for (int i = 0; i < 33; ++i) {
        str("");
        zeros(84);
      }
    }
    zeros(380);
  }

  // One object: its class tag and body.
  void object(const jww::Record& r) {
    std::visit([this](const auto& rec) { write_object(rec); }, r);
  }
  void object(const jww::BlockDef& def, std::size_t time_width = 4) {
    tag("CDataList");
    block_def_body(def, time_width);
  }
  // A null object (tag 0): uses a list element, no index.
  void null_object() { u16(0); }
  // A reference to an object read earlier (no top bit): no index.
  void back_reference(std::uint16_t index) { u16(index); }
  // A class tag with an index the archive never defined.
  void undefined_class_tag(std::uint16_t index) { u16(static_cast<std::uint16_t>(0x8000 | index)); }

  // --- bodies (no class tag) ---
  void base(const jww::Base& b) {
    u32(b.group);
    u8(b.pen_style);
    u16(b.pen_color);
    if (version_ >= 351) {
      u16(b.pen_width);
    }
    u16(b.layer);
    u16(b.glayer);
    u16(b.flags);
  }
  void body(const jww::Sen& r) {
    base(r.base);
    f64(r.x1);
    f64(r.y1);
    f64(r.x2);
    f64(r.y2);
  }
  void body(const jww::Enko& r) {
    base(r.base);
    for (double v : {r.cx, r.cy, r.r, r.start, r.sweep, r.tilt, r.ratio}) {
      f64(v);
    }
    u32(r.full);
  }
  void body(const jww::Ten& r) {
    base(r.base);
    f64(r.x);
    f64(r.y);
    u32(r.kariten);
    if (r.base.pen_style == 100) {
      u32(r.code);
      f64(r.angle);
      f64(r.scale);
    }
  }
  void body(const jww::Moji& r) {
    base(r.base);
    for (double v : {r.x1, r.y1, r.x2, r.y2}) {
      f64(v);
    }
    u32(r.shu);
    for (double v : {r.size_x, r.size_y, r.kankaku, r.angle_deg}) {
      f64(v);
    }
    str(r.font);
    str(r.text);
  }
  void body(const jww::Solid& r) {
    base(r.base);
    for (const PointF& p : r.points) {
      f64(p.x);
      f64(p.y);
    }
    if (r.base.pen_color == 10) {
      const Color c = r.rgb.value_or(Color{});
      u32(static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
          (static_cast<std::uint32_t>(c.b) << 16));
    }
  }
  void body(const jww::BlockRef& r) {
    base(r.base);
    for (double v : {r.x, r.y, r.sx, r.sy, r.rot}) {
      f64(v);
    }
    u32(r.number);
  }
  void body(const jww::Sunpou& r) {
    base(r.base);
    body(r.sen);
    body(r.moji);
    if (version_ >= 420) {
      u16(r.sxf_mode);
      body(r.ho1.value_or(jww::Sen{}));
      body(r.ho2.value_or(jww::Sen{}));
      for (std::size_t i = 0; i < 4; ++i) {
        body(i < r.tens.size() ? r.tens[i] : jww::Ten{});
      }
    }
  }
  // A block definition's head and contents; `time_width` bytes of time stamp.
  void block_def_body(const jww::BlockDef& def, std::size_t time_width = 4) {
    base(def.base);
    u32(def.number);
    u32(def.referred);
    for (std::size_t i = 0; i < time_width; ++i) {
      u8(static_cast<std::uint8_t>(0x40 + i));
    }
    str(def.name);
    count(static_cast<std::uint32_t>(def.entities.size()));
    for (const jww::Record& r : def.entities) {
      object(r);
    }
  }

  // The class tag for an object of `name`: a new class the first time, then a
  // reference to the class's index. Every class and object takes one index.
  void tag(const std::string& name) {
    const auto it = classes_.find(name);
    if (it == classes_.end()) {
      u16(0xFFFF);
      u16(static_cast<std::uint16_t>(version_));
      u16(static_cast<std::uint16_t>(name.size()));
      raw(name);
      classes_[name] = next_index_++;
    } else if (it->second < 0x7FFF) {
      u16(static_cast<std::uint16_t>(0x8000 | it->second));
    } else {
      u16(0x7FFF);
      u32(0x80000000u | it->second);
    }
    ++next_index_;
  }
  std::uint32_t class_index(const std::string& name) const { return classes_.at(name); }

 private:
  static constexpr const char* name_of(const jww::Sen*) { return "CDataSen"; }
  static constexpr const char* name_of(const jww::Enko*) { return "CDataEnko"; }
  static constexpr const char* name_of(const jww::Ten*) { return "CDataTen"; }
  static constexpr const char* name_of(const jww::Moji*) { return "CDataMoji"; }
  static constexpr const char* name_of(const jww::Solid*) { return "CDataSolid"; }
  static constexpr const char* name_of(const jww::BlockRef*) { return "CDataBlock"; }
  static constexpr const char* name_of(const jww::Sunpou*) { return "CDataSunpou"; }

  template <class R>
  void write_object(const R& r) {
    tag(name_of(static_cast<const R*>(nullptr)));
    body(r);
  }
  void write_object(const std::shared_ptr<const jww::BlockDef>& def) { object(*def); }

  std::uint32_t pen_of(int pen) const {
    const auto it = pen_colorref.find(pen);
    return it == pen_colorref.end() ? 0u : it->second;
  }

  void length(std::size_t n) {
    if (n < 0xFF) {
      u8(static_cast<std::uint8_t>(n));
    } else if (n < 0xFFFE) {
      u8(0xFF);
      u16(static_cast<std::uint16_t>(n));
    } else {
      u8(0xFF);
      u16(0xFFFF);
      u32(static_cast<std::uint32_t>(n));
    }
  }

  static std::string to_cp932(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) {
      ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
      return std::string(utf8);
    }
    std::vector<UChar> u(utf8.size() + 1);
    int32_t ulen = 0;
    UErrorCode st = U_ZERO_ERROR;
    u_strFromUTF8(u.data(), static_cast<int32_t>(u.size()), &ulen, utf8.data(), static_cast<int32_t>(utf8.size()),
                  &st);
    UConverter* conv = ucnv_open("windows-31j", &st);
    std::string out(static_cast<std::size_t>(ulen) * 2 + 2, '\0');
    const int32_t n =
        ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()), u.data(), ulen, &st);
    ucnv_close(conv);
    out.resize(U_SUCCESS(st) ? static_cast<std::size_t>(n) : 0);
    return out;
  }

  static std::string to_utf16le(std::string_view utf8) {
    std::vector<UChar> u(utf8.size() + 1);
    int32_t ulen = 0;
    UErrorCode st = U_ZERO_ERROR;
    u_strFromUTF8(u.data(), static_cast<int32_t>(u.size()), &ulen, utf8.data(), static_cast<int32_t>(utf8.size()),
                  &st);
    std::string out;
    for (int32_t i = 0; i < ulen; ++i) {
      out += static_cast<char>(u[static_cast<std::size_t>(i)] & 0xFF);
      out += static_cast<char>(u[static_cast<std::size_t>(i)] >> 8);
    }
    return out;
  }

  std::uint32_t version_;
  std::string out_;
  std::map<std::string, std::uint32_t> classes_;
  std::uint32_t next_index_ = 1;
};

}  // namespace korvane::testing
