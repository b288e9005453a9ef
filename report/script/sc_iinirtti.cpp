/*
 * Binds the ini-file classes to the script. The TFunctions constructor registers TCustomIniFile,
 * TMemIniFile and TIniFile with their script declarations. Every method is routed to CallMethod,
 * and the FileName property to GetProp. CallMethod handles Create itself. Methods declared on
 * TCustomIniFile go to CallCustom and the rest to CallMem, each matching the upper-case method
 * name. The initialization function puts the module class on the script module list once, and
 * finalization takes it off again.
 */
#include "report/script/sc_iinirtti.h"

#include <algorithm>
#include <memory>

#include "platform/rt/IniFiles.h"
#include "platform/rt/TypInfo.h"
#include "report/script/sc_irttiargs.h"

using rt::Variant;

namespace sc_iinirtti {

namespace {

// Null, Empty and any number from 0 to 65535 count as no object, so a small integer such as 0 for
// nil never turns into a pointer; any other value goes through VarToObject.
rt::TObject* Obj(const Variant& V) {
  if (V.IsNull() || V.IsEmpty()) return nullptr;
  long long A = V.ToInt64();
  if (A >= 0 && A < 65536) return nullptr;
  return rt::VarToObject(V);
}

// Argument Index as a T: a missing object or one of another class raises EInvalidPointer naming
// ClassName, so callers may dereference the result.
template <class T>
T* ArgAs(TscMethodHelper* C, int Index, const char* ClassName) {
  T* R = dynamic_cast<T*>(Obj(C->GetVParam(Index)));
  if (!R) throw rt::EInvalidPointer(std::string("Invalid ") + ClassName + " argument");
  return R;
}

std::string Str(TscMethodHelper* C, int I) { return rt::VarToStr(C->GetVParam(I)); }

// WriteTStrings: the lines as Items0, Items1 ... and their number as Count.
void WriteTStrings(rt::TCustomIniFile& Ini, const std::string& Section, const rt::TStrings& Value, bool IsClear) {
  // With IsClear every key of the section goes first, so a shorter list leaves no ItemsN keys
  // behind from a longer one. Example: three lines write Items0, Items1, Items2 and Count=3.
  if (IsClear) Ini.EraseSection(Section);
  for (int I = 0; I < Value.Count(); ++I) Ini.WriteString(Section, "Items" + std::to_string(I), Value[I]);
  Ini.WriteInteger(Section, "Count", Value.Count());
}

void ReadTStrings(const rt::TCustomIniFile& Ini, const std::string& Section, rt::TStrings& Value, bool IsClear) {
  // A missing Count reads as 0, so an absent section adds no lines; a missing item key reads as an
  // empty line.
  int Count = Ini.ReadInteger(Section, "Count", 0);
  // Without IsClear the read lines are appended to what Value already holds.
  if (IsClear) Value.Clear();
  for (int I = 0; I < Count; ++I) Value.Add(Ini.ReadString(Section, "Items" + std::to_string(I), ""));
}

// Methods declared on TCustomIniFile. Each Read takes argument 2 as its default and returns what
// it read. Dates and times travel as doubles and come back as date Variants. Writes, ReadTStrings
// and any name not matched fall through to 0.
Variant CallCustom(rt::TCustomIniFile* F, const std::string& N, TscMethodHelper* C) {
  if (N == "READINTEGER") return Variant(F->ReadInteger(Str(C, 0), Str(C, 1), C->GetVParam(2).ToInteger()));
  if (N == "WRITEINTEGER") F->WriteInteger(Str(C, 0), Str(C, 1), C->GetVParam(2).ToInteger());
  else if (N == "READBOOL") return Variant(F->ReadBool(Str(C, 0), Str(C, 1), C->GetVParam(2).ToBoolean()));
  else if (N == "WRITEBOOL") F->WriteBool(Str(C, 0), Str(C, 1), C->GetVParam(2).ToBoolean());
  else if (N == "READDATE") return Variant::Date(F->ReadDate(Str(C, 0), Str(C, 1), C->GetVParam(2).ToDouble()));
  else if (N == "WRITEDATE") F->WriteDate(Str(C, 0), Str(C, 1), C->GetVParam(2).ToDouble());
  else if (N == "READDATETIME")
    return Variant::Date(F->ReadDateTime(Str(C, 0), Str(C, 1), C->GetVParam(2).ToDouble()));
  else if (N == "WRITEDATETIME") F->WriteDateTime(Str(C, 0), Str(C, 1), C->GetVParam(2).ToDouble());
  else if (N == "READFLOAT") return Variant(F->ReadFloat(Str(C, 0), Str(C, 1), C->GetVParam(2).ToDouble()));
  else if (N == "WRITEFLOAT") F->WriteFloat(Str(C, 0), Str(C, 1), C->GetVParam(2).ToDouble());
  else if (N == "READTIME") return Variant::Date(F->ReadTime(Str(C, 0), Str(C, 1), C->GetVParam(2).ToDouble()));
  else if (N == "WRITETIME") F->WriteTime(Str(C, 0), Str(C, 1), C->GetVParam(2).ToDouble());
  else if (N == "READBINARYSTREAM")
    return Variant(F->ReadBinaryStream(Str(C, 0), Str(C, 1), *ArgAs<rt::TStream>(C, 2, "TStream")));
  else if (N == "WRITEBINARYSTREAM") F->WriteBinaryStream(Str(C, 0), Str(C, 1), *ArgAs<rt::TStream>(C, 2, "TStream"));
  else if (N == "SECTIONEXISTS") return Variant(F->SectionExists(Str(C, 0)));
  else if (N == "VALUEEXISTS") return Variant(F->ValueExists(Str(C, 0), Str(C, 1)));
  else if (N == "WRITETSTRINGS")
    WriteTStrings(*F, Str(C, 0), *ArgAs<rt::TStrings>(C, 1, "TStrings"), C->GetVParam(2).ToBoolean());
  else if (N == "READTSTRINGS")
    ReadTStrings(*F, Str(C, 0), *ArgAs<rt::TStrings>(C, 1, "TStrings"), C->GetVParam(2).ToBoolean());
  return Variant(0);
}

// Methods declared on TMemIniFile and TIniFile; every one of them returns 0 except ReadString.
Variant CallMem(rt::TMemIniFile* F, const std::string& N, TscMethodHelper* C) {
  if (N == "WRITESTRING") F->WriteString(Str(C, 0), Str(C, 1), Str(C, 2));
  else if (N == "READSTRING") return Variant(F->ReadString(Str(C, 0), Str(C, 1), Str(C, 2)));
  else if (N == "READSECTIONVALUESEX") {
    // ReadSectionValuesEx clears Strings and fills it with the values alone, without their "name="
    // parts.
    auto* Strings = ArgAs<rt::TStrings>(C, 1, "TStrings");
    rt::TStringList Lines;
    F->ReadSectionValues(Str(C, 0), Lines);
    Strings->Clear();
    for (int I = 0; I < Lines.Count(); ++I) Strings->Add(Lines.ValueFromIndex(I));
  } else if (N == "DELETEKEY") F->DeleteKey(Str(C, 0), Str(C, 1));
  else if (N == "READSECTION") F->ReadSection(Str(C, 0), *ArgAs<rt::TStrings>(C, 1, "TStrings"));
  else if (N == "READSECTIONS") F->ReadSections(*ArgAs<rt::TStrings>(C, 0, "TStrings"));
  else if (N == "READSECTIONVALUES") F->ReadSectionValues(Str(C, 0), *ArgAs<rt::TStrings>(C, 1, "TStrings"));
  else if (N == "ERASESECTION") F->EraseSection(Str(C, 0));
  else if (N == "CLEAR") F->Clear();
  else if (N == "GETSTRINGS") F->GetStrings(*ArgAs<rt::TStrings>(C, 0, "TStrings"));
  else if (N == "SETSTRINGS") F->SetStrings(*ArgAs<rt::TStrings>(C, 0, "TStrings"));
  else if (N == "SAVEINIFILETOSTREAM" || N == "LOADINIFILEFROMSTREAM") {
    // An argument that is not a stream makes both stream methods do nothing.
    auto* Stream = dynamic_cast<rt::TStream*>(Obj(C->GetVParam(0)));
    if (!Stream) return Variant(0);
    rt::TStringList Lines;
    // A TIniFile works through its file on disk; any other TMemIniFile works on its lines in
    // memory.
    bool IsIni = dynamic_cast<rt::TIniFile*>(F) != nullptr;
    if (N == "SAVEINIFILETOSTREAM") {
      // Saving copies the file's text for a TIniFile and the current lines for a memory file.
      if (IsIni) Lines.LoadFromFile(F->FileName());
      else F->GetStrings(Lines);
      Lines.SaveToStream(*Stream);
    } else {
      Lines.LoadFromStream(*Stream);
      if (IsIni) {
        // The stream's lines overwrite the file; renaming to the same name with true then makes
        // the object take up what was written.
        Lines.SaveToFile(F->FileName());
        F->Rename(F->FileName(), true);
      } else {
        F->SetStrings(Lines);
      }
    }
  }
  return Variant(0);
}

} // namespace

// AddClass gives null for a class name already registered, and that class's block is then skipped.
// All methods share the one CallMethod handler.
TFunctions::TFunctions(TscScript* AScript) : TscRTTIModule(AScript) {
  const TscCallMethodNewEvent M = &CallMethod;
  const TscGetValueEvent G = &GetProp;
  // The typed read and write methods and FileName sit on TCustomIniFile; its two descendants reach
  // them through the ancestor chain that member lookup walks.
  TscClassVariable* C = AScript->AddClass(rt::TCustomIniFile::ClassInfo(), "TObject");
  if (C) {
    for (const char* D : {
             "constructor Create(const FileName: String)",
         })
      C->AddConstructor(D, M);
    for (const char* D : {
             "function ReadInteger(const Section, Ident: String; Default: LongInt): LongInt",
             "procedure WriteInteger(const Section, Ident: String; Value: LongInt)",
             "function ReadBool(const Section, Ident: String; Default: Boolean): Boolean",
             "procedure WriteBool(const Section, Ident: String; Value: Boolean)",
             "function ReadDate(const Section, Name: String; Default: TDateTime): TDateTime",
             "procedure WriteDate(const Section, Name: String; Value: TDateTime)",
             "function ReadDateTime(const Section, Name: String; Default: TDateTime): TDateTime",
             "procedure WriteDateTime(const Section, Name: String; Value: TDateTime)",
             "function ReadFloat(const Section, Name: String; Default: Double): Double",
             "procedure WriteFloat(const Section, Name: String; Value: Double)",
             "function ReadTime(const Section, Name: String; Default: TDateTime): TDateTime",
             "procedure WriteTime(const Section, Name: String; Value: TDateTime);",
             "function ReadBinaryStream(const Section, Name: String; Value: TStream): Integer",
             "procedure WriteBinaryStream(const Section, Name: String; Value: TStream)",
             "function SectionExists(const Section: String): Boolean",
             "function ValueExists(const Section, Ident: String): Boolean",
             "procedure WriteTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True)",
             "function ReadTStrings(const Section :String; Value :TStrings; IsClear :Boolean = True): String;",
         })
      C->AddMethod(D, M);
    C->AddProperty("FileName", "String", G);
  }
  // The string methods, declared separately on each descendant.
  static const char* const Shared[] = {
      "procedure WriteString(const Section, Ident, Value: String)",
      "function ReadString(const Section, Ident, Default: String): String;",
      "procedure ReadSectionValuesEx(const Section: String; Strings: TStrings)",
      "procedure DeleteKey(const Section, Ident: String)",
      "procedure ReadSection(const Section: String; Strings: TStrings)",
      "procedure ReadSections(Strings: TStrings)",
      "procedure ReadSectionValues(const Section: String; Strings: TStrings)",
      "procedure EraseSection(const Section: String)",
  };
  // Only TMemIniFile gets Create, Clear and the whole-list GetStrings and SetStrings.
  if ((C = AScript->AddClass(rt::TMemIniFile::ClassInfo(), "TCustomIniFile"))) {
    C->AddConstructor("constructor Create(const FileName: String)", M);
    for (const char* D : Shared) C->AddMethod(D, M);
    C->AddMethod("procedure Clear", M);
    C->AddMethod("procedure GetStrings(List: TStrings)", M);
    C->AddMethod("procedure SetStrings(List: TStrings)", M);
    C->AddMethod("procedure SaveIniFileToStream(oStream: TStream)", M);
    C->AddMethod("procedure LoadIniFileFromStream(oStream: TStream)", M);
  }
  if ((C = AScript->AddClass(rt::TIniFile::ClassInfo(), "TCustomIniFile"))) {
    for (const char* D : Shared) C->AddMethod(D, M);
    C->AddMethod("procedure SaveIniFileToStream(oStream: TStream)", M);
    C->AddMethod("procedure LoadIniFileFromStream(oStream: TStream)", M);
  }
}

Variant TFunctions::CallMethod(rt::TObject* Instance, rt::TClass ClassType, const std::string& MethodName,
                               TscMethodHelper* Caller) {
  const std::string& N = MethodName;
  // A call for any other class gives 0.
  bool Known = ClassType == rt::TCustomIniFile::ClassInfo() || ClassType == rt::TMemIniFile::ClassInfo() ||
               ClassType == rt::TIniFile::ClassInfo();
  if (!Known) return Variant(0);
  if (N == "CREATE") {
    // The class named in the script made the object; here it takes its file.
    auto* F = dynamic_cast<rt::TMemIniFile*>(Instance);
    // A Create that reaches TCustomIniFile itself has made no usable file object, so it raises.
    if (!F) throw rt::EInvalidPointer("Cannot create an abstract INI file; use TMemIniFile or TIniFile");
    // A TIniFile writes its file with every change; a TMemIniFile only reads it.
    // An empty name makes an ini file in memory only.
    const std::string Name = Str(Caller, 0);
    // An empty name stays empty. Any other name is resolved by scrtti::ScriptFile, told whether
    // the object is a TIniFile. The object itself is the constructor's result.
    F->Rename(Name.empty() ? Name : scrtti::ScriptFile(Caller, Name, dynamic_cast<rt::TIniFile*>(F) != nullptr), true);
    return rt::VarFromObject(F);
  }
  // Every other method needs a TMemIniFile instance.
  auto* F = dynamic_cast<rt::TMemIniFile*>(Instance);
  if (!F) throw rt::EInvalidPointer("Invalid INI file object");
  // ClassType is the class the method was declared on, so the typed methods go to CallCustom and
  // the string methods to CallMem.
  if (ClassType == rt::TCustomIniFile::ClassInfo()) return CallCustom(F, N, Caller);
  return CallMem(F, N, Caller);
}

Variant TFunctions::GetProp(rt::TObject* Instance, rt::TClass ClassType, const std::string& PropName) {
  // FileName of TCustomIniFile is the only property read here; any other gives 0.
  if (ClassType == rt::TCustomIniFile::ClassInfo() && PropName == "FILENAME") {
    auto* F = dynamic_cast<rt::TCustomIniFile*>(Instance);
    if (!F) throw rt::EInvalidPointer("Invalid INI file object");
    return Variant(F->FileName());
  }
  return Variant(0);
}

} // namespace sc_iinirtti

// Adds the module class once; after the list has been freed, ScriptModuleList gives null and
// nothing is added.
void sc_iinirttiInitialization() {
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (!L) return;
  if (std::find(L->begin(), L->end(), &scModuleClass<sc_iinirtti::TFunctions>) == L->end())
    L->push_back(&scModuleClass<sc_iinirtti::TFunctions>);
}

void sc_iinirttiFinalization() {
  std::vector<TscRTTIModuleClass>* L = ScriptModuleList();
  if (!L) return;
  // Removes every entry of this module class.
  L->erase(std::remove(L->begin(), L->end(), &scModuleClass<sc_iinirtti::TFunctions>), L->end());
}
