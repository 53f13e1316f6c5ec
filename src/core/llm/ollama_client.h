// Client of the optional local LLM server (Ollama): address, installed
// models, model choice by setting and free memory, time-outs, generation and
// image requests, and the prompts built on them. Static operations with
// process-wide caches; every cache read or update is one step under one lock
// that is never held during a request. The server is never required.
#pragma once

#include "core/figures/geometry_types.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// A failed request: `http_status` is the server's status for an HTTP error
// answer, 0 for no connection, a time-out, a refused or an unreadable answer.
class LlmRequestError : public std::runtime_error {
 public:
  LlmRequestError(const std::string& what, int http_status = 0, std::string body = {})
      : std::runtime_error(what), http_status_(http_status), body_(std::move(body)) {}
  int http_status() const { return http_status_; }
  const std::string& body() const { return body_; }

 private:
  int http_status_;
  std::string body_;
};

struct LlmModelDetail {
  std::string name;
  double size_gb = 0.0;  // one decimal
  std::string params;
  std::string family;
  bool is_embedding = false;
};

// A figure measured on the current drawing, as the room suggestion learns from it.
struct LlmTrainingRow {
  std::string source;  // "manual" or "composed"
  double area_mm2 = 0.0;
  std::vector<std::string> source_layers;
};

// A candidate figure of the room suggestion.
struct LlmCandidate {
  bool composed = false;  // a composed region
  PointList points;
  double area = 0.0;
};

class OllamaClient {
 public:
  static constexpr const char* TEXT_MODEL = "qwen3:8b";
  static constexpr const char* VISION_MODEL = "llama3.2-vision:11b";
  static constexpr const char* USER_OVERRIDE_KEY = "ollama_model";
  // The most any answer of the server may hold.
  static constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;
  static constexpr int kMaxParallelShow = 6;

  // Reads the "ollama_model" setting; nullopt when unset. The window installs
  // it; without one, or when it throws, the setting counts as "auto".
  using SettingReader = std::function<std::optional<std::string>()>;
  static void set_setting_reader(SettingReader reader);

  // --- address, listings, choice ---
  static std::string _default_base_url(const std::optional<std::string>& value);
  // From OLLAMA_HOST, worked out once per process.
  static std::string base_url();
  static void reset_base_url_for_tests();

  static bool is_available();
  // The "ollama_model" setting is "off": no request carrying the user's
  // prompts or pictures leaves the program.
  static bool switched_off();
  static std::vector<std::string> list_available_models();
  static std::vector<LlmModelDetail> list_model_details();
  static bool _is_embedding_model(const std::string& name);
  static int _family_score(const std::string& name);
  static double get_available_ram_gb();
  static std::pair<std::optional<std::string>, int> select_model(bool force_refresh = false);
  static std::optional<std::string> pick_best_installed(std::optional<double> ram_gb = std::nullopt);
  static int _timeout_for_model(const std::string& name);
  static std::string get_status_summary();
  // Forgets the chosen model (the status menu does this before a forced refresh).
  static void clear_model_cache();
  // Forgets every cache, the unloadable set too; for tests.
  static void reset_caches_for_tests();

  // --- requests ---
  static std::string generate(const std::string& prompt, const std::optional<std::string>& model = std::nullopt,
                              double temperature = 0.3, int num_predict = 2000);
  static nlohmann::json _post_generate(const nlohmann::ordered_json& body, double timeout_s);
  static nlohmann::json show_model(const std::string& name);
  static std::string model_architecture(const std::string& name);
  static bool model_has_vision(const std::string& name);
  static std::vector<std::string> pick_vision_models(bool force_refresh = false);
  static std::optional<std::vector<std::string>> vision_models_cached();
  static std::set<std::string> vision_unloadable();
  static bool _is_load_failure(const std::string& text);
  static std::string analyze_image(const std::string& png_bytes, const std::string& prompt,
                                   const std::optional<std::string>& model = std::nullopt);

  // --- prompts (never fail) ---
  // The room prompt, or nullopt when there is nothing to ask.
  static std::optional<std::string> rooms_prompt(const std::vector<LlmTrainingRow>& rows,
                                                 const std::vector<LlmCandidate>& candidates);
  static std::vector<int> suggest_rooms(const std::vector<LlmTrainingRow>& rows,
                                        const std::vector<LlmCandidate>& candidates);
  static std::string purpose_prompt(const std::vector<std::string>& texts);
  static std::string infer_purpose_from_text(const std::vector<std::string>& texts,
                                             const std::optional<std::string>& model = std::nullopt,
                                             double temperature = 0.0);
  static std::string room_label_prompt(const std::vector<std::string>& texts, int k);
  static std::vector<std::string> suggest_room_label(const std::vector<std::string>& texts, int k = 5,
                                                     const std::optional<std::string>& model = std::nullopt,
                                                     double temperature = 0.2);
  static const char* drawing_type_prompt();
  static std::string detect_drawing_type(const std::string& png_bytes);
};

}  // namespace korvane
