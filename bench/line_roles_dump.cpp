// Writes the line roles of a set of drawings as text, one file per drawing,
// so two builds of the classification can be compared line for line:
//   korvane_line_roles_dump OUT_DIR [THREADS]
// (THREADS: the most threads the classification uses; as the machine
// allows when left out, so the answers on one thread and on many compare.)
// Each file holds every figure's role by id, then every bounding segment
// and opening closure with its end points written exactly. The drawings:
// the generated plan (once and repeated 20 times), the generated
// 400,000-entity drawing, the apartment and office plans of the room
// corpus, the house plan repeated 80 times, and every DXF and JWW drawing under tests/data.
#include "generated_drawing.h"
#include "generated_plan.h"
#include "support/building_plans.h"
#include "support/tiled_drawing.h"

#include "core/picking/line_roles.h"
#include "io/reader/drawing_loader.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace korvane;

using bench_plan::repeated_plan;

unsigned g_threads = 0;

void dump(const std::filesystem::path& file, const EntityList& entities) {
  const auto roles = LineRoles::classify(entities, 1.0, g_threads);
  std::ofstream out(file);
  out << "has_walls " << roles->has_walls() << " bounding " << roles->bounding_count << " pattern "
      << roles->pattern_count << " closures " << roles->closure_count << "\n";
  for (const EntityPtr& e : entities)
    if (e) out << "role " << e->entity_id << ' ' << static_cast<int>(roles->role_of(e->entity_id)) << "\n";
  char buf[160];
  for (const RoleSegment& s : roles->segments()) {
    std::snprintf(buf, sizeof buf, "seg %a %a %a %a %d ", s.a.x, s.a.y, s.b.x, s.b.y, s.closure ? 1 : 0);
    out << buf << s.layer.str() << "\n";
  }
  std::printf("%s: %zu entities, %zu bounding, %zu closures\n", file.filename().c_str(), entities.size(),
              roles->bounding_count, roles->closure_count);
  std::fflush(stdout);
}

EntityList loaded(const std::string& path);

// The house plan repeated on a grid of 10 × 8 copies, each with its own ids.
EntityList house_grid(const std::string& path) {
  return tiled_copies(loaded(path), 10, 8);
}

EntityList loaded(const std::string& path) {
  EntityList plain;
  try {
    for (const EntityPtr& e : load_drawing(path).entities)
      if (e && !e->is_composed) plain.push_back(e);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), ex.what());
  }
  return plain;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: korvane_line_roles_dump OUT_DIR [THREADS]\n");
    return 2;
  }
  if (argc == 3) g_threads = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  dump(dir / "plan_x1.txt", repeated_plan(1));
  dump(dir / "plan_x20.txt", repeated_plan(20));
  dump(dir / "generated_400k.txt", bench_drawing::generated_drawing(400000));
  QTemporaryDir tmp;
  const std::string apartment = QDir(tmp.path()).filePath("apartment.dxf").toStdString();
  const std::string office = QDir(tmp.path()).filePath("office.dxf").toStdString();
  korvane::testing::apartment_plan().write(QString::fromStdString(apartment));
  korvane::testing::office_plan().write(QString::fromStdString(office));
  dump(dir / "corpus_apartment.txt", loaded(apartment));
  dump(dir / "corpus_office.txt", loaded(office));
  dump(dir / "house_grid.txt",
       house_grid((std::filesystem::path(KORVANE_BENCH_DATA_DIR) / "jww" / "plans" / "wooden_house_plan.jww").string()));
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(KORVANE_BENCH_DATA_DIR)) {
    std::string ext = entry.path().extension().string();
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (entry.is_regular_file() && (ext == ".dxf" || ext == ".jww")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::string name = std::filesystem::relative(f, KORVANE_BENCH_DATA_DIR).string();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    dump(dir / ("data_" + name + ".txt"), loaded(f.string()));
  }
  return 0;
}
