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
    // Links to what does not exist yet: out of the folder, and within it.
    fs::create_symlink(Root / "planted.txt", Root / "settings" / "dangling.txt");
    fs::create_directory_symlink(Root / "planted", Root / "settings" / "danglingdir");
    fs::create_symlink("sub/target.txt", Root / "settings" / "inlink.txt");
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
                     "  B: TBitmap; D: TscXMLDocument; S: String;\nbegin\n  L := TStringList.Create;\n  try\n    " + Body +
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
      {"dangling.txt", nullptr},
      {"danglingdir/escape.txt", nullptr},
      {"sub/../dangling.txt", nullptr},
      {"inlink.txt", "sub/target.txt"},  // a link within the folder leads where it points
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
  EXPECT_FALSE(fs::exists(Root / "planted.txt"));
  EXPECT_FALSE(fs::exists(Root / "planted"));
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

TEST_F(ScriptFiles, WhatScriptsWriteInTheSettingsFolderHasALimitTheyAreToldOf) {
  const std::string Limit = std::to_string(repMaxSettingsFolderBytes >> 20) + " MiB (repMaxSettingsFolderBytes)";
  // A stream written on and on stops at the limit with the script's error naming it.
  const std::string Chunk = "S := 'x';\n      while Length(S) < 1048576 do S := S + S";
  std::string R = Run("F := TFileStream.Create('big.bin', fmCreate);\n    try\n      " + Chunk +
                      ";\n      while True do F.Write(S, Length(S));\n    finally\n      F.Free;\n    end");
  EXPECT_EQ(R, "raised Cannot write more to file \"big.bin\": the files in the server's settings folder hold their "
               "limit of " + Limit) << R;
  const std::uintmax_t Held = repSettingsFolderBytes((Root / "settings").string());
  EXPECT_LE(Held, repMaxSettingsFolderBytes);
  EXPECT_GT(Held, repMaxSettingsFolderBytes - (std::uintmax_t(1) << 20)) << "it stopped at the chunk that did not fit";
  // Full (a file of the limit's size, whoever put it there): every write is refused, whichever
  // class asks.
  fs::remove(Root / "settings" / "big.bin");
  std::ofstream(Root / "settings" / "full.bin").close();
  fs::resize_file(Root / "settings" / "full.bin", repMaxSettingsFolderBytes);
  for (const auto& [Write, Name] : {std::pair<std::string, std::string>{"L.Add('x'); L.SaveToFile('more.txt')", "more.txt"},
                                     {"F := TFileStream.Create('more.bin', fmCreate)", "more.bin"}}) {
    R = Run(Write);
    EXPECT_EQ(R, "raised Cannot write file \"" + Name + "\": the files in the server's settings folder hold their limit of " +
                     Limit)
        << Write;
  }
  // Reading goes on, and room made again is room to write.
  EXPECT_EQ(Run("L.LoadFromFile('in.txt'); Print(Trim(L.Text))"), "settings line");
  fs::remove(Root / "settings" / "full.bin");
  EXPECT_EQ(Run("L.Add('x'); L.SaveToFile('more.txt')"), "");
}
