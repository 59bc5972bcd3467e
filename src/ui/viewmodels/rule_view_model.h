#pragma once

#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "ui/viewmodels/list_view_model.h"

namespace quenmarta::ui {

// The Rules tab: the stored rules by priority, highest first, the catch-all
// last; its browser and profile choices. The list follows the repository.
class RuleViewModel : public quenmarta::ui::ListViewModel, public IRuleViewModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(quenmarta::ui::ObservableRule* selection READ Selection WRITE SetSelection NOTIFY
                 selectionChanged FINAL)
  Q_PROPERTY(quenmarta::ui::ObservableRule* toAdd READ ToAdd NOTIFY toAddChanged FINAL)
  Q_PROPERTY(bool isSelectionCatchAll READ IsSelectionCatchAll NOTIFY isSelectionFixedChanged FINAL)

 public:
  // How long browser and profile events are gathered into one reload.
  static constexpr std::chrono::milliseconds kReloadDelay{50};
  static constexpr std::chrono::milliseconds kReloadMaxDelay{1000};

  RuleViewModel(std::shared_ptr<IRepo> repo, std::shared_ptr<IEventService> events,
                QObject* parent = nullptr);

  // Subscribes to the repository's events; the first load follows the
  // database's readiness.
  void Init();
  void SetReloadDelay(std::chrono::milliseconds delay) { reload_timer_.setInterval(delay); }

  RuleListModel* Items() const { return static_cast<RuleListModel*>(List()); }
  ObservableRule* Selection() const { return static_cast<ObservableRule*>(SelectedItem()); }
  ObservableRule* ToAdd() const { return static_cast<ObservableRule*>(ToAddItem()); }
  bool IsSelectionCatchAll() const { return IsSelectionFixed(); }
  const RuleChoicesPtr& Choices() const { return choices_; }

  void SetSelection(ObservableRule* value) { SetSelectedItem(value); }
  // A link typed in the window matched the rule `id`: it becomes the
  // selection when it is listed. The no-match answer (0) selects nothing.
  void SelectMatched(std::int32_t id);

  void LoadAsync() override;

 protected:
  std::string KeyOf(const QObject* item) const override;
  SerialQueue::Work StoreWork(QObject* item) override;
  SerialQueue::Work RemoveWork(QObject* item) override;
  SerialQueue::Work SwapWork(QObject* a, QObject* b) override;
  void ConfirmAdd(QObject* item) override;
  std::int32_t PriorityOf(const QObject* item) const override;
  void SetPriorityOf(QObject* item, std::int32_t priority) override;
  bool IsFixed(const QObject* item) const override;
  void CarryOver(QObject* from, QObject* to) override;

 private:
  struct Snapshot {
    std::vector<RulePtr> rules;
    RuleChoicesPtr choices;
  };

  void RequestReload();
  void ApplyLoad(Snapshot snapshot);
  void OnRuleAdded(const RulePtr& rule);
  ObservableRule* NewToAdd();

  RuleChoicesPtr choices_ = RuleChoices::Empty();
  QTimer reload_timer_;
  std::chrono::steady_clock::time_point first_request_;
};

}  // namespace quenmarta::ui
