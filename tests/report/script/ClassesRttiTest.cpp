// The runtime base classes as scripts use them: string lists, lists, streams, components,
// collections, through PascalScript programs compiled and run.
#include <gtest/gtest.h>

#include "tests/report/script/PrintingScript.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/rt/Collections.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_iilparser.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"

using rt::Variant;

namespace {

class ClassesRtti : public PrintingScriptTest {
protected:
  // Each test compiles and runs a PascalScript program with Run and compares the printed text. An
  // error that escapes the script shows up as a line "raised <class>: <message>", and a failed
  // compile as text starting "compile error".
  void SetUp() override {
    sc_ipascalInitialization();
    sc_isysrttiInitialization();
    sc_iclassesrttiInitialization();
    PrepareScript();
    // Where files may lie is the report's to say (its tests hold that); here every name passes.
    S.OnFileAccess = [](const std::string& Name, bool) { return Name; };
  }

};

} // namespace

TEST_F(ClassesRtti, ModuleComesAfterTheBuiltInLibraryOnce) {
  // SetUp has already run this initialization. Calling it again must not register the classes
  // module a second time, and the system functions must stay at the front of ScriptModuleList.
  sc_iclassesrttiInitialization();
  auto* L = ScriptModuleList();
  EXPECT_EQ(std::count(L->begin(), L->end(), &scModuleClass<sc_iclassesrtti::TFunctions>), 1);
  EXPECT_EQ(L->front(), &scModuleClass<TscSysFunctions>);
}

TEST_F(ClassesRtti, ConstantsAndEnumerations) {
  struct Case {
    const char* Expr;
    int Value;
  } Cases[] = {{"fmCreate", 65280}, {"fmOpenRead", 0},    {"fmOpenWrite", 1},      {"fmOpenReadWrite", 2},
               {"fmShareExclusive", 16}, {"fmShareDenyWrite", 32}, {"fmShareDenyNone", 64},
               {"soFromBeginning", 0}, {"soFromCurrent", 1}, {"soFromEnd", 2},
               {"dupIgnore", 0}, {"dupAccept", 1}, {"dupError", 2}, {"poPortrait", 0}, {"poLandscape", 1}};
  // Each name is evaluated on its own as an expression, outside any program, and EvaluteRiseError
  // must stay false; for example, fmCreate is $FF00, which is 65280.
  for (const Case& C : Cases) {
    Variant R = S.Evaluate(C.Expr);
    EXPECT_FALSE(S.EvaluteRiseError) << C.Expr;
    EXPECT_EQ(R.ToInteger(), C.Value) << C.Expr;
  }
}

TEST_F(ClassesRtti, StringListThroughTheStringsEntries) {
  // Add returns the new index, 0, and IndexOf ignores case, so 'APPLE' is found at 1. Setting Text
  // leaves a=1 and b=2, and writing Values['c'] appends c=3 at index 2. Insert(0, 'first') gives
  // first, x=9, b=2, c=3; Move(0, 3) then carries 'first' to the end, and Delete(3) drops it,
  // leaving 3.
  EXPECT_EQ(Run("var L: TStringList;\n"
                "begin\n"
                "  L := TStringList.Create;\n"
                "  Print(L.ClassName);\n"
                "  Print(L.Add('pear'));\n"
                "  L.Add('apple');\n"
                "  Print(L.IndexOf('APPLE'));\n"
                "  Print(L.IndexOf('none'));\n"
                "  Print(L.Count);\n"
                "  Print(L.CommaText);\n"
                "  L.Text := 'a=1' + #13#10 + 'b=2';\n"
                "  Print(L.Values['b']);\n"
                "  L.Values['c'] := '3';\n"
                "  Print(L.Names[2]);\n"
                "  Print(L[2]);\n"
                "  L.Strings[0] := 'x=9';\n"
                "  Print(L.IndexOfName('x'));\n"
                "  L.Insert(0, 'first');\n"
                "  L.Move(0, 3);\n"
                "  Print(L.CommaText);\n"
                "  L.Delete(3);\n"
                "  Print(L.Count);\n"
                "  L.Free;\n"
                "end."),
            "TStringList\n0\n1\n-1\n2\npear,apple\n2\nc\nc=3\n0\nx=9,b=2,c=3,first\n3\n");
}

