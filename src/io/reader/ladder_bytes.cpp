/*
 * Keeps a per-thread chain of installed file bytes, linked through the objects themselves, which
 * `of` searches from the newest outward.
 */
#include "io/reader/ladder_bytes.h"

namespace korvane {

namespace {
thread_local const SharedFileBytes* t_installed = nullptr;
}  // namespace

SharedFileBytes::SharedFileBytes(std::string path, std::shared_ptr<const std::string> bytes)
    : path_(std::move(path)), bytes_(std::move(bytes)), previous_(t_installed) {
  t_installed = this;
}

// Puts the outer entry back, so instances must be destroyed in reverse order of construction, on
// their own thread.
SharedFileBytes::~SharedFileBytes() { t_installed = previous_; }

std::shared_ptr<const std::string> SharedFileBytes::of(const std::string& path) {
  for (const SharedFileBytes* s = t_installed; s; s = s->previous_) {
    if (s->path_ == path && s->bytes_) return s->bytes_;
  }
  return nullptr;
}

}  // namespace korvane
