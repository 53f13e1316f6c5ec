// Letter sequence of figure numbers (0 → A, 25 → Z, 26 → AA, …).
#pragma once

#include <string>

namespace korvane {

std::string figure_letters(long long n);

}  // namespace korvane
