// The main window as the user sees it: layout, colours, texts and resizing.
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "support/Wait.h"
#include "support/WindowFixture.h"
#include "uMainDNS/uMainDNS_Constants.h"

namespace {

using testsupport::WindowFixture;

// Adds nothing to WindowFixture: it only names the suite, and each test gets its window from
// Form().
class WindowLayout : public WindowFixture {};

// One expected placement: a widget and its geometry relative to its parent, with a name so a
// failing row can be identified.
struct Placement {
  const char* name;
  QWidget* widget;
  QRect geometry;  // within the parent, at the design height
};

// Geometries are read after ShowCentred, on the window as shown. Each expected rectangle is
// relative to its own parent, so a tile's picture at {22, 9} sits inside its tile, not the window.
TEST_F(WindowLayout, EveryWidgetSitsWhereTheLayoutPutsIt) {
  TForm1& form = Form();
  form.ShowCentred();
  const Placement table[] = {
      {"Panel1", form.Panel1, {0, 0, 364, 121}},
      {"PnlIP", form.PnlIP, {0, 0, 364, 26}},
      {"Panel3", form.Panel3, {17, 32, 73, 70}},
      {"Panel5", form.Panel5, {96, 32, 73, 70}},
      {"Panel6", form.Panel6, {175, 32, 73, 70}},
      {"Panel7", form.Panel7, {254, 32, 73, 70}},
      {"ImgBtnMeuProvedor", form.ImgBtnMeuProvedor, {22, 9, 32, 32}},
      {"ImgBtnEditDNS", form.ImgBtnEditDNS, {20, 9, 32, 32}},
      {"Image1", form.Image1, {22, 9, 32, 32}},
      {"Image2", form.Image2, {22, 9, 32, 32}},
      {"MmLog", form.MmLog, {3, 124, 358, 148}},
      {"Panel2", form.Panel2, {0, 275, 364, 41}},
      {"Lbl_Avisos", form.Lbl_Avisos, {21, 16, 55, 13}},
      {"BtnCancelar", form.BtnCancelar, {251, 5, 99, 31}},
      {"Image3", form.Image3, {11, -1, 32, 32}},
  };
  // The design size fits the stacked rows: Panel1 ends at 121, the log spans 124 to 272, and
  // Panel2 runs from 275 to 275 + 41 = 316, the window's bottom.
  EXPECT_EQ(form.size(), QSize(364, 316));
  for (const Placement& row : table) EXPECT_EQ(row.widget->geometry(), row.geometry) << row.name;
}

// `label` is a pointer to a TForm1 member, so the same table can be applied to whichever form
// Form() returns.
struct CaptionBox {
  const char* name;
  widgets::CaptionLabel* TForm1::*label;
  QRect box;  // as laid out for the original face
  QStringList lines;
};

TEST_F(WindowLayout, CaptionsKeepTheirCentreAndLinesAndNoWordIsCut) {
  TForm1& form = Form();
  form.ShowCentred();
  const CaptionBox table[] = {
      {"Label1", &TForm1::Label1, {14, 40, 48, 26}, {"Meu", "Provedor"}},
      {"Label2", &TForm1::Label2, {19, 40, 33, 26}, {"Editar", "DNS"}},
      {"Label3", &TForm1::Label3, {19, 40, 35, 26}, {"Enviar", "IP"}},
      {"Label5", &TForm1::Label5, {21, 40, 34, 26}, {"Tracert", "8.8.8.8"}},
      {"Label6", &TForm1::Label6, {49, 8, 44, 13}, {"Cancelar"}},
  };
  for (const CaptionBox& row : table) {
    const widgets::CaptionLabel* label = form.*row.label;
    const QRect placed = label->geometry();
    EXPECT_EQ(placed.top(), row.box.top()) << row.name;
    EXPECT_EQ(placed.height(), row.box.height()) << row.name;
    // A caption may grow wider than its reference box, never narrower; top and height must match
    // exactly.
    EXPECT_GE(placed.width(), row.box.width()) << row.name;
    // This compares twice the centres to stay in whole numbers. For Label1, 2*14 + 48 = 76. A
    // placed caption at left 13 with width 50 also gives 76 and passes; at left 12 with width 50
    // it gives 74, off by 2, and fails.
    EXPECT_LE(std::abs(2 * placed.left() + placed.width() - 2 * row.box.left() - row.box.width()),
              1)
        << row.name << ": the caption stays centred where the layout put it";
    // The grown caption must still lie wholly inside its tile.
    EXPECT_TRUE(label->parentWidget()->rect().contains(placed)) << row.name;
    EXPECT_EQ(label->Lines(), row.lines) << row.name;
    const QFontMetrics metrics(label->font());
    // Every wrapped line must fit the placed width in the label's own font. This is the check that
    // no word is cut.
    for (const QString& line : label->Lines())
      EXPECT_LE(metrics.horizontalAdvance(line), placed.width())
          << row.name << ": " << line.toStdString();
  }
}

struct PixelCheck {
  const char* where;
  QPoint point;
  QColor color;
};

TEST_F(WindowLayout, ColoursReadBackFromAGrabOfTheWindow) {
  TForm1& form = Form();
  form.ShowCentred();
  // The whole window is rendered into an image and sampled. Colours are compared as "#rrggbb"
  // names, so alpha is ignored and failures print readably.
  const QImage image = form.grab().toImage();
  const PixelCheck table[] = {
      {"top bar", {8, 110}, QColor(0x13, 0x15, 0x62)},
      {"address bar", {4, 4}, QColor(0x33, 0x3C, 0xAA)},
      {"tile Meu Provedor", {18, 33}, QColor(0xCF, 0xCD, 0xF3)},
      {"tile Editar DNS", {97, 100}, QColor(0xCF, 0xCD, 0xF3)},
      {"tile Enviar IP", {176, 33}, QColor(0xCF, 0xCD, 0xF3)},
      {"tile Tracert", {326, 100}, QColor(0xCF, 0xCD, 0xF3)},
      {"frame around the log", {1, 200}, QColor(0xBE, 0xC2, 0xE4)},
      {"log", {20, 200}, QColor(0xE3, 0xE3, 0xF4)},
      {"bottom bar", {8, 310}, QColor(0x13, 0x15, 0x62)},
      {"bottom bar behind the hidden Cancelar", {300, 300}, QColor(0x13, 0x15, 0x62)},
  };
  for (const PixelCheck& row : table)
    EXPECT_EQ(image.pixelColor(row.point).name(), row.color.name()) << row.where;
}

// "Cancelar" paints no ground of its own: the bar shows through beside its
// picture and caption.
TEST_F(WindowLayout, TheBarShowsThroughCancelar) {
  TForm1& form = Form();
  form.ShowCentred();
  // Cancelar starts hidden, so it must be shown before it can be painted.
  form.BtnCancelar->show();
  const QImage image = form.grab().toImage();
  // Maps a point in the button's left margin to window coordinates: (251 + 5, 275 + 5 + 15) =
  // (256, 295). This point is left of Image3, which starts at x 11.
  const QPoint besideThePicture = form.BtnCancelar->mapTo(&form, QPoint(5, 15));
  EXPECT_EQ(image.pixelColor(besideThePicture).name(), QColor(0x13, 0x15, 0x62).name());
}

// The address bar's caption is drawn centred both ways.
TEST_F(WindowLayout, TheAddressIsShownCentredInTheBar) {
  TForm1& form = Form();
  form.ShowCentred();
  // Only the address bar is grabbed, so the image coordinates are the bar's own.
  form.PnlIP->SetCaption("198.51.100.7");
  const QImage image = form.PnlIP->grab().toImage();
  const QColor bar(0x33, 0x3C, 0xAA);
  QRect ink;
  // Every pixel that differs from the bar colour widens `ink`, the bounding box of the drawn text,
  // including its antialiased edges.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) != bar) ink |= QRect(x, y, 1, 1);
  ASSERT_FALSE(ink.isEmpty());
  // Centred means left + right equals width − 1. For example, ink from 150 to 213 in a 364-pixel
  // bar gives 363, a difference of 0. The tolerance is 2 pixels across and 3 down.
  EXPECT_LE(std::abs(ink.left() + ink.right() - (image.width() - 1)), 2)
      << ink.left() << ".." << ink.right();
  EXPECT_LE(std::abs(ink.top() + ink.bottom() - (image.height() - 1)), 3)
      << ink.top() << ".." << ink.bottom();
}

// Expected font and text colour of one widget. An invalid colour skips the palette check at the
// end of the loop.
struct TextLook {
  const char* name;
  QWidget* widget;
  int pixelSize;
  bool bold;
  QColor color;  // invalid: the system's own
};

TEST_F(WindowLayout, FontsAndTextColours) {
  TForm1& form = Form();
  const QColor caption(0x0C, 0x0C, 0x14);
  const QColor notice(0x80, 0xFF, 0x80);
  const TextLook table[] = {
      {"window", &form, 11, false, {}},
      {"log", form.MmLog, 11, false, {}},
      {"address bar", form.PnlIP, 16, false, Qt::white},
      {"Label1", form.Label1, 11, true, caption},
      {"Label2", form.Label2, 11, true, caption},
      {"Label3", form.Label3, 11, true, caption},
      {"Label5", form.Label5, 11, true, caption},
      {"Label6", form.Label6, 11, false, notice},
      {"Lbl_Avisos", form.Lbl_Avisos, 11, true, notice},
  };
  for (const TextLook& row : table) {
    // value(0) yields an empty name rather than failing when the font lists no family.
    EXPECT_EQ(row.widget->font().families().value(0), "Segoe UI") << row.name;
    EXPECT_EQ(row.widget->font().pixelSize(), row.pixelSize) << row.name;
    EXPECT_EQ(row.widget->font().bold(), row.bold) << row.name;
    if (row.color.isValid())
      EXPECT_EQ(row.widget->palette().color(QPalette::WindowText), row.color) << row.name;
  }
  // The notice label still carries its own name as text. It is hidden at start.
  EXPECT_EQ(form.Lbl_Avisos->text(), "Lbl_Avisos");
}

// Each tile's panel, picture and caption are all listed, so the hand shows whichever child is
// under the pointer.
TEST_F(WindowLayout, EveryPartOfTheTilesAndCancelarShowsTheHand) {
  TForm1& form = Form();
  const std::pair<const char*, QWidget*> table[] = {
      {"Panel3", form.Panel3},
      {"ImgBtnMeuProvedor", form.ImgBtnMeuProvedor},
      {"Label1", form.Label1},
      {"Panel5", form.Panel5},
      {"ImgBtnEditDNS", form.ImgBtnEditDNS},
      {"Label2", form.Label2},
      {"Panel6", form.Panel6},
      {"Image1", form.Image1},
      {"Label3", form.Label3},
      {"Panel7", form.Panel7},
      {"Image2", form.Image2},
      {"Label5", form.Label5},
      {"BtnCancelar", form.BtnCancelar},
      {"Image3", form.Image3},
      {"Label6", form.Label6},
  };
  for (const auto& [name, widget] : table)
    EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor) << name;
}

