// Asks the maker's version service for the newest version in a background
// thread and, when it is newer, offers the download page. Every failure is silent.
#pragma once

#include "ui/app/browser.h"

#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korvane {

struct VersionRecord {
  std::optional<std::string> latest;
  std::optional<std::string> download_url;
};

// Lets the owner of a running fetch abort it (the network client closes its socket).
class FetchCancel {
 public:
  void set_action(std::function<void()> action);
  void cancel();
  bool cancelled() const;

 private:
  mutable std::mutex mutex_;
  std::function<void()> action_;
  bool cancelled_ = false;
};

// The most a version reply may hold, and the longest newest-version text.
inline constexpr std::size_t kMaxVersionReplyBytes = 64 * 1024;
inline constexpr std::size_t kMaxVersionTextLength = 32;

// GET `url` with User-Agent "Korvane/<version>"; answers the parsed record.
// Throws on any network, HTTP or parse failure, when the body is not a JSON
// object, when the reply is compressed or larger than kMaxVersionReplyBytes,
// or when "latest" is not a version text (numbers and dots with at most a
// pre-release label, at most 32 characters). `timeout` seconds is the limit of the whole request.
VersionRecord _fetch_latest_info(const std::string& url, double timeout = 5.0,
                                 FetchCancel* cancel = nullptr);

using VersionFetch = std::function<VersionRecord(FetchCancel&)>;

// The running check; `window` must outlive it. Destroying it aborts a fetch still in flight and joins the thread.
class UpdateCheck {
 public:
  UpdateCheck(QWidget* window, VersionFetch fetch, UrlOpener opener);
  ~UpdateCheck();
  UpdateCheck(const UpdateCheck&) = delete;
  UpdateCheck& operator=(const UpdateCheck&) = delete;

  // Waits until the background part has ended (the notice, if any, is then posted).
  void wait();

 private:
  FetchCancel cancel_;
  std::thread thread_;
};

// Starts the check; `fetch` defaults to the service address of the settings
// with a 5 s limit, `opener` to the browser.
std::unique_ptr<UpdateCheck> start_update_check(QWidget* window, VersionFetch fetch = {},
                                                UrlOpener opener = open_in_browser);

// The notice on the GUI thread: "アップデート" with Yes and No; Yes opens the
// download address when it is an http or https address.
void show_update_notice(QWidget* window, const std::string& latest,
                        const std::string& download_url, const UrlOpener& opener);

}  // namespace korvane
