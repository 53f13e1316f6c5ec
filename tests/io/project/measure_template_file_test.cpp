// The template file: what is read, what is refused, and that a failed save
// leaves the previous file and no temporary file.
#include "io/project/measure_template_file.h"

#include "io/dxf/dxf_tokenizer.h"
#include "io/platform/atomic_file.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using json = TemplateJson;

// A template that passes validation. Tests change one field of it, so a refusal can only come from
// that field.
json small_template(const std::string& name) {
  return {{"format", "Korvane-template"},
          {"version", 1},
          {"name", name},
          {"note", ""},
          {"created", "2026-12-26"},
          {"measure_groups", json::array({{{"name", "屋根"}, {"repeat", 2}}})},
          {"manual_groups", json::array()},
          {"settings", {{"unit", "m2"}}}};
}

void write_raw(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string load_error(const fs::path& p) {
  try {
    load_template(p.string());
  } catch (const TemplateError& e) {
    return e.what();
  }
  return "(no error)";
}

class TemplateFileTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  fs::path folder{dir.path().toStdString()};
  // Counts what an unfinished save would leave behind: names that start with the prefix of the
  // temporary file.
  int temp_files() const {
    int n = 0;
    for (const auto& f : fs::directory_iterator(folder)) n += f.path().filename().string().rfind(".kvtpl_save_", 0) == 0;
    return n;
  }
};

TEST_F(TemplateFileTest, SavedFileReadsBackAndHasItsFixedForm) {
  const fs::path p = folder / "t.kvtpl";
  save_template(p.string(), small_template("戸建"));
  const std::string text = dxf::read_file_bytes(p.string());
  // The first 38 characters fix the indent of two spaces and "format" as the first key, so a
  // change of writer settings or key order shows here.
  EXPECT_EQ(text.substr(0, 38), "{\n  \"format\": \"Korvane-template\",\n  \"v");
  EXPECT_NE(text.find("\"name\": \"戸建\""), std::string::npos) << "non-ASCII written as it is";
  EXPECT_EQ(text.back(), '\n');
  // The comparison is with the validated form, since loading validates as well and may return more
  // than the literal holds.
  EXPECT_EQ(load_template(p.string()), validate_template(small_template("戸建")));
  EXPECT_FALSE(fs::exists(p.string() + ".bak"));
}

TEST_F(TemplateFileTest, SizeLimitByteOrderMarkAndBrokenFiles) {
  const fs::path p = folder / "t.kvtpl";
  std::string body = small_template("x").dump(2);
  // White space after the value is legal JSON, so padding changes the size of the file and nothing
  // else.
  std::string at_limit = body + std::string(TEMPLATE_MAX_BYTES - body.size(), ' ');
  write_raw(p, at_limit);
  EXPECT_EQ(load_error(p), "(no error)") << "a file of exactly 4 MiB is read";
  // One byte more is refused with the message for files that are no template, not with the one for
  // broken content.
  write_raw(p, at_limit + " ");
  EXPECT_EQ(load_error(p), not_a_template_message());
  write_raw(p, "\xEF\xBB\xBF" + body);
  EXPECT_EQ(load_error(p), "(no error)");
  const std::string broken = "計測テンプレートのファイルを読めません（中身が壊れているか、JSON の形式ではありません）。";
  write_raw(p, "{\"format\": ");
  EXPECT_EQ(load_error(p), broken);
  // The bytes FF and FE never occur in UTF-8, so this text is broken although its brackets and
  // quotes match.
  write_raw(p, "{\"format\": \"\xff\xfe\"}");
  EXPECT_EQ(load_error(p), broken);
  write_raw(p, std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_EQ(load_error(p), broken);
  // A missing file raises the error of the file system and not a TemplateError, so load_error
  // would not catch it.
  EXPECT_THROW(load_template((folder / "missing.kvtpl").string()), fs::filesystem_error);
}

TEST_F(TemplateFileTest, NothingIsWrittenForAnInvalidTemplate) {
  const fs::path p = folder / "t.kvtpl";
  json bad = small_template("x");
  // A floor of 100 is outside the accepted range. The template is checked before a file is made,
  // so not even a temporary one appears.
  bad["measure_groups"][0]["floor"] = 100;
  EXPECT_THROW(save_template(p.string(), bad), TemplateError);
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(temp_files(), 0);
}

TEST_F(TemplateFileTest, AFailureAtAnyStepLeavesTheOldFile) {
  const fs::path p = folder / "t.kvtpl";
  save_template(p.string(), small_template("old"));
  const std::string before = dxf::read_file_bytes(p.string());
  struct Case {
    AtomicFile::Step step;
    // True for the one step whose failure does not fail the save. A fault at Sync is passed over
    // and save_template returns normally.
    bool goes_on;
  };
  for (const Case c : {Case{AtomicFile::Step::Create, false}, Case{AtomicFile::Step::Write, false},
                       Case{AtomicFile::Step::Flush, false}, Case{AtomicFile::Step::Rename, false},
                       Case{AtomicFile::Step::Sync, true}}) {
    // Only the step under test fails, and the hook holds its own copy of it. The other steps get 0
    // and run as usual, so each round gets exactly as far as its step.
    AtomicFile::set_fault_hook([step = c.step](AtomicFile::Step s, const std::string&) { return s == step ? EIO : 0; });
    if (c.goes_on) {
      EXPECT_NO_THROW(save_template(p.string(), small_template("old")));
    } else {
      EXPECT_THROW(save_template(p.string(), small_template("new")), FileWriteError);
      EXPECT_EQ(dxf::read_file_bytes(p.string()), before);
    }
    // Cleared in every round, before anything else is written, because the hook is static and
    // would stay in force.
    AtomicFile::set_fault_hook(nullptr);
    EXPECT_EQ(temp_files(), 0) << static_cast<int>(c.step);
  }
}

}  // namespace
}  // namespace korvane
