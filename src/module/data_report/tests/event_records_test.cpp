/*
 * Checks the JSON text that track and user events serialise to, and how property bags are merged
 * into it. The cases build an event, usually through create, hand it shared bags, serialise it and
 * parse the text back, so that most checks compare JSON values. Where the exact bytes matter, as
 * with spacing, key order and escapes, the raw text is searched instead. An event that cannot be
 * written is expected to give an empty text, not an exception.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "model/global_settings.h"
#include "util/path_util.h"
#include "data_report/track_event.h"
#include "data_report/user_event.h"
#include "support/test_environment.h"

namespace repair {
namespace {

using nlohmann::json;

json Parse(const std::string& text) { return json::parse(text); }

TEST(EventRecordsTest, TrackEventDocument) {
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("fps", std::string("29.97"));
  properties->addProperty("bitrate", std::string("2.00"));
  auto event = TrackEvent::create(TrackEventName::ToolImport);
  event->setProperties(properties);
  properties->addProperty("late", true);  // the bag is shared, not copied
  const std::string text = event->serializeToJson();
  const json document = Parse(text);
  EXPECT_EQ(document["appid"], kAnalyticsAppId);
  const json& data = document["data"];
  EXPECT_EQ(data["#type"], "track");
  EXPECT_EQ(data["#event_name"], "tool_import");
  EXPECT_EQ(data["#distinct_id"], GlobalSettings::Instance()->GetHostId().toStdString());
  // Lower-case digits in groups of 8-4-4-4-12; the anchors also rule out braces around the id.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
                  .match(QString::fromStdString(data["#uuid"]))
                  .hasMatch());
  // Only the shape can be checked, as the moment varies. Fractions of a second or a zone suffix
  // would fail the match.
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")
                  .match(QString::fromStdString(data["#time"]))
                  .hasMatch());
  EXPECT_EQ(data["properties"], (json{{"fps", "29.97"}, {"bitrate", "2.00"}, {"late", true}}));
  // Compact, keys in byte order.
  EXPECT_EQ(text.find("\": "), std::string::npos);
  EXPECT_EQ(text.find(", "), std::string::npos);
  EXPECT_LT(text.find("\"bitrate\""), text.find("\"fps\""));
  EXPECT_LT(text.find("\"appid\""), text.find("\"data\""));
  // A second serialisation gives the same text.
  EXPECT_EQ(event->serializeToJson(), text);
}

TEST(EventRecordsTest, PropertyMerging) {
  auto base = std::make_shared<EventProperties>();
  base->addProperty("k", std::string("base"));
  // Spelled like one of the event's own fields, to show that bag keys stay inside "properties" and
  // cannot replace the "#type" of "data".
  base->addProperty("#type", std::string("mine"));
  auto extra = std::make_shared<EventProperties>();
  extra->addProperty("k", std::string("extra"));
  auto event = TrackEvent::create(TrackEventName::ToolButtonClick);
  event->setProperties(base);
  event->setExtraProperties(extra);
  const json data = Parse(event->serializeToJson())["data"];
  // The extra bag is merged over the base one, so for a key in both the extra value wins.
  EXPECT_EQ(data["properties"]["k"], "extra");
  EXPECT_EQ(data["properties"]["#type"], "mine");
  EXPECT_EQ(data["#type"], "track");

  auto empty = TrackEvent::create(TrackEventName::ToolOpen);
  empty->setProperties(std::make_shared<EventProperties>());
  // A bag without entries is written as null, not as an empty object.
  EXPECT_TRUE(Parse(empty->serializeToJson())["data"]["properties"].is_null());
}

TEST(EventRecordsTest, EventNames) {
  // The numbers are spelled out so that a change in the enumerators' order shows up here. 9 and -1
  // lie outside the named kinds and must give a fallback name.
  const std::pair<int, const char*> track[] = {
      {0, "tool_open"},          {1, "tool_close"},          {2, "tool_button_click"},
      {3, "tool_import"},        {4, "tool_remove"},         {5, "tool_repair_start"},
      {6, "tool_repair_finish"}, {7, "tool_save_start"},     {8, "tool_save_finish"},
      {9, "unknown_event"},      {-1, "unknown_event"},
  };
  for (const auto& [kind, name] : track) {
    auto event = TrackEvent::create(static_cast<TrackEventName::Type>(kind));
    EXPECT_EQ(Parse(event->serializeToJson())["data"]["#event_name"], name) << kind;
  }
  // A user event carries its name in "#type", where a track event has the constant "track".
  const std::pair<int, const char*> user[] = {
      {0, "user_add"}, {1, "user_set"},    {2, "user_setOnce"}, {3, "user_del"},
      {4, "user_append"}, {5, "user_unset"}, {6, "unknown"},
  };
  for (const auto& [type, name] : user) {
    auto event = UserEvent::create(static_cast<UserEvent::Type>(type));
    EXPECT_EQ(Parse(event->serializeToJson())["data"]["#type"], name) << type;
  }
  // Made without create: no event name.
  TrackEvent direct;
  EXPECT_FALSE(Parse(direct.serializeToJson())["data"].contains("#event_name"));
}

TEST(EventRecordsTest, StringBytesAreWrittenAsTheCollectorExpects) {
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty("v", std::string("a\nb\"c\\d\x01\te\x7f" "é"));
  auto event = TrackEvent::create(TrackEventName::ToolImport);
  event->setProperties(properties);
  const std::string text = event->serializeToJson();
  EXPECT_NE(text.find(R"("v":"a\nb\"c\\d\u0001\te)" "\x7f" "é\""), std::string::npos) << text;
}

TEST(EventRecordsTest, UserEventCarriesItsBag) {
  auto properties = std::make_shared<EventProperties>();
  properties->addProperty(std::string("repairs"), 3);
  auto event = UserEvent::create(UserEvent::UserSet);
  event->setProperties(properties);
  const json data = Parse(event->serializeToJson())["data"];
  EXPECT_EQ(data["properties"], (json{{"repairs", 3}}));
  EXPECT_FALSE(data.contains("#event_name"));

  // An explicit null bag makes the whole text empty. An event on which no bag was set still gives
  // a document, as EventNames relies on.
  event->setProperties(nullptr);
  EXPECT_EQ(event->serializeToJson(), "");
}

TEST(EventRecordsTest, AddPropertyForms) {
  EventProperties bag;
  // A string literal converts to bool more readily than to std::string, so without a form of its
  // own it would be stored as true.
  bag.addProperty("text", "literal");  // a text, never a flag
  bag.addProperty("flag", false);
  bag.addProperty(std::string("n"), -4);
  bag.addProperty("list", json::array({1, 2}));
  EXPECT_EQ(*bag.getJson(),
            (json{{"text", "literal"}, {"flag", false}, {"n", -4}, {"list", {1, 2}}}));

  // A document that is not an object stays as it was.
  EventProperties array;
  *array.getJson() = json::array({1});
  // Indexing a JSON array by a text key throws in nlohmann::json, so the call has to leave such a
  // document alone.
  array.addProperty("k", std::string("v"));
  EXPECT_EQ(*array.getJson(), json::array({1}));
}

TEST(EventRecordsTest, MergeItems) {
  // The target starts as null and turns into an object. Array items are keyed by their position, a
  // single value goes under the empty key, and a null source adds nothing.
  json target;
  mergeJsonObjects(target, json::array({"x", "y"}));
  mergeJsonObjects(target, json(5));
  mergeJsonObjects(target, json());
  EXPECT_EQ(target, (json{{"0", "x"}, {"1", "y"}, {"", 5}}));
  // A target that already holds a number cannot take keys, so the merge throws instead of
  // overwriting it.
  json number = 3;
  EXPECT_THROW(mergeJsonObjects(number, json{{"a", 1}}), json::type_error);
}

TEST(EventRecordsTest, OddBagsMergeAndTextThatIsNotUtf8GivesEmpty) {
  auto bad = std::make_shared<EventProperties>();
  *bad->getJson() = json::array({1});  // merged as {"0": 1}
  auto scalar = std::make_shared<EventProperties>();
  *scalar->getJson() = "text";
  auto event = TrackEvent::create(TrackEventName::ToolImport);
  event->setProperties(bad);
  // Neither bag is an object here, yet both contribute: the array through its index "0" and the
  // text through the empty key.
  event->setExtraProperties(scalar);
  const json data = Parse(event->serializeToJson())["data"];
  EXPECT_EQ(data["properties"], (json{{"0", 1}, {"", "text"}}));

  auto invalid = std::make_shared<EventProperties>();
  // These two bytes never occur in UTF-8, and nlohmann::json throws by default when it has to
  // write them. The event must turn that into an empty text.
  invalid->addProperty("v", std::string("\xff\xfe"));  // not UTF-8
  auto broken = TrackEvent::create(TrackEventName::ToolImport);
  broken->setProperties(invalid);
  EXPECT_EQ(broken->serializeToJson(), "");
}

}  // namespace
}  // namespace repair
