#pragma once

// Hands items (blocks of bytes, batches of entries) from one thread to another in order,
// and gives them back to be filled again, so that a pipeline of two threads runs with a
// fixed amount of memory and the faster side waits for the slower one.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace lockmere::files {

// At most `capacity` items ever exist: the filling side takes an empty one (one given back,
// or a new default-made one while fewer exist) and waits when every item is in use; the
// other side takes the filled ones oldest first and gives each back when done with it.
// stop() ends every wait at once, for a side that gives up or is going away. Each side
// waits on a condition of its own, so a change wakes only the side it concerns.
//
// What an item holds and what a failure means stay with the user: an item comes back as
// it was given back, for its storage to be reused.
template <class Item>
class HandOver {
 public:
  explicit HandOver(std::size_t capacity) : capacity_(capacity) {}
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;

  // Filling side: an item to fill, waiting while all `capacity` are in use. Nothing once
  // stopped.
  std::optional<Item> take_empty() {
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [&] { return stopped_ || !empty_.empty() || made_ < capacity_; });
    if (stopped_) return std::nullopt;
    if (!empty_.empty()) {
      Item item = std::move(empty_.back());
      empty_.pop_back();
      return item;
    }
    ++made_;
    lock.unlock();
    // Made here rather than in place: an item type nested in a class that is still being
    // defined can look not default-constructible to the optional's constraints.
    Item made{};
    return made;
  }

  // Filling side: queues a filled item behind every one queued before it.
  void put_full(Item item) {
    {
      std::lock_guard lock(mutex_);
      full_.push_back(std::move(item));
    }
    filled_.notify_all();
  }

  // Filling side: nothing follows what is queued.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    filled_.notify_all();
  }

  // Other side: the oldest filled item, waiting for one. Nothing once closed and every
  // item taken, or once stopped.
  std::optional<Item> take_full() {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [&] { return stopped_ || closed_ || !full_.empty(); });
    if (stopped_ || full_.empty()) return std::nullopt;
    Item item = std::move(full_.front());
    full_.pop_front();
    return item;
  }

  // Other side: an item done with, to be filled again.
  void give_back(Item item) {
    {
      std::lock_guard lock(mutex_);
      empty_.push_back(std::move(item));
    }
    emptied_.notify_all();
  }

  // Filling side: waits until every item made has been given back, that is until all that
  // was queued is done with, or until stopped. The caller holds `kept` items of its own.
  void wait_until_done(std::size_t kept = 0) {
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [&] { return stopped_ || empty_.size() + kept == made_; });
  }

  // Ends every wait, on both sides, now and from now on.
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    filled_.notify_all();
    emptied_.notify_all();
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable filled_;   // the taking side waits on it
  std::condition_variable emptied_;  // the filling side waits on it
  std::deque<Item> full_;
  std::vector<Item> empty_;
  std::size_t made_ = 0;
  bool closed_ = false;
  bool stopped_ = false;
};

}  // namespace lockmere::files
