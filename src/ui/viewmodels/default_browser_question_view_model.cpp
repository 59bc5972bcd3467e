#include "ui/viewmodels/default_browser_question_view_model.h"

namespace quenmarta::ui {

DefaultBrowserQuestionViewModel::DefaultBrowserQuestionViewModel(
    std::shared_ptr<DefaultBrowserQuestion> question, QObject* parent)
    : ViewModelBase(parent), question_(std::move(question)) {
  // The question may have been opened before the window was built.
  watch_ =
      question_->Watch([token = life_.Watch(), this] { Life::Then(token, [this] { Refresh(); }); });
  is_open_ = question_->IsOpen();
}

DefaultBrowserQuestionViewModel::~DefaultBrowserQuestionViewModel() { watch_.Dispose(); }

void DefaultBrowserQuestionViewModel::answer(bool yes) {
  question_->Answer(yes);
  Refresh();
}

void DefaultBrowserQuestionViewModel::Refresh() {
  const bool open = question_->IsOpen();
  if (open == is_open_) return;
  is_open_ = open;
  emit isOpenChanged();
}

}  // namespace quenmarta::ui
