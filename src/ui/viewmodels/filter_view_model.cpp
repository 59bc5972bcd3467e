#include "ui/viewmodels/filter_view_model.h"

#include <QPointer>
#include <algorithm>
#include <limits>

#include "application/db_ready.h"

namespace quenmarta::ui {

namespace {
std::int32_t NextPriority(std::int32_t highest) {
  const std::int64_t next = static_cast<std::int64_t>(highest) + 1;
  return next > 0 && next <= std::numeric_limits<std::int32_t>::max()
             ? static_cast<std::int32_t>(next)
             : 1;
}

bool SameValues(const Filter& a, const Filter& b) {
  return a.Priority == b.Priority && a.IsEnabled == b.IsEnabled && a.Name == b.Name &&
         a.Pattern == b.Pattern && a.PatternType == b.PatternType && a.Template == b.Template;
}
}  // namespace

FilterViewModel::FilterViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                                 QObject* parent)
    : ViewModelBase(parent),
      repo_(std::move(repo)),
      events_(std::move(events)),
      items_(new FilterListModel(this)),
      selection_(ObservableFilter::From(Filter::Default(), this)),
      to_add_(ObservableFilter::From(Filter::Default(), this)),
      queue_(std::make_shared<SerialQueue>()) {}

FilterViewModel::~FilterViewModel() { subscriptions_.clear(); }

void FilterViewModel::Init() {
  const auto token = life_.Watch();
  subscriptions_.push_back(
      events_->Subscribe<FilterEvent::Added>([token, this](const FilterEvent::Added& event) {
        auto filter = std::make_shared<Filter>(*event.Filter);
        const Filter* published = event.Filter.get();
        Life::Then(token, [this, filter, published] { OnFilterAdded(filter, published); });
      }));
  subscriptions_.push_back(
      events_->Subscribe<FilterEvent::Removed>([token, this](const FilterEvent::Removed& event) {
        const std::int32_t id = event.Filter->Id;
        Life::Then(token, [this, id] { OnFilterRemoved(id); });
      }));
  subscriptions_.push_back(SubscribeDbReady(*events_, *repo_, [token, this](const DbEvent::Ready&) {
    Life::Then(token, [this] { LoadAsync(); });
    return Tasks::Completed();
  }));
}

void FilterViewModel::LoadAsync() {
  const auto token = life_.Watch();
  const std::uint64_t edits = edits_;
  queue_->Enqueue("load", [repo = repo_, token, this, edits] {
    auto filters = Await([&] { return repo->GetFilters(); });
    std::stable_sort(filters.begin(), filters.end(), [](const FilterPtr& a, const FilterPtr& b) {
      return a->Priority > b->Priority;
    });
    Life::Then(token, [this, filters = std::move(filters), edits]() mutable {
      ApplyLoad(std::move(filters), edits);
    });
  });
}

void FilterViewModel::ApplyLoad(std::vector<FilterPtr> filters, std::uint64_t edits_at_start) {
  if (edits_ != edits_at_start) {
    LoadAsync();
    return;
  }
  const int selected_id = items_->indexOf(selection_) >= 0 ? selection_->Id() : 0;
  QList<QObject*> wrappers;
  wrappers.reserve(static_cast<qsizetype>(filters.size()));
  ObservableFilter* new_selection = nullptr;
  for (auto& filter : filters) {
    auto* wrapper = ObservableFilter::From(std::move(filter), this);
    if (selected_id != 0 && wrapper->Id() == selected_id && !new_selection) new_selection = wrapper;
    Track(wrapper);
    wrappers.append(wrapper);
  }
  const QList<QObject*> old_items = items_->Objects();
  for (QObject* object : old_items) Untrack(static_cast<ObservableFilter*>(object));
  items_->Reset(std::move(wrappers));
  for (QObject* object : old_items) {
    if (object != selection_ && object != to_add_) object->deleteLater();
  }
  if (new_selection) {
    SetSelection(new_selection);
  } else {
    OnSelectionChanged();
  }
  if (!is_adding_) SetToAdd(ObservableFilter::From(Filter::Default(), this));
  ++load_count_;
  emit loaded();
}

void FilterViewModel::SetSelection(ObservableFilter* value) {
  if (selection_ == value) return;
  ObservableFilter* old = selection_;
  selection_ = value;
  selected_ = true;
  OnSelectionChanged();
  emit selectionChanged();
  Retire(old);
}

void FilterViewModel::OnSelectionChanged() {
  SetFlag(have_selection_, selected_ && selection_ != nullptr,
          &FilterViewModel::haveSelectionChanged);
  auto same_priority = [](const ObservableFilter* a, const ObservableFilter* b) {
    if (!a || !b) return a == b;
    return a->Priority() == b->Priority();
  };
  SetFlag(selection_is_first_, same_priority(selection_, items_->First()),
          &FilterViewModel::selectionIsFirstChanged);
  SetFlag(selection_is_last_, same_priority(selection_, items_->Last()),
          &FilterViewModel::selectionIsLastChanged);
}

void FilterViewModel::handleBeginAddClicked() {
  SetFlag(is_adding_, true, &FilterViewModel::isAddingChanged);
}

