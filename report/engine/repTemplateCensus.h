#pragma once
// What a report template holds, counted from its text without making any of it: a holder that
// weighs templates (the viewer) knows what one will cost before its memory is spent.
#include <cstdint>
#include <string_view>

#include "platform/rt/Classes.h"

struct TrepTemplateCensus {
  // Elements (each becomes an object), the bytes of memo texts (with two for each line break,
  // as the memo's lines count them) and of the script, and the most objects one page holds.
  long long Objects = 0;
  long long TextChars = 0;
  long long ScriptChars = 0;
  long long MostPageObjects = 0;
  // False when the bytes were neither a template's XML nor a compressed one (no element read).
  bool Read() const { return Objects > 0; }
};

// Counts the template in Stream from its position, plain or compressed (inflated a piece at a
// time, up to MaxInflated bytes); the stream's position is put back. Damaged data counts what came
// before the damage.
TrepTemplateCensus repCountTemplate(rt::TStream& Stream, std::int64_t MaxInflated);
// The same for text already in memory (plain only).
TrepTemplateCensus repCountTemplateText(std::string_view Xml);
