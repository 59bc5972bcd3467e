#include "ui/viewmodels/rule_view_model.h"

#include <QPointer>
#include <algorithm>
#include <limits>

#include "application/db_ready.h"

namespace quenmarta::ui {

namespace {
// The next priority above `highest`: 1 for an empty store, a store of only
// negative priorities, or when the sum leaves the 32-bit range.
std::int32_t NextPriority(std::int32_t highest) {
  const std::int64_t next = static_cast<std::int64_t>(highest) + 1;
  return next > 0 && next <= std::numeric_limits<std::int32_t>::max()
             ? static_cast<std::int32_t>(next)
             : 1;
}
}  // namespace

RuleViewModel::RuleViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                             QObject* parent)
    : ViewModelBase(parent),
      repo_(std::move(repo)),
      events_(std::move(events)),
      items_(new RuleListModel(this)),
      selection_(ObservableRule::From(Rule::Default(), this)),
      to_add_(ObservableRule::From(Rule::Default(), this)),
      queue_(std::make_shared<SerialQueue>()) {
  reload_timer_.setSingleShot(true);
  reload_timer_.setInterval(kReloadDelay);
  connect(&reload_timer_, &QTimer::timeout, this, &RuleViewModel::LoadAsync);
}

RuleViewModel::~RuleViewModel() { subscriptions_.clear(); }

void RuleViewModel::Init() {
  const auto token = life_.Watch();
  auto reload = [token, this] { Life::Then(token, [this] { RequestReload(); }); };
  subscriptions_.push_back(
      events_->Subscribe<BrowserEvent::Added>([reload](const BrowserEvent::Added&) { reload(); }));
  subscriptions_.push_back(events_->Subscribe<BrowserEvent::Removed>(
      [reload](const BrowserEvent::Removed&) { reload(); }));
  subscriptions_.push_back(events_->Subscribe<BrowserEvent::Updated>(
      [reload](const BrowserEvent::Updated&) { reload(); }));
  subscriptions_.push_back(
      events_->Subscribe<ProfileEvent::Added>([reload](const ProfileEvent::Added&) { reload(); }));
  subscriptions_.push_back(events_->Subscribe<ProfileEvent::Removed>(
      [reload](const ProfileEvent::Removed&) { reload(); }));
  subscriptions_.push_back(events_->Subscribe<ProfileEvent::Updated>(
      [reload](const ProfileEvent::Updated&) { reload(); }));
  subscriptions_.push_back(events_->Subscribe<LaunchMatchEvent::Created>(
      [token, this](const LaunchMatchEvent::Created& event) {
        // A copy: the main thread must not share a record with the
        // publisher.
        RulePtr rule = event.Match.Rule ? std::make_shared<Rule>(*event.Match.Rule) : nullptr;
        Life::Then(token, [this, rule] { OnLaunchMatchCreated(rule); });
      }));
  subscriptions_.push_back(
      events_->Subscribe<RuleEvent::Added>([token, this](const RuleEvent::Added& event) {
        auto rule = std::make_shared<Rule>(*event.Rule);
        Life::Then(token, [this, rule] { OnRuleAdded(rule); });
      }));
  subscriptions_.push_back(
      events_->Subscribe<RuleEvent::Removed>([token, this](const RuleEvent::Removed& event) {
        const std::int32_t id = event.Rule->Id;
        Life::Then(token, [this, id] { OnRuleRemoved(id); });
      }));
  subscriptions_.push_back(SubscribeDbReady(*events_, *repo_, [token, this](const DbEvent::Ready&) {
    Life::Then(token, [this] { LoadAsync(); });
    return Tasks::Completed();
  }));
}

void RuleViewModel::RequestReload() {
  // Events that follow each other within the delay (a synchronisation sends
  // many) make one load; a steady stream still loads once a second.
  const auto now = std::chrono::steady_clock::now();
  if (!reload_timer_.isActive()) {
    first_request_ = now;
    reload_timer_.start();
  } else if (now - first_request_ < kReloadMaxDelay) {
    reload_timer_.start();
  }
}

