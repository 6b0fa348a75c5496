#pragma once
// Camera RAW photos through LibRaw, reading a virtual file (a found file under its fake name) through the
// LibRaw datastream adapter, so LibRaw's reads end in the found file's sectors.
#include <QImage>
#include <cstddef>
#include <string>

#include <libraw/libraw_types.h>

// Decodes the RAW file at `fileName` (a virtual file's fake name) into `bitmap`: with `thumb` the embedded
// thumbnail, else the full processed image. True when `bitmap` ends at least 1 x 1; `bitmap` is untouched
// on failure. A read the virtual file refuses (an abort) fails the decode. The sensor may hold at most
// kImageMaxPixels pixels and LibRaw's raw buffer at most kImageAllocationLimitMiB.
bool DecodeRaw(const std::string& fileName, QImage& bitmap, bool thumb);

// The picture of one processed-image record of LibRaw: type 1 (JPEG bytes) through Qt's JPEG reader under
// the pixel cap, type 2 (bitmap) from rows of width x colours bytes (8 bits a sample; 3 colours red,
// green, blue, or 1 colour grey), top row first. Never reads past `data_size` bytes of the data; a bitmap
// whose data are shorter than its rows, another sample layout, or another type gives a null image.
QImage RawRecordToImage(const libraw_processed_image_t& record);
