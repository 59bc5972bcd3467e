#include "ui/viewmodels/browser_pref_view_model.h"

#include <QPointer>

#include "application/db_ready.h"
#include "ui/models/text.h"

namespace quenmarta::ui {

namespace {
const ObservableBrowser* AsBrowser(const QObject* item) {
  return static_cast<const ObservableBrowser*>(item);
}
ObservableBrowser* AsBrowser(QObject* item) { return static_cast<ObservableBrowser*>(item); }
std::string Named(const Browser& browser) { return "browser " + browser.Id(); }
}  // namespace

BrowserPrefViewModel::BrowserPrefViewModel(std::shared_ptr<IRepo> repo,
                                           std::shared_ptr<IEventService> events, QObject* parent)
    : ListViewModel(std::move(repo), std::move(events), new BrowserListModel(),
                    ObservableBrowser::From(Browser::Unknown()),
                    ObservableBrowser::From(Browser::Custom()), parent) {
  const auto token = Watch();
  auto bus = Events();
  Keep(bus->Subscribe<BrowserEvent::Added>([token, this](const BrowserEvent::Added& event) {
    auto browser = std::make_shared<Browser>(*event.Browser);
    Life::Then(token, [this, browser] { OnBrowserAdded(browser); });
  }));
  Keep(bus->Subscribe<BrowserEvent::Removed>([token, this](const BrowserEvent::Removed& event) {
    const std::string key = Named(*event.Browser);
    Life::Then(token, [this, key] { RemoveByKey(key); });
  }));
  Keep(SubscribeDbReady(*bus, *Repo(), [token, this](const DbEvent::Ready&) {
    Life::Then(token, [this] { LoadAsync(); });
    return Tasks::Completed();
  }));
}

ObservableBrowser* BrowserPrefViewModel::Wrap(BrowserPtr browser) {
  auto* wrapper = ObservableBrowser::From(std::move(browser), this);
  wrapper->SetCanSetCommand(false);
  return wrapper;
}

void BrowserPrefViewModel::LoadAsync() {
  QueueLoad("Loading the apps", [repo = Repo(), this]() -> std::function<void()> {
    auto browsers = Await([&] { return repo->GetBrowsers(); });
    return [this, browsers = std::move(browsers)]() mutable {
      QList<QObject*> wrappers;
      wrappers.reserve(static_cast<qsizetype>(browsers.size()));
      for (auto& browser : browsers) wrappers.append(Wrap(std::move(browser)));
      ReplaceItems(std::move(wrappers));
    };
  });
}

std::string BrowserPrefViewModel::KeyOf(const QObject* item) const {
  return "browser " + FromQ(AsBrowser(item)->Id());
}

bool BrowserPrefViewModel::IsSelectable(const QObject* item) const {
  return AsBrowser(item)->Type() != BrowserType::Unknown;
}

SerialQueue::Work BrowserPrefViewModel::StoreWork(QObject* item) {
  auto copy = std::make_shared<Browser>(*AsBrowser(item)->Browser());
  return {KeyOf(item), "Storing the app '" + copy->CosmeticName + "'", true,
          [repo = Repo(), copy] { Await([&] { return repo->Update(copy); }); }};
}

SerialQueue::Work BrowserPrefViewModel::RemoveWork(QObject* item) {
  auto deleted = std::make_shared<Browser>(*AsBrowser(item)->Browser());
  // The app now at the top takes over the deleted app's rules.
  BrowserPtr replacement =
      Items()->Count() > 0 ? std::make_shared<Browser>(*Items()->First()->Browser()) : nullptr;
  return {{},
          "Deleting the app '" + deleted->CosmeticName + "'",
          true,
          [repo = Repo(), deleted, replacement]() mutable {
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
          }};
}

void BrowserPrefViewModel::ConfirmAdd(QObject* item) {
  ObservableBrowser* app = AsBrowser(item);
  app->SetCanSetCommand(false);
  auto copy = std::make_shared<Browser>(*app->Browser());
  const auto token = Watch();
  QPointer<ObservableBrowser> target(app);
  Enqueue({{},
           "Adding the app '" + copy->CosmeticName + "'",
           true,
           [repo = Repo(), copy, token, this, target] {
             Await([&] { return repo->Add(copy); });
             Life::Then(token, [this, target] {
               if (target == ToAdd()) {
                 SetToAddItem(ObservableBrowser::From(Browser::Custom(), this));
               }
             });
           }});
}

void BrowserPrefViewModel::OnBrowserAdded(const BrowserPtr& browser) {
  if (HasKey(Named(*browser))) return;
  InsertAt(0, Wrap(browser));
}

}  // namespace quenmarta::ui