TEST_F(WindowLayout, TextsFontsAndTheLogsBehaviour) {
  TForm1& form = Form();
  EXPECT_EQ(form.windowTitle(), "Ardelio 1.0");
  EXPECT_EQ(form.Label1->Text(), "Meu Provedor");
  EXPECT_EQ(form.Label2->Text(), "Editar DNS");
  EXPECT_EQ(form.Label3->Text(), "Enviar IP");
  EXPECT_EQ(form.Label5->Text(), "Tracert 8.8.8.8");
  EXPECT_EQ(form.Label6->Text(), "Cancelar");
  EXPECT_EQ(form.PnlIP->Caption(), "");
  EXPECT_EQ(form.PnlIP->font().pixelSize(), 16);
  EXPECT_EQ(form.PnlIP->palette().color(QPalette::WindowText), QColor(Qt::white));
  for (widgets::CaptionLabel* caption : {form.Label1, form.Label2, form.Label3, form.Label5}) {
    EXPECT_TRUE(caption->font().bold());
    EXPECT_EQ(caption->font().pixelSize(), 11);
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(0x0C, 0x0C, 0x14));
  }
  EXPECT_EQ(form.Label6->palette().color(QPalette::WindowText), QColor(0x80, 0xFF, 0x80));
  EXPECT_FALSE(form.Label6->font().bold());
  EXPECT_FALSE(form.Lbl_Avisos->isVisibleTo(&form));
  EXPECT_FALSE(form.BtnCancelar->isVisibleTo(&form));
  EXPECT_TRUE(form.MmLog->isReadOnly());
  EXPECT_EQ(form.MmLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.MmLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // The log's viewport keeps the plain arrow; only the tiles and Cancelar show the hand.
  EXPECT_EQ(form.MmLog->viewport()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(form.Panel3->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.Label1->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.Image3->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.Panel3->focusPolicy(), Qt::NoFocus);
  // The window can be minimised but offers no maximise button.
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio");
  EXPECT_FALSE(form.TrayIcon1->Visible());
  EXPECT_FALSE(form.Time_DNS->Enabled());
  // Time_DNS starts disabled with a 10-second interval. Timer1, the one-second start-up tick, is
  // already running.
  EXPECT_EQ(form.Time_DNS->Interval(), 10000);
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 1000);
}

