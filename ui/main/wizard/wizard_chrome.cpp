/*
 * Builds the pieces the wizard frames share. Each helper creates widgets owned by `parent` and
 * hands them back, or hands back a layout, and the caller places them.
 */
#include "ui/main/wizard/wizard_chrome.h"

#include <QFrame>
#include <QKeySequence>
#include <QPalette>
#include <QPixmap>

#include "foundation/ui/system_icons.h"

QWidget* MakeWizardHeader(QWidget* parent, const QMargins& margins, QHBoxLayout*& layout) {
  auto* header = new QWidget(parent);
  // The strip fills its background with a palette whose window colour is white, and its text is
  // set black to stay readable on it.
  header->setAutoFillBackground(true);
  QPalette white = header->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  header->setPalette(white);
  layout = new QHBoxLayout(header);
  layout->setContentsMargins(margins);
  return header;
}

QLabel* MakeWizardLogo(QWidget* parent) {
  auto* logo = new QLabel(parent);
  logo->setFixedSize(48, 48);
  // Without a search icon (a negative index) the logo stays an empty 48-pixel square.
  if (SystemIcons().Search >= 0) logo->setPixmap(QPixmap::fromImage(frGeneral().ilFiles48.Image(SystemIcons().Search)));
  return logo;
}

void AddWizardBevel(QWidget* parent, QVBoxLayout* column) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  column->addWidget(line);
}

QHBoxLayout* MakeWizardButtonRow(QWidget* parent, QPushButton*& help) {
  // The row is returned without a parent widget; the caller adds it to its own column.
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(10, 8, 10, 10);
  help = new QPushButton("Help", parent);
  help->setShortcut(QKeySequence(Qt::Key_F1));
  buttons->addWidget(help);
  buttons->addStretch(1);
  return buttons;
}
