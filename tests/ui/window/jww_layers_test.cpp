// JWW drawings built in code and opened through the window: the note on what
// was left out as hidden in Jw_cad, the switch that reopens with hidden parts,
// and the scale zones of layer groups drawn at another scale.
#include "window_fixture.h"

#include "io/jww/jww_stats.h"
#include "support/jww_archive_writer.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/layers_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace korvane {
namespace {

using testing::JwwArchiveWriter;
using testing::WindowTest;

// Lines of one layer group and layer.
struct Lines {
  // The tests fill this by position, so the order of the fields matters: {2, 0, 500, -50, -20, 50,
  // 20} is group 2, layer 0, 500 lines from x -50 to 50 and y -20 to 20.
  int glayer = 0;
  int layer = 0;
  int count = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // paper mm: each line runs across this box
};

std::string jww_bytes(JwwArchiveWriter& w, const std::vector<Lines>& parts) {
  w.zumen = 3;  // A3
  w.header();
  // The count stands before the objects, so the lines of all parts are added up first; it has to
  // match the number of objects written below.
  std::uint32_t n = 0;
  for (const Lines& p : parts) n += static_cast<std::uint32_t>(p.count);
  w.count(n);
  for (const Lines& p : parts) {
    jww::Base b;
    b.glayer = static_cast<std::uint16_t>(p.glayer);
    b.layer = static_cast<std::uint16_t>(p.layer);
    for (int i = 0; i < p.count; ++i) {
      // Horizontal lines spread over the box, the first and last on its edges.
      const double y = p.count > 1 ? p.y0 + (p.y1 - p.y0) * i / (p.count - 1) : p.y0;
      w.object(jww::Sen{b, p.x0, y, p.x1, y});
    }
  }
  w.count(0);
  return w.bytes();
}

class JwwLayersTest : public WindowTest {
 protected:
  DrawingView& view() { return *window->_view; }
  QString note() const { return window->layers().widgets().jww_hidden_lbl->text(); }

