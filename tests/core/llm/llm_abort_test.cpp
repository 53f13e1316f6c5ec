// Requests of a thread with an abort token end when the token is aborted,
// and later ones are refused without reaching the server.
#include "core/llm/llm_abort.h"
#include "core/llm/ollama_client.h"
#include "support/llm_stand_in.h"

#include <gtest/gtest.h>

#include <thread>

using namespace korvane;
using namespace korvane::testing;
using json = nlohmann::json;

namespace {

TEST(LlmAbort, AbortEndsARunningImageRequestAndRefusesLaterOnes) {
  LlmStandIn server;
  server.on([](const std::string& path, const json& body) -> StandInAnswer {
    if (path == "/api/tags") return {200, LlmStandIn::tags({{"llava-v:7b", 4 * kGiB}})};
    if (path == "/api/show")
      return {200, json{{"capabilities", {"completion", "vision"}}, {"model_info", {{"general.architecture", "x"}}}}.dump()};
    if (path == "/api/generate") return {200, LlmStandIn::reply("plan"), std::chrono::milliseconds(60000)};
    return {404, "{}"};
  });
  auto token = std::make_shared<LlmAbortToken>();
  std::string answer = "not yet";
  std::thread worker([&] {
    const ScopedLlmAbortToken scoped(token);
    answer = OllamaClient::detect_drawing_type("png");
    // After the abort nothing more reaches the server.
    EXPECT_FALSE(OllamaClient::is_available());
  });
  while (server.requests_to("/api/generate").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  token->abort();
  worker.join();  // without the abort this would wait for the server's minute
  EXPECT_EQ(answer, "unknown");
  EXPECT_EQ(server.requests_to("/api/generate").size(), 1u);
  EXPECT_TRUE(token->aborted());
  // Threads without the token are not affected.
  server.on([](const std::string& path, const json&) -> StandInAnswer {
    if (path == "/api/tags") return {200, LlmStandIn::tags({{"qwen3:8b", 5 * kGiB}})};
    return {404, "{}"};
  });
  EXPECT_TRUE(OllamaClient::is_available());
}

TEST(LlmAbort, StopActionOfARequestStartedAfterTheAbortRunsAtOnce) {
  LlmAbortToken token;
  token.abort();
  bool stopped = false;
  const std::size_t id = token.add([&] { stopped = true; });
  EXPECT_TRUE(stopped);
  token.remove(id);
}

}  // namespace
