/*
 * Asks an LLM which kind of drawing was just loaded and appends the answer to the status line. A
 * worker checks the server, the window's own thread grabs the canvas, and a second worker sends
 * the picture. Each hand-over carries the generation number of its request, so a result for an
 * earlier drawing is dropped on arrival. One abort token is shared by both workers.
 */
#include "ui/window/features/drawing_type_controller.h"

#include "core/llm/llm_abort.h"
#include "core/llm/ollama_client.h"
#include "core/platform/tracked_threads.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"

#include <QBuffer>
#include <QPixmap>

namespace korvane {

namespace {

QString type_name(const std::string& t) {
  if (t == "plan") return QStringLiteral("平面図");
  if (t == "elevation") return QStringLiteral("立面図");
  if (t == "detail") return QStringLiteral("詳細図");
  if (t == "section") return QStringLiteral("断面図");
  return QStringLiteral("不明");
}

}  // namespace

DrawingTypeController::DrawingTypeController(WindowServices& window) : _window(window) {}

// The worker tasks hold this object's address, so they have to end before its members go.
DrawingTypeController::~DrawingTypeController() { _stop_drawing_type_detection(); }

void DrawingTypeController::_schedule_ai_drawing_type_detection(const QString& load_message) {
  try {
    // Counted before the early returns below: with 5 now current, an answer carrying 4 is dropped
    // even if this drawing is never asked about.
    ++_ai_dtype_gen;
  } catch (...) {
    return;
  }
  if (_window.window_canvas().entities.size() > static_cast<std::size_t>(_AI_CAPTURE_MAX_ENTITIES)) return;
  if (OllamaClient::switched_off()) return;
  const long long g = _ai_dtype_gen;
  if (!_dtype_threads) _dtype_threads = std::make_shared<TrackedThreads>();
  if (!_llm_abort) _llm_abort = std::make_shared<LlmAbortToken>();
  // The token is not replaced after a stop, so later loads start nothing.
  if (_llm_abort->aborted()) return;
  const auto token = _llm_abort;
  _dtype_threads->start([this, g, load_message, token] {
    const ScopedLlmAbortToken scoped(token);
    bool up = false;
    try {
      up = OllamaClient::is_available();
    } catch (...) {
      up = false;
    }
    if (!up || token->aborted()) return;
    try {
      _window.window_post([this, g, load_message] { _ai_dtype_grab_and_detect(g, load_message); });
    } catch (...) {
    }
  });
}

void DrawingTypeController::_ai_dtype_grab_and_detect(long long g, const QString& load_message) {
  if (_ai_dtype_gen != g || !_llm_abort || _llm_abort->aborted()) return;
  std::string png;
  try {
    // Fitted inside 800 x 600 with its proportions kept: 1600 x 900 becomes 800 x 450.
    const QPixmap shot =
        _window.window_canvas().grab().scaled(800, 600, Qt::KeepAspectRatio, Qt::FastTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !shot.save(&buffer, "PNG")) return;
    png = bytes.toStdString();
  } catch (...) {
    return;
  }
  if (png.empty()) return;
  const auto token = _llm_abort;
  _dtype_threads->start([this, g, load_message, token, png = std::move(png)] {
    const ScopedLlmAbortToken scoped(token);
    std::string type;
    try {
      type = OllamaClient::detect_drawing_type(png);
    } catch (...) {
      return;
    }
    if (token->aborted()) return;
    try {
      _window.window_post([this, g, load_message, type] { _ai_dtype_apply(g, load_message, type); });
    } catch (...) {
    }
  });
}

void DrawingTypeController::_ai_dtype_apply(long long g, const QString& load_message, const std::string& type) {
  if (_ai_dtype_gen != g) return;
  try {
    _window.window_canvas()._detected_drawing_type = type;
  } catch (...) {
    return;
  }
  _window.window_status(load_message + QStringLiteral("  📋 図面種別: ") + type_name(type));
}

void DrawingTypeController::_stop_drawing_type_detection() {
  // Abort comes before the join, which would otherwise wait for a running request to finish by
  // itself.
  if (_llm_abort) _llm_abort->abort();
  if (_dtype_threads) _dtype_threads->join_all();
}

}  // namespace korvane
