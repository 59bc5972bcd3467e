#include "ui/viewmodels/filter_view_model.h"

#include <QPointer>
#include <algorithm>

#include "application/db_ready.h"

namespace quenmarta::ui {

namespace {
const ObservableFilter* AsFilter(const QObject* item) {
  return static_cast<const ObservableFilter*>(item);
}
ObservableFilter* AsFilter(QObject* item) { return static_cast<ObservableFilter*>(item); }
std::string Named(const Filter& filter) { return "filter " + std::to_string(filter.Id); }

bool SameValues(const Filter& a, const Filter& b) {
  return a.Priority == b.Priority && a.IsEnabled == b.IsEnabled && a.Name == b.Name &&
         a.Pattern == b.Pattern && a.PatternType == b.PatternType && a.Template == b.Template;
}
}  // namespace

FilterViewModel::FilterViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                                 QObject* parent)
    : ListViewModel(std::move(repo), std::move(events), new FilterListModel(),
                    ObservableFilter::From(Filter::Default()),
                    ObservableFilter::From(Filter::Default()), parent) {}

void FilterViewModel::Init() {
  const auto token = Watch();
  auto events = Events();
  Keep(events->Subscribe<FilterEvent::Added>([token, this](const FilterEvent::Added& event) {
    auto filter = std::make_shared<Filter>(*event.Filter);
    const Filter* published = event.Filter.get();
    Life::Then(token, [this, filter, published] { OnFilterAdded(filter, published); });
  }));
  Keep(events->Subscribe<FilterEvent::Removed>([token, this](const FilterEvent::Removed& event) {
    const std::string key = Named(*event.Filter);
    Life::Then(token, [this, key] { RemoveByKey(key); });
  }));
  Keep(SubscribeDbReady(*events, *Repo(), [token, this](const DbEvent::Ready&) {
    Life::Then(token, [this] { LoadAsync(); });
    return Tasks::Completed();
  }));
}

void FilterViewModel::LoadAsync() {
  QueueLoad("Loading the filters", [repo = Repo(), this]() -> std::function<void()> {
    auto filters = Await([&] { return repo->GetFilters(); });
    std::stable_sort(filters.begin(), filters.end(), [](const FilterPtr& a, const FilterPtr& b) {
      return a->Priority > b->Priority;
    });
    return [this, filters = std::move(filters)]() mutable { ApplyLoad(std::move(filters)); };
  });
}

void FilterViewModel::ApplyLoad(std::vector<FilterPtr> filters) {
  QList<QObject*> wrappers;
  wrappers.reserve(static_cast<qsizetype>(filters.size()));
  for (auto& filter : filters) wrappers.append(ObservableFilter::From(std::move(filter), this));
  ReplaceItems(std::move(wrappers));
  if (!IsAdding()) SetToAddItem(ObservableFilter::From(Filter::Default(), this));
}

std::string FilterViewModel::KeyOf(const QObject* item) const {
  const int id = AsFilter(item)->Id();
  return id == 0 ? std::string() : "filter " + std::to_string(id);
}

SerialQueue::Work FilterViewModel::StoreWork(QObject* item) {
  auto copy = std::make_shared<Filter>(*AsFilter(item)->Filter());
  return {Named(*copy), "Storing " + Named(*copy), true,
          [repo = Repo(), copy] { Await([&] { return repo->Update(copy); }); }};
}

SerialQueue::Work FilterViewModel::RemoveWork(QObject* item) {
  // A filter whose add still waits in the queue has no id yet: the delete
  // removes the record the add stores, which holds its id by then.
  FilterPtr record;
  for (const auto& [adding, stored] : adding_) {
    if (adding == item) record = stored;
  }
  if (!record) record = std::make_shared<Filter>(*AsFilter(item)->Filter());
  return {{}, "Deleting the filter '" + record->Name + "'", true, [repo = Repo(), record] {
            Await([&] { return repo->Remove(record); });
          }};
}

SerialQueue::Work FilterViewModel::SwapWork(QObject* a, QObject* b) {
  std::vector<FilterPtr> pair = {std::make_shared<Filter>(*AsFilter(a)->Filter()),
                                 std::make_shared<Filter>(*AsFilter(b)->Filter())};
  std::string what = "Moving " + Named(*pair[0]) + " above " + Named(*pair[1]);
  return {{}, std::move(what), true, [repo = Repo(), pair] {
            Await([&] { return repo->UpdatePriorities(pair); });
          }};
}

void FilterViewModel::ConfirmAdd(QObject* item) {
  InsertAt(0, item);
  auto copy = std::make_shared<Filter>(*AsFilter(item)->Filter());
  adding_.emplace_back(item, copy);
  const auto token = Watch();
  QPointer<ObservableFilter> target(AsFilter(item));
  Enqueue({{},
           "Adding the filter '" + copy->Name + "'",
           true,
           [repo = Repo(), copy, token, this, target] {
             const std::int32_t priority =
                 NextPriority(Await([&] { return repo->GetFilterMaxPriority(); }));
             copy->Priority = priority;
             Await([&] { return repo->Add(copy); });
             Life::Then(token, [this, target, copy, priority] {
               std::erase_if(adding_, [&](const auto& entry) { return entry.second == copy; });
               if (target) {
                 target->SetPriority(priority);
                 target->SetId(copy->Id);
                 // Edits made while the filter was being added are stored
                 // now, unless it was deleted meanwhile.
                 if (IsListed(target) && copy->Id != 0 && !SameValues(*copy, *target->Filter())) {
                   StoreNow(target);
                 }
               }
               if (target == ToAdd()) SetToAddItem(ObservableFilter::From(Filter::Default(), this));
               OnSelectionChanged();
             });
           }});
}

void FilterViewModel::OnFilterAdded(const FilterPtr& filter, const Filter* published) {
  // A filter this view model adds is listed already.
  for (const auto& [adding, stored] : adding_) {
    if (stored.get() == published) return;
  }
  if (HasKey(Named(*filter))) return;
  InsertSorted(ObservableFilter::From(filter, this));
}

std::int32_t FilterViewModel::PriorityOf(const QObject* item) const {
  return AsFilter(item)->Priority();
}

void FilterViewModel::SetPriorityOf(QObject* item, std::int32_t priority) {
  AsFilter(item)->SetPriority(priority);
}

}  // namespace quenmarta::ui
