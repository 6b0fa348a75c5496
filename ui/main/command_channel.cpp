/*
 * Runs a waiter thread that polls the instance channel and a wake pipe. Each received message is
 * queued under the mutex, and one queued call is posted to the object's own thread per message;
 * the GUI thread then drains the queue with TakeCommand. Close wakes the thread through the pipe,
 * joins it, and only then closes the pipe and the channel. The destructor clears the process-wide
 * pointer when it names this object.
 */
#include "ui/main/command_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QMetaObject>

namespace {
TCommandChannel* gChannel = nullptr;
// How long one peer may take to deliver its message.
constexpr int kPeerTimeoutMs = 2000;
}  // namespace

TCommandChannel* CommandChannel() { return gChannel; }
void SetCommandChannel(TCommandChannel* channel) { gChannel = channel; }

TCommandChannel::TCommandChannel(std::unique_ptr<platform::TInstanceChannel> channel, QObject* parent)
    : QObject(parent), channel_(std::move(channel)) {}

TCommandChannel::~TCommandChannel() {
  Close();
  if (gChannel == this) gChannel = nullptr;
}

void TCommandChannel::Start(std::function<void()> signalled) {
  if (waiter_.joinable() || !IsOpen()) return;
  // Without the wake pipe no thread starts and `signalled` is not stored, since Close could never
  // interrupt a blocked poll.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  signalled_ = std::move(signalled);
  waiter_ = std::thread([this] { Run(); });
}

void TCommandChannel::Close() {
  if (waiter_.joinable()) {
    const char stop = 1;
    if (::write(wake_[1], &stop, 1) != 1) {
      // The pipe is ours and empty: a failed write leaves nothing to wait for.
    }
    waiter_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The channel is closed only after the join, because Run reads it until it returns.
  if (channel_) channel_->Close();
}

void TCommandChannel::Run() {
  for (;;) {
    pollfd waits[2] = {{channel_->ListenHandle(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A byte in the wake pipe, written by Close, ends the thread before another message is read.
    if (waits[1].revents != 0) return;
    if ((waits[0].revents & POLLIN) == 0) {
      // An error or hang-up on the listen handle without readable data ends the thread; polling it
      // again would return at once every time.
      if (waits[0].revents != 0) return;
      continue;
    }
    std::string message;
    const auto received = channel_->ReceiveOne(message, kPeerTimeoutMs);
    if (received == platform::TInstanceChannel::TReceive::rcRefused) {
      std::lock_guard lock(mutex_);
      ++refused_;
      continue;
    }
    if (received != platform::TInstanceChannel::TReceive::rcMessage) continue;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(message));
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (signalled_) signalled_();
        },
        Qt::QueuedConnection);
  }
}

bool TCommandChannel::TakeCommand(std::string& command) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return false;
  command = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

size_t TCommandChannel::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

int TCommandChannel::Refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}
