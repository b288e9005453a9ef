// Small helpers the report viewer's source files share; not part of the viewer's interface.
#pragma once

#include <cmath>
#include <string>

#include "report/engine/repRes.h"

namespace webapp {

// A text of the resource table by its name.
inline std::string Res(const char* Name) { return ResourceTable().Get(Name); }

// The key a zoom's kept pictures are found by: zooms equal to four decimals share them.
inline long long ZoomKey(double Zoom) { return std::llround(Zoom * 10000); }

}  // namespace webapp
