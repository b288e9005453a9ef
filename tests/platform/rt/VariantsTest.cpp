/*
 * Tests the rt Variant type mostly through tables, where each row holds operands, an operation or
 * target type, and the expected outcome. Outcome renders a result as "Type:text" and a raised
 * rt::Exception as "Class: message", so values and errors compare as one string. The tables cover
 * binary arithmetic and promotion, logic and shifts, unary operators, whole results past Int64,
 * comparison and conversion. Further tests check UTF-16 strings, object handles, arrays, dates,
 * copying and moving between every pair of kinds, and raw accessors. N and E are shared Null and
 * Empty operands.
 */
#include "platform/rt/Variants.h"

#include <gtest/gtest.h>

#include <memory>

#include <functional>
#include <variant>
#include <vector>

#include "platform/rt/Classes.h"
#include "platform/rt/ComObj.h"

using rt::Variant;

namespace {

// "Type:text" of a value, or "EClass: message" of what computing it raised.
std::string Outcome(const std::function<Variant()>& F) {
  // Only rt::Exception is caught here. Any other exception leaves Outcome and fails the test that
  // called it.
  try {
    Variant V = F();
    // Null and Empty are checked before the generic branch, so they render as bare words rather
    // than as "Type:text".
    if (V.IsNull()) return "Null";
    if (V.IsEmpty()) return "Empty";
    return rt::VarTypeAsText(V.VarType()) + ":" + V.ToString();
  } catch (const rt::Exception& E) {
    return E.ClassName() + ": " + E.Message();
  }
}

// Namespace-scope operands shared by the tables. N is Null, and E, being default-constructed, is
// Empty.
const Variant N = Variant::Null();
const Variant E;

// Rows build L and R implicitly from ints, doubles, strings and bools through Variant's converting
// constructors.
struct BinCase {
  Variant L, R;
  rt::TVarOp Op;
  std::string Expected;
};

} // namespace

TEST(Variants, ArithmeticPromotionTable) {
  // Max32 is the largest Integer, so adding 1 must widen. Big is already past 32 bits, so it
  // starts as an Int64.
  const Variant Max32(2147483647), Big(static_cast<long long>(5000000000LL));
  // Worked date row: day 0 is 12/30/1899, so Date(1.5) + 1 = 2.5 is 1/1/1900 at noon. Here 1/0
  // raises EZeroDivide while 0/0 raises EInvalidOp.
  const BinCase Cases[] = {
      {7, 2, rt::opAdd, "Integer:9"},
      {7, 2.5, rt::opMultiply, "Double:17.5"},
      {7, 2, rt::opDivide, "Double:3.5"},
      {8, 2, rt::opDivide, "Double:4"},
      {7, 2, rt::opIntDivide, "Integer:3"},
      {-7, 2, rt::opIntDivide, "Integer:-3"},
      {-7, 2, rt::opModulus, "Integer:-1"},
      {7.5, 2, rt::opIntDivide, "Integer:4"},          // 7.5 rounds to even 8 first
      {Max32, 1, rt::opAdd, "Int64:2147483648"},       // 32-bit overflow widens
      {-2147483647 - 1, 1, rt::opSubtract, "Int64:-2147483649"},
      {-2147483647 - 1, -1, rt::opMultiply, "Int64:2147483648"},
      {Max32, Max32, rt::opMultiply, "Int64:4611686014132420609"},
      {Big, 2, rt::opMultiply, "Int64:10000000000"},
      {Big, 2, rt::opDivide, "Double:2500000000"},
      {Variant(static_cast<long long>(INT64_MAX)), 1, rt::opAdd, "Double:9.22337203685478E18"},  // past Int64
      {"12", 3, rt::opAdd, "Double:15"},               // numeric text counts as a number
      {"12", "3", rt::opAdd, "String:123"},            // two texts join
      {"1.5", 1, rt::opAdd, "Double:2.5"},
      {"abc", 1, rt::opAdd, "EVariantTypeCastError: Could not convert variant of type (String) into type (Double)"},
      {"abc", 1, rt::opSubtract, "EVariantTypeCastError: Could not convert variant of type (String) into type (Double)"},
      {true, 1, rt::opAdd, "Integer:0"},               // True is -1
      {E, 3, rt::opAdd, "Integer:3"},
      {E, "x", rt::opAdd, "String:x"},
      {N, 3, rt::opAdd, "Null"},
      {3, N, rt::opMultiply, "Null"},
      {N, 0, rt::opIntDivide, "Null"},
      {1, 0, rt::opDivide, "EZeroDivide: Floating point division by zero"},
      {0, 0, rt::opDivide, "EInvalidOp: Invalid floating point operation"},
      {1, 0, rt::opIntDivide, "EDivByZero: Division by zero"},
      {1, 0, rt::opModulus, "EDivByZero: Division by zero"},
      {1e308, 10.0, rt::opMultiply, "EOverflow: Floating point overflow"},
      {Variant::Date(1.5), 1, rt::opAdd, "Date:1/1/1900 12:00:00 PM"},
      {Variant::Date(3), Variant::Date(1), rt::opSubtract, "Double:2"},
  };
  // The streamed operands name the failing row, because the table itself gives no row labels.
  for (const BinCase& C : Cases)
    EXPECT_EQ(Outcome([&] { return rt::VarBinaryOp(C.L, C.R, C.Op); }), C.Expected)
        << C.L.ToString() << " op" << C.Op << " " << rt::VarToStr(C.R);
}

