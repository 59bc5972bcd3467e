#pragma once

#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "application/contracts/repo.h"
#include "application/event_service.h"
#include "ui/models/wrapper_list_model.h"
#include "ui/viewmodels/support.h"
#include "ui/viewmodels/view_model_base.h"

namespace quenmarta::ui {

// The Rules tab: the stored rules by priority, highest first, the catch-all
// last; a selection, an add panel and the commands of the tab's buttons.
// Every edit of a listed rule is stored; the list follows the repository.
class RuleViewModel : public quenmarta::ui::ViewModelBase, public IRuleViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(quenmarta::ui::RuleListModel* items READ Items CONSTANT FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableRule* selection READ Selection WRITE SetSelection NOTIFY
                 selectionChanged FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableRule* toAdd READ ToAdd NOTIFY toAddChanged FINAL)
  Q_PROPERTY(bool haveSelection READ HaveSelection NOTIFY haveSelectionChanged FINAL)
  Q_PROPERTY(bool selectionIsFirst READ SelectionIsFirst NOTIFY selectionIsFirstChanged FINAL)
  Q_PROPERTY(bool selectionIsLast READ SelectionIsLast NOTIFY selectionIsLastChanged FINAL)
  Q_PROPERTY(bool isAdding READ IsAdding NOTIFY isAddingChanged FINAL)
  Q_PROPERTY(
      bool isSelectionCatchAll READ IsSelectionCatchAll NOTIFY isSelectionCatchAllChanged FINAL)

 public:
  // How long browser and profile events are gathered into one reload.
  static constexpr std::chrono::milliseconds kReloadDelay{50};
  static constexpr std::chrono::milliseconds kReloadMaxDelay{1000};

  RuleViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                QObject* parent = nullptr);
  ~RuleViewModel() override;

  // Subscribes to the repository's events; the first load follows the
  // database's readiness.
  void Init();
  void SetReloadDelay(std::chrono::milliseconds delay) { reload_timer_.setInterval(delay); }

  RuleListModel* Items() const { return items_; }
  ObservableRule* Selection() const { return selection_; }
  ObservableRule* ToAdd() const { return to_add_; }
  bool HaveSelection() const { return have_selection_; }
  bool SelectionIsFirst() const { return selection_is_first_; }
  bool SelectionIsLast() const { return selection_is_last_; }
  bool IsAdding() const { return is_adding_; }
  bool IsSelectionCatchAll() const { return selection_ && selection_->IsCatchAll(); }
  const RuleChoicesPtr& Choices() const { return choices_; }
  // Loads that have replaced the list so far.
  int LoadCount() const { return load_count_; }
  // Stores, loads and adds waiting or running on the worker pool.
  std::size_t PendingWork() const { return queue_->Pending(); }

  void SetSelection(ObservableRule* value);

  Q_INVOKABLE void handleBeginAddClicked();
  Q_INVOKABLE void handleCancelAddClicked();
  Q_INVOKABLE void handleConfirmAddClicked();
  Q_INVOKABLE void handleDeleteClicked();
  Q_INVOKABLE void handlePromoteClicked();
  Q_INVOKABLE void handleDemoteClicked();

  // Reads the rules, browsers and profiles and replaces the list.
  void LoadAsync();

 signals:
  void selectionChanged();
  void toAddChanged();
  void haveSelectionChanged();
  void selectionIsFirstChanged();
  void selectionIsLastChanged();
  void isAddingChanged();
  void isSelectionCatchAllChanged();
  // The list was replaced by a load.
  void loaded();

 private:
  struct Snapshot {
    std::vector<RulePtr> rules;
    RuleChoicesPtr choices;
  };

  void RequestReload();
  void ApplyLoad(Snapshot snapshot, std::uint64_t edits_at_start);
  void OnSelectionChanged();
  ObservableRule* GetLastMovable() const;
  void SwapAt(int a, int b);
  void SwapWithNext(int index);
  void AddAndSort(ObservableRule* item);
  void OnRuleAdded(const RulePtr& rule);
  void OnRuleRemoved(std::int32_t id);
  void OnLaunchMatchCreated(const RulePtr& rule);
  void HandleItemChanged(ObservableRule* item);
  // Inserts a wrapper of `rule` where its priority places it.
  void InsertSorted(ObservableRule* item);
  void Track(ObservableRule* item);
  void Untrack(ObservableRule* item);
  // Deletes a wrapper that nothing shows any more.
  void Retire(ObservableRule* item);
  ObservableRule* NewToAdd();
  void SetToAdd(ObservableRule* value);
  void SetIsAdding(bool value);
  void SetFlag(bool& field, bool value, void (RuleViewModel::*signal)());

  std::shared_ptr<IRepo> repo_;
  std::shared_ptr<IEventService> events_;
  RuleListModel* items_;
  ObservableRule* selection_ = nullptr;
  ObservableRule* to_add_ = nullptr;
  // The first selection is a placeholder: HaveSelection stays false until
  // something is selected.
  bool selected_ = false;
  bool have_selection_ = false;
  bool selection_is_first_ = false;
  bool selection_is_last_ = false;
  bool is_adding_ = false;
  RuleChoicesPtr choices_ = RuleChoices::Empty();
  QTimer reload_timer_;
  std::chrono::steady_clock::time_point first_request_;
  std::uint64_t edits_ = 0;
  int load_count_ = 0;
  std::shared_ptr<SerialQueue> queue_;
  std::vector<Subscriber> subscriptions_;
  Life life_;
};

}  // namespace quenmarta::ui
