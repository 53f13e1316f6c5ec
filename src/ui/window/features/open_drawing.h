// The record of the drawing the window has open: what the open road read and
// what the other families read back (exports, tool windows, the learning
// store, the project save).
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace korvane {

namespace dxf {
class Document;
}

struct OpenDrawing {
  // The parsed document; null before a drawing is open.
  std::shared_ptr<dxf::Document> document;
  // The drawing's file (the DXF the canvas shows: a DWG or JWW drawing names
  // its temporary DXF); empty when none is open.
  QString path;
  // The text encoding it was read with; none when it was not read as text.
  std::optional<std::string> encoding;
  // True when the load needed a repair rung: its DXF output is written from
  // the repaired document, never copied.
  bool loaded_by_repair = false;
  // The content hash that keys the learning records of the drawing.
  QString hash;
};

}  // namespace korvane