  // Groups 2 and 10 hidden, four hidden layers in group 0, 1,200 entities
  // among them; 30 lines shown. Every group at 1/1.
  QString hidden_parts_file() {
    JwwArchiveWriter w(600);
    w.groups[2].state = 0;
    w.groups[10].state = 0;
    // Group 0 itself stays shown, so its four layers are hidden one by one and counted as layers.
    for (int l = 1; l <= 4; ++l) w.groups[0].lay_state[static_cast<std::size_t>(l)] = 0;
    // Group 10's lines lie on layer 3, whose own state is left alone: they are hidden through
    // their group, so the note speaks of four layers, not five.
    std::vector<Lines> parts{{0, 0, 30, -100, -50, 100, 50}, {2, 0, 500, -50, -20, 50, 20}, {10, 3, 500, -60, -30, 60, 30}};
    // 500 + 500 + 4 × 50 lines make the 1,200 hidden entities.
    for (int l = 1; l <= 4; ++l) parts.push_back({0, l, 50, -40, -10, 40, 10});
    return write(QStringLiteral("hidden.jww"), jww_bytes(w, parts));
  }
  // Main drawing at 1/100 (group 0, 300 lines) and details at 1/50 (group 1, 200 lines)
  // and, with `second`, at 1/20 (group 3), none over the main drawing.
  QString detail_file(bool second) {
    JwwArchiveWriter w(600);
    w.groups[0].scale = 100;
    w.groups[1].scale = 50;
    w.groups[1].name = "詳細";
    // Group 3 gets its scale and name in either case. Without `second` it holds no lines, and the
    // test with a single detail expects no zone for it.
    w.groups[3].scale = 20;
    w.groups[3].name = "部分";
    // On the paper the main drawing spans x -180 to -60 and the detail 40 to 140. The second
    // detail shares the first one's x range but lies at y 40 to 120 against -100 to 0, so the
    // zones stay apart even with their margins.
    std::vector<Lines> parts{{0, 0, 300, -180, -100, -60, 100}, {1, 0, 200, 40, -100, 140, 0}};
    if (second) parts.push_back({3, 0, 50, 40, 40, 120, 120});
    return write(second ? QStringLiteral("two_details.jww") : QStringLiteral("detail.jww"), jww_bytes(w, parts));
  }
};

TEST_F(JwwLayersTest, TheNoteSaysWhatWasLeftOutAsHidden) {
  ASSERT_TRUE(window->drawing_open()._load_jww(hidden_parts_file()));
  window->scale_zones()._close_scale_confirm_dialog();
  // Groups are written as one hexadecimal digit, so group 10 reads A. Only the beginning is
  // compared, because further lines can follow in the note.
  EXPECT_TRUE(note().startsWith(QStringLiteral("Jw_cad で非表示のグループ 2,A・レイヤ 4 面（図形 1,200）は読んでいません。"
                                               "読むには上の切替をオンにして開き直します。")))
      << note().toStdString();
  // isVisibleTo() asks whether the label would show if the window did, so the answer does not
  // depend on the window being on the screen.
  EXPECT_TRUE(window->layers().widgets().jww_hidden_lbl->isVisibleTo(window.get()));
  EXPECT_TRUE(window->layers().widgets().jww_reopen_btn->isVisibleTo(window.get()));
  EXPECT_TRUE(status().contains(QStringLiteral(" ／Jw_cad で非表示のグループ 2,A・レイヤ 4 面（図形 1,200）は読んでいません"
                                               "（読むにはレイヤー表示の「JWW: …非表示のレイヤも読み込む」）")))
      << status().toStdString();
  // Only the shown lines are on the canvas and in the rows.
  long long drawn = 0;
  for (const auto& [layer, cb] : window->layers().layer_checkboxes()) drawn += cb->text().contains(QStringLiteral("(30)")) ? 1 : 0;
  EXPECT_EQ(drawn, 1);
  // Every group at 1/1: no plan, no note lines, no status summary.
  EXPECT_FALSE(window->layers().group_zone_plan().main_scale.has_value());
  EXPECT_TRUE(window->layers()._jww_group_note_lines().isEmpty());
  EXPECT_TRUE(window->layers()._jww_groups_status_phrase().isEmpty());

  // A DXF afterwards hides the note and forgets the JWW.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("plain.dxf"), testing::dxf_squares(1))));
  EXPECT_FALSE(window->layers().widgets().jww_hidden_lbl->isVisibleTo(window.get()));
  EXPECT_TRUE(note().isEmpty());
  EXPECT_TRUE(window->layers()._current_jww_path().isEmpty());
}

TEST_F(JwwLayersTest, WithTheSwitchOnHiddenPartsAreRead) {
  window->layers().widgets().read_hidden_cb->setChecked(true);  // no JWW open: no question
  EXPECT_TRUE(prompts.shown.empty());
  ASSERT_TRUE(window->drawing_open()._load_jww(hidden_parts_file()));
  window->scale_zones()._close_scale_confirm_dialog();
  EXPECT_TRUE(note().startsWith(QStringLiteral("非表示レイヤも読み込んでいます（上の切替がオン）。文字や線が二重に見えるときはオフにして開き直します。")))
      << note().toStdString();
  EXPECT_FALSE(note().contains(QStringLiteral("図形 1,200")));
  long long rows = 0;
  for (const auto& [layer, cb] : window->layers().layer_checkboxes()) rows += cb->text().contains(QStringLiteral("(500)")) ? 1 : 0;
  // The two rows of 500 are group 2 on layer 0 and group 10 on layer 3.
  EXPECT_EQ(rows, 2);
}

TEST_F(JwwLayersTest, TickingTheSwitchWithAJwwOpenOffersToReopen) {
  const QString path = hidden_parts_file();
  ASSERT_TRUE(window->drawing_open()._load_jww(path));
  window->scale_zones()._close_scale_confirm_dialog();
  EXPECT_EQ(window->layers()._current_jww_path(), path);
  const auto count = view().entities.size();

  // No: only the hint.
  prompts.shown.clear();
  // The question comes up inside setChecked(), so the answer must be in place before the switch is
  // ticked.
  prompts.answers = {QMessageBox::No};
  window->layers().widgets().read_hidden_cb->setChecked(true);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("JWW を開き直しますか？"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("切替を反映するには、開いている JWW を読み直します（非表示分も読み込みます）。\n\n今すぐ開き直しますか？\n"
                           "（計測結果がある場合は、読み直す前にもう一度確認が出ます。\n"
                           "「いいえ」なら、次に「⟳ この設定で JWW を開き直す」を押したときから効きます）"));
  EXPECT_EQ(status(), QStringLiteral("JWW: 非表示レイヤの設定は、次にこの JWW を開き直したとき（⟳ 開き直す／📂 開く）から効きます＝"
                                     "非表示分も読み込みます"));
  EXPECT_EQ(view().entities.size(), count);

  // Yes with a measurement: the discard question first, then the reload.
  view().entities.front()->selected = true;
  prompts.shown.clear();
  prompts.answers = {QMessageBox::Yes, QMessageBox::Yes};
  // The box is still ticked after the No, and setChecked(true) on a ticked box sends no signal. It
  // has to be unticked first for the next line to have an effect.
  window->layers().widgets().read_hidden_cb->setChecked(false);
  window->layers().widgets().read_hidden_cb->setChecked(true);
  window->scale_zones()._close_scale_confirm_dialog();
  QStringList t = titles();
  ASSERT_GE(t.size(), 2);
  EXPECT_EQ(t[0], QStringLiteral("JWW を開き直しますか？"));
  EXPECT_EQ(t[1], QStringLiteral("計測データの確認"));
  EXPECT_GT(view().entities.size(), count);
  EXPECT_TRUE(note().startsWith(QStringLiteral("非表示レイヤも読み込んでいます")));

  // The reopen button itself, with the discard question refused.
  view().entities.front()->selected = true;
  prompts.answers = {QMessageBox::No};
  const auto now = view().entities.size();
  window->layers().widgets().jww_reopen_btn->click();
  EXPECT_EQ(view().entities.size(), now);
  // The status is compared at both ends, which leaves the file's name in the middle open.
  EXPECT_TRUE(status().startsWith(QStringLiteral("JWW: 「"))) << status().toStdString();
  EXPECT_TRUE(status().endsWith(QStringLiteral(".jww」を開くのを取りやめました（確認に「いいえ」: 現在の計測データ（計測データ 1件）"
                                               "を残して前の図面のままです）")))
      << status().toStdString();
}

TEST_F(JwwLayersTest, ADetailGroupAtAnotherScaleGetsItsOwnZone) {
  ASSERT_TRUE(window->drawing_open()._load_jww(detail_file(false)));
  const auto& zones = view()._scale_zones;
  ASSERT_EQ(zones.size(), 2u);
  const ScaleZone& detail = zones[0];
  // The factor is the group's scale over the main one: 50 / 100 = 0.5. The detail's zone stands
  // before the main one in the list.
  EXPECT_DOUBLE_EQ(detail.scale, 0.5);
  EXPECT_EQ(detail.print_scale, std::optional<double>(50.0));
  EXPECT_EQ(detail.color, (Color{255, 180, 80}));
  // The group spans 100 × 100 paper mm, 10 000 drawing units at the main
  // scale, plus 2 % each side.
  EXPECT_NEAR(detail.rect.width, 10400.0, 1e-6);
  EXPECT_NEAR(detail.rect.height, 10400.0, 1e-6);
  EXPECT_DOUBLE_EQ(zones[1].scale, 1.0);
  EXPECT_EQ(zones[1].print_scale, std::optional<double>(100.0));
  EXPECT_DOUBLE_EQ(view()._base_scale, 1.0);
  // A detail line 100 paper mm long at 1/50 is 5 m; the main drawing's at 1/100 is 12 m.
  const double cx = detail.rect.x + detail.rect.width / 2, cy = detail.rect.y + detail.rect.height / 2;
  // 100 paper mm at the main scale are 10,000 drawing units, and × 0.5 gives 5,000 mm. The segment
  // is centred in the zone and reaches 5,000 to each side of a half width of 5,200, so both ends
  // lie inside.
  EXPECT_DOUBLE_EQ(10000.0 * view().get_scale_factor_for_segment({cx - 5000, cy}, {cx + 5000, cy}), 5000.0);
  double main_x = 0;
  for (const EntityPtr& e : view().entities) {
    // rfind() with position 0 is a prefix test. Any line of group 0 will do, since they all begin
    // at the same x.
    if (e->layer.rfind("_0-", 0) == 0) main_x = e->points.front().x;
  }
  EXPECT_DOUBLE_EQ(12000.0 * view().get_scale_factor_for_segment({main_x, 0}, {main_x + 12000, 0}), 12000.0);

  const QStringList lines = window->layers()._jww_group_note_lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines[0], QStringLiteral("1/50 の層（グループ 1「詳細」・図形 200）＝縮尺ゾーンを自動設定しました（その範囲の計測の換算 ×0.5）。"));
  EXPECT_TRUE(note().endsWith(QStringLiteral("\n") + lines[0])) << note().toStdString();
  EXPECT_EQ(window->layers()._jww_groups_status_phrase(), QStringLiteral("縮尺の違う層 1 に縮尺ゾーンを自動設定"));
  EXPECT_TRUE(status().contains(QStringLiteral(" ／縮尺の違う層 1 に縮尺ゾーンを自動設定"))) << status().toStdString();
  EXPECT_FALSE(window->scale_zones().confirm_dialog());  // fixed JWW scales: no dialog
  // The fit hint is the A3 sheet at 1/100.
  ASSERT_TRUE(view()._fit_rect_hint.has_value());
  EXPECT_DOUBLE_EQ(view()._fit_rect_hint->width, 42000.0);
  EXPECT_DOUBLE_EQ(view()._fit_rect_hint->height, 29700.0);
}

