#pragma once
// An unbounded FIFO with one worker thread. The worker offers the oldest item
// to OnProcessItem; an item the handler leaves unhandled is offered again
// after at most a second (or at the next Enqueue).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/SimpleThread.h"

namespace skarvel {

template <class T>
class TAsyncQueue {
public:
  // (item, handled): handled comes in true; set it false to be offered the item again.
  using TProcessItemEvent = std::function<void(const T& iItem, bool& ioHandled)>;

  TAsyncQueue(bool iCreateSuspended, const std::string& iThreadName)
      : fThread(std::make_unique<TSimpleThread>(true, [this] { Execute(); }, iThreadName)) {
    if (!iCreateSuspended) fThread->Start();
  }
  // Stops the worker after the item being handled; items still queued are dropped.
  ~TAsyncQueue() { fThread.reset(); }
  TAsyncQueue(const TAsyncQueue&) = delete;
  TAsyncQueue& operator=(const TAsyncQueue&) = delete;

  void SetOnProcessItem(TProcessItemEvent iHandler) {
    std::lock_guard<std::mutex> guard(fMutex);
    fOnProcessItem = std::move(iHandler);
  }
  void Start() { fThread->Start(); }
  void Enqueue(T iItem) {
    {
      std::lock_guard<std::mutex> guard(fMutex);
      fItems.push_back(std::move(iItem));
    }
    fThread->SignalEvent();
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fItems.size();
  }
  TSimpleThread& Thread() { return *fThread; }

private:
  void Execute() {
    TSimpleThread* self = TSimpleThread::Current();
    while (!self->Terminated()) {
      T item;
      TProcessItemEvent handler;
      {
        std::lock_guard<std::mutex> guard(fMutex);
        if (!fItems.empty()) {
          item = fItems.front();
          handler = fOnProcessItem;
        }
      }
      if (!handler) {
        self->WaitForEvent(10000);
        continue;
      }
      bool handled = true;
      // A broadcast program keeps going: a failing item is reported and dropped.
      if (!RunGuarded(self->GetName(), [&] { handler(item, handled); })) handled = true;
      if (handled) {
        std::lock_guard<std::mutex> guard(fMutex);
        if (!fItems.empty()) fItems.pop_front();
      } else {
        // Signals of items already queued must not cut the retry pause short.
        self->ClearEvent();
        self->WaitForEvent(1000);
      }
    }
  }

  std::mutex fMutex;
  std::deque<T> fItems;
  TProcessItemEvent fOnProcessItem;
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace skarvel
