// libFuzzer target for the DXF library: the tokeniser, the strict and the
// recover read, the typed accessors, block expansion and the writer must
// survive any input without a crash, a hang or a sanitizer report, and a
// document must write the same text before and after its storage is packed.
#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_recover.h"
#include "io/dxf/dxf_writer.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace korvane::dxf;

namespace {

void exercise(const Entity& e, const Document& d) {
  const std::string& t = e.type();
  try {
    if (t == "LINE") line_of(e);
    else if (t == "CIRCLE") circle_of(e);
    else if (t == "ARC") arc_of(e);
    else if (t == "ELLIPSE") ellipse_of(e).point_at(1.0);
    else if (t == "LWPOLYLINE") lwpolyline_of(e);
    else if (t == "POLYLINE") polyline_of(e);
    else if (t == "SPLINE") spline_of(e).flattening(0.01);
    else if (t == "HATCH") hatch_of(e);
    else if (t == "TEXT") text_of(e);
    else if (t == "MTEXT") mtext_of(e).plain_text();
    else if (t == "INSERT") virtual_entities(d, e, 8, true, nullptr, 5000);
    else if (t == "ATTRIB" || t == "ATTDEF") attrib_of(e);
    else if (t == "SOLID" || t == "3DFACE") face_of(e);
    else if (t == "DIMENSION") dimension_of(e);
    else if (t == "LEADER") leader_of(e);
  } catch (const std::invalid_argument&) {
    // A spline that cannot be built is reported this way.
  }
  Extents ext;
  add_entity_extents(d, e, ext);
}

void exercise(const Document& d) {
  std::size_t n = 0;
  for (const Entity* e : d.modelspace()) {
    if (++n > 2000) break;
    exercise(*e, d);
  }
  to_dxf_string(d);
}

// Edits on a document read from damaged data.
void edit(Document& d) {
  std::vector<Entity*> ms = d.modelspace();
  std::size_t n = 0;
  for (Entity* e : ms) {
    if (++n > 50) break;
    copy_entity(d, *e, {1.5, -2.0, 0.0});
    if (e->type() == "LWPOLYLINE") set_lwpolyline_point(*e, 0, 3.0, 4.0);
    if (e->type() == "POLYLINE") set_polyline_point(*e, 0, 3.0, 4.0);
    if (e->type() == "INSERT" && n < 5) explode_insert(d, *e);
  }
  if (!ms.empty()) delete_entity(d, *ms.front());
  if (!d.blocks().empty()) delete_block(d, d.blocks().back()->name);
  add_entity(d, make_text(d, {0, 0, 0}, "日本語"));
  to_dxf_string(d);
  clone(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    auto d = Document::read_string(bytes);
    exercise(*d);
  } catch (const ReadError&) {
  }
  try {
    RecoverResult r = recover_bytes(bytes);
    // The packed storage writes what the document as read writes.
    const std::string as_read = to_dxf_string(*r.doc);
    if (!r.doc->compact_storage() || to_dxf_string(*r.doc) != as_read) __builtin_trap();
    exercise(*r.doc);
    // What the recover read writes reads back tolerantly.
    recover_bytes(to_dxf_string(*r.doc));
    edit(*r.doc);
  } catch (const ReadError&) {
  }
  return 0;
}
