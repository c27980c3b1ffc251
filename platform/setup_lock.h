// The lock of an object's set-up and whole state (an instrument's), which several threads call
// into (a host's threads, the window thread's pumps) and which a thread may end while others
// are inside it. One type for every holder:
//
// - a re-entrant lock (std::lock_guard and std::unique_lock take it) that knows its holder and
//   the holder's depth;
// - holds of the code that works for a user (a window's events, timers and paints, an editor's
//   calls from its host: Hold and the pump's holds), counted per thread over every set-up lock:
//   what that code would call out (the host's callbacks, notes that wait for another lock) is
//   kept back, in its order, until the thread holds no set-up lock at all, and then made from
//   that thread with nothing held, never inside another kept call of the thread already under
//   way (what such a call leads to is kept and made when it returns, by the loop under way);
// - the uses of the object under way (every call into it, every pump step of its window): an
//   object ended (End) goes with its last use, on the thread of that use, so that no thread
//   that is inside it meets it freed;
// - waits on the user (a modal dialog) that a thread runs after letting go of its pump's holds
//   (LetGo): they end when the object ends or its window is closed (EndWaits), as if cancelled.
//
// The rule of every holder: no thread waits for a lock, for the host or for the user while it
// holds a set-up lock (debug builds check the host's callbacks and the modal waits), except for
// locks whose holders call out to nothing and wait on nothing. The audio thread only tries it
// (try_lock), which touches nothing of the calling thread's own state.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace detail {
// The calling thread's holds of every set-up lock (SetupLock::Hold and the pumps'), and whether
// some set-up lock keeps calls of its own: plain words in the thread's static block, read at
// every hold (the window thread's pumps take some at every idle).
extern constinit thread_local int32_t t_setupHolds [[gnu::tls_model("initial-exec")]];
extern constinit thread_local bool t_setupKeeps [[gnu::tls_model("initial-exec")]];
}  // namespace detail

class SetupLock : public std::enable_shared_from_this<SetupLock> {
 public:
  // One call kept back: what it is and its arguments in the owner's own terms, and the thread
  // that makes it.
  struct Call {
    int32_t kind = 0;
    int32_t code = 0;
    int32_t index = 0;
    float value = 0.0f;
    double key = 0.0;
    double time = 0.0;
    std::thread::id thread{};
  };

  // The object the lock is of: it makes the calls kept back, and it goes when the last use
  // after End ends.
  class Owner {
   public:
    // Makes the call, with no set-up lock held; answers what the call answered.
    virtual bool Send(const Call& call) = 0;
    // The call is taken to be made (now, or out of the kept calls): under the kept calls' own
    // lock, so that EditKept sees what was taken before it; nothing may be called from here.
    virtual void Taken(const Call& /*call*/) {}
    // The object ended and its last use ended: it goes (on the calling thread).
    virtual void End() = 0;

   protected:
    ~Owner() = default;
  };

  SetupLock() = default;
  ~SetupLock() = default;
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;

  // Set before other threads use the lock; null: calls are dropped and nothing goes at the end.
  void SetOwner(Owner* owner) { m_owner = owner; }

