#pragma once
// A list of equally sized pictures addressed by index, the Qt stand-in for the image lists that every
// list and tree of the program shares. Pictures are kept as premultiplied ARGB images, so the lists can
// be built and inspected without a display.
#include <QImage>
#include <QPainter>
#include <vector>


class TImageList {
 public:
  TImageList(int width, int height) : width_(width), height_(height) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }

  // Adds a picture; one of another size is drawn centred (integer halves) on a transparent picture of the
  // list's size. Returns the new index.
  int Add(const QImage& picture);
  // The picture at `index`, or a null image outside the list.
  QImage Image(int index) const;
  // Draws the picture at (x, y); nothing for an index outside the list. A disabled picture is drawn faded.
  void Draw(QPainter& painter, int x, int y, int index, bool enabled = true) const;
  void Clear() { images_.clear(); }
  // Replaces the contents by a copy of `other`'s pictures (sizes must agree; others are centred).
  void Assign(const TImageList& other);

 private:
  int width_;
  int height_;
  std::vector<QImage> images_;
};

// `picture` centred on a transparent image of the given size.
QImage CentredOn(const QImage& picture, int width, int height);

