/*
 * Runs the models and view-models Qt test objects in turn under one core application with the main
 * dispatcher installed, exiting 1 on any failure.
 */
#include <QCoreApplication>
#include <QTest>
#include <memory>

#include "ui/viewmodels/qt_main_dispatcher.h"

QObject* NewModelsTest();
QObject* NewViewModelsTest();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  auto dispatcher = quenmarta::ui::QtMainDispatcher::Install();
  int failures = 0;
  for (auto make : {&NewModelsTest, &NewViewModelsTest}) {
    std::unique_ptr<QObject> test(make());
    // qExec returns each object's failed-test count; these are summed.
    failures += QTest::qExec(test.get(), argc, argv);
  }
  return failures == 0 ? 0 : 1;
}
