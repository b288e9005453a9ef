#pragma once
// Use that counts only contended time. A share of the CPU or of the workers is taken from someone
// only while someone else waits for it: a client that had the server to itself took nothing, and
// a flood that begins later does not go before it for that. The admission of requests and the
// turn gate each keep one, under their own lock.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace rt {

class TContention {
public:
  // Brings the contended seconds up to Now (the stretch since the last look counts as the state
  // then stood), then takes Waiting (something waits from now on) as the state.
  void Look(std::int64_t Now, bool Waiting) {
    if (Now > FAt) {
      if (FWaiting) FSeconds += static_cast<double>(Now - FAt) / 1e9;
      FAt = Now;
    }
    FWaiting = Waiting;
  }
  // Contended seconds so far (as of the last look).
  double Seconds() const { return FSeconds; }

  // A decayed use brought from its time At (ns; the contended seconds then SecondsAt) up to Now:
  // what it had decays at DecayPerSecond, and Running holders add their time, for the contended
  // part of the span only. At and SecondsAt move to now.
  void Advance(double& Use, std::int64_t& At, double& SecondsAt, double Running, std::int64_t Now,
               double DecayPerSecond) const {
    if (Now <= At) return;
    const double Span = static_cast<double>(Now - At) / 1e9;
    const double Keep = std::exp(-DecayPerSecond * Span);
    const double Part = std::clamp((FSeconds - SecondsAt) / Span, 0.0, 1.0);
    Use = Use * Keep + Running * Part * (1 - Keep) / DecayPerSecond;
    At = Now;
    SecondsAt = FSeconds;
  }

private:
  double FSeconds = 0;
  std::int64_t FAt = 0;
  bool FWaiting = false;
};

}  // namespace rt
