/*
 * Builds the service addresses from a host, read from the settings store at each call and not
 * cached here, and a fixed path.
 */
#include "io/platform/service_addresses.h"

#include "io/platform/settings_store.h"

namespace korvane {

namespace {

constexpr const char* kDefaultHost = "https://www.tovenar.jp";

std::string host_setting(const char* key) {
  SettingsStore store(SettingsScope::Program);
  QString host = store.value(QString::fromLatin1(key), QString::fromLatin1(kDefaultHost))
                     .toString()
                     .trimmed();
  while (host.endsWith(QLatin1Char('/'))) host.chop(1);
  // Blanks or slashes alone leave nothing after trimming, so the default host is used.
  if (host.isEmpty()) host = QString::fromLatin1(kDefaultHost);
  return host.toStdString();
}

}  // namespace

std::string version_service_url() {
  return host_setting("version_service_host") + "/api/korvane/version.json";
}

std::string product_page_url() {
  return host_setting("product_page_host") + "/products/korvane/?ref=app-korvane";
}

}  // namespace korvane
