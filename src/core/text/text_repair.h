// Repair of drawing texts: Shift-JIS (cp932) bytes that another program
// decoded as Latin-1 or cp1252 come back as kana and kanji, and the DXF
// formatting codes of TEXT and MTEXT are reduced to plain text. Also the
// plausibility score that ranks candidate encodings of one drawing, and the
// horizontal room of each TEXT up to its right-hand neighbour.
//
// All texts are UTF-8. Nothing here fails: decoding errors are handled where
// they arise.
#pragma once

#include "core/figures/figure_model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The 27 characters cp1252 assigns to bytes 80-9F that are no Latin-1 characters.
extern const std::u32string_view CP1252_MOJIBAKE_CHARS;
// The five bytes cp1252 leaves undefined, in trial order.
extern const unsigned char CP1252_UNDEFINED_BYTES[5];
// Latin-1 characters drawings use in their own right (never mojibake).
extern const std::u32string_view LEGIT_LATIN1_SYMBOLS;

bool _has_mojibake(std::string_view txt);
std::string _recover_replacement_chars(std::string_view txt);
std::string _repair_segmented_mojibake(std::string_view txt);
std::string _repair_bytepair_sliding(std::string_view txt);

// The four mojibake phases (replacement characters, whole-text re-decoding,
// segment repair, pair sliding), without any clean-up of formatting codes.
std::string repair_mojibake(std::string_view txt);

// MTEXT inline codes reduced to plain text: \P is a line break, \S a^b;
// stacks read "a/b", formatting codes vanish, %%d/%%p/%%c become symbols, and
// the result is trimmed.
std::string clean_mtext_codes(std::string_view txt);
// TEXT control codes: %%u/%%o dropped, %%d/%%p/%%c (lower case) as symbols.
std::string clean_text_codes(std::string_view txt);

// The repaired plain text of a raw TEXT value or MTEXT content.
std::string repair_drawing_text(std::string_view raw, bool is_mtext);

// Percentage (cut to a whole number) of plausible texts among the given raw
// texts; nothing when the list is empty. Callers pass at most the first 50
// TEXT/MTEXT values of a modelspace; an unreadable one is passed as "".
std::optional<int> text_quality_score(const std::vector<std::string>& raw_texts);

// True when some text has half-width katakana (U+FF61-U+FF9F) right next to
// a Latin letter, as Western accented capitals read in cp932 come out
// ("ABCÄÜÖ" as "ABCﾄﾜﾖ"); Japanese texts put such kana next to kana, digits
// or blanks.
bool kana_in_latin_words(const std::vector<std::string>& texts);

// Sets text_avail_width on each unrotated TEXT that has a neighbour of about
// the same height further right on the same baseline. Never throws.
void _link_text_fragment_widths(EntityList& entities);

}  // namespace korvane