TEST_F(JwwLayersTest, TwoZonedGroupsStandInReversePlanOrder) {
  ASSERT_TRUE(window->drawing_open()._load_jww(detail_file(true)));
  const auto& zones = view()._scale_zones;
  ASSERT_EQ(zones.size(), 3u);
  // The file has group 1 before group 3; the list has 3, then 1, then the main scale. Code that
  // looks a zone up by index must not count on the groups' order.
  EXPECT_EQ(zones[0].print_scale, std::optional<double>(20.0));
  EXPECT_DOUBLE_EQ(zones[0].scale, 0.2);
  EXPECT_EQ(zones[1].print_scale, std::optional<double>(50.0));
  EXPECT_DOUBLE_EQ(zones[2].scale, 1.0);
  EXPECT_EQ(window->layers()._jww_groups_status_phrase(), QStringLiteral("縮尺の違う層 2 に縮尺ゾーンを自動設定"));
}

// The sample drawings: Test6 keeps seven layer groups hidden in Jw_cad.
TEST_F(JwwLayersTest, SampleDrawingsListTheirLayersAndHiddenGroups) {
  auto rows_total = [&] {
    long long n = 0;
    for (const auto& [layer, cb] : window->layers().layer_checkboxes()) {
      const QString t = cb->text();
      // The caption's last pair of brackets holds the count: "(12)" gives 12. A caption that
      // cannot be read counts as 0, so it shows up as a shortfall against shown_entities().
      n += t.mid(t.lastIndexOf(QLatin1Char('(')) + 1).chopped(1).toLongLong();
    }
    return n;
  };
  auto shown_entities = [&] {
    long long n = 0;
    for (const EntityPtr& e : view().entities) n += e->deleted ? 0 : 1;
    return n;
  };
  const QString test6 = QStringLiteral(KORVANE_TEST_DATA_DIR "/jww/Test6.jww");
  ASSERT_TRUE(window->drawing_open()._load_jww(test6));
  EXPECT_TRUE(note().startsWith(QStringLiteral("Jw_cad で非表示のグループ 1,2,3,8,D,E,F（図形 1,389）は読んでいません。")))
      << note().toStdString();
  EXPECT_TRUE(note().contains(QStringLiteral("\n縮尺: Jw_cad の設定 1/200 で実寸に直して読み込みました")));
  EXPECT_EQ(window->layers().layer_checkboxes().size(), 15u);
  EXPECT_EQ(rows_total(), shown_entities());
  // Every row belongs to a shown group.
  for (const auto& [layer, cb] : window->layers().layer_checkboxes()) {
    const auto g = jww::glayer_of_layer_name(layer);
    // Groups 1, 2, 3 and 8 are named singly; *g < 13 rules out D, E and F together. A layer name
    // that carries no group is passed over.
    if (g) EXPECT_TRUE(*g != 1 && *g != 2 && *g != 3 && *g != 8 && *g < 13) << layer;
  }
  const long long without = shown_entities();

  prompts.answers = {QMessageBox::Yes};
  window->layers().widgets().read_hidden_cb->setChecked(true);
  EXPECT_TRUE(note().startsWith(QStringLiteral("非表示レイヤも読み込んでいます")));
  EXPECT_EQ(window->layers().layer_checkboxes().size(), 44u);
  EXPECT_EQ(rows_total(), shown_entities());
  EXPECT_GT(shown_entities(), without);

  ASSERT_TRUE(window->drawing_open()._load_jww(QStringLiteral(KORVANE_TEST_DATA_DIR "/jww/Test1.jww")));
  EXPECT_TRUE(note().startsWith(QStringLiteral("非表示レイヤも読み込んでいます")));
  {
    // Signals are blocked so that changing the switch does not set off a reopening of its own; the
    // call after this block does that, with the switch already off. The blocker's scope ends
    // first, so the box is live again by then.
    const QSignalBlocker block(window->layers().widgets().read_hidden_cb);
    window->layers().widgets().read_hidden_cb->setChecked(false);
  }
  window->layers()._reopen_jww_with_setting();
  EXPECT_TRUE(note().startsWith(QStringLiteral("この JWW に Jw_cad で非表示のレイヤはありません（全部読んでいます）。")));
  EXPECT_EQ(window->layers().layer_checkboxes().size(), 5u);
  EXPECT_EQ(rows_total(), shown_entities());
}

