#pragma once
// A script fixture whose programs print through a Print procedure; Run returns what they printed.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "report/script/sc_ibasic.h"
#include "report/script/sc_icpp.h"
#include "report/script/sc_iilparser.h"
#include "report/script/sc_ijs.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"

class PrintingScriptTest : public ::testing::Test {
protected:
  // The four syntaxes and the system library, registered before PrepareScript.
  static void StartSyntaxes() {
    sc_ipascalInitialization();
    sc_icppInitialization();
    sc_ibasicInitialization();
    sc_ijsInitialization();
    sc_isysrttiInitialization();
  }

  // A program in a syntax and what it prints.
  struct TRun {
    const char* Syntax;
    const char* Program;
    const char* Expected;
  };
  void ExpectRuns(std::initializer_list<TRun> Runs) {
    for (const TRun& R : Runs) {
      S.SyntaxType = R.Syntax;
      EXPECT_EQ(Run(R.Program), R.Expected) << R.Syntax << ": " << R.Program;
    }
  }

  // Adds the initialised binding modules' items and Print; call once the modules are initialised.
  void PrepareScript() {
    S.AddRTTI();
    S.AddedBy = &Out;  // kept when a test program is replaced
    S.AddMethod("procedure Print(v: Variant)",
                TscCallMethodNewEvent([this](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper* C) {
                  Out += rt::VarToStr(C->GetVParam(0)) + "\n";
                  return rt::Variant();
                }));
    S.AddedBy = nullptr;
  }

  // What the program printed, or "compile error ..." / "raised ...".
  std::string Run(const std::string& Text) {
    Out.clear();
    S.ClearItems(nullptr);
    S.Lines.SetText(Text);
    if (!S.Compile()) return "compile error: " + S.ErrorMsg;
    try {
      S.Execute();
    } catch (const rt::Exception& E) {
      Out += "raised " + E.ClassName() + ": " + E.Message() + "\n";
    }
    return Out;
  }

  TscScript S;
  std::string Out;
};
