// INI files as scripts use them, and the runtime's INI file classes behind them.
#include <gtest/gtest.h>

#include "tests/report/script/PrintingScript.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rt/IniFiles.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_iilparser.h"
#include "report/script/sc_iinirtti.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"

using rt::Variant;

namespace {

// Joins Name onto the system temporary directory; the fixture's Path passes a name built from the
// test name and process id, so parallel runs never share a file.
std::string TempPath(const char* Name) { return (std::filesystem::temp_directory_path() / Name).string(); }

// Reads the whole file in binary mode so the CRLF line endings reach the caller unchanged, as the
// exact comparison in FilesAreWrittenAndReadBack needs.
std::string FileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream B;
  B << In.rdbuf();
  return B.str();
}

// Fixture for the script tests: it initializes the Pascal, system, classes and INI units, lets
// every file name through, and keeps a private INI file path that is removed before and after each
// test.
class IniRtti : public PrintingScriptTest {
protected:
  void SetUp() override {
    sc_ipascalInitialization();
    sc_isysrttiInitialization();
    sc_iclassesrttiInitialization();
    sc_iinirttiInitialization();
    // The units are initialized before PrepareScript runs, so the script starts with them
    // registered.
    PrepareScript();
    // Where files may lie is the report's to say (its tests hold that); here every name passes.
    S.OnFileAccess = [](const std::string& Name, bool) { return Name; };
    // Each test starts with no file at Path; the expected file text in FilesAreWrittenAndReadBack
    // holds only if nothing was there before.
    std::remove(Path.c_str());
  }
  void TearDown() override { std::remove(Path.c_str()); }

  // One file per test and process: ctest runs the tests of this fixture side by side.
  std::string Path = TempPath(("ini_rtti_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) +
                               "_" + std::to_string(getpid()) + ".ini")
                                  .c_str());
};

} // namespace

// Section and key names match case-insensitively ('s', 't' find 'S', 'T'). A missing key or
// section, or text that does not parse as the asked type, gives the default: 'text' read as an
// Integer gives 7, and read as a Bool gives the default True.
TEST_F(IniRtti, TypedValuesRoundTripAndFallBackToDefaults) {
  EXPECT_EQ(Run("var F: TMemIniFile;\n"
                "begin\n"
                "  F := TMemIniFile.Create('');\n"
                "  F.WriteInteger('S', 'I', -42);\n"
                "  F.WriteBool('S', 'B', True);\n"
                "  F.WriteFloat('S', 'X', 2.5);\n"
                "  F.WriteString('S', 'T', 'text');\n"
                "  F.WriteDate('S', 'D', EncodeDate(2024, 2, 29));\n"
                "  Print(F.ReadInteger('S', 'I', 0));\n"
                "  Print(F.ReadBool('S', 'B', False));\n"
                "  Print(F.ReadFloat('S', 'X', 0));\n"
                "  Print(F.ReadString('s', 't', 'none'));\n"
                "  Print(DateToStr(F.ReadDate('S', 'D', 0)));\n"
                "  Print(F.ReadInteger('S', 'T', 7));\n"
                "  Print(F.ReadFloat('S', 'missing', 1.5));\n"
                "  Print(F.ReadString('Nope', 'T', 'dflt'));\n"
                "  Print(F.ReadBool('S', 'T', True));\n"
                "  Print(F.ValueExists('S', 'i'));\n"
                "  Print(F.ValueExists('S', 'zz'));\n"
                "  Print(F.SectionExists('s'));\n"
                "  Print(F.SectionExists('Q'));\n"
                "  F.Free;\n"
                "end."),
            "-42\nTrue\n2.5\ntext\n2/29/2024\n7\n1.5\ndflt\nTrue\nTrue\nFalse\nTrue\nFalse\n");
}

