/*
 * Sizes standard controls to their captions, sets tool tips when text does not fit, derives soft
 * colours from the application palette, paints owner-drawn list items and keeps plain check boxes
 * in item-model trees consistent. FitTextToWidth measures through a callback, so the font-metrics
 * overload is only an adapter. The painting routines nest: the delegate's paint calls
 * DrawListBoxItem, which draws the background and frame before the text. The check-box routines
 * all go through HasPlainCheckBox. PropagateNodeCheck combines the ancestor walk and the iterative
 * descendant walk.
 */
#include "foundation/ui/controls.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTreeView>

#include "foundation/ui/drawing.h"

namespace {

// Removes the last character, keeping surrogate pairs whole.
void ChopLastCharacter(QString& text) {
  if (text.isEmpty()) return;
  // A pair is stored high then low, so a trailing low surrogate preceded by a high one is removed
  // with it.
  if (text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate())
    text.chop(2);
  else
    text.chop(1);
}

}  // namespace

bool FitTextToWidth(QString& text, int width, const std::function<int(const QString&)>& widthOf, bool ellipsis) {
  static const QString kEllipsis = QStringLiteral("...");
  // When "..." alone does not fit, no readable text could, so the text is cleared.
  if (width <= 0 || (ellipsis && widthOf(kEllipsis) >= width)) {
    text.clear();
    return true;
  }
  // Text that already fits is left untouched and reported as not shortened.
  if (widthOf(text) <= width) return false;
  while (!text.isEmpty()) {
    ChopLastCharacter(text);
    // Each candidate is measured with the ellipsis attached; with 10-pixel letters, a 9-pixel
    // "..." and width 40, "abcdef" is chopped until "abc..." measures 39.
    if (widthOf(ellipsis ? text + kEllipsis : text) <= width) break;
  }
  // If the loop emptied the text, the result is "..." alone, which the first check showed fits.
  if (ellipsis) text += kEllipsis;
  return true;
}

bool FitTextToWidth(QString& text, int width, const QFontMetrics& metrics, bool ellipsis) {
  return FitTextToWidth(text, width, [&metrics](const QString& s) { return metrics.horizontalAdvance(s); }, ellipsis);
}

void SetHintIfTruncated(QLabel* label) {
  if (!label) return;
  // contentsRect excludes the frame, so the text is compared with the width actually available to
  // it.
  const bool wider = label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width();
  label->setToolTip(wider ? label->text() : QString());
}

void SetHintIfTruncated(QLineEdit* edit) {
  if (!edit) return;
  // The frame and text margins take a few pixels of the control's width.
  const int room = edit->contentsRect().width() - edit->textMargins().left() - edit->textMargins().right() - 4;
  const bool wider = edit->fontMetrics().horizontalAdvance(edit->text()) > room;
  edit->setToolTip(wider ? edit->text() : QString());
}

void FitSpeedButtonWidth(QAbstractButton* button, int extra) {
  if (!button || button->text().isEmpty()) return;
  int width = extra;
  // 4 pixels of spacing between icon and caption.
  if (!button->icon().isNull()) width += button->iconSize().width() + 4;
  // The caption is measured in the active window's font when there is an active window, otherwise
  // in the button's own font.
  QWidget* measureOn = QApplication::activeWindow() ? QApplication::activeWindow() : button;
  width += measureOn->fontMetrics().horizontalAdvance(button->text());
  button->setFixedWidth(width);
}

void FitCheckBoxWidth(QCheckBox* box) {
  if (!box) return;
  box->setFixedWidth(box->fontMetrics().horizontalAdvance(box->text()) + 32);
}

QColor GetLightShadeColor(const QColor& windowBackground) { return DarkenColor(windowBackground, 2.5); }
QColor GetShadeColor(const QColor& windowBackground) { return DarkenColor(windowBackground, 5); }
QColor GetDimTextColor(const QColor& windowText) { return DarkenColor(windowText, -30); }
// The parameterless overloads read the application palette's Base and Text roles.
QColor GetLightShadeColor() { return GetLightShadeColor(QApplication::palette().color(QPalette::Base)); }
QColor GetShadeColor() { return GetShadeColor(QApplication::palette().color(QPalette::Base)); }
QColor GetDimTextColor() { return GetDimTextColor(QApplication::palette().color(QPalette::Text)); }