TEST_F(ClassesRtti, SortedListFindSortAndDuplicates) {
  EXPECT_EQ(Run("var L: TStringList; I: Integer; F: Boolean;\n"
                "begin\n"
                "  L := TStringList.Create;\n"
                "  L.Add('c'); L.Add('a');\n"
                "  L.Sort;\n"
                "  Print(L.CommaText);\n"
                "  L.Sorted := True;\n"
                "  Print(L.Sorted);\n"
                "  F := L.Find('b', I);\n"
                "  Print(F); Print(I);\n"
                "  F := L.Find('c', I);\n"
                "  Print(F); Print(I);\n"
                "  L.Add('a');\n"
                "  Print(L.Count);\n"
                "  L.Duplicates := dupAccept;\n"
                "  Print(L.Duplicates);\n"
                "  L.Add('a');\n"
                "  L.Add('b');\n"
                "  Print(L.CommaText);\n"
                "  L.Duplicates := dupError;\n"
                "  try\n"
                "    L.Add('a');\n"
                "  finally\n"
                "    L.Free;\n"
                "  end;\n"
                "end."),
            "a,c\nTrue\nFalse\n1\nTrue\n1\n2\n1\na,a,b,c\nraised EListError: String list does not allow duplicates\n");
}

TEST_F(ClassesRtti, ObjectsAndAssign) {
  // IndexOfObject gives the first string that holds the object, so after Objects[1] := O it still
  // returns 0. Assign copies the strings together with their objects. Assigning nil or a
  // TComponent raises EConvertError, and the failed Assign(nil) leaves B's three strings in place.
  EXPECT_EQ(Run("var A, B: TStringList; O: TObject; C: TComponent;\n"
                "begin\n"
                "  A := TStringList.Create; B := TStringList.Create; O := TObject.Create;\n"
                "  A.AddObject('one', O);\n"
                "  A.Add('two');\n"
                "  Print(A.IndexOfObject(O));\n"
                "  Print(A.Objects[0] = O);\n"
                "  A.Objects[1] := O;\n"
                "  Print(A.IndexOfObject(O));\n"
                "  A.InsertObject(0, 'zero', O);\n"
                "  B.Assign(A);\n"
                "  Print(B.CommaText);\n"
                "  Print(B.Objects[0] = O);\n"
                "  try B.Assign(nil) except Print(ExceptionClassName + ': ' + ExceptionMessage) end;\n"
                "  Print(B.Count);\n"
                "  C := TComponent.Create(nil);\n"
                "  try\n"
                "    B.Assign(C);\n"
                "  finally\n"
                "    A.Free; B.Free; O.Free; C.Free;\n"
                "  end;\n"
                "end."),
            "0\nTrue\n0\nzero,one,two\nTrue\nEConvertError: Cannot assign a Nil to a TStringList\n3\n"
            "raised EConvertError: Cannot assign a TComponent to a TStringList\n");
}

TEST_F(ClassesRtti, ListErrorsRaiseAsScriptErrors) {
  struct Case {
    const char* Statement;
    const char* Expected;
  } Cases[] = {
      {"L.Delete(5)", "raised EListError: List index out of bounds (5)\n"},
      {"Print(L[3])", "raised EListError: List index out of bounds (3)\n"},
      {"L.Strings[-1] := 'x'", "raised EListError: List index out of bounds (-1)\n"},
      {"L.LoadFromFile('/nonexistent/dir/file.txt')", nullptr},
  };
  // Each statement runs inside try/finally on a list holding one string, so the indexes 5, 3 and
  // -1 are all out of bounds and each error escapes after the list is freed. For the missing file
  // only the prefix "raised E" is checked.
  for (const Case& C : Cases) {
    std::string R = Run(std::string("var L: TStringList;\nbegin\n  L := TStringList.Create;\n  L.Add('a');\n  try\n    ") +
                        C.Statement + ";\n  finally\n    L.Free;\n  end;\nend.");
    if (C.Expected) EXPECT_EQ(R, C.Expected) << C.Statement;
    else EXPECT_EQ(R.rfind("raised E", 0), 0u) << C.Statement << ": " << R;
  }
}

TEST_F(ClassesRtti, UnknownMembersAreCompileErrors) {
  // An unknown method, a write to an unknown property and a read of one are each rejected at
  // compile time, before any statement runs.
  for (const char* Stmt : {"L.NoSuchMethod", "L.Bogus := 1", "Print(L.Nope)"}) {
    std::string R = Run(std::string("var L: TStringList;\nbegin\n  L := TStringList.Create;\n  ") + Stmt + ";\nend.");
    EXPECT_EQ(R.rfind("compile error", 0), 0u) << Stmt << ": " << R;
  }
}