void RuleViewModel::LoadAsync() {
  const auto token = life_.Watch();
  const std::uint64_t edits = edits_;
  // A load still waiting in the queue is replaced by this one.
  queue_->Enqueue("load", [repo = repo_, token, this, edits] {
    auto browsers = Await([&] { return repo->GetBrowsers(); });
    auto rules = Await([&] { return repo->GetRules(); });
    auto profiles = Await([&] { return repo->GetProfiles(); });
    Snapshot snapshot;
    snapshot.choices = RuleChoices::Make(std::move(browsers), std::move(profiles));
    std::stable_sort(rules.begin(), rules.end(),
                     [](const RulePtr& a, const RulePtr& b) { return a->Priority > b->Priority; });
    snapshot.rules = std::move(rules);
    Life::Then(token, [this, snapshot = std::move(snapshot), edits]() mutable {
      ApplyLoad(std::move(snapshot), edits);
    });
  });
}

void RuleViewModel::ApplyLoad(Snapshot snapshot, std::uint64_t edits_at_start) {
  if (edits_ != edits_at_start) {
    // An edit was queued after this load read the store: its answer may
    // show the old values. Read again.
    LoadAsync();
    return;
  }
  choices_ = snapshot.choices;
  const int selected_id = selection_ && items_->indexOf(selection_) >= 0 ? selection_->Id() : 0;
  ObservableRule* old_selection = selection_;
  QList<QObject*> wrappers;
  wrappers.reserve(static_cast<qsizetype>(snapshot.rules.size()));
  ObservableRule* new_selection = nullptr;
  for (auto& rule : snapshot.rules) {
    auto* wrapper = ObservableRule::From(std::move(rule), choices_, this);
    if (selected_id != 0 && wrapper->Id() == selected_id && !new_selection) {
      new_selection = wrapper;
    }
    Track(wrapper);
    wrappers.append(wrapper);
  }
  if (new_selection && old_selection->Editor()->IsEditing()) {
    // Keep the pattern edit in progress.
    const auto type = old_selection->Editor()->Type();
    const auto text = old_selection->Editor()->UserText();
    new_selection->Editor()->show();
    new_selection->Editor()->Load(type, text);
  }
  const QList<QObject*> old_items = items_->Objects();
  for (QObject* object : old_items) Untrack(static_cast<ObservableRule*>(object));
  items_->Reset(std::move(wrappers));
  for (QObject* object : old_items) {
    if (object != selection_ && object != to_add_) object->deleteLater();
  }
  if (new_selection) {
    SetSelection(new_selection);
  } else {
    // The selection is no longer listed, or never was: it stays as it is.
    OnSelectionChanged();
  }
  if (is_adding_) {
    to_add_->SetChoices(choices_);
  } else {
    SetToAdd(NewToAdd());
  }
  ++load_count_;
  emit loaded();
}

void RuleViewModel::SetSelection(ObservableRule* value) {
  if (selection_ == value) return;
  ObservableRule* old = selection_;
  selection_ = value;
  selected_ = true;
  OnSelectionChanged();
  emit selectionChanged();
  Retire(old);
}

void RuleViewModel::OnSelectionChanged() {
  SetFlag(have_selection_, selected_ && selection_ != nullptr,
          &RuleViewModel::haveSelectionChanged);
  auto same_priority = [](const ObservableRule* a, const ObservableRule* b) {
    if (!a || !b) return a == b;
    return a->Priority() == b->Priority();
  };
  SetFlag(selection_is_first_, same_priority(selection_, items_->First()),
          &RuleViewModel::selectionIsFirstChanged);
  SetFlag(selection_is_last_, same_priority(selection_, GetLastMovable()),
          &RuleViewModel::selectionIsLastChanged);
  emit isSelectionCatchAllChanged();
}

ObservableRule* RuleViewModel::GetLastMovable() const {
  // The last rule is the catch-all: the one above it is the last that moves.
  const int count = items_->Count();
  if (count >= 2) return items_->At(count - 2);
  return items_->First();
}

void RuleViewModel::handleBeginAddClicked() { SetIsAdding(true); }

void RuleViewModel::handleCancelAddClicked() { SetIsAdding(false); }

void RuleViewModel::handleConfirmAddClicked() {
  SetIsAdding(false);
  AddAndSort(to_add_);
}

void RuleViewModel::handleDeleteClicked() {
  const int index = items_->indexOf(selection_);
  if (index < 0) return;
  items_->RemoveAt(index);
  Untrack(selection_);
  OnSelectionChanged();
  auto copy = std::make_shared<Rule>(*selection_->Rule());
  queue_->Enqueue([repo = repo_, copy] { Await([&] { return repo->Remove(copy); }); });
}

void RuleViewModel::handlePromoteClicked() {
  const int index = items_->indexOf(selection_);
  if (index > 0) SwapAt(index, index - 1);
}

