// Files a report's script reaches through its classes (string lists, streams, ini files,
// pictures, XML documents, reports): read inside the settings folder or the unit folders,
// written only inside the settings folder, whatever name the script gives.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/rt/SysUtils.h"
#include "platform/gfx/Picture.h"
#include "report/engine/repClass.h"
#include "report/engine/repFileUtils.h"
#include "report/engine/repUtils.h"
#include "report/script/sc_icanvasrtti.h"
#include "report/script/sc_igraphicsrtti.h"
#include "report/script/sc_iinirtti.h"
#include "report/script/sc_iinterpreter.h"
#include "tests/report/EngineSetup.h"
#include "tests/report/engine/A4Page.h"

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
  // Inspect sees the report after the run.
  std::string Run(const std::string& Body, const std::function<void(TrepReport&)>& Inspect = {}) {
    TrepReport R(nullptr);
    R.EngineOptions.SilentMode = simSilent;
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
      Out = "raised " + E.Message();
    }
    if (Inspect) Inspect(R);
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

namespace {

// A template of one empty page.
void WriteTemplate(const fs::path& File) {
  TrepReport T(nullptr);
  a4page::New(T, "Page1");
  T.SaveToFile(File.string());
}

void WritePicture(const fs::path& File) {
  gfx::TPicture P;
  P.SetGraphic(std::make_unique<gfx::TBitmap>(4, 4));
  rt::TMemoryStream M;
  P.SaveToStream(M);
  std::ofstream(File, std::ios::binary) << std::string(static_cast<const char*>(M.Memory()), M.Size());
}

} // namespace

// Every file a template or its script names goes the road of the script's own files: a parent
// template, the engine's temporary folder, a picture's file link. What lies outside is told
// exactly as what does not exist, and no error names a path of the server's own.
TEST_F(ScriptFiles, AParentReportIsReadOnlyWhereTheScriptReads) {
  WriteTemplate(Root / "settings" / "parent.xml");
  WriteTemplate(Root / "outside.xml");
  struct Case {
    std::string Name;
    bool Loaded;
  } Cases[] = {
      {"parent.xml", true},
      {(Root / "settings" / "parent.xml").string(), true},
      {(Root / "outside.xml").string(), false},
      {"../outside.xml", false},
      {"up/outside.xml", false},
      {(Root / "secret.txt").string(), false},  // exists, and is no template
      {(Root / "missing.xml").string(), false},
  };
  for (const Case& C : Cases) {
    // Written by the script.
    const std::string Out = Run("Report.ParentReport := '" + C.Name + "'", [&](TrepReport& R) {
      EXPECT_EQ(R.ParentReportObject() != nullptr, C.Loaded) << C.Name;
      if (C.Loaded) return;
      EXPECT_EQ(rt::Trim(R.Errors().Text()), "Parent report not found: " + C.Name) << C.Name;
    });
    EXPECT_EQ(Out, "") << C.Name;
    // Named by a template's attribute.
    TrepReport L(nullptr);
    L.EngineOptions.SilentMode = simSilent;
    rt::TMemoryStream S;
    const std::string Xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrepReport Name=\"Child\" ParentReport=\"" +
                            C.Name + "\"><TrepReportPage Name=\"Page2\"/></TrepReport>";
    S.WriteBuffer(Xml.data(), static_cast<std::int64_t>(Xml.size()));
    S.SetPosition(0);
    L.LoadFromStream(S);
    EXPECT_EQ(L.ParentReportObject() != nullptr, C.Loaded) << C.Name;
    if (!C.Loaded) {
      EXPECT_NE(L.Errors().Text().find("Parent report not found: " + C.Name), std::string::npos)
          << C.Name << ": " << L.Errors().Text();
      EXPECT_EQ(L.Errors().Text().find("template"), std::string::npos) << C.Name << ": " << L.Errors().Text();
    }
  }
}

TEST_F(ScriptFiles, TheEnginesTemporaryFilesGoOnlyInTheSettingsFolder) {
  struct Case {
    std::string Name;
    bool Taken;
  } Cases[] = {
      {"sub", true},
      {(Root / "settings" / "sub").string(), true},
      {Root.string(), false},
      {"/tmp", false},
      {"../", false},
      {"up", false},                  // a link inside pointing out
      {"missing", false},             // inside, but no folder
      {"/no/such/folder", false},     // outside, and no folder: told the same
  };
  for (const Case& C : Cases) {
    const std::string Out = Run("Report.EngineOptions.TempDir := '" + C.Name + "'", [&](TrepReport& R) {
      if (C.Taken) EXPECT_EQ(fs::path(R.EngineOptions.TempDir), Root / "settings" / "sub") << C.Name;
      else EXPECT_EQ(R.EngineOptions.TempDir, "") << C.Name;
    });
    if (C.Taken)
      EXPECT_EQ(Out, "") << C.Name;
    else
      EXPECT_EQ(Out, "raised Cannot open file \"" + C.Name + "\": a report's script " + WriteRefused) << C.Name;
  }
}

TEST_F(ScriptFiles, APicturesFileLinkIsReadOnlyWhereTheScriptReads) {
  WritePicture(Root / "settings" / "pic.bmp");
  WritePicture(Root / "pic.bmp");
  // Too large to be read: refused by its size, never read (it holds no picture at all).
  std::ofstream(Root / "settings" / "big.bmp").close();
  fs::resize_file(Root / "settings" / "big.bmp", repMaxNamedPictureBytes + 1);
  struct Case {
    std::string Link;
    bool Shown;
  } Cases[] = {
      {"pic.bmp", true},
      {(Root / "settings" / "pic.bmp").string(), true},
      {"[FileName]", true},  // from the report's data
      {(Root / "pic.bmp").string(), false},
      {"../pic.bmp", false},
      {"up/pic.bmp", false},
      {"big.bmp", false},
      {"[OutsideName]", false},
  };
  for (const Case& C : Cases) {
    TrepReport R(nullptr);
    R.EngineOptions.SilentMode = simSilent;
    auto* Page = a4page::New(R, "Page1");
    auto* Band = new TrepReportTitle(Page);
    Band->SetName("Title1");
    Band->SetBounds(0, 0, 700, 100);
    auto* V = new TrepPictureView(Band);
    V->SetName("Picture1");
    V->SetBounds(0, 0, 40, 40);
    V->FileLink = C.Link;
    R.Variables().SetVariables("FileName", rt::Variant("'pic.bmp'"));
    R.Variables().SetVariables("OutsideName", rt::Variant("'" + (Root / "pic.bmp").string() + "'"));
    ASSERT_TRUE(R.PrepareReport()) << R.Errors().Text();
    TrepPictureView* Shown = nullptr;
    for (TrepComponent* O : R.PreviewPages()->GetPage(0)->AllObjects())
      if (auto* P = dynamic_cast<TrepPictureView*>(O); P != nullptr && P->Name() == "Picture1") Shown = P;
    ASSERT_NE(Shown, nullptr) << C.Link;
    EXPECT_EQ(Shown->Picture().HasGraphic(), C.Shown) << C.Link;
  }
}
