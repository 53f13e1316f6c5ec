// libFuzzer target for the measure template reader: any file must end in a
// checked template or the template's own error.
#include "io/project/measure_template_file.h"
#include "fuzz_input_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzing::write_input_file("template_fuzz", ".kvtpl", data, size);
  try {
    load_template(path);
  } catch (const TemplateError&) {
  }
  return 0;
}
