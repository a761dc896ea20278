// Containers against standard-library models, and the growth and placement
// rules that callers rely on.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Core/Containers/Array.h"
#include "Core/Containers/Buffer.h"
#include "Core/Containers/Map.h"
#include "Core/Containers/Queue.h"
#include "Core/Containers/Set.h"
#include "kestrel_death.h"

using namespace Kestrel;

// Records each new capacity once. The expected steps add half the old capacity but at least 16: 16
// to 32, 32 to 48, then 48 + 24 = 72, 72 + 36 = 108 and 108 + 54 = 162. The 109th element forces
// the last step, which is why the loop goes to 110.
TEST(KestrelContainers, ArrayCapacitiesGrowByTheRule) {
  Array<int> a;
  EXPECT_EQ(a.Capacity(), 0);
  std::vector<int> seen;
  for (int i = 0; i < 110; ++i) {
    a.Add(i);
    if (seen.empty() || seen.back() != a.Capacity()) seen.push_back(a.Capacity());
  }
  EXPECT_EQ(seen, (std::vector<int>{16, 32, 48, 72, 108, 162}));
}

// The one free slot lies in front, so the back is full although only 15 of 16 slots are used.
// Array grows in this state, where Queue compacts within its capacity, and the entries move back
// to slot 0.
TEST(KestrelContainers, ArrayWithOnlyFrontSpareGrowsAndCompacts) {
  Array<int> a;
  for (int i = 0; i < 16; ++i) a.Add(i);
  a.Erase(0);  // first element: start moves up, front spare 1
  EXPECT_EQ(a.buffer.start, 1);
  a.Add(99);
  EXPECT_EQ(a.Capacity(), 32);
  EXPECT_EQ(a.buffer.start, 0);
  EXPECT_EQ(a.Size(), 16);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a.Back(), 99);
}

// Random inserts and erases at any place, checked against std::deque.
TEST(KestrelContainers, ArrayMatchesDequeModel) {
  // The fixed seed repeats the same sequence on every run, so a failing step can be reproduced.
  std::mt19937 rng(7);
  Array<std::string> a;
  std::deque<std::string> model;
  for (int step = 0; step < 4000; ++step) {
    const int op = rng() % 4;
    // Values 0 and 1 insert, 2 and 3 erase. An empty model always inserts, because there is
    // nothing to erase.
    if (op < 2 || model.empty()) {
      // The extra 1 lets the position equal the size, which covers inserting at the very end.
      const int at = model.empty() ? 0 : static_cast<int>(rng() % (model.size() + 1));
      const std::string v = std::to_string(step);
      if (op == 0) {
        a.Add(v);
        model.push_back(v);
      } else {
        a.Insert(at, v);
        model.insert(model.begin() + at, v);
      }
    } else {
      const int at = static_cast<int>(rng() % model.size());
      a.Erase(at);
      model.erase(model.begin() + at);
    }
    ASSERT_EQ(a.Size(), static_cast<int>(model.size()));
  }
  for (int i = 0; i < a.Size(); ++i) EXPECT_EQ(a[i], model[i]);
}

TEST(KestrelContainers, MapMatchesMultimapModel) {
  std::mt19937 rng(11);
  Map<int, int> m;
  std::multimap<int, int> model;
  for (int step = 0; step < 3000; ++step) {
    // Only 64 keys over 3000 steps make duplicates frequent, and the step number as value tells
    // equal keys apart when their order is compared at the end.
    const int key = static_cast<int>(rng() % 64);
    if (rng() % 3) {
      m.Add(key, step);
      // lower-bound insertion puts a new entry before equal keys
      model.emplace_hint(model.lower_bound(key), key, step);
    } else {
      // Erases every entry with the key, as the multimap does, and must change nothing when the
      // key is absent.
      m.Erase(key);
      model.erase(key);
    }
    ASSERT_EQ(m.Size(), static_cast<int>(model.size()));
    ASSERT_EQ(m.Contains(key), model.count(key) > 0);
  }
  int i = 0;
  for (const auto& kv : model) {
    EXPECT_EQ(m.KeyAtIndex(i), kv.first);
    EXPECT_EQ(m.ValueAtIndex(i), kv.second);
    ++i;
  }
}

TEST(KestrelContainers, GrownMapKeepsEntriesCentred) {
  Map<int, int> m;
  for (int i = 0; i < 16; ++i) m.Add(i, i);
  EXPECT_EQ(m.Capacity(), 16);
  m.Add(16, 16);
  EXPECT_EQ(m.Capacity(), 32);
  // grown from 16 to 32 with 16 entries: start (32 - 16) / 2 = 8, then the
  // 17th entry went into the back spare
  EXPECT_EQ(m.buffer.start, 8);
}

