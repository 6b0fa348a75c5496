#pragma once
// The first instance's side of the single-instance channel: a waiter thread accepts the messages of later
// instances (platform::TInstanceChannel checks the peer and the size), queues them in arrival order and
// signals the GUI thread once per message. The GUI thread takes the oldest waiting command when it is
// ready for one; a command that arrives while work runs waits in the queue.
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/single_instance.h"

class TCommandChannel : public QObject {
 public:
  explicit TCommandChannel(std::unique_ptr<platform::TInstanceChannel> channel, QObject* parent = nullptr);
  ~TCommandChannel() override;

  // Starts the waiter thread (once); `signalled` runs on the GUI thread for every message received.
  void Start(std::function<void()> signalled);
  // Stops the waiter thread and closes the channel: later instances become first instances again.
  void Close();
  bool IsOpen() const { return channel_ && channel_->IsOpen(); }

  // The oldest waiting command; false when none waits.
  bool TakeCommand(std::string& command);
  size_t Pending() const;
  // Messages refused so far (foreign peer, over-long, unfinished).
  int Refused() const;

 private:
  void Run();

  std::unique_ptr<platform::TInstanceChannel> channel_;
  std::function<void()> signalled_;
  std::thread waiter_;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  int refused_ = 0;
};

// The channel of this process (the program's first instance); nullptr when there is none.
TCommandChannel* CommandChannel();
void SetCommandChannel(TCommandChannel* channel);
