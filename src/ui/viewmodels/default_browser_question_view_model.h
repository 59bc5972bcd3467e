#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <memory>

#include "application/default_browser_question.h"
#include "ui/viewmodels/support.h"
#include "ui/viewmodels/view_model_base.h"

namespace quenmarta::ui {

// The window's side of the question "Make Quenmarta your default browser?":
// open while the start-up waits for the user's answer.
class DefaultBrowserQuestionViewModel : public quenmarta::ui::ViewModelBase {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Built by the composition")
  Q_PROPERTY(bool isOpen READ IsOpen NOTIFY isOpenChanged FINAL)

 public:
  explicit DefaultBrowserQuestionViewModel(std::shared_ptr<DefaultBrowserQuestion> question,
                                           QObject* parent = nullptr);
  ~DefaultBrowserQuestionViewModel() override;

  bool IsOpen() const { return is_open_; }

  // The user's answer; yes registers Quenmarta as the default browser.
  Q_INVOKABLE void answer(bool yes);

 signals:
  void isOpenChanged();

 private:
  void Refresh();

  std::shared_ptr<DefaultBrowserQuestion> question_;
  bool is_open_ = false;
  Subscriber watch_;
  Life life_;
};

}  // namespace quenmarta::ui
