/*
 * Builds a button whose click checks the product page's address and hands it to a browser opener.
 * Every failure, whether a rejected address, a missing opener, a refusal or an exception, ends in
 * the same box showing the address as text.
 */
#include "ui/app/video_guide.h"

#include "io/platform/service_addresses.h"
#include "ui/window/prompter.h"

#include <QPushButton>

namespace korvane {

const char* const VIDEO_GUIDE_BUTTON_TEXT = "🎬 操作解説動画を見る";
const char* const VIDEO_GUIDE_TOOLTIP =
    "ブラウザで当社サイトの Korvane 製品ページを開き、操作解説動画をご案内します。\n"
    "押したときだけブラウザが開きます（図面などのデータは送信しません）。";

QString video_guide_url() { return QString::fromStdString(product_page_url()); }

bool open_video_guide(QWidget* parent, const UrlOpener& opener) {
  // Declared outside the try so the box can still show it after a failure; it stays empty if
  // building the address threw.
  QString address;
  bool ok = false;
  try {
    address = video_guide_url();
    // The address is a setting: only a web page goes to the browser.
    const QUrl url(address, QUrl::StrictMode);
    ok = is_web_address(url) && opener && opener(url);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    try {
      prompter().information(parent, QStringLiteral("操作解説動画"),
                             QStringLiteral("ブラウザを開けませんでした。\n"
                                            "お手数ですが、次のアドレスをブラウザに貼り付けてください。\n\n") +
                                 address);
    } catch (...) {
    }
  }
  return ok;
}

QPushButton* make_video_guide_button(QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(VIDEO_GUIDE_BUTTON_TEXT), parent);
  button->setObjectName(QStringLiteral("videoGuideButton"));
  button->setToolTip(QString::fromUtf8(VIDEO_GUIDE_TOOLTIP));
  // With the button as context, the connection ends when the button is destroyed. The captured
  // parent owns the button, so it outlives the clicks.
  QObject::connect(button, &QPushButton::clicked, button, [parent] { open_video_guide(parent); });
  return button;
}

}  // namespace korvane