TEST(Variants, LogicAndShiftTable) {
  // Bit rows: 5 is 101 and 3 is 011, so and gives 1, or gives 7 and xor gives 6. -8 is 0xFFFFFFF8,
  // and shifting right by 1 gives 0x7FFFFFFC = 2147483644. A count of 40 becomes 40 mod 32 = 8, so
  // 1 shl 40 gives 256.
  const BinCase Cases[] = {
      {true, false, rt::opAnd, "Boolean:False"},
      {true, false, rt::opOr, "Boolean:True"},
      {true, true, rt::opXor, "Boolean:False"},
      {"True", false, rt::opOr, "Boolean:True"},
      {5, 3, rt::opAnd, "Integer:1"},
      {5, 3, rt::opOr, "Integer:7"},
      {5, 3, rt::opXor, "Integer:6"},
      {true, 6, rt::opAnd, "Integer:6"},               // True is all bits set
      {N, true, rt::opAnd, "Null"},
      {5, 3, rt::opShiftLeft, "Integer:40"},
      {1, 40, rt::opShiftLeft, "Integer:256"},         // 32-bit shift counts are taken mod 32
      {-8, 1, rt::opShiftRight, "Integer:2147483644"}, // shr shifts in zeros
      {Variant(static_cast<long long>(1)), 40, rt::opShiftLeft, "Int64:1099511627776"},
  };
  for (const BinCase& C : Cases)
    EXPECT_EQ(Outcome([&] { return rt::VarBinaryOp(C.L, C.R, C.Op); }), C.Expected)
        << rt::VarToStr(C.L) << " op" << C.Op << " " << rt::VarToStr(C.R);
}

