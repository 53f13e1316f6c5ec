/*
 * Fetches a small JSON record in a background thread and offers a download page when the record
 * names a newer version. start_update_check supplies the network fetch if the caller gave none,
 * and UpdateCheck runs it on its own thread. A newer version is posted to the window's thread,
 * where show_update_notice asks the user. FetchCancel links the two sides: the fetch registers an
 * abort action in it, and the UpdateCheck destructor triggers that action before joining the
 * thread.
 */
#include "app/version_check.h"

#include "core/platform/app_version.h"
#include "core/net/bounded_http.h"
#include "core/platform/version_compare.h"
#include "io/platform/service_addresses.h"
#include "ui/window/prompter.h"

#include <nlohmann/json.hpp>

#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace korvane {

void FetchCancel::set_action(std::function<void()> action) {
  bool run_now = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    action_ = std::move(action);
    // The cancel may arrive before the fetch has registered its abort action. cancel() then finds
    // nothing to run, so the late action has to run here or the request would go on until it ends
    // by itself.
    run_now = cancelled_;
  }
  if (run_now && action_) action_();
}

void FetchCancel::cancel() {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    // Copied so that it runs after the lock is released; an action that calls back into this
    // object would otherwise deadlock on mutex_.
    action = action_;
  }
  if (action) action();
}

bool FetchCancel::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

namespace {

// A newest-version text from the network: the numbers, dot-separated, and
// at most a pre-release label ("6.3.0", "v6.3.0-beta1", "6.3.0rc2"); no
// blanks, no markup, at most kMaxVersionTextLength characters.
bool is_version_text(const std::string& v) {
  if (v.empty() || v.size() > kMaxVersionTextLength) return false;
  std::size_t i = 0;
  const std::size_t n = v.size();
  // Both lambdas answer false past the end, so the loops below stop there without a bounds check
  // of their own.
  auto digit = [&](std::size_t k) { return k < n && v[k] >= '0' && v[k] <= '9'; };
  auto letter = [&](std::size_t k) { return k < n && ((v[k] >= 'a' && v[k] <= 'z') || (v[k] >= 'A' && v[k] <= 'Z')); };
  while (i < n && (v[i] == 'v' || v[i] == 'V')) ++i;
  if (!digit(i)) return false;
  while (true) {
    while (digit(i)) ++i;
    // A dot belongs to the number only when a digit follows. In "6.3.0-beta1" the loop stops at
    // "-", then the label "beta" and its number "1" reach the end: accepted. In "6.3." the last
    // dot is left over, is taken as a label separator, and no letter follows: rejected.
    if (i < n && v[i] == '.' && digit(i + 1)) {
      ++i;
      continue;
    }
    break;
  }
  if (i == n) return true;
  if (v[i] == '-' || v[i] == '_' || v[i] == '.') ++i;
  if (!letter(i)) return false;
  while (letter(i)) ++i;
  if (i < n && v[i] == '.') ++i;
  while (digit(i)) ++i;
  return i == n;
}

}  // namespace

