// Writing DXF documents, new documents, and the edits the drawing roads
// make: adding, copying and deleting entities, polyline vertex edits,
// table entries and block definitions.
#pragma once

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"

#include <memory>
#include <string>
#include <vector>

namespace korvane::dxf {

// ---- writing

// The document as DXF text in its own encoding (UTF-8 from AC1021 on, else
// the encoding it was read with; characters outside the code page as
// \U+XXXX) and line-end style. Unchanged tags are written as read, so
// numbers keep their exact text; $HANDSEED is raised only when handles in
// use reached it. Binary files are written as ASCII DXF.
std::string to_dxf_string(const Document& doc);
// Writes to_dxf_string() to `path` through a temporary file in the same
// folder that replaces the target at the end; throws std::runtime_error
// with the reason when the file cannot be written (the target then stays
// as it was).
void save(const Document& doc, const std::string& path);
// An independent copy: written to text and read back with the same
// encoding, so every handle stays; extra attributes are copied too.
std::shared_ptr<Document> clone(const Document& doc);
// Writes bytes to `path` the same way: a temporary file in the folder,
// synced, then renamed over the target.
void write_file_replacing(const std::string& path, std::string_view text);

// ---- new documents

// A new R2010 (AC1024) document that strict readers accept: header, the
// nine tables with their standard entries (layer "0", line types ByBlock,
// ByLayer and Continuous, text style Standard, dimension style Standard,
// application ACAD), *Model_Space and *Paper_Space with their block
// records, and the OBJECTS root dictionary with groups and layouts.
// Text is written as UTF-8.
std::shared_ptr<Document> create_document();

// Common attributes of new entities.
struct EntityAttribs {
  std::string layer = "0";
  std::optional<int> color;        // ACI 0..256, unset = BYLAYER (no group 62)
  std::optional<std::uint32_t> true_color;  // 0xRRGGBB (group 420, R2004+)
  std::string linetype;            // "" = BYLAYER (no group 6)
};

// Entity builders: detached entities in the format of `doc`'s version
// (subclass markers from R13 on), to be added with add_entity().
std::unique_ptr<Entity> make_line(const Document& doc, const Vec3& start, const Vec3& end, const EntityAttribs& a = {});
std::unique_ptr<Entity> make_point(const Document& doc, const Vec3& p, const EntityAttribs& a = {});
std::unique_ptr<Entity> make_circle(const Document& doc, const Vec3& center, double radius, const EntityAttribs& a = {});
// Angles in degrees, counter-clockwise.
std::unique_ptr<Entity> make_arc(const Document& doc, const Vec3& center, double radius, double start_angle,
                                 double end_angle, const EntityAttribs& a = {});
// Parameters in radians; major axis relative to the centre.
std::unique_ptr<Entity> make_ellipse(const Document& doc, const Vec3& center, const Vec3& major_axis, double ratio,
                                     double start_param = 0.0, double end_param = 2.0 * kPi,
                                     const EntityAttribs& a = {});
struct TextOptions {
  double height = 2.5;
  double rotation = 0.0;  // degrees
  double width_factor = 1.0;
  std::string style;      // "" = Standard
  int halign = 0, valign = 0;
  std::optional<Vec3> align_point;
};
std::unique_ptr<Entity> make_text(const Document& doc, const Vec3& insert, std::string_view text,
                                  const TextOptions& o = {}, const EntityAttribs& a = {});
// Corners in DXF order (the third and fourth are drawn crosswise).
std::unique_ptr<Entity> make_solid(const Document& doc, const Vec3& c1, const Vec3& c2, const Vec3& c3,
                                   const Vec3& c4, const EntityAttribs& a = {});
std::unique_ptr<Entity> make_insert(const Document& doc, std::string_view block_name, const Vec3& insert,
                                    double sx = 1.0, double sy = 1.0, double rotation = 0.0,
                                    const EntityAttribs& a = {});
std::unique_ptr<Entity> make_lwpolyline(const Document& doc, const std::vector<LwVertex>& vertices, bool closed,
                                        const EntityAttribs& a = {});

// ---- adding, copying, deleting

// Adds a detached entity (and its children) at the end of the modelspace
// with fresh handles and the modelspace as owner; returns it. Throws
// std::invalid_argument for a null entity.
Entity* add_entity(Document& doc, std::unique_ptr<Entity> e);
// Adds a detached entity at the end of a block definition.
Entity* add_entity_to_block(Document& doc, Block& block, std::unique_ptr<Entity> e);
// A deep copy of `src` (children included) with fresh handles, moved by
// `offset` (world coordinates) and added to the modelspace; nullptr when
// the type cannot be moved (DIMENSION, IMAGE, VIEWPORT, unknown types).
Entity* copy_entity(Document& doc, const Entity& src, const Vec3& offset);
// Deletes an entity of the modelspace or a block with its VERTEX, ATTRIB
// and SEQEND records. It stays findable by handle, not alive. False when it
// was already dead or is no entity of the modelspace or a block.
bool delete_entity(Document& doc, Entity& e);

// ---- polyline vertices

// Moves vertex `index` of an LWPOLYLINE, keeping its widths and bulge.
// False when there is no such vertex.
bool set_lwpolyline_point(Entity& lwpolyline, std::size_t index, double x, double y);
// Replaces all vertices of an LWPOLYLINE (count in group 90 updated).
void set_lwpolyline_vertices(Entity& lwpolyline, const std::vector<LwVertex>& vertices);
// Moves vertex `index` of a POLYLINE to (x, y), keeping its z, widths and
// bulge. False when there is no such vertex.
bool set_polyline_point(Entity& polyline, std::size_t index, double x, double y);

// ---- tables and blocks

// Adds a layer (returns the existing entry when the name is taken). A layer
// that is off has a negative colour number.
Entity* add_layer(Document& doc, std::string_view name, int color = 7, std::string_view linetype = "Continuous",
                  bool on = true);
// Adds a line type with a dash pattern (positive dash, negative gap, 0 dot).
Entity* add_linetype(Document& doc, std::string_view name, std::string_view description,
                     const std::vector<double>& pattern);
// Adds a text style with its font file (and big font file for Asian texts).
Entity* add_text_style(Document& doc, std::string_view name, std::string_view font,
                       std::string_view bigfont = {}, double width_factor = 1.0);
// Adds an empty block definition (with its block record from R13 on).
Block* add_block(Document& doc, std::string_view name, const Vec3& base_point = {});
// Gives a block of an R13+ document that has no block record its
// BLOCK_RECORD entry (making the table when missing); its BLOCK and ENDBLK
// records are owned by it. Returns the entry (the existing one when the
// block has one, nullptr for R12 documents).
Entity* add_block_record(Document& doc, Block& block);
// Deletes a block definition, its entities and its block record; references
// to it are left alone. False when there is no such block.
bool delete_block(Document& doc, std::string_view name);

// Replaces a block reference in the modelspace by its contents placed in
// world coordinates, added at the end of the modelspace: nested references
// come out as INSERTs, visible ATTRIBs as TEXT; entities on layer "0" take
// the reference's layer and BYBLOCK colours and line types the reference's
// own. Returns the number of new
// entities, or -1 (reference kept) when the block is undefined or an
// entity of it cannot be placed.
int explode_insert(Document& doc, Entity& insert);

}  // namespace korvane::dxf
