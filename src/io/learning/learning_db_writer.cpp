/*
 * Stores feedback writes straight away when the database is free and hands them to one background
 * thread when it is not. A write is first tried on the calling thread with a zero busy timeout; a
 * locked store, or writes already waiting, sends it to a queue that the worker empties front
 * first, with growing pauses between retries. One mutex guards the queue, its flags and the thread
 * handle, and is released while the database is worked on. LearningDbWriter passes its calls to
 * the single process-wide queue.
 */
#include "io/learning/learning_db_writer.h"

#include "io/learning/learning_db.h"
#include "io/learning/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

namespace korvane {

void store_feedback(LearningDB& db, const FeedbackWrite& w) {
  db.record_feedback(w.entity_id, w.label, w.features, w.dxf_hash, w.purpose, w.source);
  if (w.shape_template) {
    const ShapeTemplate& t = *w.shape_template;
    db.record_shape_template(t.area_mm2, t.aspect_ratio, t.n_vertices, t.width_mm, t.height_mm, t.fill_ratio,
                             t.purpose, t.weight, t.source);
  }
}

namespace {

// SQLite keeps the primary code in the low byte of an extended one: SQLITE_BUSY_SNAPSHOT is 517,
// and 517 & 0xFF gives 5, which is SQLITE_BUSY.
bool is_lock_error(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

enum class Stored { Yes, Locked };

// One attempt that waits at most `wait_ms` for the lock. A store that
// cannot be opened counts as locked (it is tried again later); any other
// failure is the write's own and is thrown.
Stored store_now(const FeedbackWrite& w, int wait_ms) {
  std::optional<LearningDB> db;
  try {
    db.emplace();
  } catch (const LearningDbError&) {
    return Stored::Locked;
  }
  sqlite3_busy_timeout(db->conn().handle(), wait_ms);
  try {
    SqliteTransaction tx(db->conn());
    store_feedback(*db, w);
    tx.commit();
  } catch (const SqliteError& e) {
    if (is_lock_error(e.code())) return Stored::Locked;
    throw;
  }
  db->close();
  return Stored::Yes;
}

class WriteQueue {
 public:
  static WriteQueue& instance() {
    // Never destroyed: the worker may outlive static destruction at exit;
    // finish() is the orderly end.
    static WriteQueue* q = new WriteQueue;
    return *q;
  }

  void write(const FeedbackWrite& w) {
    {
      // Waiting or running writes go first; trying the store now would put this one ahead of them.
      std::lock_guard lock(m_);
      if (!items_.empty() || writing_) {
        enqueue(w);
        return;
      }
    }
    // The store is tried without waiting for its lock.
    if (store_now(w, 0) == Stored::Yes) return;
    std::lock_guard lock(m_);
    enqueue(w);
  }

  std::size_t pending() {
    std::lock_guard lock(m_);
    return items_.size();
  }

  bool flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_);
    return idle_.wait_for(lock, timeout, [this] { return items_.empty() && !writing_; });
  }

  std::size_t finish(std::chrono::milliseconds timeout) {
    flush(timeout);
    std::thread worker;
    {
      std::lock_guard lock(m_);
      stop_ = true;
      // The handle is moved out so that the join runs without m_, which the worker has to take
      // before it can end.
      worker = std::move(worker_);
    }
    wake_.notify_all();
    if (worker.joinable()) worker.join();
    std::lock_guard lock(m_);
    stop_ = false;
    const std::size_t left = items_.size();
    if (left > 0) std::cerr << "learning store: " << left << " writes could not be stored (the store stayed locked)\n";
    return left;
  }

 private:
  // Called with the lock held.
  void enqueue(const FeedbackWrite& w) {
    items_.push_back(w);
    if (!worker_.joinable() && !stop_) worker_ = std::thread([this] { run(); });
    wake_.notify_all();
  }

  void run() {
    auto pause = std::chrono::milliseconds(200);
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !items_.empty(); });
      if (items_.empty()) return;
      const FeedbackWrite w = items_.front();
      // The entry stays in items_ during the attempt, so pending() counts it and new writes queue
      // behind it.
      writing_ = true;
      lock.unlock();
      // Stays true when store_now throws, so a refused write is logged and removed; only a locked
      // store keeps it at the front.
      bool done = true;
      try {
        done = store_now(w, 2000) == Stored::Yes;
      } catch (const std::exception& e) {
        std::cerr << "learning store: a write was refused: " << e.what() << "\n";
      }
      lock.lock();
      writing_ = false;
      if (done) {
        items_.pop_front();
        pause = std::chrono::milliseconds(200);
        if (items_.empty()) idle_.notify_all();
        continue;
      }
      // Once stop_ is set the worker still stores on until the queue is empty or one attempt meets
      // the lock; finish() counts the rest.
      if (stop_) return;
      // Locked: tried again a little later, never dropped.
      wake_.wait_for(lock, pause, [this] { return stop_; });
      if (stop_) return;
      // Successive failures wait 200, 400, 800, 1600, 3200 and then 5000 ms.
      pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    }
  }

  std::mutex m_;
  std::condition_variable wake_, idle_;
  std::deque<FeedbackWrite> items_;
  bool writing_ = false;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace

void LearningDbWriter::write(const FeedbackWrite& w) { WriteQueue::instance().write(w); }

std::size_t LearningDbWriter::pending() { return WriteQueue::instance().pending(); }

bool LearningDbWriter::flush(std::chrono::milliseconds timeout) { return WriteQueue::instance().flush(timeout); }

std::size_t LearningDbWriter::finish(std::chrono::milliseconds timeout) {
  return WriteQueue::instance().finish(timeout);
}

}  // namespace korvane
