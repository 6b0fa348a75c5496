#pragma once
// The picture a contact shows, without a window: its picture value when those bytes are a JPEG image with
// a width and height above 0 (decoded under the preview's image bounds), else the default contact picture.
// A picture address is never opened: a path found on a damaged disk must not make the program (run as
// root) read a local file, or hang on a FIFO.
#include <QImage>

#include "ui/preview/contact/contact_reader.h"

// The decoded picture value; null when there is none or it is no readable JPEG image.
QImage ContactPicture(const TContactInfo& info);
// The default contact picture: a grey silhouette on a light tile, size x size pixels.
QImage DefaultContactPicture(int size);
