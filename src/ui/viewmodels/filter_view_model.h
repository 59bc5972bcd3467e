#pragma once

#include <memory>
#include <vector>

#include "application/contracts/repo.h"
#include "application/event_service.h"
#include "ui/models/wrapper_list_model.h"
#include "ui/viewmodels/support.h"
#include "ui/viewmodels/view_model_base.h"

namespace quenmarta::ui {

// The Filters tab: the stored filters in the order the router applies them
// (priority, highest first), a selection, an add panel and the commands of
// the tab's buttons. Every edit of a listed filter is stored.
class FilterViewModel : public quenmarta::ui::ViewModelBase, public IFilterViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(quenmarta::ui::FilterListModel* items READ Items CONSTANT FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableFilter* selection READ Selection WRITE SetSelection NOTIFY
                 selectionChanged FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableFilter* toAdd READ ToAdd NOTIFY toAddChanged FINAL)
  Q_PROPERTY(bool haveSelection READ HaveSelection NOTIFY haveSelectionChanged FINAL)
  Q_PROPERTY(bool selectionIsFirst READ SelectionIsFirst NOTIFY selectionIsFirstChanged FINAL)
  Q_PROPERTY(bool selectionIsLast READ SelectionIsLast NOTIFY selectionIsLastChanged FINAL)
  Q_PROPERTY(bool isAdding READ IsAdding NOTIFY isAddingChanged FINAL)

 public:
  FilterViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                  QObject* parent = nullptr);
  ~FilterViewModel() override;

  void Init();

  FilterListModel* Items() const { return items_; }
  ObservableFilter* Selection() const { return selection_; }
  ObservableFilter* ToAdd() const { return to_add_; }
  bool HaveSelection() const { return have_selection_; }
  bool SelectionIsFirst() const { return selection_is_first_; }
  bool SelectionIsLast() const { return selection_is_last_; }
  bool IsAdding() const { return is_adding_; }
  int LoadCount() const { return load_count_; }
  std::size_t PendingWork() const { return queue_->Pending(); }

  void SetSelection(ObservableFilter* value);

  Q_INVOKABLE void handleBeginAddClicked();
  Q_INVOKABLE void handleCancelAddClicked();
  Q_INVOKABLE void handleConfirmAddClicked();
  Q_INVOKABLE void handleDeleteClicked();
  Q_INVOKABLE void handlePromoteClicked();
  Q_INVOKABLE void handleDemoteClicked();

  void LoadAsync();

 signals:
  void selectionChanged();
  void toAddChanged();
  void haveSelectionChanged();
  void selectionIsFirstChanged();
  void selectionIsLastChanged();
  void isAddingChanged();
  void loaded();

 private:
  void ApplyLoad(std::vector<FilterPtr> filters, std::uint64_t edits_at_start);
  void OnSelectionChanged();
  void SwapAt(int a, int b);
  void SwapWithNext(int index);
  void AddAndSort(ObservableFilter* item);
  void OnFilterAdded(const FilterPtr& filter, const Filter* published);
  void OnFilterRemoved(std::int32_t id);
  void HandleItemChanged(ObservableFilter* item);
  void Store(ObservableFilter* item);
  void InsertSorted(ObservableFilter* item);
  void Track(ObservableFilter* item);
  void Untrack(ObservableFilter* item);
  void Retire(ObservableFilter* item);
  void SetToAdd(ObservableFilter* value);
  void SetFlag(bool& field, bool value, void (FilterViewModel::*signal)());

  std::shared_ptr<IRepo> repo_;
  std::shared_ptr<IEventService> events_;
  FilterListModel* items_;
  ObservableFilter* selection_ = nullptr;
  ObservableFilter* to_add_ = nullptr;
  // The first selection is a placeholder: HaveSelection stays false until
  // something is selected.
  bool selected_ = false;
  bool have_selection_ = false;
  bool selection_is_first_ = false;
  bool selection_is_last_ = false;
  bool is_adding_ = false;
  std::uint64_t edits_ = 0;
  int load_count_ = 0;
  // The records this view model is adding: their events are its own.
  std::vector<FilterPtr> adding_;
  std::shared_ptr<SerialQueue> queue_;
  std::vector<Subscriber> subscriptions_;
  Life life_;
};

}  // namespace quenmarta::ui
