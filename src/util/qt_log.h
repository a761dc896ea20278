// Lets log records take Qt strings: they are written as UTF-8.
#pragma once

#include <QString>
#include <ostream>

inline std::ostream& operator<<(std::ostream& os, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return os.write(utf8.constData(), utf8.size());
}
