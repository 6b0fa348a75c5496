#pragma once
// A virtual file as a random-access QIODevice, for Qt's own readers (Qt PDF, Qt Multimedia).
#include <QIODevice>

#include <memory>

#include "platform/intercept_files.h"

class TInterceptDevice : public QIODevice {
 public:
  // Opened read-only on the virtual file with that fake name (or any path ending in it); check isOpen().
  explicit TInterceptDevice(const std::string& path, QObject* parent = nullptr);
  ~TInterceptDevice() override;

  bool isSequential() const override { return false; }
  qint64 size() const override;
  bool seek(qint64 pos) override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::unique_ptr<TInterceptCursor> cursor_;
};

// Registers found file `FileIndex` and opens a device on it: `InterceptNumber` receives the record's
// number (-1 when nothing was registered); nullptr on any failure, with nothing left registered.
TInterceptDevice* CreateInterceptStream(int FileIndex, int& InterceptNumber, TOnCanAbort OnCanAbort = {},
                                        TOnChangeProgress OnChangeProgress = {});
// Removes the virtual file with that number, then frees the device (when not null) and clears `Stream`.
void FreeInterceptStream(TInterceptDevice*& Stream, int InterceptNumber);