TEST_F(WindowLayout, WidthIsHeldAndExtraHeightGoesToTheLog) {
  TForm1& form = Form();
  form.ShowCentred();
  // The width stays at 364 and all 100 extra pixels go to the log: its height goes from 148 to
  // 248, and Panel2 moves from 275 to 375, ending at 416.
  form.resize(600, 416);
  EXPECT_EQ(form.width(), 364);
  EXPECT_EQ(form.MmLog->geometry(), QRect(3, 124, 358, 248));
  EXPECT_EQ(form.Panel2->geometry(), QRect(0, 375, 364, 41));
  // Cancelar keeps its place because its geometry is relative to Panel2, which only moved.
  EXPECT_EQ(form.BtnCancelar->geometry(), QRect(251, 5, 99, 31));

  int width = 500;
  int height = 123;
  bool allowed = false;
  // The resize handler is called directly. It forces the width to LARGURA_FIXA, leaves the height
  // as asked, and sets `allowed` to true even though it came in false.
  form.FormCanResize(&form, width, height, allowed);
  EXPECT_EQ(width, LARGURA_FIXA);
  EXPECT_EQ(height, 123);
  EXPECT_TRUE(allowed);
}

TEST_F(WindowLayout, LogLinesKeepTheirBreaksAndAClearEmptiesIt) {
  TForm1& form = Form();
  form.MmLog->AddLine("one");
  // "\r\n" inside one added line splits it into two, and an empty line is kept as an empty entry.
  form.MmLog->AddLine("two\r\nthree");
  form.MmLog->AddLine("");
  EXPECT_EQ(form.MmLog->Lines(), QStringList({"one", "two", "three", ""}));
  form.MmLog->Clear();
  EXPECT_TRUE(form.MmLog->Lines().isEmpty());
}

