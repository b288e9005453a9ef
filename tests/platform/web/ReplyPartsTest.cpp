#include "platform/web/ReplyParts.h"

#include <gtest/gtest.h>

#include "tests/platform/web/JsonReply.h"

using namespace web;
using webtest::TPartsPage;

namespace {

// Markup made of the given parts, with a cut between every two (and, as controls make them, at
// both ends and twice at one place).
struct TMarkup {
  std::string Html;
  std::vector<std::size_t> Cuts;
  explicit TMarkup(const std::vector<std::string>& parts) {
    Cuts.push_back(0);
    for (const std::string& p : parts) {
      Html += p;
      Cuts.push_back(Html.size());
      Cuts.push_back(Html.size());
    }
  }
};

}  // namespace

// The page puts the markup together from a reply's texts and the parts it holds; whatever changed
// between two replies, the result is the new markup, and only parts the page lacks travel.
TEST(ReplyParts, PagePutsTogetherTheNewMarkupSendingOnlyWhatItLacks) {
  const std::vector<std::string> before = {"<div id=\"a\">", "<span>1</span>", "<td>\"x\"\n</td>", "</div>"};
  struct Case {
    const char* what;
    std::vector<std::string> after;
    std::size_t sent;
  } cases[] = {
      {"nothing changed", before, 0},
      {"one part changed", {"<div id=\"a\">", "<span>2</span>", "<td>\"x\"\n</td>", "</div>"}, 1},
      {"a part added in front", {"<p>new</p>", "<div id=\"a\">", "<span>1</span>", "<td>\"x\"\n</td>", "</div>"}, 1},
      {"a part taken out", {"<div id=\"a\">", "<td>\"x\"\n</td>", "</div>"}, 0},
      {"parts in another order", {"</div>", "<td>\"x\"\n</td>", "<span>1</span>", "<div id=\"a\">"}, 0},
      {"a part twice", {"<div id=\"a\">", "<span>1</span>", "<span>1</span>", "</div>"}, 0},
      {"everything new", {"<b>\\</b>", "<i>\x01</i>"}, 2},
      {"no markup", {}, 0},
  };
  for (const Case& c : cases) {
    TPartsPage page;
    std::string first;
    const TMarkup old(before);
    TPartSigs held = AppendParts(first, old.Html, old.Cuts, nullptr);
    ASSERT_TRUE(page.Take(first, 0)) << c.what;
    EXPECT_EQ(page.Sent, before.size()) << c.what << ": the first reply carries every part";
    EXPECT_EQ(page.Html(), old.Html);

    const TMarkup now(c.after);
    std::string reply;
    held = AppendParts(reply, now.Html, now.Cuts, &held);
    ASSERT_TRUE(page.Take(reply, 0)) << c.what << ": " << reply;
    EXPECT_EQ(page.Html(), now.Html) << c.what << ": " << reply;
    EXPECT_EQ(page.Sent, c.sent) << c.what << ": " << reply;
    EXPECT_EQ(held.size(), c.after.size()) << c.what;
  }
}

TEST(ReplyParts, UnchangedMarkupIsOneRun) {
  const TMarkup m({"<a>", "<b>", "<c>"});
  std::string first, second;
  const TPartSigs held = AppendParts(first, m.Html, m.Cuts, nullptr);
  EXPECT_EQ(first, R"(["<a>","<b>","<c>"])");
  AppendParts(second, m.Html, m.Cuts, &held);
  EXPECT_EQ(second, "[[0,3]]");
}

// A grid whose rows all moved up by one: every row but the new one is named.
TEST(ReplyParts, ShiftedPartsAreNamedWhereTheyNowStand) {
  std::vector<std::string> many;
  for (int i = 0; i < 2000; ++i) many.push_back("<td>" + std::to_string(10000 + i) + "</td>");
  const TMarkup m(many);
  std::string first;
  const TPartSigs held = AppendParts(first, m.Html, m.Cuts, nullptr);
  std::vector<std::string> shifted(many.begin() + 1, many.end());
  shifted.push_back("<td>99999</td>");
  const TMarkup n(shifted);
  TPartsPage page;
  ASSERT_TRUE(page.Take(first, 0));
  std::string reply;
  AppendParts(reply, n.Html, n.Cuts, &held);
  ASSERT_TRUE(page.Take(reply, 0));
  EXPECT_EQ(page.Html(), n.Html);
  EXPECT_EQ(page.Sent, 1u);
}
