// libFuzzer target for the whole DXF load road: head check, the ranked
// strict reads, the repair ladder, conversion with block expansion under
// its budget, snapping and composition. Any input must end in entities or
// the load error, without a crash, a hang or a sanitizer report.
#include "io/reader/dxf_load_report.h"
#include "io/reader/dxf_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace korvane;

namespace {

const std::string& input_path() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/korvane_load_fuzz_" + std::to_string(::getpid()) + ".dxf";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(input_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    DxfLoadResult r = DXFParser::load(input_path());
    DXFParser::_last_repair_detail();
  } catch (const DxfLoadError&) {
  }
  return 0;
}
