/*
 * Wraps a TInterceptCursor as a read-only, random-access QIODevice. seek moves QIODevice's
 * position and the cursor's together, and readData re-seeks the cursor to pos() before each read.
 * CreateInterceptStream registers a found file and opens a device on its fake name, undoing the
 * registration when the open fails. FreeInterceptStream deletes the record by number, then the
 * device.
 */
#include "platform/qt/intercept_device.h"

#include <cstdio>

TInterceptDevice::TInterceptDevice(const std::string& path, QObject* parent)
    : QIODevice(parent), cursor_(TInterceptCursor::Open(path)) {
  // Unbuffered: the cursor already reads in chunks, and Qt's read-ahead would fetch past what is asked.
  if (cursor_) open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TInterceptDevice::~TInterceptDevice() = default;

qint64 TInterceptDevice::size() const { return cursor_ ? cursor_->Size() : 0; }

bool TInterceptDevice::seek(qint64 pos) {
  if (!cursor_ || pos < 0) return false;
  if (!QIODevice::seek(pos)) return false;
  return cursor_->Seek(pos, SEEK_SET) == pos;
}

qint64 TInterceptDevice::readData(char* data, qint64 maxSize) {
  if (!cursor_) return -1;
  // Setting the cursor to pos() before every read keeps the byte offset read equal to the device's
  // own position, whatever moved it.
  if (cursor_->Seek(pos(), SEEK_SET) < 0) return -1;
  return cursor_->Read(data, maxSize);
}

TInterceptDevice* CreateInterceptStream(int FileIndex, int& InterceptNumber, TOnCanAbort OnCanAbort,
                                        TOnChangeProgress OnChangeProgress) {
  InterceptNumber = -1;
  std::string name;
  AddInterceptFile(FileIndex, name, std::move(OnCanAbort), std::move(OnChangeProgress));
  if (name.empty()) return nullptr;
  // The fake name is the decimal text of the record's number, so stoi gives the number back.
  InterceptNumber = std::stoi(name);
  auto* device = new TInterceptDevice(name);
  if (!device->isOpen()) {
    delete device;
    // The open failed on the name just registered, so the record is removed and nothing is left
    // registered.
    DeleteInterceptFile(name);
    InterceptNumber = -1;
    return nullptr;
  }
  return device;
}

void FreeInterceptStream(TInterceptDevice*& Stream, int InterceptNumber) {
  const std::string name = InterceptFileName(InterceptNumber);
  if (!name.empty()) DeleteInterceptFile(name);
  delete Stream;
  Stream = nullptr;
}