void RuleViewModel::handleDemoteClicked() { SwapWithNext(items_->indexOf(selection_)); }

void RuleViewModel::SwapWithNext(int index) {
  if (index >= 0 && index < items_->Count() - 1) SwapAt(index, index + 1);
}

void RuleViewModel::SwapAt(int a, int b) {
  ObservableRule* moved = items_->At(a);
  ObservableRule* other = items_->At(b);
  // The catch-all keeps its place and its priority.
  if (moved->IsCatchAll() || other->IsCatchAll()) return;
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

void RuleViewModel::AddAndSort(ObservableRule* item) {
  auto copy = std::make_shared<Rule>(*item->Rule());
  const auto token = life_.Watch();
  QPointer<ObservableRule> target(item);
  queue_->Enqueue([repo = repo_, copy, token, this, target] {
    const std::int32_t priority = NextPriority(Await([&] { return repo->GetRuleMaxPriority(); }));
    copy->Priority = priority;
    const bool added = Await([&] { return repo->Add(copy); });
    const std::int32_t id = copy->Id;
    Life::Then(token, [this, target, priority, added, id] {
      if (target) {
        target->SetPriority(priority);
        if (added) target->SetId(id);
      }
      if (target == to_add_) SetToAdd(NewToAdd());
    });
  });
}

void RuleViewModel::OnRuleAdded(const RulePtr& rule) {
  for (QObject* object : items_->Objects()) {
    if (static_cast<ObservableRule*>(object)->Id() == rule->Id) return;
  }
  InsertSorted(ObservableRule::From(rule, choices_, this));
}

void RuleViewModel::InsertSorted(ObservableRule* item) {
  const auto& objects = items_->Objects();
  int row = 0;
  while (row < objects.size() &&
         static_cast<ObservableRule*>(objects[row])->Priority() >= item->Priority()) {
    ++row;
  }
  items_->Insert(row, item);
  Track(item);
  OnSelectionChanged();
}

void RuleViewModel::OnRuleRemoved(std::int32_t id) {
  const auto& objects = items_->Objects();
  for (int row = 0; row < objects.size(); ++row) {
    auto* item = static_cast<ObservableRule*>(objects[row]);
    if (item->Id() != id) continue;
    items_->RemoveAt(row);
    Untrack(item);
    Retire(item);
    OnSelectionChanged();
    return;
  }
}

void RuleViewModel::OnLaunchMatchCreated(const RulePtr& rule) {
  if (rule && rule->Id != 0) {
    for (QObject* object : items_->Objects()) {
      auto* item = static_cast<ObservableRule*>(object);
      if (item->Id() == rule->Id) {
        SetSelection(item);
        return;
      }
    }
  }
  SetSelection(ObservableRule::From(Rule::Default(), choices_, this));
}

void RuleViewModel::HandleItemChanged(ObservableRule* item) {
  if (item->Id() == 0) return;
  ++edits_;
  // A copy taken now: the store does not race with later edits, and a
  // later edit of the same rule replaces this one while it waits.
  auto copy = std::make_shared<Rule>(*item->Rule());
  queue_->Enqueue("rule " + std::to_string(copy->Id),
                  [repo = repo_, copy] { Await([&] { return repo->Update(copy); }); });
}

void RuleViewModel::Track(ObservableRule* item) {
  connect(item, &ObservableRule::recordChanged, this, [this, item] { HandleItemChanged(item); });
}

void RuleViewModel::Untrack(ObservableRule* item) { disconnect(item, nullptr, this, nullptr); }

void RuleViewModel::Retire(ObservableRule* item) {
  if (!item || item == selection_ || item == to_add_) return;
  if (items_->indexOf(item) >= 0) return;
  item->deleteLater();
}

ObservableRule* RuleViewModel::NewToAdd() {
  return ObservableRule::From(Rule::Default(), choices_, this);
}

void RuleViewModel::SetToAdd(ObservableRule* value) {
  if (to_add_ == value) return;
  ObservableRule* old = to_add_;
  to_add_ = value;
  emit toAddChanged();
  Retire(old);
}

void RuleViewModel::SetIsAdding(bool value) {
  SetFlag(is_adding_, value, &RuleViewModel::isAddingChanged);
}

void RuleViewModel::SetFlag(bool& field, bool value, void (RuleViewModel::*signal)()) {
  if (field == value) return;
  field = value;
  emit(this->*signal)();
}

}  // namespace quenmarta::ui
