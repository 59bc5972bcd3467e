#include "ui/viewmodels/browser_pref_view_model.h"

#include <QPointer>

#include "application/db_ready.h"
#include "ui/models/text.h"

namespace quenmarta::ui {

BrowserPrefViewModel::BrowserPrefViewModel(std::shared_ptr<IRepo> repo,
                                           std::shared_ptr<IEventService> events, QObject* parent)
    : ViewModelBase(parent),
      repo_(std::move(repo)),
      events_(std::move(events)),
      items_(new BrowserListModel(this)),
      selection_(ObservableBrowser::From(Browser::Unknown(), this)),
      to_add_(ObservableBrowser::From(Browser::Custom(), this)),
      queue_(std::make_shared<SerialQueue>()) {
  const auto token = life_.Watch();
  subscriptions_.push_back(
      events_->Subscribe<BrowserEvent::Added>([token, this](const BrowserEvent::Added& event) {
        auto browser = std::make_shared<Browser>(*event.Browser);
        Life::Then(token, [this, browser] { OnBrowserAdded(browser); });
      }));
  subscriptions_.push_back(
      events_->Subscribe<BrowserEvent::Removed>([token, this](const BrowserEvent::Removed& event) {
        const QString id = ToQ(event.Browser->Id());
        Life::Then(token, [this, id] { OnBrowserRemoved(id); });
      }));
  subscriptions_.push_back(SubscribeDbReady(*events_, *repo_, [token, this](const DbEvent::Ready&) {
    Life::Then(token, [this] { LoadAsync(); });
    return Tasks::Completed();
  }));
}

BrowserPrefViewModel::~BrowserPrefViewModel() { subscriptions_.clear(); }

ObservableBrowser* BrowserPrefViewModel::Wrap(BrowserPtr browser) {
  auto* wrapper = ObservableBrowser::From(std::move(browser), this);
  wrapper->SetCanSetCommand(false);
  return wrapper;
}

void BrowserPrefViewModel::LoadAsync() {
  const auto token = life_.Watch();
  const std::uint64_t edits = edits_;
  queue_->Enqueue("load", [repo = repo_, token, this, edits] {
    auto browsers = Await([&] { return repo->GetBrowsers(); });
    Life::Then(token, [this, browsers = std::move(browsers), edits]() mutable {
      ApplyLoad(std::move(browsers), edits);
    });
  });
}

void BrowserPrefViewModel::ApplyLoad(std::vector<BrowserPtr> browsers,
                                     std::uint64_t edits_at_start) {
  if (edits_ != edits_at_start) {
    LoadAsync();
    return;
  }
  const QString selected_id = items_->indexOf(selection_) >= 0 ? selection_->Id() : QString();
  QList<QObject*> wrappers;
  wrappers.reserve(static_cast<qsizetype>(browsers.size()));
  ObservableBrowser* new_selection = nullptr;
  for (auto& browser : browsers) {
    auto* wrapper = Wrap(std::move(browser));
    if (!selected_id.isEmpty() && wrapper->Id() == selected_id && !new_selection) {
      new_selection = wrapper;
    }
    Track(wrapper);
    wrappers.append(wrapper);
  }
  const QList<QObject*> old_items = items_->Objects();
  for (QObject* object : old_items) Untrack(static_cast<ObservableBrowser*>(object));
  items_->Reset(std::move(wrappers));
  for (QObject* object : old_items) {
    if (object != selection_ && object != to_add_) object->deleteLater();
  }
  if (new_selection) SetSelection(new_selection);
  ++load_count_;
  emit loaded();
}

void BrowserPrefViewModel::SetSelection(ObservableBrowser* value) {
  if (selection_ == value) return;
  ObservableBrowser* old = selection_;
  selection_ = value;
  UpdateHaveSelection();
  emit selectionChanged();
  Retire(old);
}

void BrowserPrefViewModel::UpdateHaveSelection() {
  const bool value = selection_ && selection_->Type() != BrowserType::Unknown;
  if (have_selection_ == value) return;
  have_selection_ = value;
  emit haveSelectionChanged();
}

void BrowserPrefViewModel::handleBeginAddClicked() { SetIsAdding(true); }

void BrowserPrefViewModel::handleCancelAddClicked() { SetIsAdding(false); }

void BrowserPrefViewModel::handleConfirmAddClicked() {
  SetIsAdding(false);
  to_add_->SetCanSetCommand(false);
  auto copy = std::make_shared<Browser>(*to_add_->Browser());
  const auto token = life_.Watch();
  QPointer<ObservableBrowser> target(to_add_);
  queue_->Enqueue([repo = repo_, copy, token, this, target] {
    Await([&] { return repo->Add(copy); });
    Life::Then(token, [this, target] {
      if (target == to_add_) SetToAdd(ObservableBrowser::From(Browser::Custom(), this));
    });
  });
}

void BrowserPrefViewModel::handleDeleteClicked() {
  const int index = items_->indexOf(selection_);
  if (index < 0) return;
  items_->RemoveAt(index);
  Untrack(selection_);
  auto deleted = std::make_shared<Browser>(*selection_->Browser());
  // The app now at the top takes over the deleted app's rules.
  BrowserPtr replacement =
      items_->Count() > 0 ? std::make_shared<Browser>(*items_->First()->Browser()) : nullptr;
  queue_->Enqueue([repo = repo_, deleted, replacement]() mutable {
    auto rules = Await([&] { return repo->GetRulesForBrowser(deleted); });
    if (!replacement) {
      replacement = Browser::Unknown();
      Await([&] { return repo->Add(replacement); });
    }
    const std::string id = replacement->Id();
    for (const auto& rule : rules) {
      rule->BrowserId = id;
      Await([&] { return repo->Update(rule); });
    }
    Await([&] { return repo->Remove(deleted); });
  });
}

void BrowserPrefViewModel::OnBrowserAdded(const BrowserPtr& browser) {
  const QString id = ToQ(browser->Id());
  for (QObject* object : items_->Objects()) {
    if (static_cast<ObservableBrowser*>(object)->Id() == id) return;
  }
  auto* wrapper = Wrap(browser);
  items_->Insert(0, wrapper);
  Track(wrapper);
}

void BrowserPrefViewModel::OnBrowserRemoved(const QString& id) {
  const auto& objects = items_->Objects();
  for (int row = 0; row < objects.size(); ++row) {
    auto* item = static_cast<ObservableBrowser*>(objects[row]);
    if (item->Id() != id) continue;
    items_->RemoveAt(row);
    Untrack(item);
    Retire(item);
    return;
  }
}

void BrowserPrefViewModel::HandleItemChanged(ObservableBrowser* item) {
  ++edits_;
  auto copy = std::make_shared<Browser>(*item->Browser());
  queue_->Enqueue("browser " + FromQ(item->Id()),
                  [repo = repo_, copy] { Await([&] { return repo->Update(copy); }); });
}

void BrowserPrefViewModel::Track(ObservableBrowser* item) {
  connect(item, &ObservableBrowser::recordChanged, this, [this, item] { HandleItemChanged(item); });
}

void BrowserPrefViewModel::Untrack(ObservableBrowser* item) {
  disconnect(item, nullptr, this, nullptr);
}

void BrowserPrefViewModel::Retire(ObservableBrowser* item) {
  if (!item || item == selection_ || item == to_add_) return;
  if (items_->indexOf(item) >= 0) return;
  item->deleteLater();
}

void BrowserPrefViewModel::SetToAdd(ObservableBrowser* value) {
  if (to_add_ == value) return;
  ObservableBrowser* old = to_add_;
  to_add_ = value;
  emit toAddChanged();
  Retire(old);
}

void BrowserPrefViewModel::SetIsAdding(bool value) {
  if (is_adding_ == value) return;
  is_adding_ = value;
  emit isAddingChanged();
}

}  // namespace quenmarta::ui
