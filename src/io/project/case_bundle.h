// Cases: several saved project files bundled so that the areas of their
// groups are totalled across drawings without opening any drawing. The
// case file ".kvcase" (new, add, remove, validation, one-step save, load)
// and the summaries, recomputed from the saved project files alone. A
// figure whose area can only be decided with the drawing open is listed as
// unresolved with its reason and kept out of every total. Areas are
// horizontal: no slope correction, no ×N repetition.
#pragma once

#include "core/format/csv_table.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace korvane {

inline constexpr const char* CASE_FORMAT = "Korvane-case";
inline constexpr int CASE_VERSION = 1;
inline constexpr const char* CASE_EXTENSION = ".kvcase";

using CaseJson = nlohmann::ordered_json;

// A case or project that cannot be used; the message is the complete
// Japanese sentence for the user.
class CaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A position that is not in the case.
class CaseIndexError : public CaseError {
 public:
  using CaseError::CaseError;
};
// A project file that does not exist.
class CaseFileNotFound : public CaseError {
 public:
  using CaseError::CaseError;
};

// "計測" / "手動計測" for the two kinds of group.
std::string case_kind_label(const std::string& kind);
// "切捨て" / "切上げ" / "四捨五入".
std::string case_rounding_label(const std::string& mode);

CaseJson new_case(const std::string& name = {});
// True when added; false when the same file is already in the case.
bool add_project(CaseJson& c, const std::string& path, const std::string& label = {});
CaseJson remove_project(CaseJson& c, long long index);
// The absolute path written.
std::string save_case(const std::string& path, const CaseJson& c);
// The case with absolute, normalised project paths.
CaseJson load_case(const std::string& path);

CaseJson summarize_project(const std::string& path, const std::optional<std::string>& rounding_mode = std::nullopt,
                           int dp = 2, const std::string& label = {});
CaseJson summarize_case(const CaseJson& c, const std::optional<std::string>& case_path = std::nullopt,
                        const std::optional<std::string>& rounding_mode = std::nullopt, int dp = 2);
// The export table, the header first.
TableRows case_rows_for_export(const CaseJson& summary);

}  // namespace korvane
