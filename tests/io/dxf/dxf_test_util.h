// Helpers shared by the DXF library tests.
#pragma once

#include <string>
#include <vector>

namespace korvane::dxf::test {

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
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
         "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}

}  // namespace korvane::dxf::test