TEST(JwwWording, HiddenPartsAndGroupsAreWorded) {
  struct Case {
    std::vector<int> groups;
    std::size_t layers;
    long long entities;
    const char* text;
  };
  // With no hidden group the group part is dropped, with no hidden layer the layer part; the
  // entity count is written even at zero. 10 reads A and 15 reads F.
  const Case cases[] = {
      {{2, 10}, 4, 1200, "グループ 2,A・レイヤ 4 面（図形 1,200）"},
      {{}, 1, 5, "レイヤ 1 面（図形 5）"},
      {{15}, 0, 0, "グループ F（図形 0）"},
  };
  for (const Case& c : cases) {
    jww::JwwHiddenSummary h;
    h.groups = c.groups;
    for (std::size_t i = 0; i < c.layers; ++i) h.layers.emplace_back(0, static_cast<int>(i));
    h.entities = c.entities;
    EXPECT_EQ(LayersController::_jww_hidden_phrase(h), QString::fromUtf8(c.text));
  }
  JwwGroupZoneEntry gi;
  // A name made of spaces counts as none and gets no brackets. 12 reads C.
  gi.group = {12, "  ", 50, 1234};
  EXPECT_EQ(LayersController::_jww_group_label(gi), QStringLiteral("グループ C・図形 1,234"));
  // The digits end at F for 15, so 20 has no letter and becomes a question mark.
  gi.group = {20, "平面", 50, 3};
  EXPECT_EQ(LayersController::_jww_group_label(gi), QStringLiteral("グループ ?「平面」・図形 3"));
}

TEST(JwwWording, ThePaperRectangleIsTheSheetAtTheMainScale) {
  jww::JwwStats s;
  s.paper = {420, 297};
  s.main_scale = 100;
  const auto r = LayersController::_jww_paper_rect(&s);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (RectF{0, 0, 42000, 29700}));
  s.main_scale = 1;
  EXPECT_EQ(*LayersController::_jww_paper_rect(&s), (RectF{0, 0, 420, 297}));
  s.paper = {0, 297};
  EXPECT_FALSE(LayersController::_jww_paper_rect(&s).has_value());
  // Comparisons with NaN are false, so a plain "zero or less" test would let it pass; the size
  // check has to catch it as well.
  s.paper = {420, std::nan("")};
  EXPECT_FALSE(LayersController::_jww_paper_rect(&s).has_value());
  EXPECT_FALSE(LayersController::_jww_paper_rect(nullptr).has_value());
}

}  // namespace
}  // namespace korvane