// ReadSectionValuesEx lists values only ("1,2"), EraseSection('a') removes section A regardless of
// case, and GetStrings ends each section with an empty line, hence the trailing comma in
// "[B],c=3,". SetStrings replaces the content with the parsed lines.
TEST_F(IniRtti, SectionsKeysAndErasing) {
  EXPECT_EQ(Run("var F: TMemIniFile; L: TStringList;\n"
                "begin\n"
                "  F := TMemIniFile.Create('');\n"
                "  L := TStringList.Create;\n"
                "  F.WriteString('A', 'a', '1');\n"
                "  F.WriteString('A', 'b', '2');\n"
                "  F.WriteString('B', 'c', '3');\n"
                "  F.ReadSections(L); Print(L.CommaText);\n"
                "  F.ReadSection('A', L); Print(L.CommaText);\n"
                "  F.ReadSectionValues('A', L); Print(L.CommaText);\n"
                "  F.ReadSectionValuesEx('A', L); Print(L.CommaText);\n"
                "  F.DeleteKey('A', 'a');\n"
                "  F.ReadSection('A', L); Print(L.CommaText);\n"
                "  F.EraseSection('a');\n"
                "  F.ReadSections(L); Print(L.CommaText);\n"
                "  F.GetStrings(L); Print(L.CommaText);\n"
                "  L.Text := '[X]' + #13#10 + 'k=v';\n"
                "  F.SetStrings(L);\n"
                "  Print(F.ReadString('X', 'k', ''));\n"
                "  F.Clear;\n"
                "  F.ReadSections(L); Print(L.Count);\n"
                "  F.Free; L.Free;\n"
                "end."),
            "A,B\na,b\na=1,b=2\n1,2\nb\nB\n[B],c=3,\nv\n0\n");
}

// WriteTStrings with True clears the section first (the key Old is gone) and stores
// Items0..ItemsN-1 plus Count. ReadTStrings with False appends to R ('zero' stays); without the
// flag it clears R first, and an absent section leaves R empty.
TEST_F(IniRtti, StringListsAsItemsAndCount) {
  EXPECT_EQ(Run("var F: TMemIniFile; L, R: TStringList;\n"
                "begin\n"
                "  F := TMemIniFile.Create('');\n"
                "  L := TStringList.Create; R := TStringList.Create;\n"
                "  F.WriteString('S', 'Old', 'x');\n"
                "  L.CommaText := 'one,two';\n"
                "  F.WriteTStrings('S', L, True);\n"
                "  F.ReadSectionValues('S', R); Print(R.CommaText);\n"
                "  R.CommaText := 'zero';\n"
                "  Print(F.ReadTStrings('S', R, False));\n"
                "  Print(R.CommaText);\n"
                "  F.ReadTStrings('S', R);\n"
                "  Print(R.CommaText);\n"
                "  F.WriteTStrings('S', L, False);\n"
                "  F.ReadTStrings('Empty', R, True);\n"
                "  Print(R.Count);\n"
                "  F.Free; L.Free; R.Free;\n"
                "end."),
            "Items0=one,Items1=two,Count=2\n0\nzero,one,two\none,two\n0\n");
}

// The TIniFile writes reach the file. The second TMemIniFile still reads 'valve', so the 'pump'
// write made through the first TMemIniFile never reached the file.
TEST_F(IniRtti, FilesAreWrittenAndReadBack) {
  std::string P = Path;
  EXPECT_EQ(Run("var F: TIniFile; M: TMemIniFile;\n"
                "begin\n"
                "  F := TIniFile.Create('" + P + "');\n"
                "  Print(F.FileName);\n"
                "  F.WriteString('Main', 'Name', 'valve');\n"
                "  F.WriteInteger('Main', 'Size', 4);\n"
                "  F.Free;\n"
                "  M := TMemIniFile.Create('" + P + "');\n"
                "  Print(M.ReadString('main', 'name', ''));\n"
                "  M.WriteString('Main', 'Name', 'pump');\n"
                "  M.Free;\n"
                "  M := TMemIniFile.Create('" + P + "');\n"
                "  Print(M.ReadString('Main', 'Name', ''));\n"
                "  M.Free;\n"
                "end."),
            P + "\nvalve\nvalve\n");
  // Sections are written as CRLF lines followed by a blank line.
  EXPECT_EQ(FileText(P), "[Main]\r\nName=valve\r\nSize=4\r\n\r\n");
}

