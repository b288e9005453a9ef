// Class descriptions: published properties in declaration order, defaults, enumeration
// identifiers, and the class registry (also changed while other threads look classes up).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/Components.h"
#include "platform/rt/TypInfo.h"

namespace {

// Its description publishes Width with no default, and Kind as an enumeration with default 1 and
// identifiers 0..2.
class TBaseThing : public rt::TObject {
public:
  RT_CLASS_INFO(TBaseThing)
  int Width = 0;
  int Kind = 0;
};

// Info is a function-local static, so every call returns the same pointer. Registry lookups are
// checked by comparing against this pointer.
rt::TClass TBaseThing::ClassInfo() {
  static const rt::TClassInfo Info("TBaseThing", rt::TObject::ClassInfo(), [] { return new TBaseThing; },
      {rt::TPropInfo::Field<TBaseThing>("Width", rt::tkInteger, "", &TBaseThing::Width),
       rt::TPropInfo::Field<TBaseThing>("Kind", rt::tkEnumeration, "TKind", &TBaseThing::Kind)
           .WithDefault(1).WithEnumNames({"kNone", "kLine", "kBox"})});
  return &Info;
}

class TThing : public TBaseThing {
public:
  RT_CLASS_INFO(TThing)
  bool Visible = true;
};

// TThing redeclares Width with default 5 and adds Anchor over the same member. Visible is
// published as an enumeration of type "Boolean".
rt::TClass TThing::ClassInfo() {
  static const rt::TClassInfo Info("TThing", TBaseThing::ClassInfo(), [] { return new TThing; },
      {rt::TPropInfo::Field<TThing>("Visible", rt::tkEnumeration, "Boolean", &TThing::Visible),
       rt::TPropInfo::Field<TBaseThing>("Anchor", rt::tkInteger, "", &TBaseThing::Width),
       rt::TPropInfo::Field<TBaseThing>("Width", rt::tkInteger, "", &TBaseThing::Width).WithDefault(5)});
  return &Info;
}

TEST(TypInfo, PublishedPropertiesKeepDeclarationOrderBaseFirst) {
  std::vector<std::string> Names;
  for (const rt::TPropInfo* P : TThing::ClassInfo()->PublishedProperties()) Names.push_back(P->Name);
  // Inherited properties come first. A redeclared Width stays in first place instead of moving
  // after Visible.
  EXPECT_EQ(Names, (std::vector<std::string>{"Width", "Kind", "Visible", "Anchor"}));
  // A redeclared property keeps its place and takes the descendant's description.
  EXPECT_EQ(TThing::ClassInfo()->PublishedProperties()[0]->Default, 5);
  // The descendant's redeclaration leaves the base description's Width without a default.
  EXPECT_FALSE(TBaseThing::ClassInfo()->PublishedProperties()[0]->Default.has_value());
}

TEST(TypInfo, EnumerationIdentifiersBothWays) {
  // "kind" finds Kind, so property lookup ignores case.
  const rt::TPropInfo* Kind = TThing::ClassInfo()->FindProperty("kind");
  const rt::TPropInfo* Visible = TThing::ClassInfo()->FindProperty("Visible");
  struct Case {
    const rt::TPropInfo* P;
    const char* Ident;
    int Value;
  };
  // Identifiers match without regard to case. An unknown identifier gives -1.
  for (const Case& C : {Case{Kind, "kBox", 2}, Case{Kind, "KLINE", 1}, Case{Kind, "kCircle", -1},
                        Case{Visible, "true", 1}, Case{Visible, "False", 0}, Case{Visible, "Yes", -1}})
    EXPECT_EQ(C.P->EnumValue(C.Ident), C.Value) << C.Ident;
  EXPECT_EQ(Kind->EnumName(0), "kNone");
  // An index past the last identifier gives empty text.
  EXPECT_EQ(Kind->EnumName(3), "");
  EXPECT_EQ(Visible->EnumName(1), "True");
}

TEST(TypInfo, ClassRegistryFindsClassesByNameIgnoringCase) {
  // This assumes no other test left TThing registered.
  EXPECT_EQ(rt::GetClass("TThing"), nullptr);
  EXPECT_THROW(rt::FindClass("TThing"), rt::EClassNotFound);
  rt::RegisterClass(TThing::ClassInfo());
  EXPECT_EQ(rt::GetClass("tthing"), TThing::ClassInfo());
  EXPECT_EQ(rt::FindClass("TTHING"), TThing::ClassInfo());
  rt::UnRegisterClass(TThing::ClassInfo());
  EXPECT_EQ(rt::GetClass("TThing"), nullptr);
}

// Lookups on several threads while another registers hundreds of classes (the registry outgrows its
// first table), registers a third of the names again and unregisters another third: a class
// registered before a lookup began is found, a name registered again as one of its two classes,
// and the registry ends as if it had been changed alone.
TEST(TypInfo, LookupsWhileClassesAreRegisteredFindEveryRegisteredClass) {
  // 600 classes are more than the first table holds, so registration must grow it during the
  // lookups.
  constexpr int Count = 600;
  std::vector<std::unique_ptr<rt::TClassInfo>> Made, Again;
  for (int I = 0; I < Count; ++I) {
    Made.push_back(std::make_unique<rt::TClassInfo>("TMany" + std::to_string(I), rt::TObject::ClassInfo()));
    // Again's names differ from Made's only in case, so under case-insensitive lookup each one
    // competes for the same name.
    Again.push_back(std::make_unique<rt::TClassInfo>("tmany" + std::to_string(I), rt::TObject::ClassInfo()));
  }
  rt::RegisterClass(TBaseThing::ClassInfo());
  std::atomic<int> Registered{0};
  std::atomic<bool> Done{false};
  // Each reader writes only its own Wrong entry, so the readers share no written state.
  std::vector<std::string> Wrong(4);
  std::vector<std::thread> Readers;
  for (std::size_t R = 0; R < Wrong.size(); ++R)
    Readers.emplace_back([&, R] {
      // Done is read before each pass, so the loop ends only after one full pass that began once
      // every change was finished.
      for (bool Last = false; !Last;) {
        Last = Done.load();
        if (rt::GetClass("tbasething") != TBaseThing::ClassInfo()) Wrong[R] += " TBaseThing";
        const int N = Registered.load();
        // Reader R checks R, R+7, R+14 and so on.
        for (int I = static_cast<int>(R); I < N; I += 7) {
          const rt::TClass C = rt::GetClass("TMANY" + std::to_string(I));
          const auto At = static_cast<std::size_t>(I);
          const bool Right =
              C == Made[At].get() || (I % 3 == 0 && C == Again[At].get()) || (I % 3 == 1 && C == nullptr);
          if (!Right) Wrong[R] += " " + std::to_string(I);
        }
      }
    });
  for (int I = 0; I < Count; ++I) {
    rt::RegisterClass(Made[static_cast<std::size_t>(I)].get());
    Registered.store(I + 1);
  }
  for (int I = 0; I < Count; ++I) {
    const auto At = static_cast<std::size_t>(I);
    if (I % 3 == 0) rt::RegisterClass(Again[At].get());
    if (I % 3 == 1) rt::UnRegisterClass(Made[At].get());
  }
  Done.store(true);
  for (auto& T : Readers) T.join();
  for (std::size_t R = 0; R < Wrong.size(); ++R) EXPECT_EQ(Wrong[R], "") << "reader " << R;
  for (int I = 0; I < Count; ++I) {
    const auto At = static_cast<std::size_t>(I);
    // Final state: Again for I%3==0, nothing for I%3==1, and Made for I%3==2.
    const rt::TClass Expected = I % 3 == 0 ? Again[At].get() : I % 3 == 1 ? nullptr : Made[At].get();
    EXPECT_EQ(rt::GetClass("TMany" + std::to_string(I)), Expected) << I;
    if (Expected != nullptr) rt::UnRegisterClass(Expected);
    EXPECT_EQ(rt::GetClass("TMany" + std::to_string(I)), nullptr) << I;
  }
  rt::UnRegisterClass(TBaseThing::ClassInfo());
  // A slot left empty is taken again.
  rt::RegisterClass(TThing::ClassInfo());
  EXPECT_EQ(rt::GetClass("TThing"), TThing::ClassInfo());
  rt::UnRegisterClass(TThing::ClassInfo());
}

} // namespace