  // --- the lock: waited for, or tried once (never waits); the holder may take it again ---
  // (The standard library's names, so that std::lock_guard and std::unique_lock take it.) The
  // mutex is taken by the holder's first hold alone; its further holds (its window's pump inside
  // its idle, the engine's own reads inside the editor's work) only count.
  // NOLINTBEGIN(readability-identifier-naming)
  void lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (m_holder.load(std::memory_order_relaxed) != self) {
      m_mutex.lock();
      m_holder.store(self, std::memory_order_relaxed);
    }
    ++m_depth;
  }
  bool try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    if (m_holder.load(std::memory_order_relaxed) != self) {
      if (!m_mutex.try_lock()) return false;
      m_holder.store(self, std::memory_order_relaxed);
    }
    ++m_depth;
    return true;
  }
  void unlock() {
    if (--m_depth > 0) return;
    m_holder.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
  }
  // NOLINTEND(readability-identifier-naming)
  // A call out of the object (a host's callback) is about to be made: a debug build fails the
  // run when the calling thread holds the lock.
  void CheckCallOut() const {
    if (HeldHere()) Broken("a call out of the object made under its set-up lock");
  }
  // Whether the calling thread holds it, and how many times.
  bool HeldHere() const {
    return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id();
  }
  int32_t DepthHere() const { return HeldHere() ? m_depth : 0; }

  // --- the holds of the code that works for a user ---
  // The lock held for the scope, waited for or tried once (null: nothing to hold, and the scope
  // may go on), or held as a pump of the object's window holds it (kPump: tried once, a use of
  // the object, refused once it ended, let go of by a modal dialog of the window's events; an
  // editor's idle holds it so around its work and the window's pump). The calls the thread keeps
  // back go out as its last hold of any set-up lock ends.
  class Hold {
   public:
    enum class Mode { kWait, kTry, kPump };
    Hold(SetupLock* lock, Mode mode) : m_lock(lock), m_pump(mode == Mode::kPump) {
      if (m_lock == nullptr) return;
      if (m_pump) {
        m_held = m_lock->TryPumpHold();
        return;
      }
      if (mode == Mode::kWait) {
        m_lock->lock();
        m_held = true;
      } else {
        m_held = m_lock->try_lock();
      }
      if (m_held) ++detail::t_setupHolds;
    }
    ~Hold() {
      if (!m_held) return;
      if (m_pump) {
        m_lock->ReleasePumpHold();
        return;
      }
      --detail::t_setupHolds;
      m_lock->unlock();
      m_lock->AfterHold();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Whether the scope may read the object.
    bool Holds() const { return m_lock == nullptr || m_held; }

   private:
    SetupLock* m_lock;
    bool m_pump;
    bool m_held = false;
  };
  // The calling thread's holds (Hold and the pump's holds) of every set-up lock.
  static int32_t ThreadHolds();

  // --- the window's pump ---
  // A pump step of the object's window: the lock tried once and a use of the object begun;
  // refused once the object has ended. Each success is ended by one ReleasePumpHold, which may
  // end the object's last use.
  bool TryPumpHold() {
    if (!try_lock()) return false;
    // End sets its mark while it holds the lock: held here, the mark stands as it is read.
    if (Ended()) {
      unlock();
      return false;
    }
    EnterUse();
    ++m_pumpDepth;
    ++detail::t_setupHolds;
    return true;
  }
  void ReleasePumpHold() {
    --m_pumpDepth;
    --detail::t_setupHolds;
    unlock();
    AfterHold();
    LeaveUse();
  }
  // Whether a pump of the calling thread holds it now (its levels are let go of by a modal
  // dialog with the rest of that pump's).
  bool PumpHeldHere() const { return HeldHere() && m_pumpDepth > 0; }
  // For a wait on the user (a modal dialog's loop): lets go of the pump's holds the calling
  // thread has (its uses stay) and answers how many; Retake waits to have them again. A debug
  // build fails when the thread holds the lock for anything else meanwhile (another frame's
  // own work, which the wait would let go of): those holds are kept.
  int32_t LetGo();
  void Retake(int32_t levels);
  // Ends the waits on the user under way after a LetGo (and WaitEnds counts it): a window of the
  // object closed.
  void EndWaits() { m_waitEnds.fetch_add(1, std::memory_order_acq_rel); }
  uint64_t WaitEnds() const { return m_waitEnds.load(std::memory_order_acquire); }

  // --- the calls kept back ---
  // Makes the call now (Owner::Send), unless the calling thread holds a set-up lock or is making
  // a kept call: then it is kept, in its order, for the time the thread holds none. Answers what
  // the call answered, true for a kept call; false once the object has ended (nothing is made).
  bool Tell(Call call);
  // Changes the kept calls (of every thread), under their own lock; nothing may be called from
  // `edit`.
  void EditKept(const std::function<void(std::deque<Call>&)>& edit);
  // Whether the calling thread is making a kept call now.
  static bool SendingHere();

  // --- the object's uses and its end ---
  void EnterUse() { m_uses.fetch_add(1, std::memory_order_acq_rel); }
  // The last use after End runs Owner::End.
  void LeaveUse() {
    if (m_uses.fetch_sub(1, std::memory_order_acq_rel) == 1 && Ended()) LastUseEnded();
  }
  // The object ends (once the holder's step under way is done: the lock is waited for): nothing
  // kept is made any more, nothing is kept, the pump's holds are refused and the waits on the
  // user end. The object goes when its last use ends.
  void End();
  bool Ended() const { return m_ended.load(std::memory_order_acquire); }

 private:
  // Whether calls are kept (of any thread).
  bool Keeps() const { return m_keptCount.load(std::memory_order_acquire) > 0; }
  // A hold of the calling thread ended: when it was its last of any set-up lock, the calls it
  // kept go out.
  void AfterHold() {
    if (detail::t_setupHolds == 0 && (detail::t_setupKeeps || Keeps())) SendThreadsKept(this);
  }
  void LastUseEnded();
  // Makes the calling thread's kept calls of this lock, in their order.
  void SendKeptHere();
  // Makes the calling thread's kept calls of every set-up lock (`released`, the one it just let
  // go of, first), when it holds none and is making none.
  static void SendThreadsKept(SetupLock* released);
  // A debug build's end of the run when a rule of the lock is broken.
  static void Broken(const char* what);

  std::mutex m_mutex;
  std::atomic<std::thread::id> m_holder{};
  int32_t m_depth = 0;      // the holder's, written by it alone (0 while no thread holds it)
  int32_t m_pumpDepth = 0;  // of m_depth, the pump's holds
  Owner* m_owner = nullptr;
  std::atomic<bool> m_ended{false};
  std::atomic<bool> m_endRun{false};
  std::atomic<int64_t> m_uses{0};
  std::atomic<uint64_t> m_waitEnds{0};
  // The calls kept back, oldest first, with their own lock (held around the list alone).
  std::mutex m_keptMutex;
  std::deque<Call> m_kept;
  std::atomic<size_t> m_keptCount{0};
};

}  // namespace platform
