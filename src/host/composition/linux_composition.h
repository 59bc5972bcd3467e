#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeindex>
#include <vector>

#include "application/contracts/roles.h"
#include "application/default_browser_question.h"
#include "application/event_service.h"
#include "application/shared_slot.h"
#include "host/logging/logger_factory.h"
#include "infrastructure/data/sqlite_repo.h"

namespace spdlog {
class logger;
}

namespace quenmarta {

// Where the Linux build puts its objects together. It owns five singletons
// (logger factory, event bus, notifier, repository, the default-browser
// question that the window shows), made on first use under
// one re-entrant lock, dependencies first; every other object is new per
// resolution. Resolving a type that has no root fails.
class LinuxComposition {
 public:
  // How a root is built from the composition.
  using Root = std::function<std::shared_ptr<void>(LinuxComposition&)>;

  // `route`: the composition of a routed link or the extension's host,
  // which run on one thread and only read the database: its connection is
  // opened without SQLite's mutex, and read as it is when it cannot be
  // written.
  explicit LinuxComposition(bool route = false);
  ~LinuxComposition();
  LinuxComposition(const LinuxComposition&) = delete;
  LinuxComposition& operator=(const LinuxComposition&) = delete;

  template <typename T>
  std::shared_ptr<T> Resolve() {
    return std::static_pointer_cast<T>(ResolveType(typeid(T)));
  }
  std::shared_ptr<void> ResolveType(std::type_index type);

  // Closes the database and disposes the logger factory, and forgets the
  // other singletons; a later resolution makes fresh ones.
  void Dispose();
  // Closes the repository's database (see SqliteRepo::Close), when one was
  // made, though its users still hold it.
  void CloseDatabase();

  // Adds the roots that live in another module (the window's view models,
  // the updater), before the first resolution.
  static void AddRoot(std::type_index type, Root root);

  std::shared_ptr<LoggerFactory> EnsureLoggerFactory();
  std::shared_ptr<EventService> EnsureEvents();
  std::shared_ptr<INotifies> EnsureNotifier();
  std::shared_ptr<SqliteRepo> EnsureRepo();
  std::shared_ptr<DefaultBrowserQuestion> EnsureDefaultBrowserQuestion();
  // A new default-browser service whose entry starts the route program
  // (through the installation's stable path when there is one), for the
  // start-up question and the window's switch alike.
  std::shared_ptr<ISetsDefaultBrowser> NewDefaultBrowserService();
  // A new logger for the class `name`.
  std::shared_ptr<spdlog::logger> LoggerFor(std::string_view name);

 private:
  static std::map<std::type_index, Root>& Roots();

  const bool route_;
  std::recursive_mutex lock_;
  std::vector<std::shared_ptr<void>> disposables_;
  SharedSlot<LoggerFactory> logger_factory_;
  SharedSlot<EventService> events_;
  SharedSlot<INotifies> notifier_;
  SharedSlot<SqliteRepo> repo_;
  SharedSlot<DefaultBrowserQuestion> default_browser_question_;
};

// The resolver over a composition.
class LinuxResolver final : public IResolver {
 public:
  explicit LinuxResolver(std::shared_ptr<LinuxComposition> composition)
      : composition_(std::move(composition)) {}

 protected:
  std::shared_ptr<void> Get(std::type_index type) override {
    return composition_->ResolveType(type);
  }

 private:
  std::shared_ptr<LinuxComposition> composition_;
};

}  // namespace quenmarta