// 12 bytes is "[S]\r\nk=v\r\n\r\n": 5 for the header line, 5 for the key line and 2 for the blank
// line. Saving to nil raises nothing, and Position is reset so the load starts at the first byte.
TEST_F(IniRtti, IniThroughStreams) {
  std::string P = Path;
  EXPECT_EQ(Run("var F: TIniFile; M: TMemIniFile; St: TMemoryStream;\n"
                "begin\n"
                "  St := TMemoryStream.Create;\n"
                "  M := TMemIniFile.Create('');\n"
                "  M.WriteString('S', 'k', 'v');\n"
                "  M.SaveIniFileToStream(St);\n"
                "  M.SaveIniFileToStream(nil);\n"
                "  Print(St.Size);\n"
                "  St.Position := 0;\n"
                "  F := TIniFile.Create('" + P + "');\n"
                "  F.LoadIniFileFromStream(St);\n"
                "  Print(F.ReadString('S', 'k', ''));\n"
                "  St.Clear;\n"
                "  F.SaveIniFileToStream(St);\n"
                "  Print(St.Size);\n"
                "  F.Free; M.Free; St.Free;\n"
                "end."),
            "12\nv\n12\n");
}

// WriteBinaryStream stores A from its current position (1) to the end, so 'AB' becomes the hex
// text "4142". ReadBinaryStream returns 2 bytes and leaves B at Position 0. 'zz' is not hex, so it
// raises EConvertError, which the finally block lets through after freeing.
TEST_F(IniRtti, BinaryStreams) {
  EXPECT_EQ(Run("var F: TMemIniFile; A, B: TMemoryStream; S: String;\n"
                "begin\n"
                "  F := TMemIniFile.Create('');\n"
                "  A := TMemoryStream.Create; B := TMemoryStream.Create;\n"
                "  A.Write('xAB', 3);\n"
                "  A.Position := 1;\n"
                "  F.WriteBinaryStream('S', 'Bin', A);\n"
                "  Print(F.ReadString('S', 'Bin', ''));\n"
                "  Print(F.ReadBinaryStream('S', 'Bin', B));\n"
                "  Print(B.Position);\n"
                "  B.Read(S, 10); Print(S);\n"
                "  F.WriteString('S', 'Bad', 'zz');\n"
                "  try\n"
                "    F.ReadBinaryStream('S', 'Bad', B);\n"
                "  finally\n"
                "    F.Free; A.Free; B.Free;\n"
                "  end;\n"
                "end."),
            "4142\n2\n0\nAB\nraised EConvertError: Invalid binary value\n");
}

// TCustomIniFile.Create itself raises, so only the concrete classes can be created.
TEST_F(IniRtti, AbstractIniFileCannotBeCreated) {
  EXPECT_EQ(Run("var F: TCustomIniFile;\nbegin\n  F := TCustomIniFile.Create('x');\nend."),
            "raised EInvalidPointer: Cannot create an abstract INI file; use TMemIniFile or TIniFile\n");
}

// Lines before the first section ("stray=1") and ';' comments are dropped. The header "  [A]  " is
// trimmed, and the later [a] merges into A case-insensitively, keeping first-seen order. "x = 1"
// is stored with its spaces, so CommaText quotes it.
TEST(IniFiles, ParsingKeepsOrderIgnoresCommentsAndStrayLines) {
  rt::TStringList In;
  In.SetText("stray=1\n; comment\n  [A]  \nx = 1\n\n[B]\ny=2\n[a]\nz=3\n");
  rt::TMemIniFile F("");
  F.SetStrings(In);
  rt::TStringList Out;
  F.ReadSections(Out);
  EXPECT_EQ(Out.CommaText(), "A,B");
  F.ReadSectionValues("a", Out);
  EXPECT_EQ(Out.CommaText(), "\"x = 1\",z=3");
  // stray was never in any section, so the default comes back.
  EXPECT_EQ(F.ReadString("B", "stray", "-"), "-");
  EXPECT_EQ(F.ReadInteger("B", "Y", 0), 2);
}

// Integer text is trimmed and accepts 0x and $ hex prefixes (0x1F is 31, $10 is 16). A decimal,
// empty or non-numeric text yields the default 9.
TEST(IniFiles, IntegerTexts) {
  struct Case {
    const char* Text;
    int Expected;
  } Cases[] = {{"12", 12}, {" -3 ", -3}, {"0x1F", 31}, {"$10", 16}, {"1.5", 9}, {"", 9}, {"abc", 9}};
  rt::TMemIniFile F("");
  for (const Case& C : Cases) {
    // The same key is rewritten on each pass, so each read sees only its own case's text.
    F.WriteString("S", "K", C.Text);
    EXPECT_EQ(F.ReadInteger("S", "K", 9), C.Expected) << C.Text;
  }
}
