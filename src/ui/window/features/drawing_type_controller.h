// Drawing-type detection after a load: a background probe of the LLM
// server, a picture of the canvas taken on the GUI thread, the image request
// on a second background thread, and the answer shown if the drawing is
// still the one asked about. Shutdown aborts the requests and joins the threads.
#pragma once

#include <QString>

#include <memory>
#include <string>

namespace korvane {

class LlmAbortToken;
class TrackedThreads;
class WindowServices;

class DrawingTypeController {
 public:
  // Drawings with more entities than this are not photographed for the request.
  static constexpr int _AI_CAPTURE_MAX_ENTITIES = 10000;

  explicit DrawingTypeController(WindowServices& window);
  // Aborts the requests and joins the threads.
  ~DrawingTypeController();

  void _schedule_ai_drawing_type_detection(const QString& load_message);
  void _ai_dtype_grab_and_detect(long long g, const QString& load_message);
  void _ai_dtype_apply(long long g, const QString& load_message, const std::string& type);
  // Aborts the detection's requests and joins its threads.
  void _stop_drawing_type_detection();

  // Another drawing was opened: an answer for the one before is not shown.
  void forget_pending_answer() { ++_ai_dtype_gen; }
  // The count of drawings asked about (or forgotten); an answer shows only
  // while it is unchanged.
  long long generation() const { return _ai_dtype_gen; }
  // The detection's threads (null before the first detection).
  TrackedThreads* threads() const { return _dtype_threads.get(); }

 private:
  WindowServices& _window;
  long long _ai_dtype_gen = 0;
  std::shared_ptr<TrackedThreads> _dtype_threads;
  std::shared_ptr<LlmAbortToken> _llm_abort;
};

}  // namespace korvane
