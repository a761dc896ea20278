/*
 * Judges a file by its first 8 bytes alone, a big-endian size and then a type, without holding the
 * size against the file's length.
 */
#include "file_repair/media_box_check.h"

#include <QFile>
#include <QString>
#include <array>
#include <cstdint>
#include <cstring>

namespace repair {

bool BeginsWithMediaBox(const std::string& utf8_path) {
  QFile file(QString::fromStdString(utf8_path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  char header[8];
  if (file.read(header, sizeof header) != static_cast<qint64>(sizeof header)) return false;
  // Bytes 00 00 00 18 give 24; the step through uint8_t keeps a byte of 0x80 or more from
  // sign-extending over the higher ones.
  const uint32_t size = (uint32_t(uint8_t(header[0])) << 24) | (uint32_t(uint8_t(header[1])) << 16) |
                        (uint32_t(uint8_t(header[2])) << 8) | uint32_t(uint8_t(header[3]));
  // 0: the box runs to the end of the file; 1: a 64-bit size follows.
  if (size != 0 && size != 1 && size < 8) return false;
  static constexpr std::array<const char*, 7> kTypes = {"ftyp", "mdat", "moov", "free", "skip", "wide", "uuid"};
  for (const char* type : kTypes) {
    if (std::memcmp(header + 4, type, 4) == 0) return true;
  }
  return false;
}

}  // namespace repair
