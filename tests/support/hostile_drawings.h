// Small DXF texts that expand into huge drawings: nested block references
// and a MINSERT grid. Shared by the tests and the benchmarks.
#pragma once

#include <string>

namespace korvane::testing {

// A block nested `levels` deep, each level ten references of the next,
// shifted by 0, 2, ..., 18 along x; the innermost holds one line from
// (0,0) to (1,1). The modelspace holds one reference of the top block.
inline std::string nested_inserts(int levels) {
  std::string blocks = "0\nBLOCK\n8\n0\n2\nL0\n70\n0\n10\n0\n20\n0\n30\n0\n"
                       "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n0\nENDBLK\n";
  for (int l = 1; l <= levels; ++l) {
    blocks += "0\nBLOCK\n8\n0\n2\nL" + std::to_string(l) + "\n70\n0\n10\n0\n20\n0\n30\n0\n";
    for (int k = 0; k < 10; ++k) {
      blocks += "0\nINSERT\n8\n0\n2\nL" + std::to_string(l - 1) + "\n10\n" + std::to_string(k * 2) + "\n20\n0\n30\n0\n";
    }
    blocks += "0\nENDBLK\n";
  }
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks +
         "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nL" + std::to_string(levels) +
         "\n10\n0\n20\n0\n30\n0\n0\nENDSEC\n0\nEOF\n";
}

// One MINSERT of a one-line block in a grid of `rows` x `columns`.
inline std::string minsert_grid(int rows, int columns) {
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n"
         "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
         "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
         "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n70\n" +
         std::to_string(columns) + "\n71\n" + std::to_string(rows) + "\n44\n2\n45\n2\n0\nENDSEC\n0\nEOF\n";
}

}  // namespace korvane::testing
