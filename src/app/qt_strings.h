// Text between the plain C++ code (UTF-8 std::string) and Qt.
#pragma once

#include <QString>
#include <string>

namespace zeph::app {

inline QString toQ(const std::string& s) { return QString::fromStdString(s); }
inline std::string toStd(const QString& s) { return s.toStdString(); }

}  // namespace zeph::app
