// The recover read: reads damaged DXF files, repairs what it can and
// reports every repair (fixes) and every fault left (errors) in an audit.
//
// What it repairs, in order:
// - lines that are no group code are skipped until the next line that is
//   one (resynchronisation); data ending inside a tag is cut there;
// - texts the encoding cannot decode get U+FFFD;
// - numbers that do not parse keep their numeric part (else 0), points
//   without a y value get 0;
// - missing ENDSEC/ENDTAB/ENDBLK are added, tags outside sections dropped,
//   entities outside sections moved to ENTITIES, repeated sections merged;
// - invalid and duplicate handles are replaced by new ones, R13+ records
//   without handle get one, owners that name no record are set to their
//   container;
// - VERTEX/ATTRIB/SEQEND without parent are dropped, missing SEQENDs added;
// - entities without the data they need are dropped (a LINE without end
//   point, a CIRCLE or ARC without radius, an INSERT without block name, a
//   polyline without vertices);
// - layers used by entities but missing in the LAYER table are created
//   (with the table when needed), undefined line types of entities are
//   reset to BYLAYER, of layers to Continuous (created when missing).
// Errors left: names with characters DXF forbids, references to undefined
// blocks.
#pragma once

#include "io/dxf/dxf_audit.h"
#include "io/dxf/dxf_document.h"

namespace korvane::dxf {

struct RecoverResult {
  std::shared_ptr<Document> doc;
  Audit audit;
};

// Throws ReadError only when the data holds no DXF tags at all (Empty) or
// the file cannot be read (Io), or for an unknown encoding name. The
// document keeps its tokens as read; Document::compact_storage() packs them
// when it is kept (the drawing loader does).
RecoverResult recover_bytes(std::string bytes, const ReadOptions& opts = {});
RecoverResult recover_file(const std::string& path, const ReadOptions& opts = {});

}  // namespace korvane::dxf
