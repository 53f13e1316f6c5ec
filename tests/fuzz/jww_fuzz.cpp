// libFuzzer target for the JWW reader: the parser, the conversion into a
// DXF document (blocks exploded and kept), the statistics and the written
// DXF must survive any input without a crash, a hang or a sanitizer report.
#include "io/dxf/dxf_writer.h"
#include "io/jww/jww_error.h"
#include "io/jww/jww_parser.h"
#include "io/jww/jww_reader.h"
#include "io/reader/drawing_file_check.h"
#include "fuzz_input_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    jww::JwwParser parser(bytes);
    parser.parse();
  } catch (const jww::JwwError&) {
  }
  const std::string& path = fuzzing::write_input_file("jww_fuzz", ".jww", data, size);
  for (const bool explode : {false, true}) {
    try {
      auto doc = jww::read_jww(path, explode, !explode);
      jww::jww_stats(*doc);
      jww::jww_pen_aci(*doc);
      dxf::to_dxf_string(*doc);
    } catch (const jww::JwwError&) {
    } catch (const DrawingFileError&) {
    }
  }
  return 0;
}