void DrawListBoxItemBackground(QPainter& painter, const QRect& rect, TItemStates state, const QPalette& palette) {
  // The palette is not used; the fill and frame colours are fixed.
  Q_UNUSED(palette);
  bool background = false;
  if (state & isSelected) {
    painter.fillRect(rect, QColor(204, 232, 255));
    painter.setPen(FocusFrameColor());
    painter.setBrush(Qt::NoBrush);
    // A rectangle stroked with a 1-pixel pen covers one pixel more than its width and height, so
    // shrinking keeps the frame inside rect.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    background = true;
  } else if (state & isHot) {
    painter.fillRect(rect, QColor(229, 243, 255));
    background = true;
  }
  if ((state & isFocused) && !background) {
    painter.setPen(QPen(FocusFrameColor(), 1, Qt::SolidLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
  }
}

void DrawListBoxItem(QPainter& painter, const QRect& rect, const QString& text, TItemStates state,
                     const QPalette& palette) {
  // save and restore keep the pen and brush changes from reaching the caller's painter.
  painter.save();
  DrawListBoxItemBackground(painter, rect, state, palette);
  painter.setPen(palette.color(QPalette::Text));
  painter.drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter.restore();
}

void TListBoxItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  if (!painter) return;
  TItemStates state;
  if (option.state & QStyle::State_Selected) state |= isSelected;
  if (option.state & QStyle::State_MouseOver) state |= isHot;
  if (option.state & QStyle::State_HasFocus) state |= isFocused;
  // Fills with the Base colour first so the row's earlier contents are cleared; isGrayed and
  // isDefault are never set here.
  painter->fillRect(option.rect, option.palette.color(QPalette::Base));
  DrawListBoxItem(*painter, option.rect, index.data(Qt::DisplayRole).toString(), state, option.palette);
}

bool HasPlainCheckBox(const QModelIndex& node) {
  if (!node.isValid()) return false;
  const Qt::ItemFlags flags = node.flags();
  return (flags & Qt::ItemIsUserCheckable) && !(flags & Qt::ItemIsUserTristate) &&
         !(flags & Qt::ItemIsAutoTristate);
}

bool IsNodeChecked(const QModelIndex& node) {
  // A partially checked state reads as not checked.
  return HasPlainCheckBox(node) && node.data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

void SetNodeChecked(QAbstractItemModel* model, const QModelIndex& node, bool checked) {
  if (!model || !HasPlainCheckBox(node)) return;
  model->setData(node, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

void SetChildNodesChecked(QAbstractItemModel* model, const QModelIndex& node, bool checked) {
  if (!model || !node.isValid()) return;
  // Iterative walk so that a deep tree cannot exhaust the stack.
  std::vector<QModelIndex> pending{node};
  while (!pending.empty()) {
    const QModelIndex parent = pending.back();
    pending.pop_back();
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
      const QModelIndex child = model->index(row, 0, parent);
      // Only column 0 is visited; setData is skipped when the node already has the state, and
      // nodes without a plain box are still descended into.
      if (HasPlainCheckBox(child) && IsNodeChecked(child) != checked) SetNodeChecked(model, child, checked);
      if (model->hasChildren(child)) pending.push_back(child);
    }
  }
}

void CheckParentNodes(QAbstractItemModel* model, const QModelIndex& node) {
  if (!model) return;
  // Ancestors without a plain box are skipped, but the walk continues past them up to the root.
  for (QModelIndex parent = node.parent(); parent.isValid(); parent = parent.parent())
    if (HasPlainCheckBox(parent) && !IsNodeChecked(parent)) SetNodeChecked(model, parent, true);
}

bool PropagateNodeCheck(QAbstractItemModel* model, const QModelIndex& node) {
  if (!model || !HasPlainCheckBox(node)) return false;
  const bool checked = IsNodeChecked(node);
  // Unchecking leaves ancestors as they are; ancestors are handled before descendants.
  if (checked) CheckParentNodes(model, node);
  SetChildNodesChecked(model, node, checked);
  return true;
}

void ExpandNodeParents(QTreeView* tree, const QModelIndex& node) {
  if (!tree) return;
  // The node itself is expanded too, not only its ancestors.
  for (QModelIndex n = node; n.isValid(); n = n.parent()) tree->expand(n);
}

namespace {

int Depth(QModelIndex node) {
  int depth = 0;
  for (node = node.parent(); node.isValid(); node = node.parent()) ++depth;
  return depth;
}

QModelIndex AncestorAt(QModelIndex node, int depth) {
  // Goes up one parent per level of difference between the node's depth and the target depth.
  for (int d = Depth(node); d > depth; --d) node = node.parent();
  return node;
}

}  // namespace

bool IsTreeNodeBefore(const QModelIndex& a, const QModelIndex& b) {
  if (!a.isValid() || !b.isValid()) return true;
  const int level = std::min(Depth(a), Depth(b));
  // For a at depth 2 under a depth-1 ancestor at row 1, and b at depth 1 row 3, rows 1 and 3 are
  // compared and the result is true; equal rows, as when b is a's ancestor, give false.
  return AncestorAt(a, level).row() < AncestorAt(b, level).row();
}

void AddComboBoxHistory(QComboBox* box) {
  if (!box) return;
  const QString text = box->currentText();
  if (text.isEmpty()) return;
  // Going down from the end keeps removeItem from shifting the indices still to visit.
  for (int i = box->count() - 1; i >= 0; --i)
    if (box->itemText(i) == text) box->removeItem(i);
  box->insertItem(0, text);
  // Removing the current item can change or clear the current text; an editable box gets it back
  // as edit text, while any other box selects index 0, which now holds it.
  if (box->currentText() != text) {
    if (box->isEditable())
      box->setEditText(text);
    else
      box->setCurrentIndex(0);
  }
}
