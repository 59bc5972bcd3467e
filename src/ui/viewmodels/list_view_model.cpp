#include "ui/viewmodels/list_view_model.h"

#include <algorithm>
#include <limits>

namespace quenmarta::ui {

std::int32_t NextPriority(std::int32_t highest) {
  const std::int64_t next = static_cast<std::int64_t>(highest) + 1;
  return next > 0 && next <= std::numeric_limits<std::int32_t>::max()
             ? static_cast<std::int32_t>(next)
             : 1;
}

SwappedPriorities SwapPriorities(std::int32_t was_upper, std::int32_t was_lower,
                                 std::optional<std::int32_t> below) {
  if (was_upper != was_lower) return {was_upper, was_lower};
  // A pair that shares a priority is ordered by its rows alone, which the
  // router does not read as the window shows: the swap parts them.
  const std::int64_t p = was_upper;
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // The lowest priority belongs to the catch-all alone.
  const bool can_lower = p - 1 > kMin && !(below && *below == p - 1);
  if (can_lower || p == kMax) {
    return {static_cast<std::int32_t>(p), static_cast<std::int32_t>(p - 1)};
  }
  return {static_cast<std::int32_t>(p + 1), static_cast<std::int32_t>(p)};
}

ListViewModel::ListViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                             WrapperListModel* list, QObject* selection, QObject* to_add,
                             QObject* parent)
    : ViewModelBase(parent),
      repo_(std::move(repo)),
      events_(std::move(events)),
      list_(list),
      selection_(selection),
      to_add_(to_add) {
  list_->setParent(this);
  selection_->setParent(this);
  to_add_->setParent(this);
  const auto token = life_.Watch();
  queue_ = std::make_shared<SerialQueue>(
      [token, this](const std::string& what, bool writes, std::exception_ptr error) {
        if (error) LogFailure(what, error);
        const bool failed = static_cast<bool>(error);
        Life::Then(token, [this, writes, failed] { OnWorkDone(writes, failed); });
      });
  connect(to_add_, SIGNAL(isValidChanged()), this, SLOT(UpdateCanConfirmAdd()));
  can_confirm_add_ = to_add_->property("isValid").toBool();
}

ListViewModel::~ListViewModel() { subscriptions_.clear(); }

SerialQueue::Work ListViewModel::SwapWork(QObject*, QObject*) { return {}; }
std::int32_t ListViewModel::PriorityOf(const QObject*) const { return 0; }
void ListViewModel::SetPriorityOf(QObject*, std::int32_t) {}
bool ListViewModel::IsFixed(const QObject*) const { return false; }
bool ListViewModel::IsSelectable(const QObject*) const { return true; }
void ListViewModel::CarryOver(QObject*, QObject*) {}

void ListViewModel::OnWorkDone(bool writes, bool failed) {
  if (failed && writes) {
    SetFlag(not_saved_, true, &ListViewModel::notSavedChanged);
  } else if (!failed && writes) {
    SetFlag(not_saved_, false, &ListViewModel::notSavedChanged);
  }
}

void ListViewModel::QueueLoad(std::string what, std::function<std::function<void()>()> read) {
  const auto token = life_.Watch();
  const std::uint64_t edits = edits_;
  Enqueue({"load", std::move(what), false, [token, this, edits, read = std::move(read)] {
             auto apply = read();
             Life::Then(token, [this, edits, apply = std::move(apply)] {
               if (edits_ != edits) {
                 // An edit was queued after this load read the store: its
                 // answer may show the old values. Read again.
                 LoadAsync();
                 return;
               }
               apply();
             });
           }});
}

void ListViewModel::ReplaceItems(QList<QObject*> wrappers) {
  const std::string selected = IsListed(selection_) ? KeyOf(selection_) : std::string();
  QObject* found = nullptr;
  for (QObject* wrapper : wrappers) {
    if (!found && !selected.empty() && KeyOf(wrapper) == selected) found = wrapper;
    Track(wrapper);
  }
  if (found) CarryOver(selection_, found);
  const QList<QObject*> old_items = list_->Objects();
  for (QObject* object : old_items) Untrack(object);
  list_->Reset(std::move(wrappers));
  for (QObject* object : old_items) {
    if (object != selection_ && object != to_add_) object->deleteLater();
  }
  if (found) {
    SetSelectedItem(found);
  } else {
    // The selection is no longer listed, or never was: it stays as it is.
    OnSelectionChanged();
  }
  ++load_count_;
  emit loaded();
}

void ListViewModel::InsertSorted(QObject* item) {
  const auto& objects = list_->Objects();
  const std::int32_t priority = PriorityOf(item);
  int row = 0;
  while (row < objects.size() && PriorityOf(objects[row]) >= priority) ++row;
  InsertAt(row, item);
}

void ListViewModel::InsertAt(int row, QObject* item) {
  list_->Insert(row, item);
  Track(item);
  OnSelectionChanged();
}

bool ListViewModel::HasKey(const std::string& key) const {
  for (QObject* object : list_->Objects()) {
    if (KeyOf(object) == key) return true;
  }
  return false;
}

void ListViewModel::RemoveByKey(const std::string& key) {
  const auto& objects = list_->Objects();
  for (int row = 0; row < objects.size(); ++row) {
    QObject* item = objects[row];
    if (KeyOf(item) != key) continue;
    list_->RemoveAt(row);
    Untrack(item);
    Retire(item);
    OnSelectionChanged();
    return;
  }
}

