// "📐 記載寸法に合わせる": the selected figures not fitted yet are matched
// with the dimensions written on the drawing, the user confirms edge by edge,
// and the canvas replaces each confirmed figure by a fitted measured region.
#pragma once

#include <QString>

#include <functional>

class QPushButton;

namespace korvane {

class WindowServices;

class DimSnapController {
 public:
  struct Sources {
    // A status text without a time-out; skipped before the status line exists.
    std::function<void(const QString& text)> tool_status;
  };

  DimSnapController(WindowServices& window, Sources sources);

  // The measure panel's button.
  QPushButton* _build_dim_snap_button();
  QPushButton* button() const { return _btn_dim_snap; }

  // Proposals for the selected figures, the confirmation, then the fitted regions.
  void _on_dim_snap_clicked();

 private:
  WindowServices& _window;
  Sources _sources;
  QPushButton* _btn_dim_snap = nullptr;
};

}  // namespace korvane
