/*
 * Builds CSV text from rows of typed cells. csv_document passes each cell through cell_text and
 * then csv_field; the formula guard comes before the quoting, so its apostrophe lands inside the
 * quotes. Number cells skip the guard, which leaves negative numbers untouched.
 */
#include "core/format/csv_table.h"

#include "core/text/unicode_text.h"

#include <charconv>
#include <cmath>

namespace korvane {

std::string shortest_number_text(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  if (v == 0.0) return "0";
  char buf[64];
  // Integral values go through an integer because to_chars would choose the shorter "1e+05" for
  // 100000.0. The 1e15 limit also keeps the cast within the range of long long.
  if (std::floor(v) == v && std::abs(v) < 1e15) {
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return std::string(buf, r.ptr);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string formula_guarded(std::string_view text) {
  if (text.empty()) return {};
  const char c = text.front();
  if (c != '=' && c != '+' && c != '-' && c != '@' && c != '\t' && c != '\r') return std::string(text);
  if ((c == '+' || c == '-') && text::parse_decimal(text)) return std::string(text);
  return "'" + std::string(text);
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string cell_text(const TableCell& cell) {
  if (std::holds_alternative<long long>(cell)) return std::to_string(std::get<long long>(cell));
  if (std::holds_alternative<double>(cell)) return shortest_number_text(std::get<double>(cell));
  if (std::holds_alternative<std::string>(cell)) return formula_guarded(std::get<std::string>(cell));
  // An absent cell becomes an empty field.
  return {};
}

std::string csv_document(const TableRows& rows) {
  std::string out = "\xEF\xBB\xBF";
  for (const TableRow& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) out += ',';
      out += csv_field(cell_text(row[i]));
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace korvane
