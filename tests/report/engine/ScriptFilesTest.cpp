// Files a report's script reaches through its classes (string lists, streams, ini files,
// pictures, XML documents, reports): read inside the settings folder or the unit folders,
// written only inside the settings folder, whatever name the script gives.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/rt/SysUtils.h"
#include "report/engine/repClass.h"
#include "report/engine/repFileUtils.h"
#include "report/engine/repUtils.h"
#include "report/script/sc_icanvasrtti.h"
#include "report/script/sc_igraphicsrtti.h"
#include "report/script/sc_iinirtti.h"
#include "report/script/sc_iinterpreter.h"
#include "tests/report/EngineSetup.h"

namespace fs = std::filesystem;

namespace {

std::string FileText(const fs::path& P) {
  std::ifstream In(P, std::ios::binary);
  std::stringstream B;
  B << In.rdbuf();
  return B.str();
}

// settings/ is the server's settings folder, units/ the report's one unit folder; secret.txt
// lies beside them, as a server's own file would, and links inside lead to it.
class ScriptFiles : public ::testing::Test {
protected:
  void SetUp() override {
    enginesetup::StartEngine();
    enginesetup::AddScriptModules();
    sc_iinirttiInitialization();
    sc_igraphicsrttiInitialization();
    sc_icanvasrttiInitialization();
    char Name[] = "/tmp/repScriptFilesXXXXXX";
    ASSERT_NE(mkdtemp(Name), nullptr);
    Root = Name;
    fs::create_directories(Root / "settings" / "sub");
    fs::create_directories(Root / "units");
    std::ofstream(Root / "settings" / "in.txt") << "settings line";
    std::ofstream(Root / "units" / "unit.txt") << "unit line";
    std::ofstream(Root / "secret.txt") << "secret line";
    fs::create_symlink(Root / "secret.txt", Root / "settings" / "link.txt");
    fs::create_directory_symlink(Root, Root / "settings" / "up");
    repSetSettingsFolder((Root / "settings").string());
  }
  void TearDown() override {
    repSetSettingsFolder("");
    fs::remove_all(Root);
  }

  // Runs Body in a report's script with a string list L; what it printed, or "raised <message>".
  std::string Run(const std::string& Body) {
    TrepReport R(nullptr);
    R.EngineOptions.ScriptUnitFolders = {(Root / "units").string()};
    TscScript* S = R.Script();
    S->SyntaxType = "PascalScript";
    S->AddObject("Report", &R);
    std::string Out;
    S->AddMethod("procedure Print(v: Variant)",
                 TscCallMethodNewEvent([&](rt::TObject*, rt::TClass, const std::string&, TscMethodHelper* C) {
                   Out += rt::VarToStr(C->GetVParam(0));
                   return rt::Variant();
                 }));
    S->Lines.SetText("var L: TStringList; M: TMemoryStream; F: TFileStream; I: TIniFile; MI: TMemIniFile; P: TPicture;\n"
                     "  B: TBitmap; D: TscXMLDocument;\nbegin\n  L := TStringList.Create;\n  try\n    " + Body +
                     ";\n  finally\n    L.Free;\n  end;\nend.");
    if (!S->Compile()) return "compile error: " + S->ErrorMsg;
    try {
      S->Execute();
    } catch (const rt::Exception& E) {
      return "raised " + E.Message();
    }
    return Out;
  }

  fs::path Root;
};

const std::string ReadRefused = "reads files only in the server's settings folder and its unit folders";
const std::string WriteRefused = "writes files only in the server's settings folder";

} // namespace

TEST_F(ScriptFiles, ReadsStayInsideTheSettingsAndUnitFolders) {
  struct Case {
    std::string Name;
    const char* Text;  // what the script reads; nullptr: refused
  } Cases[] = {
      {"in.txt", "settings line"},
      {"unit.txt", "unit line"},
      {(Root / "units" / "unit.txt").string(), "unit line"},
      {(Root / "settings" / "sub" / ".." / "in.txt").string(), "settings line"},
      {"sub\\..\\in.txt", "settings line"},
      {"/etc/passwd", nullptr},
      {(Root / "secret.txt").string(), nullptr},
      {"../secret.txt", nullptr},
      {"sub/../../secret.txt", nullptr},
      {"..\\secret.txt", nullptr},
      {"link.txt", nullptr},  // a link inside pointing out
      {"up/secret.txt", nullptr},
      {"", nullptr},
  };
  for (const Case& C : Cases) {
    const std::string R = Run("L.LoadFromFile('" + C.Name + "');\n    Print(Trim(L.Text))");
    if (C.Text)
      EXPECT_EQ(R, C.Text) << C.Name;
    else
      EXPECT_EQ(R, "raised Cannot open file \"" + C.Name + "\": a report's script " + ReadRefused) << C.Name;
  }
}

