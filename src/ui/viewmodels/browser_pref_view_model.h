#pragma once

#include <memory>
#include <vector>

#include "application/contracts/repo.h"
#include "application/event_service.h"
#include "ui/models/wrapper_list_model.h"
#include "ui/viewmodels/support.h"
#include "ui/viewmodels/view_model_base.h"

namespace quenmarta::ui {

// The Apps tab: the installed browsers and the apps the user added, a
// selection, an add panel, and deletion that hands the app's rules to
// another app.
class BrowserPrefViewModel : public quenmarta::ui::ViewModelBase, public IBrowserPrefViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(quenmarta::ui::BrowserListModel* items READ Items CONSTANT FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableBrowser* selection READ Selection WRITE SetSelection NOTIFY
                 selectionChanged FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableBrowser* toAdd READ ToAdd NOTIFY toAddChanged FINAL)
  Q_PROPERTY(bool haveSelection READ HaveSelection NOTIFY haveSelectionChanged FINAL)
  Q_PROPERTY(bool isAdding READ IsAdding NOTIFY isAddingChanged FINAL)

 public:
  // Subscribes to the repository's events at once.
  BrowserPrefViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                       QObject* parent = nullptr);
  ~BrowserPrefViewModel() override;

  BrowserListModel* Items() const { return items_; }
  ObservableBrowser* Selection() const { return selection_; }
  ObservableBrowser* ToAdd() const { return to_add_; }
  bool HaveSelection() const { return have_selection_; }
  bool IsAdding() const { return is_adding_; }
  int LoadCount() const { return load_count_; }
  std::size_t PendingWork() const { return queue_->Pending(); }

  void SetSelection(ObservableBrowser* value);

  Q_INVOKABLE void handleBeginAddClicked();
  Q_INVOKABLE void handleCancelAddClicked();
  Q_INVOKABLE void handleConfirmAddClicked();
  Q_INVOKABLE void handleDeleteClicked();

  void LoadAsync();

 signals:
  void selectionChanged();
  void toAddChanged();
  void haveSelectionChanged();
  void isAddingChanged();
  void loaded();

 private:
  ObservableBrowser* Wrap(BrowserPtr browser);
  void ApplyLoad(std::vector<BrowserPtr> browsers, std::uint64_t edits_at_start);
  void OnBrowserAdded(const BrowserPtr& browser);
  void OnBrowserRemoved(const QString& id);
  void HandleItemChanged(ObservableBrowser* item);
  void UpdateHaveSelection();
  void Track(ObservableBrowser* item);
  void Untrack(ObservableBrowser* item);
  void Retire(ObservableBrowser* item);
  void SetToAdd(ObservableBrowser* value);
  void SetIsAdding(bool value);

  std::shared_ptr<IRepo> repo_;
  std::shared_ptr<IEventService> events_;
  BrowserListModel* items_;
  ObservableBrowser* selection_ = nullptr;
  ObservableBrowser* to_add_ = nullptr;
  bool have_selection_ = false;
  bool is_adding_ = false;
  std::uint64_t edits_ = 0;
  int load_count_ = 0;
  std::shared_ptr<SerialQueue> queue_;
  std::vector<Subscriber> subscriptions_;
  Life life_;
};

}  // namespace quenmarta::ui
