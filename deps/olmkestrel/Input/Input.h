// The input module of an application context. No component of the program
// sets one up: it stays without a manager (IsValid false) until the input
// managers exist.
#pragma once

namespace Kestrel {

class Input {
 public:
  bool IsValid() const { return false; }
};

}  // namespace Kestrel
