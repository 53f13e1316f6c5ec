// Peak memory of reading the large benchmark drawing: run
//   korvane_dxf_read_peak write FILE [ENTITIES]   (writes the drawing; 400,000
//                                                  entities unless told)
//   /usr/bin/time -v korvane_dxf_read_peak read FILE
// and compare "Maximum resident set size" with the file size.
#include "dxf_bench_file.h"

#include "io/dxf/dxf_document.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
  const bool write = argc >= 3 && std::strcmp(argv[1], "write") == 0;
  const bool read = argc == 3 && std::strcmp(argv[1], "read") == 0;
  if ((!write && !read) || argc > 4) {
    std::fprintf(stderr, "usage: %s write FILE [ENTITIES] | read FILE\n", argv[0]);
    return 2;
  }
  if (write) {
    const int entities = argc == 4 ? std::atoi(argv[3]) : 400000;
    if (entities <= 0) {
      std::fprintf(stderr, "ENTITIES must be a positive number\n");
      return 2;
    }
    korvane::bench::write_large_dxf(argv[2], entities);
    std::printf("%s: %.1f MB\n", argv[2], static_cast<double>(std::filesystem::file_size(argv[2])) / 1e6);
    return 0;
  }
  // What read_file() does, in two steps: the read, then the packing of the
  // document's storage.
  using clock = std::chrono::steady_clock;
  auto t0 = clock::now();
  auto doc = korvane::dxf::Document::read_tokens(korvane::dxf::tokenize(korvane::dxf::read_file_bytes(argv[2])));
  auto t1 = clock::now();
  doc->compact_storage();
  auto t2 = clock::now();
  const double s = std::chrono::duration<double>(t2 - t0).count();
  std::printf("read %zu modelspace entities, %zu tags in %.3f s (%.1f M tags/s), of which packing %.1f ms\n",
              doc->modelspace().size(), doc->tokens_tag_count(), s,
              static_cast<double>(doc->tokens_tag_count()) / s / 1e6,
              std::chrono::duration<double, std::milli>(t2 - t1).count());
  return 0;
}
