#include "llog/function_label.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace llog {
namespace {

// Cuts a trailing "[...]" block (the template arguments of the signature).
std::string DropTemplateArguments(std::string text) {
  if (text.empty() || text.back() != ']') return text;
  int depth = 0;
  for (size_t i = text.size(); i-- > 0;) {
    if (text[i] == ']') ++depth;
    if (text[i] == '[' && --depth == 0) {
      size_t end = i;
      while (end > 0 && text[end - 1] == ' ') --end;
      return text.substr(0, end);
    }
  }
  return text;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A lambda's signature names the function it is written in, then the
// lambda: "f()::<lambda()>" or "auto f()::(anonymous class)::operator()()".
std::string EnclosingFunction(std::string text) {
  const size_t gnu = text.find("::<lambda");
  const size_t other = text.find("::(anonymous class)");
  const size_t cut = std::min(gnu, other);
  if (cut != std::string::npos) text.erase(cut);
  return text;
}

// The text before the parameter list: the last ')' and its matching '('.
std::string BeforeParameters(const std::string& text) {
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return text;
  int depth = 0;
  for (size_t i = close + 1; i-- > 0;) {
    if (text[i] == ')') ++depth;
    if (text[i] == '(' && --depth == 0) return text.substr(0, i);
  }
  return text;
}

// Where the qualified name starts: after the last blank outside brackets
// before `end` (the blank that ends the return type).
size_t NameStart(const std::string& text, size_t end) {
  int depth = 0;
  for (size_t i = end; i-- > 0;) {
    const char c = text[i];
    if (c == '>' || c == ')') ++depth;
    if (c == '<' || c == '(') --depth;
    if (c == ' ' && depth == 0) return i + 1;
  }
  return 0;
}

// The position of an operator name ("operator<", "operator int"), whose
// symbols and blanks are part of the name.
size_t OperatorPosition(const std::string& text) {
  for (size_t at = text.find("operator"); at != std::string::npos; at = text.find("operator", at + 1)) {
    const bool startsToken = at == 0 || text[at - 1] == ':' || text[at - 1] == ' ';
    const size_t after = at + std::strlen("operator");
    const bool endsToken = after == text.size() || !(std::isalnum(static_cast<unsigned char>(text[after])) ||
                                                      text[after] == '_');
    if (startsToken && endsToken) return at;
  }
  return std::string::npos;
}

}  // namespace

std::string QualifiedFunctionName(const char* signature) {
  if (signature == nullptr) return {};
  std::string text = DropTemplateArguments(signature);
  ReplaceAll(text, "(anonymous namespace)", "{anonymous}");
  text = BeforeParameters(EnclosingFunction(text));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const size_t op = OperatorPosition(text);
  return text.substr(NameStart(text, op == std::string::npos ? text.size() : op));
}

}  // namespace llog