TEST_F(WindowLayout, TrayHintKeepsAtMost127Characters) {
  TForm1& form = Form();
  // A 200-character hint is cut to its first 127 characters.
  form.TrayIcon1->SetHint(QString(200, u'x'));
  EXPECT_EQ(form.TrayIcon1->Hint(), QString(127, u'x'));
}

// Only the log takes the keyboard focus: the tiles and "Cancelar" have no
// keyboard equivalent.
TEST_F(WindowLayout, OnlyTheLogTakesTheFocus) {
  TForm1& form = Form();
  QStringList focusable;
  for (QWidget* widget : form.findChildren<QWidget*>()) {
    // The log and its children, such as its viewport and scroll bars, are left out of the check.
    if (widget == form.MmLog || form.MmLog->isAncestorOf(widget)) continue;
    // Class names are collected so that a failure lists every offending widget.
    if (widget->focusPolicy() != Qt::NoFocus) focusable << widget->metaObject()->className();
  }
  EXPECT_EQ(focusable, QStringList()) << "widgets other than the log that take the focus";
  // The log must accept focus both from Tab and from a click.
  EXPECT_NE(form.MmLog->focusPolicy() & Qt::TabFocus, 0);
  EXPECT_NE(form.MmLog->focusPolicy() & Qt::ClickFocus, 0);
}

}  // namespace
