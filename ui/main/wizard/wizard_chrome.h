#pragma once
// The frame the analysis wizard and its deep-analysis notice share: a white header strip with the search
// picture on its right, sunken lines between the parts, and a button row that starts with Help (F1).
#include <QHBoxLayout>
#include <QLabel>
#include <QMargins>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

// A white strip; `layout` receives its row, laid out with `margins`.
QWidget* MakeWizardHeader(QWidget* parent, const QMargins& margins, QHBoxLayout*& layout);
// The 48-pixel search picture of the header's right end.
QLabel* MakeWizardLogo(QWidget* parent);
// A sunken horizontal line added to `column`.
void AddWizardBevel(QWidget* parent, QVBoxLayout* column);
// The button row: Help, then a stretch; the caller adds its own buttons.
QHBoxLayout* MakeWizardButtonRow(QWidget* parent, QPushButton*& help);
