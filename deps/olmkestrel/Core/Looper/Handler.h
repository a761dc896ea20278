// Base of message receivers; messages reach it on its looper's thread.
#pragma once

#include <memory>

#include "Core/Looper/Message.h"

namespace Kestrel {

class Looper;

class Handler : public std::enable_shared_from_this<Handler> {
 public:
  explicit Handler(const std::weak_ptr<Looper>& looper) : looper(looper) {}
  virtual ~Handler() = default;
  virtual void HandleMessage(const std::shared_ptr<Message>& msg) = 0;

  // A new message of that kind addressed to this handler, which must be
  // owned by a shared pointer already.
  std::shared_ptr<Message> ObtainMessage(int what) {
    return std::make_shared<Message>(what, std::weak_ptr<Handler>(shared_from_this()));
  }
  std::weak_ptr<Looper> GetLooper() const { return looper; }

 private:
  std::weak_ptr<Looper> looper;
};

}  // namespace Kestrel