// Lookup by key finds the first of the equal entries, which is the one added last.
TEST(KestrelContainers, MapDuplicateKeyStoredBeforeAndErasedTogether) {
  Map<int, const char*> m;
  m.Add(1, "first");
  m.Add(1, "second");
  EXPECT_STREQ(m.ValueAtIndex(0), "second");
  EXPECT_STREQ(m[1], "second");
  m.Erase(1);
  EXPECT_TRUE(m.Empty());
}

TEST(KestrelContainers, SetStaysSortedAndUnique) {
  Set<int> s;
  for (int v : {5, 1, 9, 3, 7}) s.Insert(v);
  ASSERT_EQ(s.Size(), 5);
  // The sorted values are 1, 3, 5, 7, 9, so index i holds 2 * i + 1, and 7 sits at index 3.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i], 2 * i + 1);
  EXPECT_EQ(s.FindIndex(7), 3);
  EXPECT_EQ(s.FindIndex(4), InvalidIndex);
}

TEST(KestrelContainers, QueueMatchesDequeAndRestartsAtZero) {
  std::mt19937 rng(3);
  Queue<int> q;
  std::deque<int> model;
  for (int step = 0; step < 5000; ++step) {
    // Three of five draws enqueue, so the queue tends to lengthen and the live range keeps moving
    // through the storage.
    if (model.empty() || rng() % 5 < 3) {
      q.Enqueue(step);
      model.push_back(step);
    } else {
      ASSERT_EQ(q.Dequeue(), model.front());
      model.pop_front();
    }
    ASSERT_EQ(q.Size(), static_cast<int>(model.size()));
  }
  // Draining the queue completely sets up the last check: the next element goes to slot 0, not
  // behind the slots already used.
  while (!model.empty()) {
    ASSERT_EQ(q.Dequeue(), model.front());
    model.pop_front();
  }
  q.Enqueue(1);
  EXPECT_EQ(q.buffer.start, 0);
}

TEST(KestrelContainers, QueueCompactsIntoFrontSpareBeforeGrowing) {
  Queue<int> q;
  for (int i = 0; i < 16; ++i) q.Enqueue(i);
  // Frees the first slot while the back stays full. The next Enqueue has to move the 15 remaining
  // entries down rather than allocate, so capacity stays 16 and the front is 1.
  q.Dequeue();
  q.Enqueue(16);
  EXPECT_EQ(q.buffer.capacity, 16);
  EXPECT_EQ(q.buffer.start, 0);
  EXPECT_EQ(q.Dequeue(), 1);
}

