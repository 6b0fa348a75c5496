#pragma once
// Windows metafiles for the image viewer: EMF through libemf2svg, WMF through libwmf's SVG layer, the
// SVG of both drawn by Qt SVG. Both libraries parse the found file's bytes, which may be anything, so
// their record structure is walked here first and only a metafile whose every record lies within its
// bytes reaches them; the picture is drawn at its own size, within the pixel cap, on white.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <cstdint>

// The most bytes and records a metafile may have to be drawn (a large drawing of a report or chart
// stays far below both); beyond them the libraries' output and drawing time grow without a useful end.
constexpr int64_t kMetafileMaxBytes = 16LL * 1024 * 1024;
constexpr uint32_t kMetafileMaxRecords = 250000;
// The most SVG text a library may give for one metafile before the picture is refused.
constexpr int64_t kMetafileMaxSvgBytes = 64LL * 1024 * 1024;
// Drawing time grows with records times pixels: beyond this many, a metafile is drawn scaled down
// proportionally (its own size still reported), so that no metafile keeps the preview for long.
constexpr double kMetafileMaxRecordPixels = 8e9;

// The most a metafile's drawing is magnified from the device units the libraries write it in.
constexpr double kMetafileMaxMagnification = 8;

// The size a metafile of `records` records and own size `own` is drawn at.
QSize MetafileDrawSize(const QSize& own, uint32_t records);

// The structure check of an enhanced metafile: EMR_HEADER with its signature, every record's type known,
// its size a multiple of 4 of at least 8 bytes and within the metafile's own length (the header's byte
// count, never past the data), up to EMR_EOF, under the record cap; a text record holds its fixed part
// and no glyph-index text (which libemf2svg hands to fontconfig in a way that breaks the GUI's fonts).
// `length` receives the bytes up to the end of EMR_EOF, `size` the picture's size in pixels: the
// header's frame (0.01 mm) at 96 pixels an inch, or its device bounds when the frame is empty;
// `records` the record count. False when any check fails or the size is over the pixel cap.
bool EmfStructureOk(const QByteArray& bytes, QSize* size = nullptr, int64_t* length = nullptr,
                    uint32_t* records = nullptr);

// The same for a Windows metafile, which must start with the placeable header (as Windows' own loader
// of ".wmf" files asks): its key and checksum, a non-empty box, units an inch above 0; then the META
// header (type, 9-word header, version) and every record at least 3 words, no longer than the header's
// largest record and within the header's size, up to META_EOF. `size`: the box at 96 pixels an inch.
bool WmfStructureOk(const QByteArray& bytes, QSize* size = nullptr, int64_t* length = nullptr,
                    uint32_t* records = nullptr);

// Whether SVG text can be drawn without reaching anything outside it: well-formed, no entity or notation
// declarations (a DTD only named, never fetched), entity reference, processing instruction or style
// sheet, every reference ("href", "url(...)") to an element of the document itself, except pictures
// embedded as PNG or JPEG data whose declared sizes together stay within the pixel cap. `drawsText`, when
// given, tells whether any element draws text (which needs the GUI application's fonts).
bool SvgSelfContained(const QByteArray& svg, bool* drawsText = nullptr);

// The metafile drawn at its own size (smaller when very heavy or magnified beyond the bound above) on
// white; null when the structure check, the library or the drawing failed, and for a metafile with text
// when there is no GUI application (a tool without one has no fonts to draw it with). `declared`
// receives the size from the header when it passed the check.
QImage DecodeEmf(const QByteArray& bytes, QSize* declared = nullptr);
QImage DecodeWmf(const QByteArray& bytes, QSize* declared = nullptr);