TEST_F(ClassesRtti, UnknownNameReachingTheHandlerGivesZero) {
  rt::TStringList L;
  // Here the handlers are called directly, bypassing the compiler that would reject these names.
  // An unknown name gives 0 from either handler, and so does ADD with no class, which also leaves
  // the native list empty.
  EXPECT_EQ(sc_iclassesrtti::TFunctions::CallMethod(&L, rt::TStrings::ClassInfo(), "NOPE", nullptr).ToInteger(), 0);
  EXPECT_EQ(sc_iclassesrtti::TFunctions::GetProp(&L, rt::TStringList::ClassInfo(), "NOPE").ToInteger(), 0);
  EXPECT_EQ(sc_iclassesrtti::TFunctions::CallMethod(&L, nullptr, "ADD", nullptr).ToInteger(), 0);
  EXPECT_EQ(L.Count(), 0);
}

TEST_F(ClassesRtti, ListAddRemoveAndItems) {
  // Add returns each new index, and Remove returns the index it removed from, or -1 once the item
  // is gone. After Insert(0, B) the list is B, A, C. L[1] := C overwrites A, so IndexOf(A) gives
  // -1, and Delete(0) leaves two items.
  EXPECT_EQ(Run("var L: TList; A, B, C: TObject;\n"
                "begin\n"
                "  L := TList.Create; A := TObject.Create; B := TObject.Create; C := TObject.Create;\n"
                "  Print(L.Add(A)); Print(L.Add(B)); Print(L.Add(C));\n"
                "  Print(L.Remove(B)); Print(L.Remove(B));\n"
                "  Print(L.IndexOf(C));\n"
                "  L.Insert(0, B);\n"
                "  Print(L[0] = B);\n"
                "  L[1] := C;\n"
                "  Print(L.IndexOf(A));\n"
                "  L.Delete(0);\n"
                "  Print(L.Count);\n"
                "  L.Clear;\n"
                "  Print(L.Count);\n"
                "  A.Free; B.Free; C.Free; L.Free;\n"
                "end."),
            "0\n1\n2\n1\n-1\n1\nTrue\n-1\n2\n0\n");
}

TEST_F(ClassesRtti, MemoryStreamWriteSeekRead) {
  // Write copies at most the length of the text, whatever count is asked, so Write('xy', 50)
  // writes 2. Read is limited to the bytes after Position, so Read(S, 100) from position 6 gives 5
  // and 'world'. Seek(-2, soFromEnd) on 11 bytes gives 9; 'ab' overwrites 'ld' there, and 'xy'
  // extends the stream to 13 bytes.
  EXPECT_EQ(Run("var M: TMemoryStream; S: String; N: Integer;\n"
                "begin\n"
                "  M := TMemoryStream.Create;\n"
                "  Print(M.Write('hello world', 11));\n"
                "  Print(M.Size); Print(M.Position);\n"
                "  Print(M.Seek(6, soFromBeginning));\n"
                "  N := M.Read(S, 100);\n"
                "  Print(N); Print(S);\n"
                "  M.Position := 0;\n"
                "  N := M.Read(S, 5);\n"
                "  Print(S);\n"
                "  Print(M.Seek(-2, soFromEnd));\n"
                "  Print(M.Write('abc', 2));\n"
                "  Print(M.Write('xy', 50));\n"
                "  M.Position := 0;\n"
                "  M.Read(S, 20);\n"
                "  Print(S);\n"
                "  M.Clear;\n"
                "  Print(M.Size);\n"
                "  M.Free;\n"
                "end."),
            "11\n11\n11\n6\n5\nworld\nhello\n9\n2\n2\nhello worabxy\n0\n");
}

