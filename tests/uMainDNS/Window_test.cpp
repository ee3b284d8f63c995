// The main window as the user sees it: layout, colours, texts and resizing.
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "support/Wait.h"
#include "support/WindowFixture.h"

namespace {

using testsupport::WindowFixture;

class WindowLayout : public WindowFixture {};

struct Placement {
  const char* name;
  QWidget* widget;
  QRect geometry;  // within the parent, at the design height
};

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
      {"Label1", form.Label1, {14, 40, 48, 26}},
      {"Label2", form.Label2, {19, 40, 33, 26}},
      {"Label3", form.Label3, {19, 40, 35, 26}},
      {"Label5", form.Label5, {21, 40, 34, 26}},
      {"MmLog", form.MmLog, {3, 124, 358, 148}},
      {"Panel2", form.Panel2, {0, 275, 364, 41}},
      {"Lbl_Avisos", form.Lbl_Avisos, {21, 16, 55, 13}},
      {"BtnCancelar", form.BtnCancelar, {251, 5, 99, 31}},
      {"Image3", form.Image3, {11, -1, 32, 32}},
      {"Label6", form.Label6, {49, 8, 44, 13}},
  };
  EXPECT_EQ(form.size(), QSize(364, 316));
  for (const Placement& row : table) EXPECT_EQ(row.widget->geometry(), row.geometry) << row.name;
}

struct PixelCheck {
  const char* where;
  QPoint point;
  QColor color;
};

TEST_F(WindowLayout, ColoursReadBackFromAGrabOfTheWindow) {
  TForm1& form = Form();
  form.ShowCentred();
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

TEST_F(WindowLayout, TextsFontsAndTheLogsBehaviour) {
  TForm1& form = Form();
  EXPECT_EQ(form.windowTitle(), "Ardelio 1.0");
  EXPECT_EQ(form.Label1->text(), "Meu Provedor");
  EXPECT_EQ(form.Label2->text(), "Editar DNS");
  EXPECT_EQ(form.Label3->text(), "Enviar IP");
  EXPECT_EQ(form.Label5->text(), "Tracert 8.8.8.8");
  EXPECT_EQ(form.Label6->text(), "Cancelar");
  EXPECT_EQ(form.PnlIP->Caption(), "");
  EXPECT_EQ(form.PnlIP->font().pixelSize(), 16);
  EXPECT_EQ(form.PnlIP->palette().color(QPalette::WindowText), QColor(Qt::white));
  for (QLabel* caption : {form.Label1, form.Label2, form.Label3, form.Label5}) {
    EXPECT_TRUE(caption->font().bold());
    EXPECT_EQ(caption->font().pixelSize(), 11);
    EXPECT_TRUE(caption->wordWrap());
  }
  EXPECT_FALSE(form.Label6->font().bold());
  EXPECT_FALSE(form.Lbl_Avisos->isVisibleTo(&form));
  EXPECT_FALSE(form.BtnCancelar->isVisibleTo(&form));
  EXPECT_TRUE(form.MmLog->isReadOnly());
  EXPECT_EQ(form.MmLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.MmLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form.MmLog->viewport()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(form.Panel3->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.Label1->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.Image3->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(form.Panel3->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form.TrayIcon1->Hint(), "Ardelio");
  EXPECT_FALSE(form.TrayIcon1->Visible());
  EXPECT_FALSE(form.Time_DNS->Enabled());
  EXPECT_EQ(form.Time_DNS->Interval(), 10000);
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 1000);
}

TEST_F(WindowLayout, WidthIsHeldAndExtraHeightGoesToTheLog) {
  TForm1& form = Form();
  form.ShowCentred();
  form.resize(600, 416);
  EXPECT_EQ(form.width(), 364);
  EXPECT_EQ(form.MmLog->geometry(), QRect(3, 124, 358, 248));
  EXPECT_EQ(form.Panel2->geometry(), QRect(0, 375, 364, 41));
  EXPECT_EQ(form.BtnCancelar->geometry(), QRect(251, 5, 99, 31));

  int width = 500;
  int height = 123;
  bool allowed = false;
  form.FormCanResize(&form, width, height, allowed);
  EXPECT_EQ(width, LARGURA_FIXA);
  EXPECT_EQ(height, 123);
  EXPECT_TRUE(allowed);
}

TEST_F(WindowLayout, LogLinesKeepTheirBreaksAndAClearEmptiesIt) {
  TForm1& form = Form();
  form.MmLog->AddLine("one");
  form.MmLog->AddLine("two\r\nthree");
  form.MmLog->AddLine("");
  EXPECT_EQ(form.MmLog->Lines(), QStringList({"one", "two", "three", ""}));
  form.MmLog->Clear();
  EXPECT_TRUE(form.MmLog->Lines().isEmpty());
}

TEST_F(WindowLayout, TrayHintKeepsAtMost127Characters) {
  TForm1& form = Form();
  form.TrayIcon1->SetHint(QString(200, u'x'));
  EXPECT_EQ(form.TrayIcon1->Hint(), QString(127, u'x'));
}

}  // namespace
