// What every exporter offers its owner besides starting.
#pragma once

namespace wek {

class Exporter2 {
 public:
  virtual ~Exporter2() = default;
  virtual void Cancel() = 0;
  virtual void Release() = 0;
  virtual void Interrupt() {}
};

}  // namespace wek
