// Opening an address in the user's web browser.
#pragma once

#include <QUrl>

#include <functional>

namespace korvane {

// Opens an address and answers whether it worked.
using UrlOpener = std::function<bool(const QUrl&)>;

// QDesktopServices::openUrl.
bool open_in_browser(const QUrl& url);

// True for absolute http and https addresses, the only ones given to the browser
// from outside data.
bool is_web_address(const QUrl& url);

}  // namespace korvane
