/*
 * Routes Qt's log messages into spdlog loggers through one process-wide state under a mutex. That
 * state holds the logger source, the lowest level let through, a cache of loggers per Qt category
 * and the handler that was installed before. The QtLogBridge constructor fills the state, turns
 * off low Qt categories and installs Handle as Qt's message handler. Handle maps the message type
 * to a level, finds or creates the category's logger, and logs outside the lock. The destructor
 * puts the earlier handler back and empties the state.
 */
#include "ui/app/qt_log_bridge.h"

#include <spdlog/logger.h>

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>
#include <map>
#include <mutex>

namespace quenmarta::ui {

namespace {

struct BridgeState {
  std::mutex mutex;
  QtLogBridge::LoggerSource loggers;
  spdlog::level::level_enum minimum = spdlog::level::warn;
  // std::less<> lets find take the string_view category directly; each category asks the source
  // once, and a null answer is cached too.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> by_category;
  QtMessageHandler previous = nullptr;
  bool installed = false;
};

BridgeState& State() {
  static BridgeState state;
  return state;
}

spdlog::level::level_enum LevelOf(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return spdlog::level::debug;
    case QtInfoMsg:
      return spdlog::level::info;
    case QtWarningMsg:
      return spdlog::level::warn;
    case QtCriticalMsg:
      return spdlog::level::err;
    case QtFatalMsg:
      return spdlog::level::critical;
  }
  // Only a type value outside the listed cases lands here and is logged as a warning.
  return spdlog::level::warn;
}

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const spdlog::level::level_enum level = LevelOf(type);
  std::shared_ptr<spdlog::logger> logger;
  {
    BridgeState& state = State();
    std::lock_guard lock(state.mutex);
    // Once the destructor has cleared `installed`, a message still arriving here is dropped
    // instead of reaching the emptied source.
    if (!state.installed || level < state.minimum) return;
    // A null category counts as "default", which LoggerName turns into "Qt".
    const std::string_view category = context.category != nullptr ? context.category : "default";
    auto found = state.by_category.find(category);
    if (found == state.by_category.end()) {
      // The source is called with the mutex held, so it must not emit Qt messages itself.
      found = state.by_category
                  .emplace(std::string(category), state.loggers(QtLogBridge::LoggerName(category)))
                  .first;
    }
    logger = found->second;
  }
  // A category whose source gave no logger is silently skipped.
  if (!logger) return;
  const QByteArray text = message.toUtf8();
  logger->log(level,
              spdlog::string_view_t(text.constData(), static_cast<std::size_t>(text.size())));
  // Qt ends the process after a fatal message.
  if (type == QtFatalMsg) logger->flush();
}

}  // namespace

QtLogBridge::QtLogBridge(LoggerSource loggers, spdlog::level::level_enum minimum) {
  BridgeState& state = State();
  {
    std::lock_guard lock(state.mutex);
    state.loggers = std::move(loggers);
    state.minimum = minimum;
    state.by_category.clear();
    state.installed = true;
  }
  // Categories below the minimum are switched off, so that Qt does not even
  // format their messages; QT_LOGGING_RULES, read later, still wins.
  if (minimum > spdlog::level::debug) {
    // For example, minimum warn gives "*.debug=false\n*.info=false", and minimum info gives only
    // "*.debug=false".
    QString rules = QStringLiteral("*.debug=false");
    if (minimum > spdlog::level::info) rules += QStringLiteral("\n*.info=false");
    QLoggingCategory::setFilterRules(rules);
  }
  state.previous = qInstallMessageHandler(&Handle);
}

QtLogBridge::~QtLogBridge() {
  BridgeState& state = State();
  // Put back before the state is emptied, so later messages go to the earlier handler.
  qInstallMessageHandler(state.previous);
  std::lock_guard lock(state.mutex);
  state.installed = false;
  state.by_category.clear();
  state.loggers = nullptr;
}

std::string QtLogBridge::LoggerName(std::string_view category) {
  // For example, "" and "default" give "Qt", and "qt.qpa.xcb" gives "Qt.qt.qpa.xcb".
  if (category.empty() || category == "default") return "Qt";
  return "Qt." + std::string(category);
}

}  // namespace quenmarta::ui
