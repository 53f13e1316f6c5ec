#include "core/llm/ollama_client.h"
#include "support/llm_stand_in.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane {
namespace {

using testing::kGiB;
using testing::LlmStandIn;
using testing::StandInAnswer;
using nlohmann::json;

TEST(OllamaAddress, NormalisesTheServerAddress) {
  const struct {
    std::optional<std::string> value;
    const char* expected;
  } cases[] = {
      {std::nullopt, "http://127.0.0.1:11434"},
      {"   ", "http://127.0.0.1:11434"},
      {"0.0.0.0:11434", "http://127.0.0.1:11434"},
      {"localhost", "http://127.0.0.1:11434"},
      {"https://127.0.0.1", "https://127.0.0.1:11434"},
      {"http://Gpu-Box:8080/api/x?y=1#z", "http://gpu-box:8080"},
      {"127.0.0.1:abc", "http://127.0.0.1:11434"},
      {"127.0.0.1:70000", "http://127.0.0.1:11434"},
      {"[::1]:1234", "http://[::1]:1234"},
      {"http://[::1]", "http://[::1]:11434"},
  };
  // An absent value stands for an unset variable and needs a printable name in the failure
  // message.
  for (const auto& c : cases)
    EXPECT_EQ(OllamaClient::_default_base_url(c.value), c.expected) << c.value.value_or("<unset>");
}

TEST(OllamaAddress, ComesFromTheEnvironmentOnce) {
  ::setenv("OLLAMA_HOST", "localhost:5555", 1);
  // The address is read from the environment at the first use after a reset and then kept. The
  // variable must therefore be set before this call, and the later change to port 6666 has no
  // effect.
  OllamaClient::reset_base_url_for_tests();
  EXPECT_EQ(OllamaClient::base_url(), "http://127.0.0.1:5555");
  ::setenv("OLLAMA_HOST", "localhost:6666", 1);
  EXPECT_EQ(OllamaClient::base_url(), "http://127.0.0.1:5555");
  ::unsetenv("OLLAMA_HOST");
  // Drops the kept address so that the default is worked out again and port 5555 does not carry
  // over into later tests.
  OllamaClient::reset_base_url_for_tests();
  EXPECT_EQ(OllamaClient::base_url(), "http://127.0.0.1:11434");
}

// The limit in seconds follows the size in the model name: 1b gives 10, 3b 15, 8b 30, 14b 60 and
// 27b 120. The number has to be read whole, as 11b gives 30 and would give 10 if its "1b" ending
// matched. The 3.2 in llama3.2 is a version and not a size, a size without a colon counts as in
// tiny1b, and an empty name gets 30.
TEST(OllamaModels, TimeOutByName) {
  const std::pair<const char*, int> cases[] = {
      {"qwen2.5:14b", 60}, {"phi3:mini", 10}, {"qwen3:8b", 30},   {"qwen2.5:3b", 15},
      {"smollm:1.7b", 10}, {"gemma3:27b", 120}, {"llama3.2-vision:11b", 30}, {"llama3.2:1b", 10},
      {"tiny1b", 10},      {"", 30}};
  for (const auto& [name, seconds] : cases) EXPECT_EQ(OllamaClient::_timeout_for_model(name), seconds) << name;
}

// Both checks ignore case. The family score ranks models against each other, here qwen3 over
// gemma4 over qwen2.5, and an unknown family gets 0 but no error.
TEST(OllamaModels, ClassifiesAndScoresNames) {
  EXPECT_TRUE(OllamaClient::_is_embedding_model("BGE-M3"));
  EXPECT_TRUE(OllamaClient::_is_embedding_model("nomic-embed-text"));
  EXPECT_FALSE(OllamaClient::_is_embedding_model("qwen3:8b"));
  EXPECT_EQ(OllamaClient::_family_score("Qwen3:8b"), 50);
  EXPECT_EQ(OllamaClient::_family_score("qwen2.5:7b"), 40);
  EXPECT_EQ(OllamaClient::_family_score("gemma4:e4b"), 45);
  EXPECT_EQ(OllamaClient::_family_score("smollm"), 0);
  // The real value depends on the machine, so only its sign can be checked.
  EXPECT_GT(OllamaClient::get_available_ram_gb(), 0.0);
}

TEST(OllamaModels, ChoosesByFreeMemory) {
  LlmStandIn server;
  server.on([](const std::string& path, const json&) {
    return StandInAnswer{200, LlmStandIn::tags({{"qwen2.5:14b", 9.0 * kGiB}, {"qwen3:8b", 5.2 * kGiB},
                                                {"gemma3:4b", 4.7 * kGiB}, {"bge-m3", 0.1 * kGiB}})};
  });
  // The budget is 70 percent of the free memory. With 7 GB the 9 GB model is out, and qwen3:8b
  // wins over gemma3:4b, which would fit as well.
  EXPECT_EQ(OllamaClient::pick_best_installed(10.0), "qwen3:8b");   // budget 7 GB
  // The budget is 1.4 GB here. The embedding model with 0.1 GB would fit, but it cannot answer
  // prompts and must not be picked even as the last resort.
  EXPECT_EQ(OllamaClient::pick_best_installed(2.0), "gemma3:4b");   // nothing fits: the smallest chat model
  EXPECT_EQ(OllamaClient::pick_best_installed(0.5), "gemma3:4b");
  server.on([](const std::string&, const json&) {
    return StandInAnswer{200, LlmStandIn::tags({{"small-a", 0.4 * kGiB}, {"small-b", 0.6 * kGiB}})};
  });
  // The budget is 0.5 GB, not 0.35 GB: the 0.4 GB model fits.
  EXPECT_EQ(OllamaClient::pick_best_installed(0.5), "small-a");
  const auto details = OllamaClient::list_model_details();
  ASSERT_EQ(details.size(), 2u);
  EXPECT_DOUBLE_EQ(details[0].size_gb, 0.4);
  // The name small-a says nothing about 8B, so the parameter size has to come from the server's
  // answer.
  EXPECT_EQ(details[0].params, "8B");
}

TEST(OllamaModels, FollowsTheSettingAndCachesTheChoice) {
  LlmStandIn server;
  server.on([](const std::string&, const json&) {
    return StandInAnswer{200, LlmStandIn::tags({{"qwen3:8b", 5.2 * kGiB}, {"phi3:mini", 2.0 * kGiB}})};
  });
  // The reader captures this variable by reference, so assigning to it changes the setting the
  // client sees at its next read.
  std::string setting = "off";
  OllamaClient::set_setting_reader([&] { return std::optional<std::string>(setting); });
  // "off" gives no model and a limit of 0 although two usable models are installed.
  EXPECT_EQ(OllamaClient::select_model(true), (std::pair<std::optional<std::string>, int>{std::nullopt, 0}));

  setting = "phi3:mini";
  // The second value is the time limit that belongs to the chosen name, so callers get both from
  // one selection.
  EXPECT_EQ(OllamaClient::select_model(true), (std::pair<std::optional<std::string>, int>{"phi3:mini", 10}));
  // Cached until a forced refresh.
  setting = "gone-model:7b";
  EXPECT_EQ(OllamaClient::select_model().first, "phi3:mini");
  // No longer installed: the automatic choice.
  EXPECT_TRUE(OllamaClient::select_model(true).first.has_value());
  // The forced refresh just before replaced the cached choice. The vanished name must not come
  // back from the cache either.
  EXPECT_NE(OllamaClient::select_model().first, "gone-model:7b");

  // A hand-written prefix names the installed model it matched.
  setting = "qwen3";
  // The full installed name is returned, not the typed prefix, and the limit of 30 follows from
  // its 8b, which the prefix does not contain.
  EXPECT_EQ(OllamaClient::select_model(true), (std::pair<std::optional<std::string>, int>{"qwen3:8b", 30}));

  // A failing setting read counts as "auto".
  OllamaClient::set_setting_reader([]() -> std::optional<std::string> { throw std::runtime_error("broken"); });
  // The exception stays inside the client: selection goes on and still finds an installed model.
  EXPECT_TRUE(OllamaClient::select_model(true).first.has_value());
}

TEST(OllamaModels, StatusSummary) {
  {
    // Nothing is expected to listen on port 1, so the connection is refused and the summary
    // reports that Ollama is not running.
    LlmStandIn::point_client_here("http://127.0.0.1:1");
    EXPECT_EQ(OllamaClient::get_status_summary(), "❌ Ollama 未起動（起動すると図面TEXTの解釈補助が有効になります）");
  }
  LlmStandIn server;
  // A server that answers with an empty list is told apart from one that is down: the advice is to
  // install a model, not to start the program.
  server.on([](const std::string&, const json&) { return StandInAnswer{200, R"({"models":[]})"}; });
  EXPECT_EQ(OllamaClient::get_status_summary(),
            "⚠ Ollama 起動中／モデルが1つも未インストール\n"
            "　→ コマンドプロンプトで  ollama pull qwen3:8b  を実行してください");
  server.on([](const std::string&, const json&) { return StandInAnswer{200, LlmStandIn::tags({{"bge-m3", kGiB}})}; });
  // The refresh is forced because an earlier choice may still be cached. An embedding model alone
  // leaves no choice, and the summary then names it and asks for a model that can generate text.
  EXPECT_EQ(OllamaClient::select_model(true).first, std::nullopt);
  EXPECT_EQ(OllamaClient::get_status_summary(),
            "⚠ Ollama 起動中／検出は埋め込み専用モデルのみ（bge-m3）\n　→ 生成用モデルが必要です:  ollama pull qwen3:8b");
  server.on([](const std::string&, const json&) {
    return StandInAnswer{200, LlmStandIn::tags({{"qwen3:8b", 5.2 * kGiB}})};
  });
  const std::string summary = OllamaClient::get_status_summary();
  // Only the start and the end of the text are compared, because the free memory printed between
  // them differs by machine and moment.
  EXPECT_EQ(summary.rfind("✅ Ollama 稼働中: qwen3:8b 5.2GB（応答上限30s・空きRAM ", 0), 0u) << summary;
  // The summary does not wait for the vision check: picture support is reported as still being
  // determined.
  EXPECT_NE(summary.find("GB）／検出 1モデル／画像: 確認中（状態監視で数秒後に判定）"), std::string::npos) << summary;
}

TEST(OllamaRequests, BadAnswersGiveNeutralResults) {
  LlmStandIn server;
  // Broken JSON.
  server.on([](const std::string&, const json&) { return StandInAnswer{200, "{\"models\": [ {"}; });
  // The two kinds of call fail differently: listing falls back to an empty result, while generate
  // throws, so its caller can tell a failure from an empty reply.
  EXPECT_TRUE(OllamaClient::list_available_models().empty());
  EXPECT_THROW(OllamaClient::generate("x", "qwen3:8b"), LlmRequestError);
  // A body beyond the cap is refused, however valid.
  const std::string huge = LlmStandIn::tags({{std::string(OllamaClient::kMaxReplyBytes, 'q'), kGiB}});
  // One model name is already as long as the cap, so the JSON around it pushes the body over the
  // limit while it stays well formed. The refusal can thus only come from the length.
  server.on([&](const std::string&, const json&) { return StandInAnswer{200, huge}; });
  EXPECT_TRUE(OllamaClient::list_available_models().empty());
  EXPECT_FALSE(OllamaClient::is_available());  // a refused answer is no answer
  // A server that answers too late.
  server.on([](const std::string&, const json&) {
    return StandInAnswer{200, LlmStandIn::tags({{"qwen3:8b", kGiB}}), std::chrono::milliseconds(2600)};
  });
  // The answer itself is valid but arrives after 2.6 seconds, longer than the availability check
  // waits.
  EXPECT_FALSE(OllamaClient::is_available());
}

// A request first goes out with think set to false. It is repeated once without the field if the
// server's error says that thinking is not supported; a second refusal or a different error ends
// in LlmRequestError.
TEST(OllamaRequests, RetriesWithoutThinkOnlyWhenTheServerRefusesIt) {
  LlmStandIn server;
  // The third case has a good second answer waiting, so a client that retried after any 400 would
  // succeed and be caught. In the second case both answers refuse, and no third request may
  // follow.
  const struct {
    std::vector<StandInAnswer> answers;
    bool succeeds;
    std::size_t requests;
  } cases[] = {
      {{{400, R"({"error":"\"qwen3:8b\" does not support thinking"})"}, {200, LlmStandIn::reply("ok")}}, true, 2},
      {{{400, R"({"error":"think not supported"})"}, {400, R"({"error":"think not supported"})"}}, false, 2},
      {{{400, R"({"error":"invalid options"})"}, {200, LlmStandIn::reply("ok")}}, false, 1},
  };
  for (const auto& c : cases) {
    LlmStandIn::point_client_here(server.address());
    // The handler runs on the server's side while this thread waits in generate, hence the atomic
    // counter.
    std::atomic<std::size_t> n{0};
    // The server's record goes on growing over the cases, so each case counts from where the
    // previous one ended.
    const std::size_t before = server.requests_to("/api/generate").size();
    // The index stops at the last answer, so an unexpected extra request gets that answer again
    // and shows up in the request count instead of reading past the list.
    server.on([&](const std::string&, const json&) { return c.answers[std::min(n++, c.answers.size() - 1)]; });
    if (c.succeeds) {
      EXPECT_EQ(OllamaClient::generate("hello", "qwen3:8b"), "ok");
    } else {
      EXPECT_THROW(OllamaClient::generate("hello", "qwen3:8b"), LlmRequestError);
    }
    const auto seen = server.requests_to("/api/generate");
    ASSERT_EQ(seen.size() - before, c.requests);
    // The default of true makes a missing field fail here. As all cases use the same model, a
    // refusal in one case must not make the next one leave the field out from the start.
    EXPECT_EQ(seen[before].body.value("think", true), false);
    // The retry drops the field altogether; sending it as true would be refused by the same
    // server.
    if (c.requests == 2) EXPECT_FALSE(seen.back().body.contains("think"));
  }
}

TEST(OllamaRequests, GenerateSendsTheFieldsInOrder) {
  LlmStandIn server;
  std::string raw;
  // With no model given, the client first asks /api/tags to choose one, so the handler has to
  // serve both paths.
  server.on([&](const std::string& path, const json& body) {
    if (path == "/api/tags") return StandInAnswer{200, LlmStandIn::tags({{"phi3:mini", kGiB}})};
    return StandInAnswer{200, R"({"done":true})"};
  });
  // A missing response counts as empty text; with no model given the choice is used.
  EXPECT_EQ(OllamaClient::generate("p", std::nullopt, 0.5, 12), "");
  const auto seen = server.requests_to("/api/generate");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body["model"], "phi3:mini");
  // The 12 passed as the fourth argument arrives as num_predict inside options, not at the top
  // level.
  EXPECT_EQ(seen[0].body["options"]["num_predict"], 12);
  // Without streaming the reply is a single JSON object, which is the form this handler returns.
  EXPECT_EQ(seen[0].body["stream"], false);
}

// Switched off, no prompt and no picture reaches the server, whichever road asks.
TEST(OllamaRequests, SwitchedOffSendsNothing) {
  LlmStandIn server;
  server.on([](const std::string& path, const json&) {
    if (path == "/api/tags") return StandInAnswer{200, LlmStandIn::tags({{"qwen3:8b", kGiB}, {"llava-v:7b", kGiB}})};
    return StandInAnswer{200, LlmStandIn::reply("plan")};
  });
  // The models and replies served above are fully usable, so whatever fails below fails because of
  // the setting.
  OllamaClient::set_setting_reader([] { return std::optional<std::string>("off"); });
  EXPECT_TRUE(OllamaClient::switched_off());
  EXPECT_THROW(OllamaClient::generate("p"), LlmRequestError);
  // Naming a model skips the automatic choice but must not skip the switch.
  EXPECT_THROW(OllamaClient::generate("p", std::string("qwen3:8b")), LlmRequestError);
  EXPECT_THROW(OllamaClient::analyze_image("png", "what", std::string("llava-v:7b")), LlmRequestError);
  // The helpers built on top of generate and analyze_image turn the refusal into their neutral
  // results, so a caller needs no special case for "off".
  EXPECT_EQ(OllamaClient::detect_drawing_type("png"), "unknown");
  EXPECT_TRUE(OllamaClient::suggest_room_label({"居間"}).empty());
  // An exception alone would not prove that nothing was sent, so the server's own record is
  // checked, for prompts as well as for capability queries.
  EXPECT_TRUE(server.requests_to("/api/generate").empty());
  EXPECT_TRUE(server.requests_to("/api/show").empty());

  // Takes effect without a forced refresh, so the switch is not served from the model cache. The
  // successful call also shows that this server would have answered before.
  OllamaClient::set_setting_reader([] { return std::optional<std::string>("auto"); });
  EXPECT_FALSE(OllamaClient::switched_off());
  EXPECT_EQ(OllamaClient::generate("p", std::string("qwen3:8b")), "plan");
  EXPECT_EQ(server.requests_to("/api/generate").size(), 1u);
  // An empty function removes the reader, which would otherwise stay in the static client for
  // later tests.
  OllamaClient::set_setting_reader({});
}

// Vision models: every "-v" name has the vision capability.
StandInAnswer vision_server(const std::string& path, const json& body, const std::vector<std::string>& names,
                            std::chrono::milliseconds show_delay = {}) {
  if (path == "/api/tags") {
    std::vector<std::pair<std::string, double>> models;
    // All models get the same size, so the order found by the tests cannot come from size.
    for (const auto& n : names) models.push_back({n, 3 * kGiB});
    return {200, LlmStandIn::tags(models)};
  }
  if (path == "/api/show") {
    const std::string name = body.value("model", "");
    json caps = json::array({"completion"});
    // The capability is tied to the name alone, so a test decides by naming which models can see.
    // The architecture below is reported separately, which allows a model that claims vision and
    // is still left out.
    if (name.find("-v") != std::string::npos) caps.push_back("vision");
    const std::string arch = name.find("mllama") != std::string::npos ? "mllama" : "other";
    return {200, json{{"capabilities", caps}, {"model_info", {{"general.architecture", arch}}}}.dump(), show_delay};
  }
  // Prompts are not handled here. A test that expects /api/generate must answer it before passing
  // the request on, or the client gets a 404.
  return {404, "{}"};
}

TEST(OllamaVision, OrdersVisionModelsTextModelFirst) {
  LlmStandIn server;
  const std::vector<std::string> names = {"gemma3-v:4b", "qwen2.5-v:7b", "llava-v:7b", "mllama-v:11b",
                                          "qwen3:8b",    "nomic-embed",  "a-v",        "b-v",
                                          "c-v",         "d-v",          "e-v",        "f-v"};
  // The delay of 30 ms keeps the capability queries open long enough to overlap; without it the
  // check on parallel requests would say little.
  server.on([&](const std::string& path, const json& body) {
    return vision_server(path, body, names, std::chrono::milliseconds(30));
  });
  // The model chosen for text also goes first for pictures if it has vision. Without the setting
  // llava-v:7b would have no reason to stand before qwen2.5-v:7b.
  OllamaClient::set_setting_reader([] { return std::optional<std::string>("llava-v:7b"); });
  const auto order = OllamaClient::pick_vision_models();
  // After the chosen model, qwen2.5 comes before gemma3 although it is listed later, and the
  // unknown names keep their listed order. mllama-v:11b reports vision but is missing because of
  // its architecture, and qwen3:8b is missing because it has no vision.
  const std::vector<std::string> expected = {"llava-v:7b", "qwen2.5-v:7b", "gemma3-v:4b", "a-v", "b-v",
                                             "c-v",        "d-v",          "e-v",         "f-v"};
  EXPECT_EQ(order, expected);
  EXPECT_LE(server.max_concurrent_show(), OllamaClient::kMaxParallelShow);
  // Twelve names less the embedding model make 11 queries. The count staying at 11 after the
  // second call shows that an unchanged set of installed models is not queried again.
  EXPECT_EQ(server.requests_to("/api/show").size(), 11u);  // the embedding model is not asked
  // Same installed set: reused without asking again.
  EXPECT_EQ(OllamaClient::pick_vision_models(), expected);
  EXPECT_EQ(server.requests_to("/api/show").size(), 11u);
  EXPECT_EQ(OllamaClient::vision_models_cached(), expected);
}

TEST(OllamaVision, SkipsModelsThatFailToLoad) {
  LlmStandIn server;
  const std::vector<std::string> names = {"qwen2.5-v:7b", "gemma3-v:4b"};
  server.on([&](const std::string& path, const json& body) {
    if (path == "/api/generate") {
      // An error about loading the model sends the client on to the next vision model and marks
      // this one as unloadable.
      if (body["model"] == "qwen2.5-v:7b") return StandInAnswer{500, R"({"error":"Error loading model x"})"};
      return StandInAnswer{200, LlmStandIn::reply(" Plan.")};
    }
    return vision_server(path, body, names);
  });
  // The model's " Plan." is reduced to the plain type name, while analyze_image further down hands
  // the same reply back untouched, blank and full stop included.
  EXPECT_EQ(OllamaClient::detect_drawing_type("\x89PNG\r\n"), "plan");
  auto seen = server.requests_to("/api/generate");
  ASSERT_EQ(seen.size(), 2u);
  // The six bytes 89 50 4E 47 0D 0A as base64. The picture goes out in encoded form, and six bytes
  // need no padding.
  EXPECT_EQ(seen[0].body["images"][0], "iVBORw0K");
  EXPECT_EQ(seen[1].body["model"], "gemma3-v:4b");
  EXPECT_EQ(OllamaClient::vision_unloadable(), (std::set<std::string>{"qwen2.5-v:7b"}));
  // Later requests skip it.
  EXPECT_EQ(OllamaClient::analyze_image("x", "p"), " Plan.");
  // Two requests came from the first call and one from this one, so the marked model was passed
  // over without another attempt.
  EXPECT_EQ(server.requests_to("/api/generate").size(), 3u);
  EXPECT_EQ(server.requests_to("/api/generate").back().body["model"], "gemma3-v:4b");
  // An explicit model fails and marks nothing.
  OllamaClient::reset_caches_for_tests();
  // A model named by the caller is not replaced by another one, so the error reaches the caller.
  // Leaving it unmarked keeps it available to the automatic choice.
  EXPECT_THROW(OllamaClient::analyze_image("x", "p", std::string("qwen2.5-v:7b")), LlmRequestError);
  EXPECT_TRUE(OllamaClient::vision_unloadable().empty());
}

TEST(OllamaVision, WithoutVisionModelsAsksTheDefaultOne) {
  LlmStandIn server;
  server.on([&](const std::string& path, const json& body) {
    if (path == "/api/generate") return StandInAnswer{200, LlmStandIn::reply("section and plan")};
    return vision_server(path, body, {"qwen3:8b"});
  });
  // "plan" wins although "section" comes first in the reply: the types are tried in a fixed order,
  // not by their place in the text.
  EXPECT_EQ(OllamaClient::detect_drawing_type("png"), "plan");
  const auto seen = server.requests_to("/api/generate");
  ASSERT_EQ(seen.size(), 1u);
  // With no vision model installed the client still makes one attempt, using its built-in default
  // name even though the server does not list it.
  EXPECT_EQ(seen[0].body["model"], OllamaClient::VISION_MODEL);
  EXPECT_EQ(seen[0].body["prompt"], OllamaClient::drawing_type_prompt());
  EXPECT_EQ(OllamaClient::vision_models_cached(), std::vector<std::string>{});
}

TEST(OllamaPrompts, DrawingTypeReplies) {
  LlmStandIn server;
  std::string answer;
  // The answer is captured by reference and read when a request arrives, so the loop below changes
  // the reply without setting a new handler.
  server.on([&](const std::string& path, const json& body) {
    if (path == "/api/generate") return StandInAnswer{200, LlmStandIn::reply(answer)};
    return vision_server(path, body, {"qwen2.5-v:7b"});
  });
  // The cases cover a full stop, capitals, two types in one reply and a reply without any known
  // type, which gives "unknown".
  const std::pair<const char*, const char*> cases[] = {
      {"Plan.", "plan"}, {"elevation, maybe plan", "plan"}, {"ELEVATION", "elevation"},
      {"detail", "detail"}, {"section", "section"}, {"わかりません", "unknown"}};
  for (const auto& [reply, type] : cases) {
    answer = reply;
    EXPECT_EQ(OllamaClient::detect_drawing_type("png"), type) << reply;
  }
  // A failed connection gives the same "unknown" as an unclear reply; no exception leaves this
  // call.
  LlmStandIn::point_client_here("http://127.0.0.1:1");
  EXPECT_EQ(OllamaClient::detect_drawing_type("png"), "unknown");
}

// The area equals the bounding box, so these candidates have a fill rate of exactly 1.0.
LlmCandidate square(double side) {
  return {true, {{0, 0}, {side, 0}, {side, side}, {0, side}}, side * side};
}

TEST(OllamaPrompts, RoomSuggestion) {
  // One manual and two composed rows give the counts in the prompt. The last row has no area: it
  // is still counted, but the range starts at 4000000 and not at 0. Its layer repeats an earlier
  // one and is listed once.
  const std::vector<LlmTrainingRow> rows = {{"manual", 4000000.0, {}},
                                            {"composed", 9000000.0, {"壁", "建具"}},
                                            {"composed", 0.0, {"壁"}}};
  std::vector<LlmCandidate> candidates(10, square(2000));
  candidates[1] = {false, {{0, 0}, {1, 0}, {1, 1}}, 0.5};  // not composed: skipped
  // The box is 3000 * 1000 = 3000000 and the area 2550000, which gives the fill rate of 0.85 in
  // the prompt.
  candidates[2] = {true, {{0, 0}, {3000, 0}, {3000, 1000}, {0, 1000}}, 2550000.0};
  const auto prompt = OllamaClient::rooms_prompt(rows, candidates);
  ASSERT_TRUE(prompt);
  const std::string head =
      "あなたは建築図面の部屋検出AIです。\n"
      "学習データ: 手動計測1件, 自動計測2件\n"
      "学習済み面積範囲: 4000000～9000000 mm²\n"
      "学習済みレイヤー: 壁, 建具\n"
      "\n"
      "以下の候補から「部屋」として適切なものを選択してください。\n"
      "判定基準: 充填率0.6以上、面積が学習範囲内、頂点数30以下\n"
      "\n"
      "候補:\n"
      "  #0: 面積4000000.0mm², 頂点4, 充填率1.0, 幅2000.0×高2000.0mm\n"
      "  #2: 面積2550000.0mm², 頂点4, 充填率0.85, 幅3000.0×高1000.0mm\n";
  // The skipped candidate leaves a gap, #0 then #2, because the numbers are positions in the
  // caller's list. Renumbering them would make the model's reply point at the wrong candidates.
  EXPECT_EQ(prompt->substr(0, head.size()), head);
  const std::string tail =
      "  #9: 面積4000000.0mm², 頂点4, 充填率1.0, 幅2000.0×高2000.0mm\n"
      "\n"
      "適切な候補のindexをカンマ区切りで返してください。\n"
      "不適切なものは含めないでください。\n"
      "/no_think\n"
      "回答形式: index1,index2,index3";
  EXPECT_EQ(prompt->substr(prompt->size() - tail.size()), tail);

  LlmStandIn server;
  std::string answer;
  server.on([&](const std::string& path, const json&) {
    if (path == "/api/generate") return StandInAnswer{200, LlmStandIn::reply(answer)};
    return StandInAnswer{200, LlmStandIn::tags({{"qwen3:8b", kGiB}})};
  });
  // There are ten candidates, 0 to 9, so 12 is dropped and the other two numbers are kept.
  answer = "3,7,12";
  EXPECT_EQ(OllamaClient::suggest_rooms(rows, candidates), (std::vector<int>{3, 7}));
  // Numbers are picked out of free text, and a repeated one stays repeated, so callers may receive
  // duplicates.
  answer = "3, 3 and #5";
  EXPECT_EQ(OllamaClient::suggest_rooms(rows, candidates), (std::vector<int>{3, 3, 5}));
  EXPECT_EQ(server.requests_to("/api/generate").back().body["options"]["temperature"], 0.1);
  // Remembers the request count so that the two calls below can be shown to send nothing: without
  // a usable area or without any rows there is nothing to compare with.
  const std::size_t asked = server.requests_to("/api/generate").size();
  // Zero areas only: no request.
  EXPECT_TRUE(OllamaClient::suggest_rooms({{"manual", 0.0, {}}}, candidates).empty());
  EXPECT_TRUE(OllamaClient::suggest_rooms({}, candidates).empty());
  EXPECT_EQ(server.requests_to("/api/generate").size(), asked);
}

TEST(OllamaPrompts, PurposeAndRoomNames) {
  // The texts are trimmed, empty ones are dropped and the rest joined with a bar, so " FIX ", ""
  // and "AW" become "FIX | AW".
  EXPECT_EQ(OllamaClient::purpose_prompt({" FIX ", "", "AW"}),
            "あなたは建築図面の用途分類アシスタントです。\n"
            "以下の近傍テキストから、注目図形が「ガラス(glass) / サッシ(sash) / 構造物(structure) / 不明(unspecified)」のどれに該当するか1語で答えなさい。\n"
            "判定根拠:\n"
            "  glass: FIX/AW/CW/ガラス/G:/GW/FixW など\n"
            "  sash:  サッシ/SD/SS/AS/STS/WD/玄関/勝手口/引違 など\n"
            "  structure: 柱/梁/壁/床/基礎/スラブ など\n"
            "/no_think\n"
            "近傍テキスト: FIX | AW\n"
            "回答（1語のみ）: ");
  // The limit of 2 is written into the prompt as a request; the reply is cut to it again
  // afterwards, as the three-name answer below shows.
  EXPECT_EQ(OllamaClient::room_label_prompt({"LDK"}, 2),
            "あなたは建築図面の部屋名推定アシスタントです。\n"
            "以下の近傍テキストから、注目位置に該当しそうな部屋名候補を 2 個まで提案しなさい。\n"
            "回答は日本語の部屋名のみカンマ区切りで（例: 洋室,LDK,WC）。\n"
            "/no_think\n"
            "近傍テキスト: LDK\n"
            "候補: ");
  LlmStandIn server;
  std::string answer;
  server.on([&](const std::string& path, const json&) {
    if (path == "/api/generate") return StandInAnswer{200, LlmStandIn::reply(answer)};
    return StandInAnswer{200, LlmStandIn::tags({{"qwen3:8b", kGiB}})};
  });
  // Texts that are blank after trimming leave nothing to ask about, so the neutral answer comes
  // back without a request.
  EXPECT_EQ(OllamaClient::infer_purpose_from_text({"  ", ""}), "unspecified");
  EXPECT_TRUE(server.requests_to("/api/generate").empty());
  // The reply is trimmed and lowercased before it is compared with the known purposes.
  answer = " Sash ";
  EXPECT_EQ(OllamaClient::infer_purpose_from_text({"SD"}), "sash");
  // One word is enough as an answer, so the length of the reply is limited to 10 tokens.
  EXPECT_EQ(server.requests_to("/api/generate").back().body["options"]["num_predict"], 10);
  // The Japanese comma separates names just as the plain one does. Three names come back and the
  // limit of 2 drops the last.
  answer = "洋室、和室、LDK";
  EXPECT_EQ(OllamaClient::suggest_room_label({"x"}, 2), (std::vector<std::string>{"洋室", "和室"}));
  // The first entry has 13 characters and is dropped as too long for a room name. The empty entry
  // between the commas is dropped too, and the line break separates the last two.
  answer = "一二三四五六七八九十一二三,,WC\n玄関";
  EXPECT_EQ(OllamaClient::suggest_room_label({"x"}), (std::vector<std::string>{"WC", "玄関"}));
  // With the server out of reach both helpers fall back to their neutral results, so text
  // interpretation stays optional for callers.
  LlmStandIn::point_client_here("http://127.0.0.1:1");
  EXPECT_EQ(OllamaClient::infer_purpose_from_text({"FIX"}), "unspecified");
  EXPECT_TRUE(OllamaClient::suggest_room_label({"FIX"}).empty());
}

}  // namespace
}  // namespace korvane
