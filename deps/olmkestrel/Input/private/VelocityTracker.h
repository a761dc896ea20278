// Pointer velocity from recent positions: the tracker keeps which pointers
// are down and delegates the estimate to a strategy chosen by name ("lsq1",
// "lsq2", "lsq3", "wlsq2-delta", "wlsq2-central", "wlsq2-recent", "int1",
// "int2", "legacy").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "Input/InputEvent.h"

namespace Kestrel {
namespace _priv {

// Fixed-capacity set of pointer ids that uses no heap memory, so a copy is self-contained and can
// sit inside each Movement of a history.
class PointerIdSet {
 public:
  // Also sizes Movement::positions, so raising it grows each history entry of the strategies that
  // keep one.
  static constexpr int MaxIds = 32;
  void add(int64_t id);
  int slotOf(int64_t id) const;
  bool contains(int64_t id) const;
  int count() const;
  bool isEmpty() const { return count() == 0; }
  void remove(int64_t id);
  void clear();
  int first() const;
  int last() const;
  // Reads the array unchecked, as usedAt does: slot must lie in 0..31.
  int64_t idAt(int slot) const { return ids[slot]; }
  bool usedAt(int slot) const { return used[slot]; }

 private:
  // All 32 values are written out because a shorter list would fill the rest with 0, and 0 is a
  // real id: inputMgrBase asks for the velocity of pointer 0. Changing MaxIds means changing this
  // list too.
  int64_t ids[MaxIds] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  bool used[MaxIds] = {};
  int64_t order[MaxIds] = {};
  int64_t nextOrder = 0;
};

struct Position {
  float x = 0, y = 0;
};

class VelocityTrackerStrategy;

class VelocityTracker {
 public:
  // One polynomial per axis: five coefficients leave room for degrees 0 to 4.
  struct Estimator {
    int64_t time = 0;
    float xCoeff[5] = {0, 0, 0, 0, 0};
    float yCoeff[5] = {0, 0, 0, 0, 0};
    uint32_t degree = 0;
    float confidence = 0;
    void clear() { *this = Estimator(); }
  };

  explicit VelocityTracker(const char* strategyName);
  // Defined out of line because VelocityTrackerStrategy is still incomplete here, and unique_ptr
  // needs the complete type to delete it.
  ~VelocityTracker();
  VelocityTracker(const VelocityTracker&) = delete;
  VelocityTracker& operator=(const VelocityTracker&) = delete;

  static std::unique_ptr<VelocityTrackerStrategy> createStrategy(const char* name);
  bool configureStrategy(const char* name);
  void clear();
  void clearPointers(const std::set<int64_t>& ids);
  void addMovement(int64_t eventTime, PointerIdSet ids, const Position* positions);
  void addMovement(const InputEvent& event);
  bool getEstimator(int64_t id, Estimator* out) const;
  // Test the result before using vx and vy, as sendFling does: on false it returns without reading
  // them.
  bool getVelocity(int64_t id, float* vx, float* vy) const;
  int64_t getActivePointerId() const { return activePointerId; }

 private:
  int64_t lastEventTime = 0;
  PointerIdSet currentPointerIds;
  // Starts at -1, the value that also fills the unused id slots, so pointer 0 does not look active
  // from the outset.
  int64_t activePointerId = -1;
  std::unique_ptr<VelocityTrackerStrategy> strategy;
};

class VelocityTrackerStrategy {
 public:
  // Virtual because the tracker deletes its strategy through a pointer to this base.
  virtual ~VelocityTrackerStrategy() = default;
  virtual void clear() = 0;
  virtual void clearPointers(const std::set<int64_t>& ids) = 0;
  virtual void addMovement(int64_t eventTime, const PointerIdSet& ids, const Position* positions) = 0;
  virtual bool getEstimator(int64_t id, VelocityTracker::Estimator* out) const = 0;
};

// With 8-byte alignment an entry takes 8 + 552 + 256 = 816 bytes, so a ring of 20 puts about 16 KB
// inside the strategy object.
struct Movement {
  int64_t eventTime = 0;
  PointerIdSet idBits;
  Position positions[PointerIdSet::MaxIds];
};

class LeastSquaresVelocityTrackerStrategy : public VelocityTrackerStrategy {
 public:
  enum Weighting : uint32_t { None, Delta, Central, Recent };
  LeastSquaresVelocityTrackerStrategy(uint32_t degree, Weighting weighting) : degree(degree), weighting(weighting) {}
  void clear() override;
  void clearPointers(const std::set<int64_t>& ids) override;
  void addMovement(int64_t eventTime, const PointerIdSet& ids, const Position* positions) override;
  bool getEstimator(int64_t id, VelocityTracker::Estimator* out) const override;
  // The weight of the sample in ring entry `at` (newest at `index`).
  float chooseWeight(uint32_t at) const;

  static constexpr uint32_t HistorySize = 20;
  uint32_t degree;
  Weighting weighting;
  uint32_t index = 0;
  Movement movements[HistorySize];
};

class IntegratingVelocityTrackerStrategy : public VelocityTrackerStrategy {
 public:
  explicit IntegratingVelocityTrackerStrategy(uint32_t degree) : degree(degree) {}
  void clear() override;
  void clearPointers(const std::set<int64_t>& ids) override;
  void addMovement(int64_t eventTime, const PointerIdSet& ids, const Position* positions) override;
  bool getEstimator(int64_t id, VelocityTracker::Estimator* out) const override;

  // Running estimate for one pointer, keyed by its id in states; position, velocity and
  // acceleration per axis take the place of a history of samples.
  struct State {
    int64_t updateTime = 0;
    uint32_t degree = 0;
    float xpos = 0, xvel = 0, xaccel = 0, ypos = 0, yvel = 0, yaccel = 0;
  };
  uint32_t degree;
  PointerIdSet pointerIdBits;
  std::map<int64_t, State> states;

 private:
  // Const because the helpers write to the State passed in and leave the strategy itself alone.
  void initState(State& s, int64_t eventTime, float x, float y) const;
  void updateState(State& s, int64_t eventTime, float x, float y) const;
};

class LegacyVelocityTrackerStrategy : public VelocityTrackerStrategy {
 public:
  void clear() override;
  void clearPointers(const std::set<int64_t>& ids) override;
  void addMovement(int64_t eventTime, const PointerIdSet& ids, const Position* positions) override;
  bool getEstimator(int64_t id, VelocityTracker::Estimator* out) const override;

  static constexpr uint32_t HistorySize = 20;
  uint32_t index = 0;
  Movement movements[HistorySize];
};

}  // namespace _priv
}  // namespace Kestrel
