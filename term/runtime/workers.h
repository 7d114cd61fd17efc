// The background threads that run commands. A thread stays a while after its command, so that
// a command every refresh does not cost a new thread every refresh; a command that blocks
// only holds its own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "lowlevel/unique_fd.h"
#include "term/runtime/cmd.h"
#include "term/runtime/msg.h"

namespace term::detail {

class Workers : public std::enable_shared_from_this<Workers> {
 public:
  Workers();
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The read end of a pipe that gets a byte whenever a command finishes; -1 if none could be
  // made, for the reason WakeError gives (an errno).
  int WakeFd() const { return wake_.read.get(); }
  int WakeError() const { return wake_.err; }
  // Runs fn on a background thread. An error text when no thread could be started.
  std::string Submit(Cmd::Func fn);
  // Moves the messages of the commands finished so far into out, in the order they finished.
  // The text of the first command that threw, if any.
  std::string Take(std::deque<Msg>& out);
  // Waits up to timeout for every command to finish; true when none is left.
  bool Wait(std::chrono::milliseconds timeout);
  // No more work: commands not yet started are dropped, idle threads end. Threads still in a
  // command end after it; what they return goes nowhere.
  void Close();

 private:
  void work();
  void finish(Msg msg, const std::string& failure);

  std::mutex mu_;
  std::condition_variable jobs_cv_;  // a job was queued, or the workers are closing
  std::condition_variable done_cv_;  // a command finished
  std::deque<Cmd::Func> jobs_;
  std::deque<Msg> done_;
  std::string failure_;
  int running_ = 0;  // commands submitted and not finished
  int idle_ = 0;     // threads waiting for a job
  bool closing_ = false;
  lowlevel::Pipe wake_;
};

}  // namespace term::detail
