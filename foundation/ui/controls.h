#pragma once
// Routines the windows share to size and decorate standard controls, the soft colours derived from the
// desktop's colour scheme, owner-drawn list-box items, and check boxes kept consistent in trees.
#include <QColor>
#include <QFlags>
#include <QModelIndex>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>
#include <functional>

class QAbstractButton;
class QAbstractItemModel;
class QCheckBox;
class QComboBox;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPainter;
class QTreeView;

// Drawing state of one owner-drawn item.
enum TItemState {
  isSelected = 1,
  isGrayed = 2,  // the list does not have the keyboard focus
  isHot = 4,     // under the mouse
  isFocused = 8,
  isDefault = 16,  // the caller forces owner drawing of an item with no other state
};
Q_DECLARE_FLAGS(TItemStates, TItemState)
Q_DECLARE_OPERATORS_FOR_FLAGS(TItemStates)

// The light frame drawn around a focused item that got no background.
inline QColor FocusFrameColor() { return QColor(153, 209, 255); }

// Shortens `text` to fit `width` pixels as measured by `widthOf`, with "..." appended when `ellipsis`.
// True when the text was shortened or emptied. Never splits a surrogate pair.
bool FitTextToWidth(QString& text, int width, const std::function<int(const QString&)>& widthOf, bool ellipsis);
bool FitTextToWidth(QString& text, int width, const QFontMetrics& metrics, bool ellipsis);

// The tool tip becomes the control's text when the text is wider than the control, else it is cleared.
void SetHintIfTruncated(QLabel* label);
void SetHintIfTruncated(QLineEdit* edit);
// width := extra + icon width and spacing (when there is an icon) + caption width. Nothing for an empty
// caption.
void FitSpeedButtonWidth(QAbstractButton* button, int extra);
// width := caption width in the box's font + 32.
void FitCheckBoxWidth(QCheckBox* box);

// Soft colours from the colour scheme: the window background 2.5 and 5 percent darker, the window text
// 30 percent lighter. The overloads taking colours are the formulas themselves.
QColor GetLightShadeColor(const QColor& windowBackground);
QColor GetShadeColor(const QColor& windowBackground);
QColor GetDimTextColor(const QColor& windowText);
QColor GetLightShadeColor();
QColor GetShadeColor();
QColor GetDimTextColor();

// Selection or hot background of a list-box item and its focus frame (a focus frame only on an item that
// got no background).
void DrawListBoxItemBackground(QPainter& painter, const QRect& rect, TItemStates state, const QPalette& palette);
// One list-box item: background, then the text 4 pixels in, single line, vertically centred.
void DrawListBoxItem(QPainter& painter, const QRect& rect, const QString& text, TItemStates state,
                     const QPalette& palette);

// Delegate that draws the items of a list widget or list view as above.
class TListBoxItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Check boxes in item models. A node takes part when it is user-checkable with a plain (two-state) box:
// neither user nor automatic tri-state. Nodes of other kinds are never changed.
bool HasPlainCheckBox(const QModelIndex& node);
bool IsNodeChecked(const QModelIndex& node);
void SetNodeChecked(QAbstractItemModel* model, const QModelIndex& node, bool checked);
// Every descendant takes the state.
void SetChildNodesChecked(QAbstractItemModel* model, const QModelIndex& node, bool checked);
// Every unchecked ancestor becomes checked.
void CheckParentNodes(QAbstractItemModel* model, const QModelIndex& node);
// After the user changed `node`'s box: a checked node checks its ancestors; then every descendant takes
// the node's state. True when the node has a plain check box.
bool PropagateNodeCheck(QAbstractItemModel* model, const QModelIndex& node);

// Expands the node and every ancestor.
void ExpandNodeParents(QTreeView* tree, const QModelIndex& node);
// True when A comes before B: both are lifted to the smaller of their depths and their rows compared.
// True when either is missing.
bool IsTreeNodeBefore(const QModelIndex& a, const QModelIndex& b);
// Puts the box's text at the top of its list, once.
void AddComboBoxHistory(QComboBox* box);
