// Reads a survey coordinate file (SIMA or CSV) into site parcels.
#pragma once

#include "core/survey/survey_coordinates.h"

#include <filesystem>
#include <vector>

namespace korvane {

// Reads the whole file, decodes it (UTF-8 with or without byte-order mark,
// else cp932) and parses it as SIMA (.sim/.sima, or text starting with
// G00, Z00, A00 or A01) or else as CSV. Returns no parcel when fewer than
// three usable points were found. Throws SurveyReadError with a Japanese
// message when the file cannot be opened or read, or the CSV is unreadable.
std::vector<SurveyParcel> read_survey_file(const std::filesystem::path& path);

}  // namespace korvane
