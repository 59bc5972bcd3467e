#include "ui/viewmodels/qt_main_dispatcher.h"

#include <QCoreApplication>
#include <future>

#include "domain/errors.h"

namespace quenmarta::ui {

struct QtMainDispatcher::Pending {
  std::promise<void> done;
  std::once_flag once;
  void Finish(std::exception_ptr error) {
    std::call_once(once, [&] {
      if (error) {
        done.set_exception(error);
      } else {
        done.set_value();
      }
    });
  }
};

std::shared_ptr<QtMainDispatcher> QtMainDispatcher::Install() {
  auto dispatcher = std::make_shared<QtMainDispatcher>();
  IDispatcher::SetCurrent(dispatcher);
  if (Threads::Main::Set()) Threads::Main::RunQueued();
  return dispatcher;
}

namespace {
// Lives on the main thread; each of its events runs the dispatcher's queue.
class Waker final : public QObject {
 public:
  explicit Waker(QtMainDispatcher* dispatcher) : dispatcher_(dispatcher) {}

 protected:
  void customEvent(QEvent*) override { dispatcher_->RunQueued(); }

 private:
  QtMainDispatcher* dispatcher_;
};
}  // namespace

QtMainDispatcher::QtMainDispatcher()
    : main_thread_(std::this_thread::get_id()), receiver_(new Waker(this)) {
  // The receiver lives on the main thread; the loop's end closes us.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, receiver_,
                   [this] { Close(); });
  QObject::connect(QCoreApplication::instance(), &QObject::destroyed, receiver_,
                   [this] { Close(); });
}

QtMainDispatcher::~QtMainDispatcher() {
  Close();
  delete receiver_;
}

void QtMainDispatcher::Post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  EnqueueLocked(std::move(work));
}

void QtMainDispatcher::EnqueueLocked(std::function<void()> work) {
  queue_.push_back(std::move(work));
  if (wake_pending_) return;
  wake_pending_ = true;
  // The event carries nothing: the work waits in queue_.
  QCoreApplication::postEvent(receiver_, new QEvent(QEvent::User));
}

void QtMainDispatcher::RunQueued() {
  {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
  }
  // One at a time: work that turns the event loop itself runs the rest of
  // the queue in order.
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

void QtMainDispatcher::Send(const std::function<void()>& work) {
  if (std::this_thread::get_id() == main_thread_) {
    work();
    return;
  }
  auto pending = std::make_shared<Pending>();
  auto done = pending->done.get_future();
  {
    std::lock_guard lock(mutex_);
    if (closed_) throw InvalidOperationError("The main thread's event loop has ended.");
    const auto id = next_send_++;
    sends_.emplace(id, pending);
    EnqueueLocked([this, id, pending, &work] {
      {
        // Close (also on this thread) may have failed the send already,
        // and its caller may be gone with `work`.
        std::lock_guard inner(mutex_);
        if (sends_.erase(id) == 0) return;
      }
      std::exception_ptr error;
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
      pending->Finish(error);
    });
  }
  done.get();
}

void QtMainDispatcher::Close() {
  std::unordered_map<std::uint64_t, std::shared_ptr<Pending>> waiting;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting.swap(sends_);
  }
  for (auto& [id, pending] : waiting) {
    pending->Finish(
        std::make_exception_ptr(InvalidOperationError("The main thread's event loop has ended.")));
  }
}

bool QtMainDispatcher::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void PostToMain(std::function<void()> work) {
  auto& main = Threads::Main::Instance();
  if (main.IsSet()) {
    // The future is not awaited: a dropped post simply never runs.
    (void)main.InvokeAsync(std::move(work));
  } else {
    main.Dispatch(std::move(work));
  }
}

}  // namespace quenmarta::ui
