#include "Filters/FilterObjectFactory.h"

#include <map>
#include <mutex>

namespace olmrender {
namespace {

// Function-local, so they exist before the first factory registers itself.
std::map<std::string, FilterObjectFactory*>& ClassMap() {
  static auto* map = new std::map<std::string, FilterObjectFactory*>();
  return *map;
}

std::vector<std::string>& RegisteredNames() {
  static auto* names = new std::vector<std::string>();
  return *names;
}

struct NickMap {
  std::once_flag built;
  std::map<std::string, FilterObjectFactory*> factories;
};

NickMap& Nicks() {
  static NickMap map;
  return map;
}

// In the class-name map's order: of two filters that answer one short name,
// the one whose class name sorts later keeps it.
void BuildNickMap(std::map<std::string, FilterObjectFactory*>& nicks) {
  std::map<std::string, FilterObjectFactory*> built;
  for (const auto& entry : ClassMap()) built[entry.second->Create()->GetNickName()] = entry.second;
  nicks = std::move(built);
}

}  // namespace

FilterObjectFactory::FilterObjectFactory(const std::string& className) {
  ClassMap()[className] = this;
  RegisteredNames().push_back(className);
}

std::shared_ptr<FilterObject> FilterObjectFactory::CreateFilter(const std::string& className) {
  const auto it = ClassMap().find(className);
  return it == ClassMap().end() ? nullptr : it->second->Create();
}

std::shared_ptr<FilterObject> FilterObjectFactory::CreateFilterByNick(const std::string& nickName) {
  NickMap& nicks = Nicks();
  std::call_once(nicks.built, [&] { BuildNickMap(nicks.factories); });
  const auto it = nicks.factories.find(nickName);
  return it == nicks.factories.end() ? nullptr : it->second->Create();
}

const std::vector<std::string>& FilterObjectFactory::GetRegisteredNames() { return RegisteredNames(); }

}  // namespace olmrender
