// The illustrated pages of the usage guide: the help dialog's guide page and
// the welcome page of the first start. Every step of a page is one usage-guide
// figure ("diag:" image, see guide_diagrams.h) with its explanation beside it.
// The builders only make rich text for a text browser on the dark help
// surface; the caller installs the figures into that browser.
#pragma once

#include <QString>

#include <stdexcept>

namespace korvane {

// Text width the welcome guide lays its page out at while its body has no
// width of its own yet.
inline constexpr int WELCOME_BODY_WIDTH = 796;
// Highest body of the welcome guide.
inline constexpr int WELCOME_BODY_CAP = 620;
// About the height of the welcome dialog's heading, buttons and margins.
inline constexpr int WELCOME_BODY_CHROME = 230;

// A step that names a figure the guide does not have.
class UnknownDiagram : public std::out_of_range {
 public:
  explicit UnknownDiagram(const QString& name);
};

// One guide step: the figure `name` on the left, `title` (19 px, blue, bold),
// a line break and `body` on the right. `title` and `body` are inserted as
// they are (HTML fragments). Throws UnknownDiagram ("説明図がありません: "
// and the name) for a name outside the figure table.
QString _fig(const QString& name, const QString& title, const QString& body);

// A section heading: "`num` `text`" when a number is given, else the text.
QString _h(const QString& text, const QString& num = {});

// The whole guide page of the help dialog. Throws when a step cannot be built.
QString build_guide_html(const QString& app_version = {});

// The first-start page; with `learning_samples` above 0 it also says how many
// learning records come with the program.
QString build_welcome_html(long long learning_samples = 0);

// Height of the welcome body for a page of `content_height` pixels: the
// content plus 24, at most `cap`, and on a known screen (`screen_height` > 0)
// at most 92 % of it less `chrome`, that limit never below 320.
int welcome_body_height(double content_height, int screen_height = 0, int cap = WELCOME_BODY_CAP,
                        int chrome = WELCOME_BODY_CHROME);

}  // namespace korvane
