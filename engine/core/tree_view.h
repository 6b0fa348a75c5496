#pragma once
// The tree-view interface that the folder tree (TFolders) drives. The user interface gives a Qt adapter;
// TMemoryTreeView is an in-memory implementation for tests and tools.
#include <memory>
#include <string>
#include <vector>

// An opaque node handle; nullptr is "no node". Each implementation hands out its own node pointers.
struct TTreeNodeOpaque;
using TTreeNode = TTreeNodeOpaque*;

class ITreeView {
 public:
  virtual ~ITreeView() = default;
  // A new last child of `parent` (nullptr: a new last top-level node).
  virtual TTreeNode AddChild(TTreeNode parent, const std::string& caption, int image, int data) = 0;
  // A new node inserted before `sibling` (nullptr: as the first top-level node).
  virtual TTreeNode InsertBefore(TTreeNode sibling, const std::string& caption, int image, int data) = 0;
  // Deletes a node with its descendants.
  virtual void Delete(TTreeNode node) = 0;
  virtual void DeleteChildren(TTreeNode node) = 0;

  virtual std::string Caption(TTreeNode node) const = 0;
  virtual void SetCaption(TTreeNode node, const std::string& caption) = 0;
  virtual int ImageIndex(TTreeNode node) const = 0;
  virtual void SetImageIndex(TTreeNode node, int image) = 0;
  virtual int SelectedIndex(TTreeNode node) const = 0;
  virtual void SetSelectedIndex(TTreeNode node, int image) = 0;
  virtual int Data(TTreeNode node) const = 0;
  virtual void SetData(TTreeNode node, int data) = 0;

  virtual TTreeNode First() const = 0;  // the first top-level node
  virtual TTreeNode Parent(TTreeNode node) const = 0;
  virtual TTreeNode FirstChild(TTreeNode node) const = 0;
  virtual TTreeNode NextSibling(TTreeNode node) const = 0;
  virtual int ChildCount(TTreeNode node) const = 0;

  virtual bool Expanded(TTreeNode node) const = 0;
  virtual void SetExpanded(TTreeNode node, bool expanded) = 0;  // false: collapse, not recursive
  virtual TTreeNode Selected() const = 0;
  virtual void SetSelected(TTreeNode node) = 0;
  // Sorts the children of `node` (nullptr: the top-level nodes), not recursively, with the tree's order.
  virtual void SortChildren(TTreeNode node) = 0;
};

// In-memory tree. Sorting puts nodes with data >= 0 after the others in caption order (case-insensitive
// ASCII), keeping the relative order of the rest; the main window's tree supplies its own comparison.
class TMemoryTreeView : public ITreeView {
 public:
  TMemoryTreeView();
  ~TMemoryTreeView() override;

  TTreeNode AddChild(TTreeNode parent, const std::string& caption, int image, int data) override;
  TTreeNode InsertBefore(TTreeNode sibling, const std::string& caption, int image, int data) override;
  void Delete(TTreeNode node) override;
  void DeleteChildren(TTreeNode node) override;
  std::string Caption(TTreeNode node) const override;
  void SetCaption(TTreeNode node, const std::string& caption) override;
  int ImageIndex(TTreeNode node) const override;
  void SetImageIndex(TTreeNode node, int image) override;
  int SelectedIndex(TTreeNode node) const override;
  void SetSelectedIndex(TTreeNode node, int image) override;
  int Data(TTreeNode node) const override;
  void SetData(TTreeNode node, int data) override;
  TTreeNode First() const override;
  TTreeNode Parent(TTreeNode node) const override;
  TTreeNode FirstChild(TTreeNode node) const override;
  TTreeNode NextSibling(TTreeNode node) const override;
  int ChildCount(TTreeNode node) const override;
  bool Expanded(TTreeNode node) const override;
  void SetExpanded(TTreeNode node, bool expanded) override;
  TTreeNode Selected() const override;
  void SetSelected(TTreeNode node) override;
  void SortChildren(TTreeNode node) override;

  // Children of a node (nullptr: top level), for tests.
  std::vector<TTreeNode> Children(TTreeNode node) const;
  int NodeCount() const;

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  TTreeNode selected_ = nullptr;
  Node* N(TTreeNode n) const;
};
