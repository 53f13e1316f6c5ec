// Where the program and its read-only data files lie.
#pragma once

#include <QString>

namespace korvane {

// The folder of the running executable (usable before the application object exists).
QString program_folder();

// The folder of the read-only data files beside the program.
QString data_folder();

}  // namespace korvane
