// Saves a large canvas over one project file again and again, alternating
// two states, until it is killed. Prints "ready" after the first complete
// save. Usage: korvane_project_save_probe <project file> <entities>
#include "io/project/project_serializer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace korvane;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string target = argv[1];
  const int n = std::atoi(argv[2]);
  CanvasModel c;
  EntityList list;
  for (int i = 0; i < n; ++i) {
    auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
    const double x = (i % 500) * 20.0, y = (i / 500) * 20.0;
    e->points = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}};
    e->centroid = {x + 5, y + 5};
    e->area = 100.0;
    e->selected = true;
    list.push_back(e);
  }
  c.set_entities(list);
  for (long long round = 0;; ++round) {
    // The two states differ in their manual shape counter and their preset.
    c._manual_next_id = round % 2 == 0 ? 100 : 200;
    ProjectSerializer::save(target, "", "", c, std::nullopt, std::string(round % 2 == 0 ? "kenchiku" : "mlit"), false);
    if (round == 0) {
      std::puts("ready");
      std::fflush(stdout);
    }
  }
}
