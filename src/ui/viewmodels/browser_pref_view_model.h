#pragma once

#include <memory>
#include <vector>

#include "ui/viewmodels/list_view_model.h"

namespace quenmarta::ui {

// The Apps tab: the installed browsers and the apps the user added, in
// stored order, and deletion that hands the app's rules to another app.
// Apps do not move; the browser Unknown cannot be selected.
class BrowserPrefViewModel : public quenmarta::ui::ListViewModel, public IBrowserPrefViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(quenmarta::ui::ObservableBrowser* selection READ Selection WRITE SetSelection NOTIFY
                 selectionChanged FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableBrowser* toAdd READ ToAdd NOTIFY toAddChanged FINAL)

 public:
  // Subscribes to the repository's events at once.
  BrowserPrefViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                       QObject* parent = nullptr);

  BrowserListModel* Items() const { return static_cast<BrowserListModel*>(List()); }
  ObservableBrowser* Selection() const { return static_cast<ObservableBrowser*>(SelectedItem()); }
  ObservableBrowser* ToAdd() const { return static_cast<ObservableBrowser*>(ToAddItem()); }
  bool CanMove() const override { return false; }

  void SetSelection(ObservableBrowser* value) { SetSelectedItem(value); }

  void LoadAsync() override;

 protected:
  std::string KeyOf(const QObject* item) const override;
  SerialQueue::Work StoreWork(QObject* item) override;
  SerialQueue::Work RemoveWork(QObject* item) override;
  void ConfirmAdd(QObject* item) override;
  bool IsSelectable(const QObject* item) const override;

 private:
  ObservableBrowser* Wrap(BrowserPtr browser);
  void OnBrowserAdded(const BrowserPtr& browser);
};

}  // namespace quenmarta::ui
