// Small helpers the report viewer's source files share; not part of the viewer's interface.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>

#include "report/engine/repRes.h"

namespace webapp {

// A text of the resource table by its name.
inline std::string Res(const char* Name) { return ResourceTable().Get(Name); }

// A text of the resource table with each "%s" replaced by the next value, in order. The values
// are put in as they are (a file name with a '%' stays a file name).
inline std::string Res(const char* Name, std::initializer_list<std::string> Values) {
  const std::string T = ResourceTable().Get(Name);
  std::string R;
  auto V = Values.begin();
  for (std::size_t I = 0; I < T.size(); ++I) {
    if (T[I] == '%' && I + 1 < T.size() && T[I + 1] == 's' && V != Values.end()) {
      R += *V++;
      ++I;
    } else {
      R += T[I];
    }
  }
  return R;
}

// A memory refusal's reason without the words that stand before it when it is said alone ("The
// report was stopped: "), for a message that names what was stopped itself.
std::string StopReason(const std::string& Why);

// The viewer's own texts, put into the resource table at start (a language file loaded before
// keeps its own): every caption, hint and message of the viewer's panels is looked up there.
void AddViewerTexts();

// The key a zoom's kept pictures are found by: zooms equal to four decimals share them.
inline long long ZoomKey(double Zoom) { return std::llround(Zoom * 10000); }

}  // namespace webapp