TEST(Variants, UnaryTable) {
  // Not chooses VarNot over VarNeg. VarNot of 5 is the bitwise complement -6. Negating -2147483648
  // has no Integer result, so it widens to Int64.
  struct Case { Variant V; bool Not; std::string Expected; } Cases[] = {
      {1.5, false, "Double:-1.5"},
      {"2", false, "Double:-2"},
      {"x", false, "EVariantTypeCastError: Could not convert variant of type (String) into type (Double)"},
      {-2147483647 - 1, false, "Int64:2147483648"},
      {N, false, "Null"},
      {true, true, "Boolean:False"},
      {5, true, "Integer:-6"},
      {N, true, "Null"},
      {"False", true, "Boolean:True"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Outcome([&] { return C.Not ? rt::VarNot(C.V) : rt::VarNeg(C.V); }), C.Expected)
        << rt::VarToStr(C.V);
}

// + - * and negation of whole numbers whose exact result leaves Int64 give its nearest double, as
// the Pascal library's Variants do (each raised "Integer overflow" before); a variable declared
// whole keeps its overflow check through VarTypedWholeOp and VarTypedWholeNeg.
TEST(Variants, WholeResultsPastInt64GoOnAsTheirNearestDouble) {
  // Worked limits: Six + Six = 1.2e19 exceeds INT64_MAX, about 9.22e18. Half is 2^62, so Half +
  // Half = 2^63, one past the maximum.
  const Variant Max(static_cast<long long>(INT64_MAX)), Min(static_cast<long long>(INT64_MIN));
  const Variant Six(static_cast<long long>(6000000000000000000LL)), Half(static_cast<long long>(1LL << 62));
  struct Case {
    Variant L, R;
    rt::TVarOp Op;
    double Nearest;
  } Cases[] = {
      {Six, Six, rt::opAdd, 1.2e19},
      {Six, 2, rt::opMultiply, 1.2e19},
      {Six, -2, rt::opMultiply, -1.2e19},
      {Half, Half, rt::opAdd, 9223372036854775808.0},
      {Half, 2, rt::opMultiply, 9223372036854775808.0},
      {Max, 1, rt::opAdd, 9223372036854775808.0},
      {Max, Max, rt::opMultiply, 8.5070591730234616e37},
      {Min, 2, rt::opSubtract, -9223372036854775808.0},
      {Min, Max, rt::opSubtract, -18446744073709551615.0},
      {Min, -1, rt::opMultiply, 9223372036854775808.0},
      {2, Max, rt::opAdd, 9223372036854775808.0},  // an Integer and an Int64
  };
  // Each row is checked twice: the ordinary operation must give a double, and the typed whole
  // operation must raise.
  for (const Case& C : Cases) {
    SCOPED_TRACE(rt::VarToStr(C.L) + " op" + std::to_string(C.Op) + " " + rt::VarToStr(C.R));
    const Variant V = rt::VarBinaryOp(C.L, C.R, C.Op);
    // ASSERT ends this iteration before RawDouble is read, since RawDouble of another kind throws.
    ASSERT_EQ(V.VarType(), rt::varDouble);
    EXPECT_EQ(V.RawDouble(), C.Nearest);
    EXPECT_EQ(Outcome([&] { return rt::VarTypedWholeOp(C.L, C.R, C.Op); }), "EIntOverflow: Integer overflow");
  }
  // ToString shows only 15 significant digits, so the next line checks the exact value 2^63
  // through RawDouble.
  EXPECT_EQ(Outcome([&] { return rt::VarNeg(Min); }), "Double:9.22337203685478E18");
  EXPECT_EQ(rt::VarNeg(Min).RawDouble(), 9223372036854775808.0);
  EXPECT_EQ(Outcome([&] { return rt::VarTypedWholeNeg(Min); }), "EIntOverflow: Integer overflow");
  // Within the range both give the same whole values.
  EXPECT_EQ(Outcome([&] { return rt::VarTypedWholeOp(Max, -1, rt::opAdd); }), "Int64:9223372036854775806");
  // Past 32 bits the typed operation still widens Integer to Int64. It raises only past Int64.
  EXPECT_EQ(Outcome([&] { return rt::VarTypedWholeOp(2147483647, 1, rt::opAdd); }), "Int64:2147483648");
  EXPECT_EQ(Outcome([&] { return rt::VarTypedWholeOp(2, 3, rt::opMultiply); }), "Integer:6");
  EXPECT_EQ(Outcome([&] { return rt::VarTypedWholeNeg(Max); }), "Int64:-9223372036854775807");
  // Other kinds follow the Variant rules.
  EXPECT_EQ(Outcome([&] { return rt::VarTypedWholeOp(Max, 1.0, rt::opAdd); }), "Double:9.22337203685478E18");
}

TEST(Variants, ComparisonTable) {
  // Expected holds exactly -1, 0 or 1, because the result of VarCompare is compared directly and
  // not by its sign.
  struct Case { Variant L, R; int Expected; } Cases[] = {
      {1, 1.0, 0}, {1, 2, -1}, {2.5, 2, 1},
      {"10", 9, 1},          // text against number compares numbers
      {"10", "9", -1},       // two texts compare by character
      {"a", "B", 1},         // by code unit, so lower case sorts after upper case
      {"abc", "abd", -1}, {"", "a", -1},
      {N, N, 0}, {N, 3, -1}, {3, N, 1}, {N, "", -1},
      {E, 0, 0}, {E, "", 0}, {E, false, 0}, {E, E, 0}, {E, 1, -1},
      {false, true, -1}, {true, "True", 0},
      {Variant::Date(2), 2, 0},
      {Variant(static_cast<long long>(5000000000LL)), 2147483647, 1},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(rt::VarCompare(C.L, C.R), C.Expected) << rt::VarToStr(C.L) << " vs " << rt::VarToStr(C.R);
  // VarCompare returns a plain int. Wrapping it in a Variant lets Outcome render the exception it
  // raises.
  EXPECT_EQ(Outcome([] { return Variant(rt::VarCompare("x", 1) == 0); }),
            "EVariantTypeCastError: Could not convert variant of type (String) into type (Double)");
  EXPECT_EQ(Outcome([] { return Variant(rt::VarCompare(rt::VarArrayOf({1}), 1) == 0); }),
            "EVariantInvalidOpError: Invalid variant operation");
}

TEST(Variants, ConversionTable) {
  // Rounding rows: "2.5" goes to 2, 3.5 goes to 4 and -2.5 goes to -2, each to the even neighbour.
  struct Case { Variant V; rt::TVarType To; std::string Expected; } Cases[] = {
      {"42", rt::varInteger, "Integer:42"},
      {" $FF ", rt::varInteger, "Integer:255"},
      {"2.5", rt::varInteger, "Integer:2"},           // halves go to the even neighbour
      {3.5, rt::varInteger, "Integer:4"},
      {-2.5, rt::varInteger, "Integer:-2"},
      {3e9, rt::varInteger, "EVariantOverflowError: Overflow while converting variant of type (Double) into type (Integer)"},
      {Variant(static_cast<long long>(3000000000LL)), rt::varInteger,
       "EVariantOverflowError: Overflow while converting variant of type (Int64) into type (Integer)"},
      {"abc", rt::varInteger, "EVariantTypeCastError: Could not convert variant of type (String) into type (Integer)"},
      {N, rt::varInteger, "EVariantTypeCastError: Could not convert variant of type (Null) into type (Integer)"},
      {N, rt::varUString, "EVariantTypeCastError: Could not convert variant of type (Null) into type (String)"},
      {E, rt::varInteger, "Integer:0"},
      {E, rt::varUString, "String:"},
      {true, rt::varInteger, "Integer:-1"},
      {"true", rt::varBoolean, "Boolean:True"},
      {"0", rt::varBoolean, "Boolean:False"},
      {"-1", rt::varBoolean, "Boolean:True"},
      {"yes", rt::varBoolean, "EVariantTypeCastError: Could not convert variant of type (String) into type (Boolean)"},
      {2.0, rt::varBoolean, "Boolean:True"},
      {0.1, rt::varUString, "String:0.1"},
      {1e20, rt::varUString, "String:1E20"},
      {true, rt::varUString, "String:True"},
      {"9999999999", rt::varInt64, "Int64:9999999999"},
      {300, rt::varByte, "EVariantOverflowError: Overflow while converting variant of type (Integer) into type (Byte)"},
      {65535, rt::varWord, "Word:65535"},
      {"1.5", rt::varDouble, "Double:1.5"},
      {1.0, rt::varDate, "Date:12/31/1899"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(Outcome([&] { return rt::VarAsType(C.V, C.To); }), C.Expected)
        << rt::VarToStr(C.V) << " -> " << rt::VarTypeAsText(C.To);
  // VarToStr turns Null into empty text, whereas VarAsType to String raises for Null.
  EXPECT_EQ(rt::VarToStr(N), "");
}

TEST(Variants, StringsAreUtf16CodeUnits) {
  // The euro sign takes three UTF-8 bytes but one UTF-16 unit, so the stored string is 2 units
  // long.
  Variant S("\xE2\x82\xAC" "5");  // euro sign and 5
  EXPECT_EQ(S.RawString().size(), 2u);
  EXPECT_EQ(S.ToString(), "\xE2\x82\xAC" "5");
  EXPECT_EQ(rt::VarType(S), rt::varUString);
  EXPECT_EQ((Variant(u"a") + Variant(u"\u00e9")).RawString(), u"a\u00e9");
}

TEST(Variants, ObjectReferencesTravelAsIntegers) {
  struct Obj : rt::TObject {} O;
  Variant V = rt::VarFromObject(&O);
  EXPECT_TRUE(V.IsOrdinal());
  EXPECT_EQ(rt::VarToObject(V), &O);
  EXPECT_EQ(rt::VarToObject(Variant(0)), nullptr);
  EXPECT_EQ(rt::VarToObject(N), nullptr);
  EXPECT_THROW(rt::VarToObject(Variant("x")), rt::EVariantTypeCastError);
}

// A handle from VarFromObject identifies one object at one time. After the object is freed, the
// handle is refused even if its slot is reused.
TEST(Variants, HandlesOfFreedObjectsAndStrayIntegersAreRefused) {
  struct Obj : rt::TObject {};
  auto* A = new Obj;
  const Variant HA = rt::VarFromObject(A);
  EXPECT_TRUE(HA.Identical(rt::VarFromObject(A)));  // one object, one handle
  Obj Copy(*A);
  EXPECT_FALSE(rt::VarFromObject(&Copy).Identical(HA));  // a copy is another object
  // After the delete, HA must be refused by VarToObject and VarFindObject.
  delete A;
  EXPECT_THROW(rt::VarToObject(HA), rt::EInvalidPointer);
  EXPECT_EQ(rt::VarFindObject(HA), nullptr);
  // The slot of the freed object serves the next one under a new generation.
  auto B = std::make_unique<Obj>();
  const Variant HB = rt::VarFromObject(B.get());
  EXPECT_FALSE(HB.Identical(HA));
  EXPECT_THROW(rt::VarToObject(HA), rt::EInvalidPointer);
  EXPECT_EQ(rt::VarToObject(HB), B.get());
  // Integers that were never handed out as handles are refused, including negative and 40-bit
  // values.
  for (long long Stray : {1LL, 12345LL, -1LL, 0x7FFFFFFFLL, 1LL << 40})
    EXPECT_THROW(rt::VarToObject(Variant(Stray)), rt::EInvalidPointer) << Stray;
}

TEST(Variants, ArraysHaveBoundsValueSemanticsAndCheckedIndexes) {
  // Bounds come in low/high pairs per dimension: dimension 1 runs 1..3 and dimension 2 runs 0..1.
  Variant A = rt::VarArrayCreate({1, 3, 0, 1}, rt::varVariant);
  EXPECT_EQ(A.ArrayDimCount(), 2);
  EXPECT_EQ(A.ArrayLowBound(1), 1);
  EXPECT_EQ(A.ArrayHighBound(1), 3);
  EXPECT_EQ(A.ArrayHighBound(2), 1);
  EXPECT_TRUE(A.ArrayGet({2, 1}).IsEmpty());
  A.ArrayPut({2, 1}, "x");
  Variant B = A;  // a copy keeps its own elements
  B.ArrayPut({2, 1}, 5);
  EXPECT_EQ(A.ArrayGet({2, 1}).ToString(), "x");
  EXPECT_EQ(B.ArrayGet({2, 1}).ToInteger(), 5);
  EXPECT_THROW(A.ArrayGet({0, 0}), rt::EVariantBadIndexError);
  EXPECT_THROW(A.ArrayGet({4, 0}), rt::EVariantBadIndexError);
  // Too few indexes are refused like an out-of-range index.
  EXPECT_THROW(A.ArrayGet({1}), rt::EVariantBadIndexError);
  EXPECT_EQ(rt::VarType(A), rt::varArray | rt::varVariant);

  Variant I = rt::VarArrayCreate({0, 2}, rt::varInteger);
  EXPECT_EQ(I.ArrayGet({0}).VarType(), rt::varInteger);
  I.ArrayPut({1}, "7");  // typed arrays convert what they store
  EXPECT_EQ(I.ArrayGet({1}).VarType(), rt::varInteger);
  // Redim moves the high bound. Element 1 keeps its 7, and the new element 4 reads as 0.
  I.ArrayRedim(4);
  EXPECT_EQ(I.ArrayHighBound(1), 4);
  EXPECT_EQ(I.ArrayGet({1}).ToInteger(), 7);
  EXPECT_EQ(I.ArrayGet({4}).ToInteger(), 0);
  I.ArrayRedim(0);
  EXPECT_EQ(I.ArrayHighBound(1), 0);
  // A low bound above the high bound is refused.
  EXPECT_THROW(rt::VarArrayCreate({3, 1}, rt::varVariant), rt::EVariantInvalidArgError);
  EXPECT_THROW(Variant(1).ArrayDimCount(), rt::EVariantInvalidArgError);

  // VarArrayOf gives bounds 0..n-1, so three elements end at 2.
  Variant L = rt::VarArrayOf({1, "two", 3.0});
  EXPECT_EQ(L.ArrayHighBound(1), 2);
  EXPECT_EQ(L.ArrayGet({1}).ToString(), "two");
}

TEST(Variants, DatesCountDaysFrom1899) {
  // Day 0 is 12/30/1899. 1900 is not a leap year, so 2/29/1900 raises.
  EXPECT_EQ(rt::EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(rt::EncodeDate(2000, 2, 29), 36585);
  EXPECT_THROW(rt::EncodeDate(1900, 2, 29), rt::EConvertError);
  EXPECT_EQ(rt::DateTimeToStr(36585.75), "2/29/2000 6:00:00 PM");
  // A whole day number prints as a date with no time part.
  EXPECT_EQ(rt::DateTimeToStr(-1), "12/29/1899");
  // Half a millisecond after midnight still prints as midnight.
  EXPECT_EQ(rt::TimeToStr(0.5 / 86400.0 / 1000.0 + 0.0), "12:00:00 AM");
}

namespace {
// A minimal IDispatch whose only use is to supply a Dispatch-kind Variant.
class NoMembers : public rt::IDispatch {
public:
  rt::HRESULT GetIDsOfNames(std::u16string_view, rt::TLCID, rt::TDispID&) override { return 0; }
  rt::HRESULT Invoke(rt::TDispID, rt::TLCID, std::uint16_t, rt::TDispParams&, Variant*, rt::TExcepInfo*) override {
    return 0;
  }
};
} // namespace

// Numbers are copied without a call and strings, arrays and automation objects by their own
// rules: every pair of kinds must copy, move and overwrite each other without leaking, sharing
// or losing a payload.
TEST(Variants, EveryKindCopiesMovesAndOverwritesEveryOther) {
  auto Obj = std::make_shared<NoMembers>();
  // 100 units are meant to exceed any in-place string storage, so the heap path is covered.
  const std::u16string Long(100, u'q');  // past any in-place buffer
  // Index 10 is the array and index 11 is the dispatch object. Later checks rely on this order.
  const std::vector<Variant> Kinds = {
      Variant(), Variant::Null(), Variant(7), Variant(1LL << 40), Variant(2.5), Variant::Date(3.25),
      Variant(true), Variant(false), Variant(u"short"), Variant(Long), rt::VarArrayOf({Variant(1), Variant(Long)}),
      Variant::Dispatch(Obj)};
  for (std::size_t I = 0; I < Kinds.size(); ++I) {
    for (std::size_t J = 0; J < Kinds.size(); ++J) {
      SCOPED_TRACE(testing::Message() << "from kind " << I << " to kind " << J);
      const Variant& A = Kinds[I];
      const Variant& B = Kinds[J];
      Variant X = A;
      EXPECT_TRUE(X.Identical(A));
      X = B;
      EXPECT_TRUE(X.Identical(B));
      Variant Y = A;
      Y = Variant(B);  // move-assigned from a temporary
      EXPECT_TRUE(Y.Identical(B));
      Variant Z(std::move(Y));
      EXPECT_TRUE(Z.Identical(B));
      Y = A;  // a moved-from value takes a new one
      EXPECT_TRUE(Y.Identical(A));
      const Variant& Self = X;
      // Self-assignment must leave B's payload intact.
      X = Self;
      EXPECT_TRUE(X.Identical(B));
    }
  }
  // A copied array is the copy's own.
  Variant Arr = Kinds[10];
  Arr.ArrayPut({0}, Variant(99));
  EXPECT_EQ(Kinds[10].ArrayGet({0}).ToInteger(), 1);
  // Every copy of the automation object is gone again: only the list and this test hold it.
  EXPECT_EQ(Obj.use_count(), 2);
}

TEST(Variants, RawAccessOfAnotherKindIsRefused) {
  // These throws are std::bad_variant_access, not rt::Exception, so they are checked with
  // EXPECT_THROW and not through Outcome.
  EXPECT_THROW(Variant(1.5).RawInt(), std::bad_variant_access);
  EXPECT_THROW(Variant(3).RawString(), std::bad_variant_access);
  EXPECT_THROW(Variant(u"x").RawDouble(), std::bad_variant_access);
  EXPECT_EQ(Variant(true).ToInteger(), -1);
  EXPECT_EQ(Variant().ToInteger(), 0);
  EXPECT_EQ(Variant().ToInt64(), 0);
}
