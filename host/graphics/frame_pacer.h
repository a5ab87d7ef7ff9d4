// How fast a module's frames go out. Two rules pace them:
//   - a 2D context has one flush in flight at a time: from the Flush that
//     hands its frame on until the flush's completion has been sent (or
//     dropped), a further Flush of that context is refused as in progress;
//   - a page that shows the frames (a served embed) acknowledges each frame
//     it takes in; the module's completions wait while the page is more
//     than a set number of frames behind the latest one presented.
// One pacer serves one module at a time; an embed keeps its pacer across
// module restarts so that frame numbers keep rising.
//
// Threads: the thread that serves the module (contexts are compared by
// address only, never reached through the pacer).
#ifndef HOST_GRAPHICS_FRAME_PACER_H_
#define HOST_GRAPHICS_FRAME_PACER_H_

#include <cstdint>
#include <set>

namespace vesk_host {

class Graphics2D;

class FramePacer {
 public:
  FramePacer() = default;
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // --- Flushes, per context. ----------------------------------------------
  // True while |context|'s last flush waits for its completion.
  bool FlushInFlight(const Graphics2D* context) const {
    return in_flight_.count(context) != 0;
  }
  void FlushStarted(const Graphics2D* context) { in_flight_.insert(context); }
  // Its completion has been sent or dropped.
  void FlushEnded(const Graphics2D* context) { in_flight_.erase(context); }

  // --- Frames the page takes in. ------------------------------------------
  // Counts a presented frame; returns its number (from 1, rising across
  // modules).
  uint32_t FramePresented() { return ++presented_; }
  // The page took in frame |seq|. Acks only move forward: an older one
  // changes nothing, and none counts for a frame not presented yet.
  void FrameTaken(uint32_t seq);
  // True when the page is at most |frames_ahead| frames behind the latest
  // presented frame.
  bool PageCaughtUp(uint32_t frames_ahead) const {
    return static_cast<uint64_t>(taken_) + frames_ahead >= presented_;
  }

  // A module starts or ended: the frames presented so far need no answer
  // any more, and no flush is in flight.
  void NewModule();

 private:
  std::set<const Graphics2D*> in_flight_;
  uint32_t presented_ = 0;  // frames presented, across modules
  uint32_t taken_ = 0;      // the latest frame the page took in
};

}  // namespace vesk_host

#endif  // HOST_GRAPHICS_FRAME_PACER_H_
