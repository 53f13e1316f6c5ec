// Addresses of the maker's web services. The host of each is a setting of the
// ("Abrinto", "Korvane") store; the paths are fixed.
#pragma once

#include <string>

namespace korvane {

// Setting "version_service_host" (scheme and host, e.g. "https://www.tovenar.jp")
// plus "/api/korvane/version.json".
std::string version_service_url();

// Setting "product_page_host" plus "/products/korvane/?ref=app-korvane".
std::string product_page_url();

}  // namespace korvane
