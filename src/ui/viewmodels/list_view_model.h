#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/contracts/repo.h"
#include "application/event_service.h"
#include "ui/models/wrapper_list_model.h"
#include "ui/viewmodels/support.h"
#include "ui/viewmodels/view_model_base.h"

namespace quenmarta::ui {

// What the rules, filters and apps tabs share: the listed wrappers in the
// order the tab shows them, the selection and its flags, the add panel, the
// commands of the tab's buttons, and one serial queue that loads and stores
// on the worker pool. Every edit of a listed item is stored; a failed store
// is logged and shown (`notSaved`) until a store succeeds. A type gives only
// how its items are read, stored and ordered (the hooks below).
class ListViewModel : public quenmarta::ui::ViewModelBase {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(quenmarta::ui::WrapperListModel* items READ List CONSTANT FINAL)
  Q_PROPERTY(QObject* selectedItem READ SelectedItem NOTIFY selectionChanged FINAL)
  Q_PROPERTY(bool haveSelection READ HaveSelection NOTIFY haveSelectionChanged FINAL)
  Q_PROPERTY(bool selectionIsFirst READ SelectionIsFirst NOTIFY selectionIsFirstChanged FINAL)
  Q_PROPERTY(bool selectionIsLast READ SelectionIsLast NOTIFY selectionIsLastChanged FINAL)
  Q_PROPERTY(bool isSelectionFixed READ IsSelectionFixed NOTIFY isSelectionFixedChanged FINAL)
  Q_PROPERTY(bool isAdding READ IsAdding NOTIFY isAddingChanged FINAL)
  Q_PROPERTY(bool canConfirmAdd READ CanConfirmAdd NOTIFY canConfirmAddChanged FINAL)
  Q_PROPERTY(bool canMove READ CanMove CONSTANT FINAL)
  Q_PROPERTY(bool notSaved READ NotSaved NOTIFY notSavedChanged FINAL)

 public:
  ~ListViewModel() override;

  WrapperListModel* List() const { return list_; }
  QObject* SelectedItem() const { return selection_; }
  QObject* ToAddItem() const { return to_add_; }
  // A listed item is selected (and, for apps, one that can be deleted).
  bool HaveSelection() const { return have_selection_; }
  bool SelectionIsFirst() const { return selection_is_first_; }
  bool SelectionIsLast() const { return selection_is_last_; }
  // The selection keeps its place and cannot be deleted (the catch-all).
  bool IsSelectionFixed() const { return is_selection_fixed_; }
  bool IsAdding() const { return is_adding_; }
  bool CanConfirmAdd() const { return can_confirm_add_; }
  virtual bool CanMove() const { return true; }
  // The last store failed; the next one that succeeds clears it.
  bool NotSaved() const { return not_saved_; }
  // Loads that have replaced the list so far.
  int LoadCount() const { return load_count_; }
  // Stores, loads and adds waiting or running on the worker pool.
  std::size_t PendingWork() const { return queue_->Pending(); }

  Q_INVOKABLE void select(QObject* item) { SetSelectedItem(item); }
  Q_INVOKABLE void handleBeginAddClicked();
  Q_INVOKABLE void handleCancelAddClicked();
  Q_INVOKABLE void handleConfirmAddClicked();
  Q_INVOKABLE void handleDeleteClicked();
  Q_INVOKABLE void handlePromoteClicked();
  Q_INVOKABLE void handleDemoteClicked();

  // Reads the stored items and replaces the list.
  virtual void LoadAsync() = 0;

 signals:
  void selectionChanged();
  void toAddChanged();
  void haveSelectionChanged();
  void selectionIsFirstChanged();
  void selectionIsLastChanged();
  void isSelectionFixedChanged();
  void isAddingChanged();
  void canConfirmAddChanged();
  void notSavedChanged();
  // The list was replaced by a load.
  void loaded();

 protected:
  // `list` is the typed list; `selection` and `to_add` the first
  // placeholders (the selection placeholder is not listed).
  ListViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                WrapperListModel* list, QObject* selection, QObject* to_add, QObject* parent);

