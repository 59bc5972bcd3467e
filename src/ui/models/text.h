#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace quenmarta::ui {

inline QString ToQ(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string FromQ(const QString& text) { return text.toStdString(); }

// Absent, empty or only white space (Unicode spaces count).
inline bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

}  // namespace quenmarta::ui
