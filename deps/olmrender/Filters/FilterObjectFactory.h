// Creates render filters by name: the class name a filter's factory is
// registered under, or the filter's short name. Each filter class has one
// process-wide factory object that registers itself when it is constructed.
// Filters come back detached; the caller attaches them to a context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Filters/FilterObject.h"

namespace olmrender {

class FilterObjectFactory {
 public:
  virtual std::shared_ptr<FilterObject> Create() = 0;
  virtual ~FilterObjectFactory() = default;

  // Null for a name no factory is registered under.
  static std::shared_ptr<FilterObject> CreateFilter(const std::string& className);
  // By the short name the filter answers. Of two filters answering the same
  // short name, the one whose class name sorts later byte-wise wins ("AlphaBlend"
  // makes a LottieFilter); null for an unknown short name.
  static std::shared_ptr<FilterObject> CreateFilterByNick(const std::string& nickName);
  // Class names in registration order.
  static const std::vector<std::string>& GetRegisteredNames();

 protected:
  // Registers this factory under className; a later factory of the same name
  // replaces the earlier one.
  explicit FilterObjectFactory(const std::string& className);
};

}  // namespace olmrender