  // The hooks of a type.
  // What tells an item apart across loads: "" while it is not stored yet.
  virtual std::string KeyOf(const QObject* item) const = 0;
  // Stores the item's record as it is now (a copy is taken here).
  virtual SerialQueue::Work StoreWork(QObject* item) = 0;
  // Removes the item's record; the item is no longer listed.
  virtual SerialQueue::Work RemoveWork(QObject* item) = 0;
  // Stores the priorities of two items together.
  virtual SerialQueue::Work SwapWork(QObject* a, QObject* b);
  // Stores `item`, the one of the add panel.
  virtual void ConfirmAdd(QObject* item) = 0;
  // The order: items of higher priority come first.
  virtual std::int32_t PriorityOf(const QObject* item) const;
  virtual void SetPriorityOf(QObject* item, std::int32_t priority);
  // An item that never moves and is never deleted (the catch-all rule).
  virtual bool IsFixed(const QObject* item) const;
  // Whether a listed item counts as a selection.
  virtual bool IsSelectable(const QObject* item) const;
  // A load found the selected item again as `to`.
  virtual void CarryOver(QObject* from, QObject* to);

  // Helpers for the types.
  std::shared_ptr<IRepo> Repo() const { return repo_; }
  std::shared_ptr<IEventService> Events() const { return events_; }
  Life::Token Watch() const { return life_.Watch(); }
  void Keep(Subscriber subscription) { subscriptions_.push_back(std::move(subscription)); }
  void Enqueue(SerialQueue::Work work) { queue_->Enqueue(std::move(work)); }
  // Stores the item now, as an edit of it would.
  void StoreNow(QObject* item);
  // Runs `read` on the queue (replacing a load that still waits); what it
  // returns runs on the main thread, unless an edit was queued meanwhile,
  // when the load starts again.
  void QueueLoad(std::string what, std::function<std::function<void()>()> read);
  // Replaces the list (each wrapper owned by this view model), keeping the
  // selection when its item is among them.
  void ReplaceItems(QList<QObject*> wrappers);
  // Inserts an item below those of a higher or equal priority.
  void InsertSorted(QObject* item);
  void InsertAt(int row, QObject* item);
  // Removes the listed item whose key is `key`, if any.
  void RemoveByKey(const std::string& key);
  bool IsListed(const QObject* item) const {
    return list_->indexOf(const_cast<QObject*>(item)) >= 0;
  }
  bool HasKey(const std::string& key) const;
  void SetSelectedItem(QObject* item);
  void SetToAddItem(QObject* item);
  void SetIsAdding(bool value);
  // Brings the selection's flags up to date.
  void OnSelectionChanged();

 private slots:
  void UpdateCanConfirmAdd();

 private:
  void HandleItemChanged(QObject* item);
  void OnWorkDone(bool writes, bool failed);
  void SwapAt(int a, int b);
  QObject* LastMovable() const;
  void Track(QObject* item);
  void Untrack(QObject* item);
  // Deletes a wrapper that nothing shows any more.
  void Retire(QObject* item);
  void SetFlag(bool& field, bool value, void (ListViewModel::*signal)());

  std::shared_ptr<IRepo> repo_;
  std::shared_ptr<IEventService> events_;
  WrapperListModel* list_;
  QObject* selection_ = nullptr;
  QObject* to_add_ = nullptr;
  bool have_selection_ = false;
  bool selection_is_first_ = false;
  bool selection_is_last_ = false;
  bool is_selection_fixed_ = false;
  bool is_adding_ = false;
  bool can_confirm_add_ = false;
  bool not_saved_ = false;
  // Set while a swap writes both priorities: they are stored together.
  bool swapping_ = false;
  std::uint64_t edits_ = 0;
  int load_count_ = 0;
  std::vector<Subscriber> subscriptions_;
  Life life_;
  std::shared_ptr<SerialQueue> queue_;
};

// The next priority above `highest`: 1 for an empty store, a store of only
// negative priorities, or when the sum leaves the 32-bit range.
std::int32_t NextPriority(std::int32_t highest);

// The priorities two neighbours take when they change places: `upper` is
// the priority of the item that ends above. Distinct also when the two
// shared one; `below` is the priority of the item under the pair (if any),
// which the lower one avoids when it can.
struct SwappedPriorities {
  std::int32_t upper;
  std::int32_t lower;
};
SwappedPriorities SwapPriorities(std::int32_t was_upper, std::int32_t was_lower,
                                 std::optional<std::int32_t> below);

}  // namespace quenmarta::ui
