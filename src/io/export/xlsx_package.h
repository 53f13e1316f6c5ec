// The zip container of an XLSX file, filled with parts that were deflated
// ahead of time in independent blocks. Each block is raw deflate data that
// ends on a byte boundary (a sync flush; the last block of a part ends the
// stream), so the blocks of a part joined in order are one deflate stream
// and can be compressed on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct DeflatedBlock {
  std::string data;        // compressed bytes
  std::uint32_t crc = 0;   // CRC-32 of the uncompressed bytes
  std::uint64_t size = 0;  // uncompressed bytes
};

// Compresses `text` as one block at zlib `level`; `last` ends the part.
DeflatedBlock deflate_block(std::string_view text, bool last, int level);

struct PackagePart {
  std::string name;                   // "xl/workbook.xml"
  std::string label;                  // for messages: "シート「面積計算結果」"; empty: the name
  std::vector<DeflatedBlock> blocks;  // in order; only the last made with last = true
};

// Writes the parts as one zip archive, handing consecutive byte ranges to
// `out`. An entry or an archive past the 4 GiB of a plain zip is refused
// with WorkbookWriteError before anything is handed out.
void write_zip(const std::vector<const PackagePart*>& parts, const std::function<void(std::string_view)>& out);

}  // namespace korvane
