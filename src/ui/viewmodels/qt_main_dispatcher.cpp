#include "ui/viewmodels/qt_main_dispatcher.h"

#include <QCoreApplication>
#include <QThread>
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

QtMainDispatcher::QtMainDispatcher() : receiver_(new QObject()) {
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
  QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}

void QtMainDispatcher::Send(const std::function<void()>& work) {
  if (QThread::currentThread() == receiver_->thread()) {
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
    QMetaObject::invokeMethod(
        receiver_,
        [this, id, pending, &work] {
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
        },
        Qt::QueuedConnection);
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
    pending->Finish(std::make_exception_ptr(
        InvalidOperationError("The main thread's event loop has ended.")));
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
