#pragma once
// Photoshop documents (PSD, and PSB for large documents): the merged picture that Photoshop stores after
// the layers, read straight from the file's bytes. Debian's GraphicsMagick carries no PSD coder, so the
// content route reads these here. Depths 1 (bitmap), 8 and 16; bitmap, grey, indexed, RGB and CMYK
// documents; raw or PackBits rows. The document's transparency (the first extra channel when the layer
// count is negative) is laid over white.
#include <QByteArray>
#include <QImage>
#include <QSize>

// Whether the bytes start as a Photoshop document: "8BPS", version 1 (PSD) or 2 (PSB).
bool IsPsdDocument(const QByteArray& bytes);

// The merged picture, opaque (RGB32), or a null image when the document is damaged, of a kind not read
// here, or declares more pixels than the cap. Every length and count is checked against the bytes before
// it is used, and the picture's size against the pixel cap before it is allocated. `declared` receives the
// size the header declares (invalid when the header is unreadable).
QImage DecodePsd(const QByteArray& bytes, QSize* declared = nullptr);
