// libFuzzer target for the project file: the load (with its ".bak" road),
// the whole check, the restore onto a small drawing and the put-back of the
// measured figures. Any input must end in a restored canvas or one of the
// project's own errors, without a crash, a hang or a sanitizer report.
#include "io/project/project_putback.h"
#include "io/project/project_serializer.h"
#include "fuzz_input_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace korvane;

namespace {

EntityPtr square(long long id, double x, double y, double s) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}};
  e->area = s * s;
  e->centroid = {x + s / 2, y + s / 2};
  e->layer = "0";
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzing::write_input_file("project_fuzz", ".dxfprj", data, size);
  ProjectSerializer::Json project;
  try {
    project = ProjectSerializer::load(path);
    ProjectSerializer::check(project);
  } catch (const ProjectLoadError&) {
    return 0;
  } catch (const ProjectOpenError&) {
    return 0;
  }
  CanvasModel canvas;
  canvas.set_entities({square(1, 0, 0, 1000), square(2, 2000, 0, 1000), square(3, 4000, 0, 500)});
  // The check passed: the restore takes the project without an error.
  ProjectSerializer::restore(project, canvas);
  PutBackHost host;
  put_back_measured_figures(canvas, project, path, host);
  return 0;
}