void ListViewModel::SetSelectedItem(QObject* item) {
  if (selection_ == item || !item) return;
  QObject* old = selection_;
  selection_ = item;
  OnSelectionChanged();
  emit selectionChanged();
  Retire(old);
}

void ListViewModel::OnSelectionChanged() {
  const bool listed = IsListed(selection_);
  SetFlag(have_selection_, listed && IsSelectable(selection_),
          &ListViewModel::haveSelectionChanged);
  auto same_priority = [this](const QObject* a, const QObject* b) {
    if (!a || !b) return a == b;
    return PriorityOf(a) == PriorityOf(b);
  };
  const bool movable = CanMove() && listed;
  SetFlag(selection_is_first_, movable && same_priority(selection_, list_->Objects().value(0)),
          &ListViewModel::selectionIsFirstChanged);
  SetFlag(selection_is_last_, movable && same_priority(selection_, LastMovable()),
          &ListViewModel::selectionIsLastChanged);
  SetFlag(is_selection_fixed_, listed && IsFixed(selection_),
          &ListViewModel::isSelectionFixedChanged);
}

QObject* ListViewModel::LastMovable() const {
  const auto& objects = list_->Objects();
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    if (!IsFixed(*it)) return *it;
  }
  return nullptr;
}

void ListViewModel::handleBeginAddClicked() { SetIsAdding(true); }

void ListViewModel::handleCancelAddClicked() { SetIsAdding(false); }

void ListViewModel::handleConfirmAddClicked() {
  SetIsAdding(false);
  ConfirmAdd(to_add_);
}

void ListViewModel::handleDeleteClicked() {
  const int index = list_->indexOf(selection_);
  if (index < 0) return;
  list_->RemoveAt(index);
  Untrack(selection_);
  OnSelectionChanged();
  ++edits_;
  Enqueue(RemoveWork(selection_));
}

void ListViewModel::handlePromoteClicked() {
  const int index = list_->indexOf(selection_);
  if (index > 0) SwapAt(index, index - 1);
}

void ListViewModel::handleDemoteClicked() {
  const int index = list_->indexOf(selection_);
  if (index >= 0 && index < list_->Count() - 1) SwapAt(index, index + 1);
}

void ListViewModel::SwapAt(int a, int b) {
  if (!CanMove()) return;
  QObject* moved = list_->Objects().at(a);
  QObject* other = list_->Objects().at(b);
  // The catch-all keeps its place and its priority.
  if (IsFixed(moved) || IsFixed(other)) return;
  const int top = std::min(a, b);
  QObject* was_upper = list_->Objects().at(top);
  QObject* was_lower = list_->Objects().at(top + 1);
  std::optional<std::int32_t> below;
  if (top + 2 < list_->Count()) below = PriorityOf(list_->Objects().at(top + 2));
  const auto priorities = SwapPriorities(PriorityOf(was_upper), PriorityOf(was_lower), below);
  swapping_ = true;
  SetPriorityOf(was_lower, priorities.upper);
  SetPriorityOf(was_upper, priorities.lower);
  swapping_ = false;
  list_->MoveAdjacent(a, b);
  ++edits_;
  Enqueue(SwapWork(was_lower, was_upper));
  if (selection_ == moved) {
    OnSelectionChanged();
  } else {
    SetSelectedItem(moved);
  }
}

void ListViewModel::HandleItemChanged(QObject* item) {
  if (swapping_ || KeyOf(item).empty()) return;
  StoreNow(item);
}

void ListViewModel::StoreNow(QObject* item) {
  ++edits_;
  Enqueue(StoreWork(item));
}

void ListViewModel::Track(QObject* item) {
  auto changed = [this, item] { HandleItemChanged(item); };
  if (auto* model = qobject_cast<Model*>(item)) {
    connect(model, &Model::recordChanged, this, changed);
  } else if (auto* browser = qobject_cast<ObservableBrowser*>(item)) {
    connect(browser, &ObservableBrowser::recordChanged, this, changed);
  }
}

void ListViewModel::Untrack(QObject* item) { disconnect(item, nullptr, this, nullptr); }

void ListViewModel::Retire(QObject* item) {
  if (!item || item == selection_ || item == to_add_) return;
  if (IsListed(item)) return;
  item->deleteLater();
}

void ListViewModel::SetToAddItem(QObject* item) {
  if (to_add_ == item) return;
  QObject* old = to_add_;
  disconnect(old, SIGNAL(isValidChanged()), this, SLOT(UpdateCanConfirmAdd()));
  to_add_ = item;
  connect(to_add_, SIGNAL(isValidChanged()), this, SLOT(UpdateCanConfirmAdd()));
  UpdateCanConfirmAdd();
  emit toAddChanged();
  Retire(old);
}

void ListViewModel::UpdateCanConfirmAdd() {
  SetFlag(can_confirm_add_, to_add_ && to_add_->property("isValid").toBool(),
          &ListViewModel::canConfirmAddChanged);
}

void ListViewModel::SetIsAdding(bool value) {
  SetFlag(is_adding_, value, &ListViewModel::isAddingChanged);
}

void ListViewModel::SetFlag(bool& field, bool value, void (ListViewModel::*signal)()) {
  if (field == value) return;
  field = value;
  emit(this->*signal)();
}

}  // namespace quenmarta::ui
