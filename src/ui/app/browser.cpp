/*
 * Hands addresses to the desktop's default handler. open_in_browser does not check the scheme
 * itself, so callers with outside data need is_web_address first.
 */
#include "ui/app/browser.h"

#include <QDesktopServices>

namespace korvane {

bool open_in_browser(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool is_web_address(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

}  // namespace korvane
