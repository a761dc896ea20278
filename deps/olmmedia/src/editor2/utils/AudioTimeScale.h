// Piecewise time scales: a stretch of the source timeline and how long it
// lasts in the output, in milliseconds.
#pragma once

#include <string>

namespace cvn {

struct PwTimeScaleInfo {
  double start = 0;
  double end = 0;
  double scale = 1;
  double fourth = 30.0;
  bool mute = false;
};

class PwTimeScale {
 public:
  PwTimeScale(double start, double end, double scale, double fourth, bool mute)
      : start_(start), end_(end), scale_(scale), fourth_(fourth), mute_(mute) {}
  explicit PwTimeScale(const PwTimeScaleInfo& info)
      : PwTimeScale(info.start, info.end, info.scale, info.fourth, info.mute) {}
  virtual ~PwTimeScale() = default;

  virtual PwTimeScale& set_start(double v) { start_ = v; return *this; }
  virtual PwTimeScale& set_end(double v) { end_ = v; return *this; }
  virtual PwTimeScale& set_scale(double v) { scale_ = v; return *this; }
  virtual PwTimeScale& set_fourth(double v) { fourth_ = v; return *this; }
  virtual PwTimeScale& set_mute(bool v) { mute_ = v; return *this; }
  virtual double start() const { return start_; }
  virtual double end() const { return end_; }
  virtual double scale() const { return scale_; }
  virtual double fourth() const { return fourth_; }
  virtual bool mute() const { return mute_; }
  // A scale above zero and a start not after the end.
  virtual bool IsValid() const;
  // "start~end@scale" with six decimals, ",K" when muted.
  virtual std::string ToString() const;

 private:
  double start_;
  double end_;
  double scale_;
  double fourth_;
  bool mute_;
  int reserved_ = 0;
};

class AudioTimeScale : public PwTimeScale {
 public:
  AudioTimeScale(double start, double end, double scale) : PwTimeScale(start, end, scale, 30.0, false) {}
  explicit AudioTimeScale(const PwTimeScaleInfo& info) : PwTimeScale(info) {}
  explicit AudioTimeScale(const PwTimeScale& scale) : PwTimeScale(scale) {}

  double MapTime(double t) const;
  double OutputDuration() const { return (end() - start()) * scale(); }
  double SourceDuration() const { return end() - start(); }

  double outputStart = 0;
};

// One piece of a mapped interval: source duration, its scale, muted or not.
struct AudioScalePiece {
  double duration;
  double scale;
  bool mute;
};

}  // namespace cvn
