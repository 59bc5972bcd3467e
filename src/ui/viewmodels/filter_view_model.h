#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ui/viewmodels/list_view_model.h"

namespace quenmarta::ui {

// The Filters tab: the stored filters in the order the router applies them
// (priority, highest first). A filter added here is listed at once, before
// it is stored.
class FilterViewModel : public quenmarta::ui::ListViewModel, public IFilterViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(quenmarta::ui::ObservableFilter* selection READ Selection WRITE SetSelection NOTIFY
                 selectionChanged FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableFilter* toAdd READ ToAdd NOTIFY toAddChanged FINAL)

 public:
  FilterViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                  QObject* parent = nullptr);

  void Init();

  FilterListModel* Items() const { return static_cast<FilterListModel*>(List()); }
  ObservableFilter* Selection() const { return static_cast<ObservableFilter*>(SelectedItem()); }
  ObservableFilter* ToAdd() const { return static_cast<ObservableFilter*>(ToAddItem()); }

  void SetSelection(ObservableFilter* value) { SetSelectedItem(value); }

  void LoadAsync() override;

 protected:
  std::string KeyOf(const QObject* item) const override;
  SerialQueue::Work StoreWork(QObject* item) override;
  SerialQueue::Work RemoveWork(QObject* item) override;
  SerialQueue::Work SwapWork(QObject* a, QObject* b) override;
  void ConfirmAdd(QObject* item) override;
  std::int32_t PriorityOf(const QObject* item) const override;
  void SetPriorityOf(QObject* item, std::int32_t priority) override;

 private:
  void ApplyLoad(std::vector<FilterPtr> filters);
  void OnFilterAdded(const FilterPtr& filter, const Filter* published);

  // The filters this view model is adding, with the record each add
  // stores: their events are its own, and a delete that comes first
  // removes what the add wrote.
  std::vector<std::pair<const QObject*, FilterPtr>> adding_;
};

}  // namespace quenmarta::ui
