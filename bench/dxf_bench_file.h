// Writes the realistic large R2010 drawing the DXF read benchmarks use:
// 400,000 entities (lines, arcs, closed polylines, Japanese texts, circles,
// block references) on 24 layers, about 70 MB.
#pragma once

#include "io/dxf/dxf_writer.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace korvane::bench {

// Lets the DXF writer produce a small valid skeleton with layers, style and blocks, then writes
// the entities as plain text into it. This avoids building hundreds of thousands of objects only
// to write them out. The layer, style and block names used in the loop must match those defined
// here.
inline std::string make_large_dxf_text(int entities = 400000) {
  using namespace korvane::dxf;
  auto doc = create_document();
  for (int i = 0; i < 24; ++i) add_layer(*doc, "A-WALL-" + std::to_string(i), 1 + i % 7);
  add_text_style(*doc, "JP", "msgothic.ttc");
  for (int b = 0; b < 8; ++b) {
    Block* blk = add_block(*doc, "DOOR_" + std::to_string(b));
    add_entity_to_block(*doc, *blk, make_line(*doc, {0, 0, 0}, {900, 0, 0}));
    add_entity_to_block(*doc, *blk, make_arc(*doc, {0, 0, 0}, 900, 0, 90));
    add_entity_to_block(*doc, *blk, make_line(*doc, {0, 0, 0}, {0, 900, 0}));
  }
  std::string text = to_dxf_string(*doc);
  const std::string owner = doc->modelspace_owner();
  // Entity handles start above those of the skeleton, so no two objects in the file share one.
  std::uint64_t handle = doc->next_handle() + 16;
  // Entities go into the empty ENTITIES section of the skeleton.
  const std::string marker = "ENTITIES\n  0\nENDSEC\n";
  std::size_t at = text.find(marker);
  // 9 is the length of "ENTITIES" and its line break. The head ends right after the section name
  // and the tail starts with the "  0" of ENDSEC, so the body fits between them.
  std::string head = text.substr(0, at + 9);
  std::string tail = text.substr(at + 9);
  std::string body;
  // About 180 bytes per entity, 72 MB for 400,000, so the string seldom has to grow and copy
  // itself.
  body.reserve(static_cast<std::size_t>(entities) * 180);
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> coord(0.0, 200000.0), len(-3000.0, 3000.0), ang(0.0, 360.0);
  static const char* words[] = {"居間", "寝室", "台所", "浴室", "玄関", "廊下", "洋室 6帖", "和室", "W.I.C", "収納"};
  char buf[512];
  // Writes one tag: the group code padded to three characters, then the value on its own line with
  // six decimals.
  auto num = [&](int code, double v) {
    int n = std::snprintf(buf, sizeof buf, "%3d\n%.6f\n", code, v);
    body.append(buf, static_cast<std::size_t>(n));
  };
  // Only the code goes through the fixed buffer. The value is appended directly, so its length is
  // not limited by it.
  auto str = [&](int code, const std::string& v) {
    int n = std::snprintf(buf, sizeof buf, "%3d\n", code);
    body.append(buf, static_cast<std::size_t>(n));
    body += v;
    body += '\n';
  };
  // Writes the tags every entity begins with, in the order DXF expects: type, handle, owner, base
  // class marker, layer and own class marker. Call it once per entity, before the geometry, since
  // it uses up a handle.
  auto start = [&](const char* type, int layer, const char* subclass) {
    str(0, type);
    str(5, format_handle(handle++));
    str(330, owner);
    str(100, "AcDbEntity");
    str(8, "A-WALL-" + std::to_string(layer));
    str(100, subclass);
  };
  for (int i = 0; i < entities; ++i) {
    // Repeats every 20 entities: 8 lines, 3 arcs, 3 polylines, 3 texts, 2 circles and 1 block
    // reference. For 400,000 entities that makes 160,000 lines and 20,000 references.
    int kind = i % 20;
    int layer = i % 24;
    double x = coord(rng), y = coord(rng);
    if (kind < 8) {
      start("LINE", layer, "AcDbLine");
      num(10, x), num(20, y), num(30, 0);
      num(11, x + len(rng)), num(21, y + len(rng)), num(31, 0);
    } else if (kind < 11) {
      start("ARC", layer, "AcDbCircle");
      num(10, x), num(20, y), num(30, 0), num(40, 50 + std::abs(len(rng)));
      // An arc's centre and radius belong to the circle class, and its angles to this second one.
      str(100, "AcDbArc");
      num(50, ang(rng)), num(51, ang(rng));
    } else if (kind < 14) {
      start("LWPOLYLINE", layer, "AcDbPolyline");
      // Code 90 is the number of vertices and must match the four pairs below; flag 1 in code 70
      // closes the outline.
      str(90, "4");
      str(70, "1");
      // The added 10 keeps both sides above zero, so no rectangle collapses.
      double w = std::abs(len(rng)) + 10, h = std::abs(len(rng)) + 10;
      num(10, x), num(20, y);
      num(10, x + w), num(20, y);
      num(10, x + w), num(20, y + h);
      num(10, x), num(20, y + h);
    } else if (kind < 17) {
      start("TEXT", layer, "AcDbText");
      num(10, x), num(20, y), num(30, 0), num(40, 250);
      str(1, std::string(words[i % 10]) + " " + std::to_string(i % 1000));
      str(7, "JP");
      str(100, "AcDbText");
    } else if (kind < 19) {
      start("CIRCLE", layer, "AcDbCircle");
      num(10, x), num(20, y), num(30, 0), num(40, 20 + std::abs(len(rng)) / 10);
    } else {
      start("INSERT", layer, "AcDbBlockReference");
      str(2, "DOOR_" + std::to_string(i % 8));
      num(10, x), num(20, y), num(30, 0);
      num(50, ang(rng));
    }
  }
  std::string out;
  out.reserve(head.size() + body.size() + tail.size());
  out += head;
  out += body;
  out += tail;
  return out;
}

inline void write_large_dxf(const std::string& path, int entities = 400000) {
  std::string text = make_large_dxf_text(entities);
  // Binary mode keeps line breaks as written on every platform. The stream is a temporary, so the
  // file is flushed and closed when this statement ends.
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace korvane::bench
