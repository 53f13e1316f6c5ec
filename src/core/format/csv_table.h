// Tables as CSV for spreadsheet programs: UTF-8 with a byte-order mark (so
// the Japanese text reads correctly), comma separated, CR LF line ends,
// quoting by RFC 4180. Texts from received drawings can begin with "=",
// "+", "-" or "@", which a spreadsheet would run as a formula: such a text
// gets a leading apostrophe unless it reads as a number.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvane {

// A table cell: absent, an integer, a real number or a text (UTF-8).
using TableCell = std::variant<std::monostate, long long, double, std::string>;
using TableRow = std::vector<TableCell>;
using TableRows = std::vector<TableRow>;

// The shortest decimal text that reads back to the same value; an integral
// value has no decimal point.
std::string shortest_number_text(double v);
// `text` with a leading apostrophe when a spreadsheet would take it for a
// formula (first character "=", "+", "-", "@", tab or CR) and it does not
// read as a number ("+0.00" and "-5" stay as they are).
std::string formula_guarded(std::string_view text);
// One field: quoted when it holds a comma, a double quote or a line break,
// inner quotes doubled.
std::string csv_field(std::string_view text);
// The cell's text form as the CSV writes it (texts guarded, unquoted).
std::string cell_text(const TableCell& cell);
// The whole file: byte-order mark, then every row ended by CR LF.
std::string csv_document(const TableRows& rows);

}  // namespace korvane