TEST_F(ClassesRtti, StreamsBetweenListsFilesAndEachOther) {
  std::string Path = (std::filesystem::temp_directory_path() / "classes_rtti_stream.txt").string();
  // The file is removed before the run, so whatever lay at this path cannot change the sizes the
  // script prints.
  std::remove(Path.c_str());
  // The list saves 'a' and 'b', each followed by CR LF, which makes 6 bytes. From position 3,
  // CopyFrom takes the second line, 'b' with its line end. Opening a missing file with fmOpenRead
  // raises EFOpenError, which ends the script as its last statement.
  EXPECT_EQ(Run("var F: TFileStream; M, M2: TMemoryStream; L: TStringList; S: String;\n"
                "begin\n"
                "  L := TStringList.Create;\n"
                "  L.CommaText := 'a,b';\n"
                "  F := TFileStream.Create('" + Path + "', fmCreate);\n"
                "  Print(F.ClassName);\n"
                "  L.SaveToStream(F);\n"
                "  Print(F.Size);\n"
                "  F.Free;\n"
                "  M := TMemoryStream.Create;\n"
                "  M.LoadFromFile('" + Path + "');\n"
                "  Print(M.Size);\n"
                "  M2 := TMemoryStream.Create;\n"
                "  M.Position := 3;\n"
                "  Print(M2.CopyFrom(M, 3));\n"
                "  M2.Position := 0;\n"
                "  M2.Read(S, 3);\n"
                "  Print(S = 'b' + #13#10);\n"
                "  M.Position := 0;\n"
                "  L.Clear;\n"
                "  L.LoadFromStream(M);\n"
                "  Print(L.CommaText);\n"
                "  F := TFileStream.Create('" + Path + "', fmOpenRead);\n"
                "  Print(F.Read(S, 1)); Print(S);\n"
                "  F.Free; M.Free; M2.Free; L.Free;\n"
                "  F := TFileStream.Create('/nonexistent/dir/x', fmOpenRead);\n"
                "end."),
            "TFileStream\n6\n6\n3\nTrue\na,b\n1\na\nraised EFOpenError: Cannot open file \"/nonexistent/dir/x\". "
            "No such file or directory\n");
  std::remove(Path.c_str());
}

TEST_F(ClassesRtti, EveryFileRoadAsksTheProgramFirst) {
  const std::string Path = (std::filesystem::temp_directory_path() / "classes_rtti_road.txt").string();
  std::vector<std::pair<std::string, bool>> Asked;
  // The handler records each name and write flag it is asked about and sends every request to one
  // temporary path. Each case must therefore ask exactly once, with the name the script wrote.
  S.OnFileAccess = [&](const std::string& Name, bool Write) {
    Asked.emplace_back(Name, Write);
    return Path;
  };
  struct Case {
    const char* Statement;
    bool Write;
  } Cases[] = {
      {"L.SaveToFile('a.txt')", true},
      {"L.LoadFromFile('a.txt')", false},
      {"M.SaveToFile('a.txt')", true},
      {"M.LoadFromFile('a.txt')", false},
      {"F := TFileStream.Create('a.txt', fmCreate); F.Free", true},
      {"F := TFileStream.Create('a.txt', fmOpenReadWrite); F.Free", true},
      {"F := TFileStream.Create('a.txt', fmOpenRead or fmShareDenyNone); F.Free", false},
      {"D.SaveToFile('a.txt')", true},
      {"D.LoadFromFile('a.txt')", false},
  };
  // Each case runs as a program of its own, and every load follows a save of the same kind, so the
  // redirected file exists when it is read.
  const std::string Head =
      "var L: TStringList; M: TMemoryStream; D: TscXMLDocument; F: TFileStream;\nbegin\n  L := TStringList.Create;\n"
      "  M := TMemoryStream.Create;\n  D := TscXMLDocument.Create;\n  ";
  const std::string Tail = ";\n  L.Free; M.Free; D.Free;\nend.";
  for (const Case& C : Cases) {
    Asked.clear();
    EXPECT_EQ(Run(Head + C.Statement + Tail), "") << C.Statement;
    ASSERT_EQ(Asked.size(), 1u) << C.Statement;
    // fmCreate and fmOpenReadWrite count as writes, while fmOpenRead counts as a read even when
    // combined with a share flag.
    EXPECT_EQ(Asked[0], std::make_pair(std::string("a.txt"), C.Write)) << C.Statement;
  }
  // Without a handler on the program's chain no road leads anywhere.
  S.OnFileAccess = nullptr;
  // With OnFileAccess cleared, every case must raise EFOpenError naming the script's own file
  // name.
  for (const Case& C : Cases) {
    const std::string R = Run(Head + C.Statement + Tail);
    EXPECT_EQ(R.rfind("raised EFOpenError: Cannot open file \"a.txt\": this script reaches no files", 0), 0u)
        << C.Statement << ": " << R;
  }
  std::remove(Path.c_str());
}

