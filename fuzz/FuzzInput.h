#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Cuts a fuzzer's input into short leading fields and the bytes that remain.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}

  // The bytes up to the next NUL (taken too), or all that remain.
  QByteArray Field() {
    size_t end = pos_;
    while (end < size_ && data_[end] != '\0') ++end;
    QByteArray field(data_ + pos_, qsizetype(end - pos_));
    pos_ = end < size_ ? end + 1 : end;
    return field;
  }
  uint8_t Byte() { return pos_ < size_ ? uint8_t(data_[pos_++]) : 0; }
  QByteArray Rest() { return QByteArray(data_ + pos_, qsizetype(size_ - pos_)); }

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};
