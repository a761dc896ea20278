#include "Filters/FilterObjectFactory.h"

#include <map>
#include <mutex>
#include <set>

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

void BuildNickMap(std::map<std::string, FilterObjectFactory*>& nicks) {
  std::map<std::string, FilterObjectFactory*> built;
  std::map<std::string, bool> exact;
  std::set<std::string> seen;
  // Registration order decides between equals that are not exact.
  for (const auto& name : RegisteredNames()) {
    if (!seen.insert(name).second) continue;
    const auto it = ClassMap().find(name);
    if (it == ClassMap().end()) continue;
    const std::string nick = it->second->Create()->GetNickName();
    const bool isExact = name == nick + "Filter";
    const auto present = built.find(nick);
    if (present == built.end() || (isExact && !exact[nick])) {
      built[nick] = it->second;
      exact[nick] = isExact;
    }
  }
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
