// The measurement CSV for estimating software: the included and excluded
// figures with the list-rounded real-size areas, the manual shapes, the
// volume, slope and repetition rows, the distances, the scale note and the
// disclaimer. UTF-8 with a byte-order mark, CR LF line ends, a field quoted
// only when it holds a comma, a double quote or a line break. Texts that come
// from the drawing or the user (group names, labels) get a leading
// apostrophe when a spreadsheet would run them as a formula.
#pragma once

#include "core/canvas/canvas_model.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr const char* CSV_DISCLAIMER =
    "【注意事項】本表は、指定された図形に基づく計算結果です。区画の取り方（壁芯・内法等）、縮尺の確定および対象図形の取捨は"
    "使用者の判断によります。面積の確定、建築確認申請、登記申請その他の手続に用いる場合は、建築士・土地家屋調査士・測量士等の"
    "有資格者による確認を経てご利用ください。本計算結果に起因する損害についてのAbrinto合同会社の責任は、使用許諾契約書（EULA）"
    "第15条の定めによります。";

// One line of fields (each quoted by csv_field of core/format/csv_table.h)
// joined by commas, with CR LF.
std::string csv_line(const std::vector<std::string>& fields);

// The whole file, byte-order mark first. `targets` are the selected figures
// in figure-number order; the manual shapes, groups, distances and zones
// come from `canvas`, which is only read.
std::string build_measurement_csv(const EntityList& targets, CanvasModel& canvas, std::string_view rounding_mode);

}  // namespace korvane
