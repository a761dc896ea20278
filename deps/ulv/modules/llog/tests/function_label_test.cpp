/*
 * Checks how a compiler's function signature is cut down to a qualified name, once on fixed
 * signature texts and once through LLOG_FUNCTION_LABEL at real call sites. The small functions and
 * the class at the top exist to give the macro different surroundings: a const member, a lambda,
 * an operator, a template and an anonymous namespace. The last test looks at the identity of the
 * label, not its text.
 */
#include <gtest/gtest.h>

#include <string>

#include "llog/llog.h"

namespace cvn {

class EventDispatcher {
 public:
  std::string Run() const { return LLOG_FUNCTION_LABEL; }
  std::string InLambda() const {
    // The macro expands inside the lambda's own call operator, yet the label expected is that of
    // the enclosing InLambda.
    auto inner = [](int) { return LLOG_FUNCTION_LABEL; };
    return inner(0);
  }
  // The `<` here belongs to the name and must not be taken for the start of template arguments.
  // The comparison runs inside the operator, so its result carries the verdict to the test.
  bool operator<(const EventDispatcher&) const { return LLOG_FUNCTION_LABEL == "cvn::EventDispatcher::operator<"; }
};

template <typename T>
std::string Templated(T) {
  return LLOG_FUNCTION_LABEL;
}

}  // namespace cvn

std::string FreeFunction(int, char*) { return LLOG_FUNCTION_LABEL; }

namespace {

std::string InAnonymousNamespace() { return LLOG_FUNCTION_LABEL; }

struct SignatureCase {
  const char* signature;
  const char* label;
};

class QualifiedFunctionNameTest : public ::testing::TestWithParam<SignatureCase> {};

// The signature texts of g++ and clang for the same functions.
TEST_P(QualifiedFunctionNameTest, KeepsOnlyTheQualifiedName) {
  EXPECT_EQ(llog::QualifiedFunctionName(GetParam().signature), GetParam().label);
}

// The cases cover what surrounds a name: return types with spaces and nested templates, parameter
// lists, trailing const and the bracketed template bindings. Both spellings of an anonymous
// namespace become {anonymous}, and everything from a lambda on is cut, so "ns::A::M()
// const::<lambda(int)>" gives "ns::A::M". Template arguments inside the name itself stay, as in
// "ns::B<T>::S".
INSTANTIATE_TEST_SUITE_P(
    Signatures, QualifiedFunctionNameTest,
    ::testing::Values(
        SignatureCase{"void cvn::EventDispatcher::Run()", "cvn::EventDispatcher::Run"},
        SignatureCase{"void Free(int, char*)", "Free"},
        SignatureCase{"void Free(int, char *)", "Free"},
        SignatureCase{"ns::A::A()", "ns::A::A"},
        SignatureCase{"ns::A::~A()", "ns::A::~A"},
        SignatureCase{"bool ns::A::operator<(const ns::A&) const", "ns::A::operator<"},
        SignatureCase{"void ns::A::operator()()", "ns::A::operator()"},
        SignatureCase{"int ns::A::operator int() const", "ns::A::operator int"},
        SignatureCase{"std::vector<T> ns::F(T) [with T = int]", "ns::F"},
        SignatureCase{"std::map<int, std::pair<int, int> > ns::G()", "ns::G"},
        SignatureCase{"static void ns::B<T>::S() [T = std::basic_string<char>]", "ns::B<T>::S"},
        SignatureCase{"void ns::{anonymous}::Anon()", "ns::{anonymous}::Anon"},
        SignatureCase{"void ns::(anonymous namespace)::Anon()", "ns::{anonymous}::Anon"},
        SignatureCase{"ns::A::M() const::<lambda(int)>", "ns::A::M"},
        SignatureCase{"auto ns::A::M()::(anonymous class)::operator()(int) const", "ns::A::M"},
        SignatureCase{"ns::A::M() const::<lambda(auto:1)> [with auto:1 = int]", "ns::A::M"},
        SignatureCase{"ns::{anonymous}::Anon()::<lambda()>::<lambda()>", "ns::{anonymous}::Anon"},
        SignatureCase{"auto main()::(anonymous class)::operator()() const", "main"},
        SignatureCase{"", ""}));

TEST(FunctionLabel, CallSitesGiveTheirFunctionsQualifiedName) {
  const cvn::EventDispatcher dispatcher;
  EXPECT_EQ(dispatcher.Run(), "cvn::EventDispatcher::Run");
  EXPECT_EQ(dispatcher.InLambda(), "cvn::EventDispatcher::InLambda");
  EXPECT_TRUE(dispatcher < dispatcher);
  EXPECT_EQ(FreeFunction(0, nullptr), "FreeFunction");
  EXPECT_EQ(cvn::Templated(1), "cvn::Templated");
  EXPECT_EQ(InAnonymousNamespace(), "{anonymous}::InAnonymousNamespace");
  // A null signature is accepted and gives an empty label, like the empty text in the table above.
  EXPECT_EQ(llog::QualifiedFunctionName(nullptr), "");
}

// A const reference would bind to a temporary just as well, so only the equal address over three
// passes shows that the call site keeps one stored string.
TEST(FunctionLabel, OneCallSiteWorksItOutOnce) {
  const std::string* first = nullptr;
  for (int i = 0; i < 3; ++i) {
    const std::string& label = LLOG_FUNCTION_LABEL;
    if (first == nullptr) first = &label;
    EXPECT_EQ(&label, first);
  }
}

}  // namespace
