#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <typeindex>

#include "application/contracts/roles.h"
#include "application/default_browser_question.h"
#include "application/event_service.h"
#include "infrastructure/data/sqlite_repo.h"

namespace quenmarta::ui {

// The window's object graph over services that touch nothing outside the
// process: launching, synchronising and the default-browser role do
// nothing, and the repository is a fresh database in a temporary folder of
// its own (removed with the composition), never the user's. For previews
// and tests. Its event bus is a real one, so the lists follow the
// database.
class DesignTimeComposition {
 public:
  DesignTimeComposition();
  ~DesignTimeComposition();
  DesignTimeComposition(const DesignTimeComposition&) = delete;
  DesignTimeComposition& operator=(const DesignTimeComposition&) = delete;

  template <typename T>
  std::shared_ptr<T> Resolve() {
    return std::static_pointer_cast<T>(ResolveType(typeid(T)));
  }
  // Fails with InvalidOperationError for a type without a root.
  std::shared_ptr<void> ResolveType(std::type_index type);

  const std::filesystem::path& Folder() const { return folder_; }
  std::shared_ptr<IEventService> EnsureEvents();
  std::shared_ptr<SqliteRepo> EnsureRepo();
  // The question the window shows; nothing here asks it.
  std::shared_ptr<DefaultBrowserQuestion> EnsureDefaultBrowserQuestion();

 private:
  std::filesystem::path folder_;
  std::recursive_mutex lock_;
  std::shared_ptr<IEventService> events_;
  std::shared_ptr<SqliteRepo> repo_;
  std::shared_ptr<DefaultBrowserQuestion> default_browser_question_;
};

// The resolver over a design-time composition.
class DesignTimeResolver final : public IResolver {
 public:
  explicit DesignTimeResolver(std::shared_ptr<DesignTimeComposition> composition)
      : composition_(std::move(composition)) {}

 protected:
  std::shared_ptr<void> Get(std::type_index type) override {
    return composition_->ResolveType(type);
  }

 private:
  std::shared_ptr<DesignTimeComposition> composition_;
};

}  // namespace quenmarta::ui
