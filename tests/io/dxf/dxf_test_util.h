// Helpers shared by the DXF library tests.
#pragma once

#include <initializer_list>

#include <string>
#include <vector>

namespace korvane::dxf::test {

// Locates test drawings under KORVANE_TEST_DATA_DIR and builds DXF text in memory, so that a test
// can hand the reader exactly the tags it wants. The builders return plain strings and check
// nothing: pairing of codes with values, section order and handles are up to the caller. One takes
// codes as numbers, another takes codes and values alike as text, and the fixed R2018 drawing is
// made through the latter.
inline std::string data_path(const std::string& name) { return std::string(KORVANE_TEST_DATA_DIR) + "/dxf/" + name; }

// Builds DXF text from (code, value) pairs, one per line, LF line ends.
inline std::string dxf_text(const std::vector<std::pair<int, std::string>>& tags) {
  std::string s;
  for (const auto& [c, v] : tags) {
    s += std::to_string(c) + "\n" + v + "\n";
  }
  return s;
}

// A small R12 file with the given ENTITIES content.
inline std::string r12_with_entities(const std::string& entities) {
  // The caller's text must be whole code and value pairs ending in a newline; otherwise the 0
  // before ENDSEC joins the last value. Empty text gives a section without entities.
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
         "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

// Tags given as code, value, code, value, ... one per line.
inline std::string dxf_lines(std::initializer_list<const char*> items) {
  // An empty item still gives its own empty line, which is how an empty value is written. An odd
  // number of items leaves the last code without a value.
  std::string out;
  for (const char* s : items) {
    out += s;
    out += '\n';
  }
  return out;
}

// An R2018 drawing whose BLOCK_RECORD entries stand outside any table (the
// table head and ENDTAB lost), with a LINE on a layer the LAYER table lacks.
inline std::string r2018_block_records_outside_table() {
  // Handles are hexadecimal and agree across sections: records 20 and 21 own the layout blocks,
  // and the entities in ENTITIES name 20 as owner. DOOR names owner 1F, which no record here
  // carries. The layer missing from the table is WALL. $HANDSEED 100 lies above the highest handle
  // used, 41, so keep it higher when adding records.
  return dxf_lines({"0", "SECTION", "2", "HEADER", "9", "$ACADVER", "1", "AC1032", "9", "$HANDSEED", "5", "100",
                    "0", "ENDSEC",
                    "0", "SECTION", "2", "TABLES",
                    "0", "TABLE", "2", "LAYER", "5", "2", "330", "0", "100", "AcDbSymbolTable", "70", "1",
                    "0", "LAYER", "5", "10", "330", "2", "100", "AcDbSymbolTableRecord", "100", "AcDbLayerTableRecord",
                    "2", "0", "70", "0", "62", "7", "6", "Continuous",
                    "0", "ENDTAB",
                    "0", "BLOCK_RECORD", "5", "20", "330", "1", "100", "AcDbSymbolTableRecord", "100",
                    "AcDbBlockTableRecord", "2", "*Model_Space",
                    "0", "BLOCK_RECORD", "5", "21", "330", "1", "100", "AcDbSymbolTableRecord", "100",
                    "AcDbBlockTableRecord", "2", "*Paper_Space",
                    "0", "ENDSEC",
                    "0", "SECTION", "2", "BLOCKS",
                    "0", "BLOCK", "5", "30", "330", "20", "100", "AcDbEntity", "8", "0", "100", "AcDbBlockBegin",
                    "2", "*Model_Space", "70", "0", "10", "0", "20", "0", "30", "0", "3", "*Model_Space", "1", "",
                    "0", "ENDBLK", "5", "31", "330", "20", "100", "AcDbEntity", "8", "0", "100", "AcDbBlockEnd",
                    "0", "BLOCK", "5", "32", "330", "21", "100", "AcDbEntity", "67", "1", "8", "0", "100",
                    "AcDbBlockBegin", "2", "*Paper_Space", "70", "0", "10", "0", "20", "0", "30", "0", "3",
                    "*Paper_Space", "1", "",
                    "0", "ENDBLK", "5", "33", "330", "21", "100", "AcDbEntity", "67", "1", "8", "0", "100",
                    "AcDbBlockEnd",
                    "0", "BLOCK", "5", "34", "330", "1F", "100", "AcDbEntity", "8", "0", "100", "AcDbBlockBegin",
                    "2", "DOOR", "70", "0", "10", "0", "20", "0", "30", "0", "3", "DOOR", "1", "",
                    "0", "LINE", "5", "35", "330", "1F", "100", "AcDbEntity", "8", "0", "100", "AcDbLine", "10", "0",
                    "20", "0", "30", "0", "11", "900", "21", "0", "31", "0",
                    "0", "ENDBLK", "5", "36", "330", "1F", "100", "AcDbEntity", "8", "0", "100", "AcDbBlockEnd",
                    "0", "ENDSEC",
                    "0", "SECTION", "2", "ENTITIES",
                    "0", "LINE", "5", "40", "330", "20", "100", "AcDbEntity", "8", "WALL", "100", "AcDbLine", "10",
                    "0", "20", "0", "30", "0", "11", "3600", "21", "0", "31", "0",
                    "0", "INSERT", "5", "41", "330", "20", "100", "AcDbEntity", "8", "0", "100",
                    "AcDbBlockReference", "2", "DOOR", "10", "100", "20", "0", "30", "0",
                    "0", "ENDSEC",
                    "0", "SECTION", "2", "OBJECTS",
                    "0", "DICTIONARY", "5", "C", "330", "0", "100", "AcDbDictionary", "281", "1",
                    "0", "ENDSEC", "0", "EOF"});
}

}  // namespace korvane::dxf::test