TEST_F(ScriptFiles, WritesStayInsideTheSettingsFolder) {
  struct Case {
    std::string Name;
    const char* Inside;  // where the file lands in the settings folder; nullptr: refused
  } Cases[] = {
      {"out.txt", "out.txt"},
      {"deep\\er/out.txt", "deep/er/out.txt"},
      {(Root / "settings" / "abs.txt").string(), "abs.txt"},
      {(Root / "units" / "planted.pas").string(), nullptr},  // units are read, never written
      {(Root / "escape.txt").string(), nullptr},
      {"../escape.txt", nullptr},
      {"up/escape.txt", nullptr},
      {"link.txt", nullptr},
      {"/tmp/escape.txt", nullptr},
  };
  for (const Case& C : Cases) {
    const std::string R = Run("L.Add('written');\n    L.SaveToFile('" + C.Name + "')");
    if (C.Inside) {
      EXPECT_EQ(R, "") << C.Name;
      EXPECT_EQ(FileText(Root / "settings" / C.Inside), "written\r\n") << C.Name;
    } else {
      EXPECT_EQ(R, "raised Cannot open file \"" + C.Name + "\": a report's script " + WriteRefused) << C.Name;
    }
  }
  EXPECT_FALSE(fs::exists(Root / "escape.txt"));
  EXPECT_FALSE(fs::exists(Root / "units" / "planted.pas"));
  EXPECT_EQ(FileText(Root / "secret.txt"), "secret line");
}

TEST_F(ScriptFiles, EveryClassGoesTheSameRoad) {
  const std::string Out = (Root / "escape.txt").string();
  struct Case {
    std::string Statement;
    bool Write;
  } Cases[] = {
      {"L.LoadFromFile('/etc/passwd')", false},
      {"L.SaveToFile('" + Out + "')", true},
      {"M := TMemoryStream.Create; M.LoadFromFile('/etc/passwd')", false},
      {"M := TMemoryStream.Create; M.SaveToFile('" + Out + "')", true},
      {"F := TFileStream.Create('/etc/passwd', fmOpenRead)", false},
      {"F := TFileStream.Create('" + Out + "', fmCreate)", true},
      {"I := TIniFile.Create('" + Out + "')", true},
      {"MI := TMemIniFile.Create('/etc/passwd')", false},
      {"P := TPicture.Create; P.LoadFromFile('/etc/passwd')", false},
      {"P := TPicture.Create; P.SaveToFile('" + Out + "')", true},
      {"B := TBitmap.Create; B.Width := 2; B.Height := 2; B.SaveToFile('" + Out + "')", true},
      {"D := TscXMLDocument.Create; D.LoadFromFile('/etc/passwd')", false},
      {"D := TscXMLDocument.Create; D.SaveToFile('" + Out + "')", true},
      {"Report.SaveToFile('" + Out + "')", true},
      {"Report.LoadFromFile('/etc/passwd')", false},
  };
  for (const Case& C : Cases) {
    const std::string R = Run(C.Statement);
    EXPECT_NE(R.find("Cannot open file"), std::string::npos) << C.Statement << ": " << R;
    EXPECT_NE(R.find(C.Write ? WriteRefused : ReadRefused), std::string::npos) << C.Statement << ": " << R;
  }
  EXPECT_FALSE(fs::exists(Out));
}

TEST_F(ScriptFiles, TheRoadItselfRefusesWhatCannotBeAName) {
  const std::string Settings = (Root / "settings").string();
  for (const std::string& Bad : {std::string(), std::string("a\0b", 3), std::string(repMaxScriptFileNameChars + 1, 'a')}) {
    EXPECT_THROW(repScriptFilePath(Settings, {}, Bad, false), rt::EFOpenError);
    EXPECT_THROW(repScriptFilePath(Settings, {}, Bad, true), rt::EFOpenError);
  }
  // A settings folder that does not exist yet is made for the first file written in it.
  const fs::path Fresh = Root / "fresh" / "settings";
  EXPECT_EQ(fs::path(repScriptFilePath(Fresh.string(), {}, "a/b.txt", true)), Fresh / "a" / "b.txt");
  EXPECT_TRUE(fs::is_directory(Fresh / "a"));
}
