/*
 * Talks to an Ollama server over HTTP: it chooses among the installed models, sends prompts and
 * pictures, and decodes the answers. Requests go out through request(), which adds the origin, the
 * reply size limit and the thread's abort token; answer_json turns a failed reply into
 * LlmRequestError. Text runs from select_model to _post_generate, and pictures run from
 * pick_vision_models to the same place, one model after another until one loads. Choices, model
 * information and load failures sit in one mutex-guarded object shared by all threads. The list
 * queries answer a failure with an empty result, while generate and analyze_image throw.
 */
#include "core/llm/ollama_client.h"
#include "core/llm/llm_text.h"

#include "core/format/base64.h"
#include "core/llm/llm_abort.h"
#include "core/net/bounded_http.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace korvane {

namespace {

using llm_text::join;
using llm_text::lower;

constexpr const char* kDefaultUrl = "http://127.0.0.1:11434";

// Matched anywhere in the lower-cased name, so "bge-m3" and "nomic-embed-text" both count as
// embedding models and are kept out of the chat and vision choices.
const char* const kEmbeddingHints[] = {"embed", "bge-", "bge:", "e5-", "gte-", "nomic"};

// The first key found in the name wins, so a longer key must stand before its own prefix:
// "qwen2.5:7b" scores 40 here, but would score 35 if "qwen" came earlier. Higher is preferred, and
// an unlisted family scores 0.
const std::pair<const char*, int> kFamilyPreference[] = {
    {"qwen3", 50}, {"qwen2.5", 40}, {"qwen", 35},    {"gemma4", 45},  {"gemma3", 38},
    {"gemma", 30}, {"llama3", 25},  {"llama", 20},   {"phi4", 22},    {"phi3", 18},
    {"phi", 15},   {"mistral", 15}, {"deepseek", 15}, {"command-r", 12}};

// State shared by all threads, guarded by `mutex`. The mutex is not recursive and request() takes
// it through base_url(), so it must be released before a request is sent, and before calling any
// function here that locks it again.
struct Caches {
  std::mutex mutex;
  std::optional<std::string> base_url;
  OllamaClient::SettingReader setting_reader;
  // Set together with `cached_timeout` by select_model. An answer of "no model" is not stored, so
  // the next call searches again.
  std::optional<std::string> cached_model;
  int cached_timeout = 0;
  std::map<std::string, nlohmann::json> show_cache;
  // Names that analyze_image saw fail to load. They are filtered out when the order is read, so
  // the cached order itself stays complete.
  std::set<std::string> vision_unloadable;
  // Belongs to the installed set stored below; pick_vision_models uses it again only while the
  // server still lists exactly those names. Unset means not yet determined, which differs from an
  // empty list.
  std::optional<std::vector<std::string>> cached_vision_order;
  std::set<std::string> cached_vision_installed;
};

// A function-local static is built on first use and its initialisation is thread-safe, so no
// start-up order has to be kept.
Caches& caches() {
  static Caches c;
  return c;
}

bool contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

std::string trim_ascii(const std::string& s) {
  std::size_t a = 0, b = s.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::string one_decimal(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// One request to the server; HTTP error statuses come back as replies.
BoundedReply request(const std::string& method, const std::string& path, const std::string& body,
                     double timeout_s) {
  BoundedRequest req;
  req.origin = OllamaClient::base_url();
  req.method = method;
  req.path = path;
  req.body = body;
  req.timeout_s = timeout_s;
  req.max_reply_bytes = OllamaClient::kMaxReplyBytes;
  // A request of a thread whose work was called off ends at once.
  const std::shared_ptr<LlmAbortToken> token = thread_llm_abort_token();
  // The stop's place in the token: the handle below is called during the
  // request, so this lives as long as the request does.
  std::optional<std::size_t> id;
  // Checked before connecting. An abort that arrives between this check and the registration below
  // is still caught, because add calls the stop action at once on an aborted token.
  if (token) {
    if (token->aborted()) {
      BoundedReply gone;
      gone.error = "request aborted";
      return gone;
    }
    // Called with a stop action to register it, and with an empty function to take it out again.
    // An empty call without an earlier registration does nothing, since `id` is still unset.
    req.on_abort_handle = [&token, &id](std::function<void()> stop) {
      if (stop) {
        id = token->add(std::move(stop));
      } else if (id) {
        token->remove(*id);
      }
    };
  }
  return bounded_request(req);
}

// The decoded answer of a successful request; throws LlmRequestError otherwise.
nlohmann::json answer_json(const BoundedReply& reply, const std::string& what) {
  switch (reply.outcome) {
    case BoundedReply::Outcome::refused:
      throw LlmRequestError(what + ": answer refused (compressed or too large)");
    case BoundedReply::Outcome::timed_out:
      throw LlmRequestError(what + ": timed out");
    case BoundedReply::Outcome::unreachable:
      throw LlmRequestError(what + ": server unreachable (" + reply.error + ")");
    case BoundedReply::Outcome::answered:
      break;
  }
  // The status and body travel in the exception because callers decide by them: _post_generate
  // looks for a 400 about "think", and analyze_image for a 5xx that reports a load failure.
  if (reply.status < 200 || reply.status >= 300)
    throw LlmRequestError(what + ": HTTP " + std::to_string(reply.status), reply.status, reply.body);
  try {
    return nlohmann::json::parse(reply.body);
  } catch (const std::exception&) {
    throw LlmRequestError(what + ": answer is not JSON");
  }
}

nlohmann::json get_tags() { return answer_json(request("GET", "/api/tags", {}, 3.0), "model list"); }

// Undecodable bytes replaced, as the error text of an answer is read.
std::string utf8_replaced(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte: 0xE3 shifted right by 4 is 14, so three bytes.
    // A stray continuation byte such as 0x80 matches no case and gives 0, which counts as
    // undecodable.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      // Writes U+FFFD and moves on by one byte only, so a valid character right after a broken one
      // is still read.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

// Replaces the reader but leaves a cached model in place; select_model asks the new reader once
// that cache is cleared or a refresh is forced.
void OllamaClient::set_setting_reader(SettingReader reader) {
  std::lock_guard lock(caches().mutex);
  caches().setting_reader = std::move(reader);
}

// Reduces a host setting to scheme, host and port. Path, query and user information are dropped, a
// missing scheme becomes http and a missing port 11434. For example ":8080" has an empty host, so
// it gives the loopback host with port 8080. A malformed port or IPv6 host gives the default URL
// as a whole, not a partly used value.
std::string OllamaClient::_default_base_url(const std::optional<std::string>& value) {
  std::string v = trim_ascii(value.value_or(""));
  if (v.empty()) return kDefaultUrl;
  std::string scheme = "http";
  std::string rest = v;
  const auto sep = v.find("://");
  if (sep != std::string::npos) {
    scheme = lower(v.substr(0, sep));
    rest = v.substr(sep + 3);
    if (scheme.empty()) scheme = "http";
  }
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  const auto at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  std::string host;
  std::string port_text;
  bool has_port = false;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return kDefaultUrl;
    // The brackets come off here so that the host is compared bare, and go back on at the end for
    // any host that contains a colon.
    host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return kDefaultUrl;
      has_port = true;
      port_text = after.substr(1);
    }
  } else {
    const auto colon = authority.rfind(':');
    if (colon != std::string::npos) {
      host = authority.substr(0, colon);
      has_port = true;
      port_text = authority.substr(colon + 1);
      if (host.find(':') != std::string::npos) return kDefaultUrl;  // IPv6 without brackets
    } else {
      host = authority;
    }
  }
  int port = 11434;
  if (has_port && !port_text.empty()) {
    // At most five digits keeps atoi within int range; the check after it then rejects 65536 to
    // 99999.
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return kDefaultUrl;
    port = std::atoi(port_text.c_str());
    if (port > 65535) return kDefaultUrl;
  }
  host = lower(host);
  if (host.empty() || host == "localhost" || host == "0.0.0.0") host = "127.0.0.1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return scheme + "://" + host + ":" + std::to_string(port);
}

// The environment is read once and the result kept, so a later change of OLLAMA_HOST has no effect
// until the reset. _default_base_url runs under the lock here and therefore must not touch the
// caches.
std::string OllamaClient::base_url() {
  std::lock_guard lock(caches().mutex);
  if (!caches().base_url) {
    const char* env = std::getenv("OLLAMA_HOST");
    caches().base_url = _default_base_url(env ? std::optional<std::string>(env) : std::nullopt);
  }
  return *caches().base_url;
}

void OllamaClient::reset_base_url_for_tests() {
  std::lock_guard lock(caches().mutex);
  caches().base_url.reset();
}

bool OllamaClient::is_available() {
  const BoundedReply reply = request("GET", "/api/tags", {}, 2.0);
  return reply.answered() && reply.status == 200;
}

// An empty list means either no models or a failed request; callers cannot tell the two apart. An
// entry without a text name stays in the list as an empty string, which pick_vision_models drops.
std::vector<std::string> OllamaClient::list_available_models() {
  std::vector<std::string> names;
  try {
    const nlohmann::json tags = get_tags();
    for (const auto& m : tags.at("models")) {
      const auto it = m.find("name");
      names.push_back(it != m.end() && it->is_string() ? it->get<std::string>() : std::string());
    }
  } catch (const std::exception&) {
    return {};
  }
  return names;
}

std::vector<LlmModelDetail> OllamaClient::list_model_details() {
  std::vector<LlmModelDetail> out;
  try {
    const nlohmann::json tags = get_tags();
    for (const auto& m : tags.at("models")) {
      if (!m.is_object()) continue;
      LlmModelDetail d;
      d.name = m.value("name", std::string());
      if (d.name.empty()) continue;
      const double bytes = m.contains("size") && m["size"].is_number() ? m["size"].get<double>() : 0.0;
      // Bytes to GiB, rounded to one decimal: 5,000,000,000 bytes is 4.657, stored as 4.7. A
      // missing size becomes 0.0, which get_status_summary leaves out of its text.
      d.size_gb = std::nearbyint(bytes / 1073741824.0 * 10.0) / 10.0;
      if (m.contains("details") && m["details"].is_object()) {
        const auto& det = m["details"];
        if (det.contains("parameter_size") && det["parameter_size"].is_string())
          d.params = det["parameter_size"].get<std::string>();
        if (det.contains("family") && det["family"].is_string()) d.family = det["family"].get<std::string>();
      }
      d.is_embedding = _is_embedding_model(d.name);
      out.push_back(std::move(d));
    }
  } catch (const std::exception&) {
    return {};
  }
  // pick_best_installed relies on this name order to settle ties, so its choice does not depend on
  // the order in which the server lists the models.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

bool OllamaClient::_is_embedding_model(const std::string& name) {
  const std::string n = lower(name);
  for (const char* hint : kEmbeddingHints)
    if (contains(n, hint)) return true;
  return false;
}

int OllamaClient::_family_score(const std::string& name) {
  const std::string n = lower(name);
  for (const auto& [key, score] : kFamilyPreference)
    if (contains(n, key)) return score;
  return 0;
}

// Reads the kernel's estimate of memory available without swapping, given in units of 1024 bytes:
// 16777216 becomes 16.0. Where the file or the line is absent or unreadable the answer is 8.0.
double OllamaClient::get_available_ram_gb() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    double kb = 0.0;
    if (fields >> kb && kb >= 0.0) return kb * 1024.0 / 1073741824.0;
    break;
  }
  return 8.0;
}

// Guesses seconds from the size tag in the name. The tests are substring matches, so their order
// matters: "14b" also contains "4b", and "27b" and "1.7b" contain "7b"; the longer tags must be
// tried first. For example "qwen3:14b" gives 60, where testing "4b" first would give 15. A name
// without a known tag gets 30.
int OllamaClient::_timeout_for_model(const std::string& name) {
  const std::string n = lower(name);
  auto any = [&](std::initializer_list<const char*> parts) {
    for (const char* p : parts)
      if (contains(n, p)) return true;
    return false;
  };
  if (any({"mini", "1.7b", "1.5b", "small"})) return 10;
  // "1b" at the end counts only as a size of its own, not as the tail of "11b".
  const bool ends_1b = n.size() >= 2 && n.compare(n.size() - 2, 2, "1b") == 0 &&
                       (n.size() == 2 || !(n[n.size() - 3] >= '0' && n[n.size() - 3] <= '9'));
  if (any({":1b", "-1b"}) || ends_1b) return 10;
  if (any({"70b", "35b", "32b", "27b", "26b"})) return 120;
  if (any({"14b", "13b"})) return 60;
  if (any({"9b"})) return 30;
  if (any({"3b", "4b"})) return 15;
  if (any({"7b", "8b"})) return 30;
  return 30;
}

std::optional<std::string> OllamaClient::pick_best_installed(std::optional<double> ram_gb) {
  std::vector<LlmModelDetail> chat;
  for (auto& d : list_model_details())
    if (!d.is_embedding) chat.push_back(std::move(d));
  if (chat.empty()) return std::nullopt;
  const double memory = ram_gb ? *ram_gb : get_available_ram_gb();
  // Leaves 30 percent of the memory free, with a floor of 0.5: at 8.0 GB available a model of up
  // to 5.6 GB fits.
  const double budget = std::max(0.7 * memory, 0.5);
  std::vector<LlmModelDetail> fitting;
  for (const auto& d : chat)
    if (d.size_gb <= budget) fitting.push_back(d);
  // Nothing fits, so the smallest model is offered rather than none.
  if (fitting.empty()) {
    // chat is in name order: the first of the smallest wins.
    const auto it = std::min_element(chat.begin(), chat.end(),
                                     [](const auto& a, const auto& b) { return a.size_gb < b.size_gb; });
    return it->name;
  }
  // Family outranks size, and within a family score the larger model wins: a 2.0 GB "qwen3" (50)
  // comes before a 5.0 GB "llama3" (25). Full ties stay in name order because the sort is stable.
  std::stable_sort(fitting.begin(), fitting.end(), [](const auto& a, const auto& b) {
    const int sa = _family_score(a.name), sb = _family_score(b.name);
    if (sa != sb) return sa > sb;
    return a.size_gb > b.size_gb;
  });
  return fitting.front().name;
}

// Asks the setting reader on each call, with no cache between, so requests follow the current
// setting. A missing, empty or throwing reader counts as not switched off.
bool OllamaClient::switched_off() {
  SettingReader reader;
  {
    std::lock_guard lock(caches().mutex);
    // Copied and then called unlocked, because the reader is the caller's code and might call back
    // into this client.
    reader = caches().setting_reader;
  }
  try {
    return reader && reader().value_or("auto") == "off";
  } catch (...) {
    return false;
  }
}

// Answers the model and its timeout in seconds, or no model and 0. The order is: cached choice,
// configured name, best fitting model, then TEXT_MODEL if installed. While a choice is cached the
// setting is not read here, so after a change the caller must clear the cache or force a refresh.
// The off switch is enforced separately when a prompt is sent.
std::pair<std::optional<std::string>, int> OllamaClient::select_model(bool force_refresh) {
  SettingReader reader;
  {
    std::lock_guard lock(caches().mutex);
    if (!force_refresh && caches().cached_model) return {caches().cached_model, caches().cached_timeout};
    reader = caches().setting_reader;
  }
  std::string value = "auto";
  try {
    if (reader) value = reader().value_or("auto");
  } catch (...) {
    value = "auto";
  }
  auto store = [](const std::string& name, int timeout) {
    std::lock_guard lock(caches().mutex);
    caches().cached_model = name;
    caches().cached_timeout = timeout;
  };
  std::vector<std::string> installed;
  bool have_installed = false;
  if (!value.empty() && value != "auto") {
    if (value == "off") return {std::nullopt, 0};
    installed = list_available_models();
    have_installed = true;
    std::optional<std::string> match;
    for (const auto& n : installed)
      if (n == value) match = n;
    // No exact match, so the setting is taken as a prefix: "qwen3" selects the first listed name
    // that begins with it, such as "qwen3:8b". If that fails too, the automatic choice below takes
    // over.
    if (!match)
      for (const auto& n : installed)
        if (n.rfind(value, 0) == 0) {
          match = n;
          break;
        }
    if (match) {
      // The installed name, so that requests name a model the server has.
      const int t = _timeout_for_model(*match);
      store(*match, t);
      return {match, t};
    }
  }
  if (const auto best = pick_best_installed()) {
    const int t = _timeout_for_model(*best);
    store(*best, t);
    return {best, t};
  }
  // The configured-name branch may already have fetched the list; the flag saves a second request,
  // even when that list came back empty.
  if (!have_installed) installed = list_available_models();
  if (std::find(installed.begin(), installed.end(), TEXT_MODEL) != installed.end()) {
    store(TEXT_MODEL, 30);
    return {std::string(TEXT_MODEL), 30};
  }
  return {std::nullopt, 0};
}

void OllamaClient::clear_model_cache() {
  std::lock_guard lock(caches().mutex);
  caches().cached_model.reset();
  caches().cached_timeout = 0;
}

// Clears the model choices, the model information and the load failures. The base URL and the
// setting reader are kept; the URL has its own reset.
void OllamaClient::reset_caches_for_tests() {
  std::lock_guard lock(caches().mutex);
  caches().cached_model.reset();
  caches().cached_timeout = 0;
  caches().show_cache.clear();
  caches().vision_unloadable.clear();
  caches().cached_vision_order.reset();
  caches().cached_vision_installed.clear();
}

// Builds the user-facing status line, and answers early with advice when the server is down, has
// no models or has only embedding models. It sends requests itself and can block for their
// timeouts.
std::string OllamaClient::get_status_summary() {
  if (!is_available()) return "❌ Ollama 未起動（起動すると図面TEXTの解釈補助が有効になります）";
  const auto details = list_model_details();
  if (details.empty())
    return "⚠ Ollama 起動中／モデルが1つも未インストール\n"
           "　→ コマンドプロンプトで  ollama pull qwen3:8b  を実行してください";
  std::vector<std::string> chat, embedding;
  for (const auto& d : details) (d.is_embedding ? embedding : chat).push_back(d.name);
  if (chat.empty())
    return "⚠ Ollama 起動中／検出は埋め込み専用モデルのみ（" + join(embedding, "・") +
           "）\n　→ 生成用モデルが必要です:  ollama pull qwen3:8b";
  const auto [model, timeout] = select_model();
  const double ram = get_available_ram_gb();
  if (!model) return "⚠ Ollama 起動中／モデルは検出（" + join(chat, "・") + "）だが選択できません。設定で明示選択してください";
  std::string size_part;
  for (const auto& d : details)
    if (!d.is_embedding && d.name == *model && d.size_gb != 0.0) {
      size_part = " " + one_decimal(d.size_gb) + "GB";
      break;
    }
  std::string image_part;
  // Read from the cache only, since determining it would mean asking the server about each model.
  // Unset shows as "still checking", an empty list as "none".
  const auto vision = vision_models_cached();
  if (!vision)
    image_part = "／画像: 確認中（状態監視で数秒後に判定）";
  else if (!vision->empty())
    image_part = "／画像: " + vision->front();
  else
    image_part = "／画像: なし（vision 対応モデル未導入）";
  return "✅ Ollama 稼働中: " + *model + size_part + "（応答上限" + std::to_string(timeout) + "s・空きRAM " +
         one_decimal(ram) + "GB）／検出 " + std::to_string(chat.size()) + "モデル" + image_part;
}

// ---------------------------------------------------------------- requests

std::string OllamaClient::generate(const std::string& prompt, const std::optional<std::string>& model,
                                   double temperature, int num_predict) {
  std::string name;
  int timeout = 30;
  if (model) {
    name = *model;
    timeout = _timeout_for_model(name);
  } else {
    const auto [chosen, t] = select_model();
    if (chosen) {
      name = *chosen;
      timeout = t;
    } else {
      name = TEXT_MODEL;
      timeout = 30;
    }
  }
  timeout = std::clamp(timeout, 5, 180);
  nlohmann::ordered_json body;
  body["model"] = name;
  body["prompt"] = prompt;
  body["stream"] = false;
  body["think"] = false;
  body["options"] = {{"temperature", temperature}, {"num_predict", num_predict}};
  const nlohmann::json answer = _post_generate(body, timeout);
  if (!answer.is_object()) return {};
  const auto it = answer.find("response");
  if (it == answer.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

nlohmann::json OllamaClient::_post_generate(const nlohmann::ordered_json& body, double timeout_s) {
  // Every prompt and picture goes through here: switched off, none is sent.
  if (switched_off()) throw LlmRequestError("the LLM is switched off");
  try {
    return answer_json(request("POST", "/api/generate", body.dump(), timeout_s), "generate");
  } catch (const LlmRequestError& e) {
    // A 400 that mentions "think", or has no text at all, is taken as the server rejecting that
    // field, and the request is repeated once without it. Any other error goes straight to the
    // caller. The second attempt has the full timeout again, so a call can last up to twice
    // `timeout_s`.
    if (e.http_status() != 400 || !body.contains("think")) throw;
    const std::string text = lower(utf8_replaced(e.body()));
    if (!text.empty() && !contains(text, "think")) throw;
    nlohmann::ordered_json again = body;
    again.erase("think");
    return answer_json(request("POST", "/api/generate", again.dump(), timeout_s), "generate");
  }
}

// Answers from the cache or asks the server, and gives an empty object on failure so that callers
// can look up keys without handling errors. The lock is not held during the request, so two
// threads may fetch the same name; the later result replaces the earlier.
nlohmann::json OllamaClient::show_model(const std::string& name) {
  if (name.empty()) return nlohmann::json::object();
  {
    std::lock_guard lock(caches().mutex);
    const auto it = caches().show_cache.find(name);
    if (it != caches().show_cache.end()) return it->second;
  }
  nlohmann::json info = nlohmann::json::object();
  try {
    const nlohmann::json req = {{"model", name}};
    const BoundedReply reply = request("POST", "/api/show", req.dump(), 5.0);
    if (reply.answered() && reply.status >= 200 && reply.status < 300 && trim_ascii(reply.body).empty()) {
      info = nlohmann::json::object();
    } else {
      info = answer_json(reply, "model information");
      if (!info.is_object()) info = nlohmann::json::object();
    }
  } catch (const std::exception&) {
    info = nlohmann::json::object();
  }
  std::lock_guard lock(caches().mutex);
  // Failures are stored as well, so a model that gave no information is not asked about again
  // while the cache lasts.
  caches().show_cache[name] = info;
  return info;
}

// Prefers the architecture from the model file over the family name. Lower-cased because
// pick_vision_models compares the result with a lower-case literal; empty when neither is given.
std::string OllamaClient::model_architecture(const std::string& name) {
  const nlohmann::json info = show_model(name);
  auto text_at = [&](const char* obj, const char* key) -> std::string {
    const auto o = info.find(obj);
    if (o == info.end() || !o->is_object()) return {};
    const auto v = o->find(key);
    return v != o->end() && v->is_string() ? v->get<std::string>() : std::string();
  };
  std::string arch = text_at("model_info", "general.architecture");
  if (arch.empty()) arch = text_at("details", "family");
  return lower(arch);
}

bool OllamaClient::model_has_vision(const std::string& name) {
  const nlohmann::json info = show_model(name);
  const auto caps = info.find("capabilities");
  if (caps == info.end() || !caps->is_array()) return false;
  for (const auto& c : *caps)
    if (c.is_string() && c.get<std::string>() == "vision") return true;
  return false;
}

namespace {

double parameter_count(const nlohmann::json& info) {
  const auto mi = info.find("model_info");
  if (mi == info.end() || !mi->is_object()) return 0.0;
  const auto v = mi->find("general.parameter_count");
  if (v == mi->end()) return 0.0;
  if (v->is_number()) return v->get<double>();
  if (v->is_string()) {
    try {
      std::size_t used = 0;
      const double d = std::stod(v->get<std::string>(), &used);
      // Infinity and NaN become 0.0. The value is a sort key in pick_vision_models, and a NaN
      // would break the strict ordering that std::sort requires.
      return std::isfinite(d) ? d : 0.0;
    } catch (...) {
    }
  }
  return 0.0;
}

// Takes the cache mutex itself, so the caller must not hold it. The remaining names keep their
// order.
std::vector<std::string> without_unloadable(const std::vector<std::string>& order) {
  std::lock_guard lock(caches().mutex);
  std::vector<std::string> out;
  for (const auto& n : order)
    if (!caches().vision_unloadable.count(n)) out.push_back(n);
  return out;
}

}  // namespace

// Lists the vision models in the order to try them: family score, then parameter count, then name,
// with the current text model moved to the front. Names known to fail loading are removed from the
// answer but not from the cache. The installed list is fetched even when the cached order turns
// out to be usable.
std::vector<std::string> OllamaClient::pick_vision_models(bool force_refresh) {
  std::set<std::string> installed;
  for (auto& n : list_available_models())
    if (!n.empty()) installed.insert(std::move(n));
  if (!force_refresh) {
    std::optional<std::vector<std::string>> order;
    {
      std::lock_guard lock(caches().mutex);
      if (caches().cached_vision_order && caches().cached_vision_installed == installed)
        order = caches().cached_vision_order;
    }
    if (order) return without_unloadable(*order);
  }
  std::vector<std::string> names;
  for (const auto& n : installed)
    if (!_is_embedding_model(n)) names.push_back(n);
  // Model information in parallel, a few requests at a time.
  {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    const std::size_t count = std::min<std::size_t>(kMaxParallelShow, names.size());
    // The token is thread-local and new threads start without one, so each worker is given the
    // caller's; otherwise an abort would not reach its requests.
    const std::shared_ptr<LlmAbortToken> token = thread_llm_abort_token();
    for (std::size_t w = 0; w < count; ++w)
      workers.emplace_back([&, token] {
        const ScopedLlmAbortToken scoped(token);
        // The atomic counter hands each index to one worker, and a worker that finishes early
        // takes the next name.
        for (std::size_t i = next++; i < names.size(); i = next++) show_model(names[i]);
      });
    // The workers use local variables by reference and must end before this block does. Their
    // results reach the loop below through the cache, which is why it can call show_model again
    // without new requests.
    for (auto& t : workers) t.join();
  }
  struct Entry {
    std::string name;
    int score;
    double params;
  };
  std::vector<Entry> vision;
  for (const auto& n : names) {
    if (!model_has_vision(n) || model_architecture(n) == "mllama") continue;
    vision.push_back({n, _family_score(n), parameter_count(show_model(n))});
  }
  // Names come from a set and are unique, so the last comparison leaves no ties and the order is
  // the same on each run.
  std::sort(vision.begin(), vision.end(), [](const Entry& a, const Entry& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.params != b.params) return a.params > b.params;
    return a.name < b.name;
  });
  std::vector<std::string> order;
  for (const auto& e : vision) order.push_back(e.name);
  std::optional<std::string> text_model;
  try {
    text_model = select_model().first;
  } catch (...) {
  }
  if (text_model) {
    const auto it = std::find(order.begin(), order.end(), *text_model);
    // Moves one entry to the front and keeps the rest in order: a, b, c with text model c becomes
    // c, a, b.
    if (it != order.end()) std::rotate(order.begin(), it, it + 1);
  }
  {
    std::lock_guard lock(caches().mutex);
    caches().cached_vision_order = order;
    caches().cached_vision_installed = installed;
  }
  return without_unloadable(order);
}

// Sends no request and does not check whether the installed models have changed since the order
// was made.
std::optional<std::vector<std::string>> OllamaClient::vision_models_cached() {
  std::optional<std::vector<std::string>> order;
  {
    std::lock_guard lock(caches().mutex);
    order = caches().cached_vision_order;
  }
  if (!order) return std::nullopt;
  return without_unloadable(*order);
}

std::set<std::string> OllamaClient::vision_unloadable() {
  std::lock_guard lock(caches().mutex);
  return caches().vision_unloadable;
}

// Recognises server texts that mean the model itself could not be started, as opposed to a request
// that failed for another reason; only the former justifies trying another model.
bool OllamaClient::_is_load_failure(const std::string& text) {
  const std::string t = lower(text);
  for (const char* p : {"error loading model", "unknown model architecture", "has terminated", "failed to load"})
    if (contains(t, p)) return true;
  return false;
}

std::string OllamaClient::analyze_image(const std::string& png_bytes, const std::string& prompt,
                                        const std::optional<std::string>& model) {
  // Tested here as well as in _post_generate, because choosing a model would already send requests
  // and encoding the picture would be wasted work.
  if (switched_off()) throw LlmRequestError("the LLM is switched off");
  const std::string encoded = base64_encode(png_bytes);
  std::vector<std::string> models;
  if (model) {
    models.push_back(*model);
  } else {
    models = pick_vision_models();
    // Also reached when every vision model is marked as unloadable, since those are filtered out
    // of the answer.
    if (models.empty()) models.push_back(VISION_MODEL);
  }
  std::optional<LlmRequestError> last_load_error;
  for (const auto& name : models) {
    nlohmann::ordered_json body;
    body["model"] = name;
    body["prompt"] = prompt;
    body["images"] = nlohmann::ordered_json::array({encoded});
    body["stream"] = false;
    body["think"] = false;
    body["options"] = {{"temperature", 0.2}, {"num_predict", 1000}};
    try {
      const nlohmann::json answer = _post_generate(body, 180.0);
      if (!answer.is_object()) return {};
      const auto it = answer.find("response");
      return it != answer.end() && it->is_string() ? it->get<std::string>() : std::string();
    } catch (const LlmRequestError& e) {
      // Moves on only for a load failure of an automatically chosen model. A model named by the
      // caller is not replaced by another, and timeouts, aborts and other errors end the call at
      // once.
      if (e.http_status() >= 500 && !model && _is_load_failure(utf8_replaced(e.body()))) {
        {
          std::lock_guard lock(caches().mutex);
          caches().vision_unloadable.insert(name);
        }
        // A copy, because the caught exception ends with this handler and may have to be thrown
        // after the loop.
        last_load_error = e;
        continue;
      }
      throw;
    }
  }
  if (last_load_error) throw *last_load_error;
  throw LlmRequestError("image analysis: no model to try");
}

}  // namespace korvane
