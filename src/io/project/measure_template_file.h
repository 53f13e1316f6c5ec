// The measure template file (".kvtpl"): one UTF-8 JSON object, checked when
// it is written and when it is read (core/measure/measure_template.h).
#pragma once

#include "core/measure/measure_template.h"

#include <string>

namespace korvane {

// Checks `tpl` first (TemplateError before anything touches the disk), then
// writes it in one step; a failed write leaves the old file and no
// temporary file (FileWriteError).
void save_template(const std::string& path, const TemplateJson& tpl);

// The checked template; TemplateError for a file that is too large, broken,
// of another format or of a newer version; FileReadError-like std::runtime
// errors of the file system (a missing file) pass on.
TemplateJson load_template(const std::string& path);

}  // namespace korvane
