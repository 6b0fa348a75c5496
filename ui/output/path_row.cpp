/*
 * Builds the target row shared by the save pages and answers whether a typed target path lies on
 * the drive whose files are being saved, so a page can warn before writing onto its own source.
 */
#include "ui/output/path_row.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/core/drives.h"
#include "ui/output/recovery_wizard_rules.h"

void AddPathRow(QWidget* page, QBoxLayout* layout, QLabel*& label, QLineEdit*& edit, QPushButton*& button,
                const std::function<void()>& browse, const std::function<void()>& edited, int buttonWidth) {
  auto* row = new QHBoxLayout;
  label = new QLabel(page);
  label->setObjectName("lblPath");
  edit = new QLineEdit(page);
  edit->setObjectName("edPath");
  button = new QPushButton("...", page);
  button->setObjectName("btnPath");
  button->setFixedWidth(buttonWidth);
  row->addWidget(label);
  row->addWidget(edit, 1);
  row->addWidget(button);
  layout->addLayout(row);
  // Both callbacks are copied into lambdas with `page` as context, so the connections end when the
  // page is destroyed; without `edited` the field's changes reach nobody.
  if (edited) QObject::connect(edit, &QLineEdit::textChanged, page, [edited] { edited(); });
  QObject::connect(button, &QPushButton::clicked, page, [browse] { browse(); });
}

bool PathOnCurrentSourceDrive(const QLineEdit* edit,
                              const std::function<bool(const std::string& target, int driveNumber)>& isOnSource) {
  try {
    const int current = Drives.Current;
    // The drive list decides first whether the warning applies at all; the `Count() > 0` test
    // keeps IsFloppy(0) from being asked on an empty list.
    if (!SourceDriveCountAllowsWarning(current, Drives.Count(), Drives.Count() > 0 && Drives.IsFloppy(0)))
      return false;
    const std::string target = edit->text().trimmed().toStdString();
    if (target.empty() || !isOnSource) return false;
    return isOnSource(target, current);
  } catch (...) {
    return false;
  }
}
