// Internal: builds a Document from tokens, strictly or tolerantly.
#pragma once

#include "io/dxf/dxf_audit.h"
#include "io/dxf/dxf_document.h"

namespace korvane::dxf {

// True for the types of drawable entities.
bool is_graphical_type(std::string_view type);

class DocumentBuilder {
 public:
  // `audit` null: strict (throws ReadError). Non-null: tolerant, repairs
  // are recorded there.
  DocumentBuilder(std::shared_ptr<const TokenBuffer> tokens, std::string encoding, bool encoding_is_default,
                  Audit* audit);
  std::shared_ptr<Document> build();

 private:
  void fault(ReadFailure kind, const std::string& msg, std::size_t token);
  void decode_texts();
  void validate_numbers();
  void repair_values(Entity* e);
  std::size_t record_end(std::size_t i) const;
  bool is0(std::size_t i, std::string_view name) const;
  std::string_view type_at(std::size_t i) const;
  Entity* make_record(std::size_t i, std::size_t j, Space space, const Block* block);
  void register_handle(Entity* e, std::size_t token);
  std::size_t section_end(std::size_t i) const;
  void read_header(std::size_t i, std::size_t end);
  void read_records(std::size_t i, std::size_t end, std::vector<Entity*>& out, Space space);
  void read_tables(std::size_t i, std::size_t end);
  // Tolerant mode: the table that takes an entry of `entry_type` met
  // outside any table (made when missing), nullptr for no table entry.
  Table* adopting_table(std::string_view entry_type);
  void read_blocks(std::size_t i, std::size_t end);
  void read_entities(std::size_t i, std::size_t end, std::vector<Entity*>& out, Space space, const Block* block);
  void check_name(Entity* e, std::size_t token);
  void recover_orphans(std::size_t i, std::size_t end);
  void finish();

  std::shared_ptr<const TokenBuffer> tb_;
  std::shared_ptr<Document> doc_;
  Audit* audit_;
  std::size_t n_ = 0;
  std::vector<Entity*> needs_handle_;
};

}  // namespace korvane::dxf
