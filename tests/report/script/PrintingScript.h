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
#include <vector>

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

  // The compile error of a text, "message at line:column", or what it printed when it ran.
  std::string Outcome(const char* Syntax, const std::string& Text) {
    S.SyntaxType = Syntax;
    const std::string R = Run(Text);
    if (R.rfind("compile error: ", 0) == 0) return R.substr(15) + " at " + S.ErrorPos;
    return R;
  }

  // The reference language's run of a text of the syntax (node for the JS-like, gcc or g++ for
  // the C-like with a main function around its main block and CGlobals before it, fpc for the
  // Pascal-like): what it printed, "failed: ..." when it refused the text, "" when no reference
  // is at hand. A byte-order mark that opens the text opens the file the reference reads.
  std::string Reference(const std::string& Syntax, std::string Text, const std::string& CGlobals = "") {
    const std::string Bom = "\xEF\xBB\xBF";
    std::string Mark;
    if (Text.rfind(Bom, 0) == 0) {
      Mark = Bom;
      Text.erase(0, Bom.size());
    }
    if (Syntax == "JScript" && Have("node"))
      return Shell("node " + Write("judged.js", Mark + "function Print(v) { console.log(String(v)); }\n" + Text));
    if (Syntax == "D++Uderir" && CppReference && Have("g++")) {
      const std::string Prelude =
          "#include <cstdio>\n"
          "typedef long long Int64;\n"
          "static void Print(const char* s) { std::puts(s); }\n"
          "static void Print(int i) { std::printf(\"%d\\n\", i); }\n"
          "static void Print(long long i) { std::printf(\"%lld\\n\", i); }\n"
          "static void Print(double d) { std::printf(\"%.15g\\n\", d); }\n"
          "template <class T> static void Inc(T& x, long long n = 1) { x += n; }\n"
          "template <class T> static void Dec(T& x, long long n = 1) { x -= n; }\n";
      const std::string Exe = (Dir / "judgedcpp").string();
      const std::string Built = Shell("g++ -std=c++20 -o " + Exe + " " +
                                      Write("judged.cpp", Mark + Prelude + CGlobals + "int main()\n" + Text));
      return Built.empty() ? Shell(Exe) : Built;
    }
    if (Syntax == "D++Uderir" && Have("gcc")) {
      const std::string Prelude =
          "#include <stdio.h>\n"
          "typedef long long Int64;\n"
          "static void PrintS(const char* s) { puts(s); }\n"
          "static void PrintI(long long i) { printf(\"%lld\\n\", i); }\n"
          "static void PrintD(double d) { printf(\"%.15g\\n\", d); }\n"
          "#define Print(x) _Generic((x), char*: PrintS, const char*: PrintS, float: PrintD, double: PrintD, "
          "default: PrintI)(x)\n";
      const std::string Exe = (Dir / "judged").string();
      const std::string Built =
          Shell("gcc -std=c11 -o " + Exe + " " + Write("judged.c", Mark + Prelude + CGlobals + "int main(void)\n" + Text));
      return Built.empty() ? Shell(Exe) : Built;
    }
    if (Syntax == "PascalScript" && Have("fpc")) {
      const std::string Header =
          "program judged;\n{$mode delphi}{$H+}\nuses " + PascalUses + ";\n"
          "procedure Print(const v: string); overload; begin writeln(v) end;\n"
          "procedure Print(v: Int64); overload; begin writeln(v) end;\n"
          "procedure Print(v: Double); overload; begin writeln(FloatToStr(v)) end;\n";
      const std::string Exe = (Dir / "judgedpas").string();
      const std::string Built = Shell("fpc -Mdelphi -o" + Exe + " " + Write("judgedpas.pas", Mark + Header + Text));
      if (Built.rfind("failed: ", 0) == 0) return Built;
      return Shell(Exe);
    }
    return "";
  }

  // A program, what it prints, and for the C-like syntax the declarations before its main block.
  struct JudgedRun {
    const char* Syntax;
    std::string Text;
    const char* Printed;
    std::string CGlobals = "";
  };
  // Each program prints what its case says, and so does the family's reference where one is at
  // hand.
  void ExpectRunsAsItsJudge(const std::vector<JudgedRun>& Cases) {
    for (const JudgedRun& C : Cases) {
      SCOPED_TRACE(std::string(C.Syntax) + ": " + C.CGlobals + C.Text);
      EXPECT_EQ(Outcome(C.Syntax, C.CGlobals + C.Text), C.Printed);
      const std::string Judge = Reference(C.Syntax, C.Text, C.CGlobals);
      if (!Judge.empty()) {
        EXPECT_EQ(Judge, C.Printed);
      }
    }
  }

  std::filesystem::path Dir;
  // The units the Pascal reference's program uses (TStringList is in Classes).
  std::string PascalUses = "SysUtils";
  // The C-like syntax is judged by the C++ compiler (references, overloads, Inc and Dec as
  // templates) instead of the C compiler.
  bool CppReference = false;

private:
  std::string FFolderPrefix;
};