void FilterViewModel::handleCancelAddClicked() {
  SetFlag(is_adding_, false, &FilterViewModel::isAddingChanged);
}

void FilterViewModel::handleConfirmAddClicked() {
  SetFlag(is_adding_, false, &FilterViewModel::isAddingChanged);
  ObservableFilter* item = to_add_;
  items_->Insert(0, item);
  Track(item);
  OnSelectionChanged();
  AddAndSort(item);
}

void FilterViewModel::AddAndSort(ObservableFilter* item) {
  auto copy = std::make_shared<Filter>(*item->Filter());
  adding_.push_back(copy);
  const auto token = life_.Watch();
  QPointer<ObservableFilter> target(item);
  queue_->Enqueue([repo = repo_, copy, token, this, target] {
    const std::int32_t priority = NextPriority(Await([&] { return repo->GetFilterMaxPriority(); }));
    copy->Priority = priority;
    Await([&] { return repo->Add(copy); });
    Life::Then(token, [this, target, copy, priority] {
      std::erase(adding_, copy);
      if (target) {
        target->SetPriority(priority);
        target->SetId(copy->Id);
        // Edits made while the filter was being added are stored now.
        if (copy->Id != 0 && !SameValues(*copy, *target->Filter())) Store(target);
      }
      if (target == to_add_) SetToAdd(ObservableFilter::From(Filter::Default(), this));
      OnSelectionChanged();
    });
  });
}

void FilterViewModel::handleDeleteClicked() {
  const int index = items_->indexOf(selection_);
  if (index < 0) return;
  items_->RemoveAt(index);
  Untrack(selection_);
  OnSelectionChanged();
  auto copy = std::make_shared<Filter>(*selection_->Filter());
  queue_->Enqueue([repo = repo_, copy] { Await([&] { return repo->Remove(copy); }); });
}

void FilterViewModel::handlePromoteClicked() {
  const int index = items_->indexOf(selection_);
  if (index > 0) SwapAt(index, index - 1);
}

void FilterViewModel::handleDemoteClicked() { SwapWithNext(items_->indexOf(selection_)); }

void FilterViewModel::SwapWithNext(int index) {
  if (index >= 0 && index < items_->Count() - 1) SwapAt(index, index + 1);
}

void FilterViewModel::SwapAt(int a, int b) {
  ObservableFilter* moved = items_->At(a);
  ObservableFilter* other = items_->At(b);
  const int moved_priority = moved->Priority();
  moved->SetPriority(other->Priority());
  other->SetPriority(moved_priority);
  items_->MoveAdjacent(a, b);
  if (selection_ == moved) {
    OnSelectionChanged();
  } else {
    SetSelection(moved);
  }
}

void FilterViewModel::OnFilterAdded(const FilterPtr& filter, const Filter* published) {
  // A filter this view model adds is listed already.
  for (const auto& mine : adding_) {
    if (mine.get() == published) return;
  }
  for (QObject* object : items_->Objects()) {
    if (static_cast<ObservableFilter*>(object)->Id() == filter->Id) return;
  }
  InsertSorted(ObservableFilter::From(filter, this));
}

void FilterViewModel::InsertSorted(ObservableFilter* item) {
  const auto& objects = items_->Objects();
  int row = 0;
  while (row < objects.size() &&
         static_cast<ObservableFilter*>(objects[row])->Priority() >= item->Priority()) {
    ++row;
  }
  items_->Insert(row, item);
  Track(item);
  OnSelectionChanged();
}

void FilterViewModel::OnFilterRemoved(std::int32_t id) {
  const auto& objects = items_->Objects();
  for (int row = 0; row < objects.size(); ++row) {
    auto* item = static_cast<ObservableFilter*>(objects[row]);
    if (item->Id() != id) continue;
    items_->RemoveAt(row);
    Untrack(item);
    Retire(item);
    OnSelectionChanged();
    return;
  }
}

void FilterViewModel::HandleItemChanged(ObservableFilter* item) {
  if (item->Id() == 0) return;
  Store(item);
}

void FilterViewModel::Store(ObservableFilter* item) {
  ++edits_;
  auto copy = std::make_shared<Filter>(*item->Filter());
  queue_->Enqueue("filter " + std::to_string(copy->Id),
                  [repo = repo_, copy] { Await([&] { return repo->Update(copy); }); });
}

void FilterViewModel::Track(ObservableFilter* item) {
  connect(item, &ObservableFilter::recordChanged, this, [this, item] { HandleItemChanged(item); });
}

void FilterViewModel::Untrack(ObservableFilter* item) { disconnect(item, nullptr, this, nullptr); }

void FilterViewModel::Retire(ObservableFilter* item) {
  if (!item || item == selection_ || item == to_add_) return;
  if (items_->indexOf(item) >= 0) return;
  item->deleteLater();
}

void FilterViewModel::SetToAdd(ObservableFilter* value) {
  if (to_add_ == value) return;
  ObservableFilter* old = to_add_;
  to_add_ = value;
  emit toAddChanged();
  Retire(old);
}

void FilterViewModel::SetFlag(bool& field, bool value, void (FilterViewModel::*signal)()) {
  if (field == value) return;
  field = value;
  emit(this->*signal)();
}

}  // namespace quenmarta::ui
