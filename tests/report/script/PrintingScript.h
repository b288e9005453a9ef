#pragma once
// A script fixture whose programs print through a Print procedure; Run returns what they printed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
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

// Whether the shell finds Tool (node, gcc, fpc): a program is judged by its family's reference
// language only where one is installed.
inline bool Have(const char* Tool) {
  return std::system((std::string("command -v ") + Tool + " > /dev/null 2>&1").c_str()) == 0;
}

// A script test whose programs the family's reference language runs too: a folder of its own for
// the files that language reads, and the shell that runs it.
class JudgedScriptTest : public PrintingScriptTest {
protected:
  explicit JudgedScriptTest(const char* FolderPrefix) : FFolderPrefix(FolderPrefix) {}
  void SetUp() override {
    StartSyntaxes();
    PrepareScript();
    Dir = std::filesystem::temp_directory_path() / (FFolderPrefix + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }

  // What Command prints, run in the shell; "failed: ..." with its output when it fails.
  std::string Shell(const std::string& Command) {
    const std::filesystem::path Out = Dir / "out.txt";
    const int Status = std::system((Command + " > " + Out.string() + " 2>&1").c_str());
    std::ifstream In(Out);
    std::stringstream Text;
    Text << In.rdbuf();
    return Status == 0 ? Text.str() : "failed: " + Text.str();
  }
  std::string Write(const std::string& Name, const std::string& Text) {
    const std::filesystem::path P = Dir / Name;
    std::ofstream(P) << Text;
    return P.string();
  }

  std::filesystem::path Dir;

private:
  std::string FFolderPrefix;
};