TEST(KestrelContainers, BufferReservesExactlyAndNeverShrinks) {
  Buffer b;
  // Adding nothing to an empty buffer allocates nothing, hence the null pointer.
  EXPECT_EQ(b.Add(0), nullptr);
  uint8_t* p = b.Add(10);
  for (int i = 0; i < 10; ++i) p[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(b.Capacity(), 10);
  // The buffer is full at 10 bytes, so this reserves exactly 5 more, and the earlier bytes must
  // survive the growth. The pointer p is not used after this, as the storage may have moved.
  b.Add(5);
  EXPECT_EQ(b.Capacity(), 15);
  EXPECT_EQ(b.Data()[9], 9);
  EXPECT_EQ(b.Size(), 15);
}

// An element that knows whether the one it is made from is still alive: a
// container that grows or shifts before it copies a value handed to it from
// its own storage would read an element already moved and destroyed.
struct Tracked {
  // Holds the addresses of the objects that are constructed and not yet destroyed. An address
  // missing from it marks a read from dead storage.
  static std::set<const Tracked*>& Live() {
    static std::set<const Tracked*> live;
    return live;
  }
  static int& DeadReads() {
    static int count = 0;
    return count;
  }
  // Each copy and move goes through here. A dead source is counted and yields -1, a value that
  // none of the cases expects.
  static int From(const Tracked& other) {
    if (Live().count(&other) != 0) return other.value;
    ++DeadReads();
    return -1;
  }
  // Not explicit, so the tests can add plain ints to containers of Tracked.
  Tracked(int v = 0) : value(v) { Live().insert(this); }
  Tracked(const Tracked& other) : value(From(other)) { Live().insert(this); }
  // A move leaves the source's value and registration in place, so reading a moved-from element
  // counts as dead only after its destructor has run.
  Tracked(Tracked&& other) noexcept : value(From(other)) { Live().insert(this); }
  Tracked& operator=(const Tracked& other) {
    value = From(other);
    return *this;
  }
  Tracked& operator=(Tracked&& other) noexcept {
    value = From(other);
    return *this;
  }
  ~Tracked() { Live().erase(this); }
  bool operator<(const Tracked& other) const { return value < other.value; }
  bool operator==(const Tracked& other) const { return value == other.value; }
  int value;
};

// Each container handed one of its own elements, at the moment it must grow,
// compact or shift to make room.
TEST(KestrelContainers, OwnElementAddedWhileTheStorageMoves) {
  // Sixteen elements fill the first allocation exactly, so the next Add or Insert has to grow.
  auto full = [] {
    Array<Tracked> a;
    for (int i = 0; i < 16; ++i) a.Add(i);
    return a;
  };
  auto values = [](const Array<Tracked>& a) {
    std::vector<int> v;
    for (const Tracked& e : a) v.push_back(e.value);
    return v;
  };
  const struct {
    const char* name;
    std::function<int()> run;  // the value that must have been stored
    int expected;
  } cases[] = {
      {"Array::Add of a copy, growing",
       [&] {
         Array<Tracked> a = full();
         a.Add(a[0]);
         return a.Back().value;
       },
       0},
      {"Array::Add of a moved element, growing",
       [&] {
         Array<Tracked> a = full();
         a.Add(std::move(a[3]));
         return a.Back().value;
       },
       3},
      {"Array::Insert shifting the element handed over",
       [&] {
         Array<Tracked> a;
         for (int i = 0; i < 4; ++i) a.Add(i);
         // Making room at index 1 shifts the source itself to index 2, so its value must be
         // secured before the shift.
         a.Insert(1, a[1]);
         EXPECT_EQ(values(a), (std::vector<int>{0, 1, 1, 2, 3}));
         return a[1].value;
       },
       1},
      {"Array::Insert, growing",
       [&] {
         Array<Tracked> a = full();
         a.Insert(0, a[5]);
         return a[0].value;
       },
       5},
      {"Map::Add of its own key and value, growing",
       [] {
         Map<Tracked, Tracked> m;
         for (int i = 0; i < 16; ++i) m.Add(i, 100 + i);
         // Key 15 with value 100 goes in before the existing key 15. Index 15 then holds 100, and
         // the old entry with 115 moves to index 16.
         m.Add(m.KeyAtIndex(15), m.ValueAtIndex(0));
         EXPECT_EQ(m.KeyAtIndex(15).value, 15);
         EXPECT_EQ(m.ValueAtIndex(15).value, 100);  // before the equal key
         return m.ValueAtIndex(16).value;
       },
       115},
      {"Queue::Enqueue of its front, growing",
       [] {
         Queue<Tracked> q;
         for (int i = 0; i < 16; ++i) q.Enqueue(i);
         q.Enqueue(q.Front());
         // Drops the original 0 to 15, so the next Dequeue returns the copied front, 0.
         for (int i = 0; i < 16; ++i) q.Dequeue();
         return q.Dequeue().value;
       },
       0},
      {"Queue::Enqueue of its front, compacting",
       [] {
         Queue<Tracked> q;
         for (int i = 0; i < 16; ++i) q.Enqueue(i);
         // Leaves 1 at the front and one free slot before it, so the following Enqueue compacts
         // while its argument lies in the storage being moved.
         q.Dequeue();
         q.Enqueue(q.Front());
         for (int i = 0; i < 15; ++i) q.Dequeue();
         return q.Dequeue().value;
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is static and shared by all cases, so it is reset to charge each dead read to
    // its own case.
    Tracked::DeadReads() = 0;
    EXPECT_EQ(c.run(), c.expected);
    EXPECT_EQ(Tracked::DeadReads(), 0);
  }
  // The cases' containers are gone by now, so an address left here would mean an element that was
  // never destroyed.
  EXPECT_TRUE(Tracked::Live().empty());
}

using KestrelContainersDeathTest = ::testing::Test;
using IntMap = Map<int, int>;

// IntMap exists because the comma in Map<int, int> would split the macro's arguments. The first
// case checks the layout of the whole report, the others only the part that identifies the failed
// check.
TEST_F(KestrelContainersDeathTest, FailedPreconditionsReportAndAbort) {
  EXPECT_KESTREL_DEATH(
      {
        Queue<int> q;
        q.Dequeue();
      },
      "\\*\\*\\* KESTREL ASSERT: this->buffer.size\\(\\) > 0\n  msg=none\n  file=.*Queue.h\n  line=[0-9]+\n  func=.*Dequeue.*\n  callstack:\n.+");
  // Indexing a missing key aborts, unlike std::map, which would insert a default value.
  EXPECT_KESTREL_DEATH(
      {
        IntMap m;
        m[3];
      },
      "KESTREL ASSERT: \\(kvp != this->buffer._end\\(\\)\\) && \\(key == kvp->key\\)");
  // Add(0) leaves the buffer without storage, so Data has no pointer to return.
  EXPECT_KESTREL_DEATH(
      {
        Buffer b;
        b.Add(0);
        b.Data();
      },
      "KESTREL ASSERT: this->data\n");
  EXPECT_KESTREL_DEATH(
      {
        Set<int> s;
        s.Insert(1);
        s.Insert(1);
      },
      "Trying to insert duplicate element!");
}
