// libFuzzer target for case files and the summaries of the projects they
// name: the input is read once as a case file and once as a project file
// that a case names; both must end in a summary or a case error.
#include "io/project/case_bundle.h"
#include "fuzz_input_file.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& as_case = fuzzing::write_input_file("case_fuzz", ".kvcase", data, size);
  try {
    const CaseJson c = load_case(as_case);
    summarize_case(c, as_case);
  } catch (const CaseError&) {
  }
  const std::string& as_project = fuzzing::write_input_file("case_fuzz_project", ".dxfprj", data, size);
  try {
    CaseJson c = new_case("fuzz");
    add_project(c, as_project);
    const CaseJson s = summarize_case(c);
    case_rows_for_export(s);
  } catch (const CaseError&) {
  }
  return 0;
}
