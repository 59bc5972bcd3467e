#include "ui/viewmodels/rule_view_model.h"

#include <QPointer>
#include <algorithm>

#include "application/db_ready.h"

namespace quenmarta::ui {

namespace {
const ObservableRule* AsRule(const QObject* item) {
  return static_cast<const ObservableRule*>(item);
}
ObservableRule* AsRule(QObject* item) { return static_cast<ObservableRule*>(item); }
std::string Named(const Rule& rule) { return "rule " + std::to_string(rule.Id); }
// The storage keeps a type number that no kind has (another version may
// have written it); the list shows only the kinds it can show and edit.
bool IsOfAKnownType(const Rule& rule) {
  return rule.Type == RuleType::Url || rule.Type == RuleType::App;
}
}  // namespace

RuleViewModel::RuleViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                             QObject* parent)
    : ListViewModel(std::move(repo), std::move(events), new RuleListModel(),
                    ObservableRule::From(Rule::Default()), ObservableRule::From(Rule::Default()),
                    parent) {
  reload_timer_.setSingleShot(true);
  reload_timer_.setInterval(kReloadDelay);
  connect(&reload_timer_, &QTimer::timeout, this, &RuleViewModel::LoadAsync);
}

void RuleViewModel::Init() {
  const auto token = Watch();
  auto events = Events();
  auto reload = [token, this] { Life::Then(token, [this] { RequestReload(); }); };
  Keep(events->Subscribe<BrowserEvent::Added>([reload](const BrowserEvent::Added&) { reload(); }));
  Keep(events->Subscribe<BrowserEvent::Removed>(
      [reload](const BrowserEvent::Removed&) { reload(); }));
  Keep(events->Subscribe<BrowserEvent::Updated>(
      [reload](const BrowserEvent::Updated&) { reload(); }));
  Keep(events->Subscribe<ProfileEvent::Added>([reload](const ProfileEvent::Added&) { reload(); }));
  Keep(events->Subscribe<ProfileEvent::Removed>(
      [reload](const ProfileEvent::Removed&) { reload(); }));
  Keep(events->Subscribe<ProfileEvent::Updated>(
      [reload](const ProfileEvent::Updated&) { reload(); }));
  Keep(events->Subscribe<RuleEvent::Added>([token, this](const RuleEvent::Added& event) {
    // A copy: the main thread must not share a record with the publisher.
    auto rule = std::make_shared<Rule>(*event.Rule);
    Life::Then(token, [this, rule] { OnRuleAdded(rule); });
  }));
  Keep(events->Subscribe<RuleEvent::Removed>([token, this](const RuleEvent::Removed& event) {
    const std::string key = Named(*event.Rule);
    Life::Then(token, [this, key] { RemoveByKey(key); });
  }));
  Keep(SubscribeDbReady(*events, *Repo(), [token, this](const DbEvent::Ready&) {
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
  QueueLoad("Loading the rules", [repo = Repo(), this]() -> std::function<void()> {
    auto browsers = Await([&] { return repo->GetBrowsers(); });
    auto rules = Await([&] { return repo->GetRules(); });
    std::erase_if(rules, [](const RulePtr& rule) { return !IsOfAKnownType(*rule); });
    auto profiles = Await([&] { return repo->GetProfiles(); });
    Snapshot snapshot;
    snapshot.choices = RuleChoices::Make(std::move(browsers), std::move(profiles));
    std::stable_sort(rules.begin(), rules.end(),
                     [](const RulePtr& a, const RulePtr& b) { return a->Priority > b->Priority; });
    snapshot.rules = std::move(rules);
    return [this, snapshot = std::move(snapshot)]() mutable { ApplyLoad(std::move(snapshot)); };
  });
}

void RuleViewModel::ApplyLoad(Snapshot snapshot) {
  choices_ = snapshot.choices;
  QList<QObject*> wrappers;
  wrappers.reserve(static_cast<qsizetype>(snapshot.rules.size()));
  for (auto& rule : snapshot.rules) {
    wrappers.append(ObservableRule::From(std::move(rule), choices_, this));
  }
  ReplaceItems(std::move(wrappers));
  if (IsAdding()) {
    ToAdd()->SetChoices(choices_);
  } else {
    SetToAddItem(NewToAdd());
  }
}

void RuleViewModel::CarryOver(QObject* from, QObject* to) {
  // Keep the pattern edit in progress.
  PatternEdit* editor = AsRule(from)->Editor();
  if (!editor->IsEditing()) return;
  PatternEdit* next = AsRule(to)->Editor();
  next->show();
  next->Load(editor->Type(), editor->UserText());
}

void RuleViewModel::SelectMatched(std::int32_t id) {
  if (id == 0) return;
  const std::string key = "rule " + std::to_string(id);
  for (QObject* object : List()->Objects()) {
    if (KeyOf(object) == key) {
      SetSelectedItem(object);
      return;
    }
  }
}

std::string RuleViewModel::KeyOf(const QObject* item) const {
  const int id = AsRule(item)->Id();
  return id == 0 ? std::string() : "rule " + std::to_string(id);
}

SerialQueue::Work RuleViewModel::StoreWork(QObject* item) {
  // A copy taken now: the store does not race with later edits, and a
  // later edit of the same rule replaces this one while it waits.
  auto copy = std::make_shared<Rule>(*AsRule(item)->Rule());
  return {Named(*copy), "Storing " + Named(*copy), true,
          [repo = Repo(), copy] { Await([&] { return repo->Update(copy); }); }};
}

SerialQueue::Work RuleViewModel::RemoveWork(QObject* item) {
  auto copy = std::make_shared<Rule>(*AsRule(item)->Rule());
  return {{}, "Deleting " + Named(*copy), true, [repo = Repo(), copy] {
            Await([&] { return repo->Remove(copy); });
          }};
}

SerialQueue::Work RuleViewModel::SwapWork(QObject* a, QObject* b) {
  std::vector<RulePtr> pair = {std::make_shared<Rule>(*AsRule(a)->Rule()),
                               std::make_shared<Rule>(*AsRule(b)->Rule())};
  std::string what = "Moving " + Named(*pair[0]) + " above " + Named(*pair[1]);
  return {{}, std::move(what), true, [repo = Repo(), pair] {
            Await([&] { return repo->UpdatePriorities(pair); });
          }};
}

void RuleViewModel::ConfirmAdd(QObject* item) {
  auto copy = std::make_shared<Rule>(*AsRule(item)->Rule());
  const auto token = Watch();
  QPointer<ObservableRule> target(AsRule(item));
  Enqueue({{}, "Adding a rule", true, [repo = Repo(), copy, token, this, target] {
             const std::int32_t priority =
                 NextPriority(Await([&] { return repo->GetRuleMaxPriority(); }));
             copy->Priority = priority;
             const bool added = Await([&] { return repo->Add(copy); });
             const std::int32_t id = copy->Id;
             Life::Then(token, [this, target, priority, added, id] {
               if (target) {
                 target->SetPriority(priority);
                 if (added) target->SetId(id);
               }
               if (target == ToAdd()) SetToAddItem(NewToAdd());
             });
           }});
}

void RuleViewModel::OnRuleAdded(const RulePtr& rule) {
  if (!IsOfAKnownType(*rule) || HasKey(Named(*rule))) return;
  InsertSorted(ObservableRule::From(rule, choices_, this));
}

std::int32_t RuleViewModel::PriorityOf(const QObject* item) const {
  return AsRule(item)->Priority();
}

void RuleViewModel::SetPriorityOf(QObject* item, std::int32_t priority) {
  AsRule(item)->SetPriority(priority);
}

bool RuleViewModel::IsFixed(const QObject* item) const { return AsRule(item)->IsCatchAll(); }

ObservableRule* RuleViewModel::NewToAdd() {
  return ObservableRule::From(Rule::Default(), choices_, this);
}

}  // namespace quenmarta::ui
