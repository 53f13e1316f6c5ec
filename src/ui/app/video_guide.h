// The button that opens the product page with the operating videos.
#pragma once

#include "ui/app/browser.h"

#include <QString>

class QPushButton;
class QWidget;

namespace korvane {

extern const char* const VIDEO_GUIDE_BUTTON_TEXT;
extern const char* const VIDEO_GUIDE_TOOLTIP;

// The product page's address (its host is a setting).
QString video_guide_url();

// Hands the product page to `opener` (the browser by default); on failure an
// information box shows the address for copying by hand. Never throws.
bool open_video_guide(QWidget* parent, const UrlOpener& opener = open_in_browser);

QPushButton* make_video_guide_button(QWidget* parent);

}  // namespace korvane
