// libFuzzer target for the whole DXF load road: head check, the ranked
// strict reads, the repair ladder, conversion with block expansion under
// its budget, snapping and composition. Any input must end in entities or
// the load error, without a crash, a hang or a sanitizer report.
#include "io/reader/dxf_load_report.h"
#include "io/reader/dxf_parser.h"
#include "fuzz_input_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzing::write_input_file("load_fuzz", ".dxf", data, size);
  try {
    DxfLoadResult r = DXFParser::load(path);
    DXFParser::_last_repair_detail();
  } catch (const DxfLoadError&) {
  }
  return 0;
}
