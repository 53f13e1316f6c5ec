// The first-use guide of each mode, the welcome guide of the first start and
// the modal help dialog.
#pragma once

#include "core/figures/figure_model.h"
#include "core/platform/key_bindings.h"

#include <QString>

#include <functional>
#include <set>

class QTextBrowser;

namespace korvane {

class WindowServices;

class GuidesController {
 public:
  // What the guides show that other families know.
  struct Sources {
    // The samples the bundled learning data holds (the welcome guide's figure).
    std::function<long long()> bundled_learning_samples;
    // The learning status page of the help dialog.
    std::function<QString()> learning_status_html;
    // The help dialog's learning page while it is open (null once it closes),
    // so a feedback recorded meanwhile refreshes it.
    std::function<void(QTextBrowser*)> show_learning_page;
    // The keys as bound now; empty means the defaults.
    std::function<shortcuts::KeyMap()> keymap;
  };

  GuidesController(WindowServices& window, Sources sources);

  // The modes whose first-use guide was shown in this run of the program.
  static std::set<AppMode>& _mode_guide_shown_session();
  void _show_mode_guide_if_first(AppMode mode);
  void _show_welcome_guide();
  // The illustrated guide, the modes, the keys as bound now and the learning status.
  void _show_help_dialog();

 private:
  WindowServices& _window;
  Sources _sources;
};

}  // namespace korvane