VersionRecord _fetch_latest_info(const std::string& url, double timeout, FetchCancel* cancel) {
  const QUrl parsed(QString::fromStdString(url));
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || parsed.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    throw std::runtime_error("invalid version service address");
  }
  // Leaves scheme, host and port; user name and password are dropped, and path and query travel
  // separately in request.path.
  const std::string origin =
      parsed.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                      QUrl::RemoveUserInfo)
          .toString()
          .toStdString();
  std::string path = parsed.path(QUrl::FullyEncoded).toStdString();
  if (path.empty()) path = "/";
  if (parsed.hasQuery()) path += "?" + parsed.query(QUrl::FullyEncoded).toStdString();

  BoundedRequest request;
  request.origin = origin;
  request.path = path;
  // Asks for an uncompressed reply, because a compressed one is refused below.
  request.headers = {{"User-Agent", std::string("Korvane/") + APP_VERSION}, {"Accept-Encoding", "identity"}};
  request.timeout_s = timeout;
  request.max_reply_bytes = kMaxVersionReplyBytes;
  // Hands the client's abort function to the canceller, so cancel() on another thread can end a
  // request in flight.
  if (cancel) request.on_abort_handle = [cancel](std::function<void()> abort) { cancel->set_action(std::move(abort)); };
  const BoundedReply reply = bounded_request(request);
  switch (reply.outcome) {
    case BoundedReply::Outcome::refused:
      throw std::runtime_error("version service reply refused (compressed or too large)");
    case BoundedReply::Outcome::timed_out:
      throw std::runtime_error("version service timed out");
    case BoundedReply::Outcome::unreachable:
      throw std::runtime_error("version service unreachable: " + reply.error);
    case BoundedReply::Outcome::answered:
      break;
  }
  if (reply.status != 200) throw std::runtime_error("version service answered " + std::to_string(reply.status));
  const std::string& body = reply.body;

  const nlohmann::json record = nlohmann::json::parse(body);  // throws on bad JSON
  if (!record.is_object()) throw std::runtime_error("version record is not an object");
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = record.find(key);
    if (it == record.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // Other JSON types become their JSON text: a number 7 gives "7", which passes as a version,
    // while null gives "null", which the check below rejects.
    return it->dump();
  };
  VersionRecord out{text_of("latest"), text_of("download_url")};
  if (out.latest && !is_version_text(*out.latest)) throw std::runtime_error("version record holds no version text");
  return out;
}

void show_update_notice(QWidget* window, const std::string& latest,
                        const std::string& download_url, const UrlOpener& opener) {
  const QString text = QStringLiteral("新しいバージョン v") + QString::fromStdString(latest) +
                       QStringLiteral(" が利用可能です。\n（現在: v") +
                       QString::fromLatin1(APP_VERSION) +
                       QStringLiteral("）\n\nダウンロードページを開きますか？");
  const auto answer = prompter().message(QMessageBox::Information, window,
                                         QStringLiteral("アップデート"), text,
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  if (answer != QMessageBox::Yes || download_url.empty()) return;
  // The address comes from the network: only web pages go to the browser.
  const QUrl url(QString::fromStdString(download_url), QUrl::StrictMode);
  if (!is_web_address(url)) return;
  if (opener) opener(url);
}

UpdateCheck::UpdateCheck(QWidget* window, VersionFetch fetch, UrlOpener opener) {
  thread_ = std::thread([this, window, fetch = std::move(fetch), opener = std::move(opener)] {
    try {
      const VersionRecord record = fetch(cancel_);
      // A record without "latest" compares the running version with itself, so it leads to no
      // notice.
      const std::string latest = record.latest.value_or(APP_VERSION);
      const std::string download_url = record.download_url.value_or("");
      // The owner may have cancelled while the fetch was finishing; no notice is posted then.
      if (cancel_.cancelled() || !version_is_newer(latest, APP_VERSION)) return;
      if (!window) return;
      // Runs on the window's thread; dropped when the window is gone first.
      QTimer::singleShot(0, window, [window, latest, download_url, opener] {
        show_update_notice(window, latest, download_url, opener);
      });
    } catch (...) {
      // No failure of the check is shown or logged.
    }
  });
}

UpdateCheck::~UpdateCheck() {
  // Cancel first: joining alone would block the caller until the fetch ended, up to 5 s with the
  // default one. After wait() the thread is no longer joinable and the join is skipped.
  cancel_.cancel();
  if (thread_.joinable()) thread_.join();
}

void UpdateCheck::wait() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<UpdateCheck> start_update_check(QWidget* window, VersionFetch fetch,
                                                UrlOpener opener) {
  if (!fetch) {
    fetch = [url = version_service_url()](FetchCancel& cancel) {
      return _fetch_latest_info(url, 5.0, &cancel);
    };
  }
  return std::make_unique<UpdateCheck>(window, std::move(fetch), std::move(opener));
}

}  // namespace korvane