TEST_F(ClassesRtti, SeekWithABadOriginRaises) {
  // Only the origins 0 to 2 (soFromBeginning, soFromCurrent, soFromEnd) are accepted; any other
  // origin raises EStreamError, which names it.
  EXPECT_EQ(Run("var M: TMemoryStream;\nbegin\n  M := TMemoryStream.Create;\n  try\n    M.Seek(0, 7);\n  finally\n    M.Free;\n  end;\nend."),
            "raised EStreamError: Invalid seek origin (7)\n");
}

TEST_F(ClassesRtti, ComponentsBelongToTheirOwner) {
  // An Owner of nil prints as 0. Only O is freed, and C is left to the owner it was created with.
  EXPECT_EQ(Run("var O, C: TComponent;\n"
                "begin\n"
                "  O := TComponent.Create(nil);\n"
                "  C := TComponent.Create(O);\n"
                "  Print(C.Owner = O);\n"
                "  Print(O.Owner);\n"
                "  Print(C is TPersistent);\n"
                "  O.Free;\n"
                "end."),
            "True\n0\nTrue\n");
}

TEST_F(ClassesRtti, CollectionCountItemsClear) {
  // The collection is native: it is built with a factory for its items and given two of them
  // before the script starts. AddedBy = &Out keeps the added object when Run replaces the program.
  // After Clear, index 0 is out of bounds.
  rt::TCollection Coll([](rt::TCollection* C) { return new rt::TCollectionItem(C); });
  Coll.Add();
  Coll.Add();
  S.AddedBy = &Out;
  S.AddObject("Coll", &Coll);
  S.AddedBy = nullptr;
  EXPECT_EQ(Run("begin\n"
                "  Print(Coll.Count);\n"
                "  Print(Coll[1].ClassName);\n"
                "  Coll.Clear;\n"
                "  Print(Coll.Count);\n"
                "  Print(Coll[0]);\n"
                "end."),
            "2\nTCollectionItem\n0\nraised EListError: List index out of bounds (0)\n");
}

TEST_F(ClassesRtti, StringsCreateGivesAUsableList) {
  // TStrings.Create yields a list that works: its Text ends each line with CR LF, and Print adds
  // its own line break after that.
  EXPECT_EQ(Run("var L: TStrings;\nbegin\n  L := TStrings.Create;\n  L.Add('z');\n  Print(L.Text);\n  L.Free;\nend."),
            "z\r\n\n");
}

TEST_F(ClassesRtti, XmlTreeBuiltSavedAndLoaded) {
  // FindItem adds a child named 'other' when none exists, so Count is 2, and Find ignores case,
  // giving index 1. Saving escapes the '<' in the attribute as &#60;, and Text of the loaded item
  // shows that attribute as saved, escape included. InsertItem puts the standalone item first, and
  // Clear removes every child.
  EXPECT_EQ(Run("var D, D2: TscXMLDocument; R, X: TscXMLItem; M: TMemoryStream;\n"
                "begin\n"
                "  D := TscXMLDocument.Create;\n"
                "  R := D.Root;\n"
                "  R.Name := 'grammar';\n"
                "  X := R.Add;\n"
                "  X.Name := 'rule';\n"
                "  X.Prop['id'] := 'a<b';\n"
                "  X.Data := 42;\n"
                "  R.FindItem('other');\n"
                "  Print(R.Count);\n"
                "  Print(R.Find('OTHER'));\n"
                "  Print(R[0].Prop['id']);\n"
                "  Print(X.Data);\n"
                "  Print(X.Parent = R);\n"
                "  Print(X.Root = R);\n"
                "  M := TMemoryStream.Create;\n"
                "  D.SaveToStream(M);\n"
                "  M.Position := 0;\n"
                "  D2 := TscXMLDocument.Create;\n"
                "  D2.LoadFromStream(M);\n"
                "  Print(D2.Root.Name);\n"
                "  Print(D2.Root[0].Text);\n"
                "  X := TscXMLItem.Create;\n"
                "  X.Name := 'moved';\n"
                "  D2.Root.InsertItem(0, X);\n"
                "  Print(D2.Root[0].Name);\n"
                "  D2.Root.Clear;\n"
                "  Print(D2.Root.Count);\n"
                "  D.Free; D2.Free; M.Free;\n"
                "end."),
            "2\n1\na<b\n42\nTrue\nTrue\ngrammar\nid=\"a&#60;b\"\nmoved\n0\n");
}
