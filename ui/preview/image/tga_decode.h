#pragma once
// Targa pictures carry no signature, so content detection cannot find them. A file with a Targa
// extension is taken when its header holds together (image type, colour map, depth, sizes, and enough
// bytes for the pixels it declares) and is then read by GraphicsMagick's Targa coder alone, under the
// content route's limits.
#include <QByteArray>
#include <QSize>

#include "ui/preview/image/image_decode.h"  // IsTargaExtension, DecodeTarga

// Whether the first bytes are a plausible Targa header for the data that follow: image type 1, 2, 3
// (raw) or 9, 10, 11 (run-length); a colour map when the type uses one, none for grey, and true colour
// may carry one (a map is of 1 to 65535 entries of 15, 16, 24 or 32 bits; without one, the map fields
// declare none); pixel depth 8 for mapped and grey pictures (16 also for grey), 15, 16, 24 or 32 for
// true colour; non-zero width and height; reserved descriptor bits clear; and bytes enough for the
// identification, the map and the pixels (raw: all of them; run-length: at least one packet per 128
// pixels). `size` receives the declared size.
bool TargaHeaderPlausible(const QByteArray& bytes, QSize* size = nullptr);
