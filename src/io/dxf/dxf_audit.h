// The audit of a recover read: what was repaired without losing a value
// (fixes) and what was dropped, guessed, cut short or left unrepaired
// (errors: figures may be missing), each with a stable code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::dxf {

enum class AuditCode {
  SkippedLine,          // a line that is no group code was skipped
  TruncatedData,        // the data ended inside a tag
  InvalidNumber,        // a number that does not parse; its numeric part (or 0) kept
  MissingCoordinate,    // a point without its y value; 0 used
  InvalidHandle,        // a handle that is not hexadecimal; a new one given
  DuplicateHandle,      // a handle used twice; the later record got a new one
  MissingHandle,        // a record of an R13+ file without handle; one given
  InvalidOwner,         // an owner handle that names no record; set to the container
  DecodingError,        // undecodable bytes replaced by U+FFFD
  StructureRepaired,    // missing SECTION/ENDSEC/ENDTAB/ENDBLK, orphan tags, duplicate sections
  OrphanRecord,         // a record outside any section; dropped or moved
  MissingTable,         // a required table created
  MissingLayer,         // a layer used by entities created in the LAYER table
  MissingLinetype,      // an undefined line type reset to BYLAYER
  MissingTextStyle,     // a text style used by texts created in the STYLE table
  MissingSeqend,        // SEQEND added after POLYLINE vertices or attributes
  StrayRecord,          // VERTEX, ATTRIB or SEQEND without its parent; dropped
  UnusableEntity,       // an entity without the data it needs; dropped
  UndefinedBlock,       // INSERT of a block that is not defined (error, kept)
  InvalidName,          // a name with characters DXF forbids (error, kept)
};

const char* audit_code_name(AuditCode c);

struct AuditEntry {
  AuditCode code;
  std::string message;  // English, for logs
  std::string handle;   // the record concerned, "" when none
};

struct Audit {
  std::vector<AuditEntry> fixes;
  std::vector<AuditEntry> errors;

  void fix(AuditCode c, std::string msg, std::string handle = {}) {
    fixes.push_back({c, std::move(msg), std::move(handle)});
  }
  void error(AuditCode c, std::string msg, std::string handle = {}) {
    errors.push_back({c, std::move(msg), std::move(handle)});
  }
  bool has(AuditCode c) const {
    for (const auto& e : fixes) if (e.code == c) return true;
    for (const auto& e : errors) if (e.code == c) return true;
    return false;
  }
};

}  // namespace korvane::dxf
