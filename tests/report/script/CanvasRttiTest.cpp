// Scripts drawing: bitmaps, their canvas, pens and brushes, pixels, and Assign between graphics.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/report/script/PrintingScript.h"

#include "report/script/sc_icanvasrtti.h"
#include "report/script/sc_iclassesrtti.h"
#include "report/script/sc_igraphicsrtti.h"
#include "report/script/sc_iilparser.h"
#include "report/script/sc_ipascal.h"
#include "report/script/sc_isysrtti.h"

namespace {

class CanvasRtti : public PrintingScriptTest {
protected:
  // The libraries are registered before PrepareScript so the prepared script knows TBitmap, TPen,
  // TMetafile and their constants; the file handler is set afterwards so that SaveToFile can write
  // the test's temporary file.
  void SetUp() override {
    sc_ipascalInitialization();
    sc_isysrttiInitialization();
    sc_iclassesrttiInitialization();
    sc_igraphicsrttiInitialization();
    sc_icanvasrttiInitialization();
    PrepareScript();
    // Where files may lie is the report's to say (its tests hold that); here every name passes.
    S.OnFileAccess = [](const std::string& Name, bool) { return Name; };
  }
};

} // namespace

TEST_F(CanvasRtti, ABitmapIsDrawnOnAndRead) {
  // Colours print as integers with red in the low byte: clRed is 255, clBlue 16711680, clLime
  // 65280, and an untouched pixel of a new bitmap reads 16777215. LineTo(5, 1) stops short of its
  // end point, so (4, 1) is red and (5, 1) stays white. FillRect(6, 0, 8, 2) covers only columns 6
  // and 7, so (7, 0) is blue. C.Assign(B) copies both the size and the pixels.
  EXPECT_EQ(Run("var B, C: TBitmap;\n"
                "begin\n"
                "  B := TBitmap.Create;\n"
                "  Print(B.ClassName);\n"
                "  B.Width := 10;\n"
                "  B.Height := 4;\n"
                "  B.Canvas.Pen.Color := clRed;\n"
                "  B.Canvas.MoveTo(0, 1);\n"
                "  B.Canvas.LineTo(5, 1);\n"
                "  B.Canvas.Brush.Color := clBlue;\n"
                "  B.Canvas.FillRect(6, 0, 8, 2);\n"
                "  Print(B.Canvas.Pixels[4, 1]);\n"
                "  Print(B.Canvas.Pixels[5, 1]);\n"
                "  Print(B.Canvas.Pixels[7, 0]);\n"
                "  B.Canvas.Pixels[9, 3] := clLime;\n"
                "  C := TBitmap.Create;\n"
                "  C.Assign(B);\n"
                "  Print(C.Width);\n"
                "  Print(C.Canvas.Pixels[9, 3]);\n"
                "  C.Free;\n"
                "  B.Free;\n"
                "end."),
            "TBitmap\n255\n16777215\n16711680\n10\n65280\n");
}

TEST_F(CanvasRtti, PensBrushesAndRefusals) {
  // Assign copies a pen's width and mode, and an enumeration such as pmXor prints as its ordinal,
  // 14.
  EXPECT_EQ(Run("var P, Q: TPen;\n"
                "begin\n"
                "  P := TPen.Create;\n"
                "  P.Width := 3;\n"
                "  P.Mode := pmXor;\n"
                "  Q := TPen.Create;\n"
                "  Q.Assign(P);\n"
                "  Print(Q.Width);\n"
                "  Print(Q.Mode);\n"
                "  P.Free;\n"
                "  Q.Free;\n"
                "end."),
            "3\n14\n");
  // Assigning a pen to a bitmap is refused; the script catches the error and prints its message,
  // and only the substring "Cannot assign" is checked.
  EXPECT_NE(Run("var P: TPen; B: TBitmap;\n"
                "begin\n"
                "  P := TPen.Create;\n"
                "  B := TBitmap.Create;\n"
                "  try\n"
                "    B.Assign(P);\n"
                "  except\n"
                "    Print(ExceptionMessage);\n"
                "  end;\n"
                "  P.Free;\n"
                "  B.Free;\n"
                "end.").find("Cannot assign"),
            std::string::npos);
}

TEST_F(CanvasRtti, AMetafileCanvasHandsItsDrawingToItsMetafile) {
  const std::string File = ::testing::TempDir() + "canvas-rtti.emf";
  // Freeing the canvas is what hands its drawing to the metafile, so the shapes are drawn before
  // C.Free and the file is saved after it. The second canvas outlives its metafile: M is freed
  // before the canvas draws and is freed, and the expected output shows no error from either step.
  EXPECT_EQ(Run("var M: TMetafile; C: TMetafileCanvas;\n"
                "begin\n"
                "  M := TMetafile.Create;\n"
                "  M.Width := 120;\n"
                "  M.Height := 40;\n"
                "  C := TMetafileCanvas.Create(M, 0);\n"
                "  C.Brush.Color := clRed;\n"
                "  C.Rectangle(0, 0, 60, 20);\n"
                "  C.MoveTo(0, 39);\n"
                "  C.LineTo(119, 39);\n"
                "  C.Free;\n"
                "  Print(M.Width);\n"
                "  Print(M.Height);\n"
                "  M.SaveToFile('" + File + "');\n"
                "  C := TMetafileCanvas.Create(M, 0);\n"
                "  M.Free;\n"
                "  C.Ellipse(0, 0, 5, 5);\n"
                "  C.Free;\n"
                "end."),
            "120\n40\n");
  // The saved file is read back whole as bytes so that its records can be walked here, outside the
  // script.
  std::ifstream In(File, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  ASSERT_GT(Bytes.size(), 108u);
  // An enhanced metafile's header record carries the signature " EMF" at byte 40.
  EXPECT_EQ(Bytes.substr(40, 4), " EMF");
  // The rectangle record (43) and the red brush (39 with 0x0000FF) are in it.
  bool Rect = false, RedBrush = false;
  // Each record starts with a 32-bit type and a 32-bit byte size, and the walk steps by that size.
  // A size under 8 ends the walk, because such a record cannot hold its own head and a size of
  // zero would never advance.
  for (std::size_t At = 0; At + 8 <= Bytes.size();) {
    std::uint32_t Type, Size;
    std::memcpy(&Type, Bytes.data() + At, 4);
    std::memcpy(&Size, Bytes.data() + At + 4, 4);
    if (Size < 8) break;
    Rect |= Type == 43;
    if (Type == 39) {
      std::uint32_t Color;
      // In a brush-creating record the colour lies 16 bytes in, after the type, the size, the
      // brush index and the brush style.
      std::memcpy(&Color, Bytes.data() + At + 16, 4);
      RedBrush |= Color == 0x0000FF;
    }
    At += Size;
  }
  EXPECT_TRUE(Rect);
  EXPECT_TRUE(RedBrush);
  std::remove(File.c_str());
}

// A pixel counts as ink when its red byte is more than 128 above its green byte, so the white
// background never counts. W1 and H1 mark the box that must hold all of the ink, and the empty
// text must measure 0 wide.
TEST_F(CanvasRtti, TextIsMeasuredByTheFontLayerAndDrawnOnBitmaps) {
  // Measures follow the font: a longer text is wider, a larger size wider and higher; drawing
  // puts ink of the font's colour inside the measured box and nowhere else. Text is drawn with
  // grey levels, so ink is a pixel mostly of the font's colour, not only its exact value.
  EXPECT_EQ(Run("var B: TBitmap; W1, W2, H1, X, Y, C, Ink, Outside: Integer;\n"
                "begin\n"
                "  B := TBitmap.Create;\n"
                "  B.Width := 200;\n"
                "  B.Height := 60;\n"
                "  B.Canvas.Font.Name := 'Arial';\n"
                "  B.Canvas.Font.Size := 10;\n"
                "  B.Canvas.Font.Color := clRed;\n"
                "  W1 := B.Canvas.TextWidth('Valve');\n"
                "  H1 := B.Canvas.TextHeight('Valve');\n"
                "  Print(B.Canvas.TextWidth('Valve trim') > W1);\n"
                "  Print(B.Canvas.TextWidth('') = 0);\n"
                "  B.Canvas.TextOut(10, 5, 'Valve');\n"
                "  Ink := 0; Outside := 0;\n"
                "  for Y := 0 to 59 do\n"
                "    for X := 0 to 199 do\n"
                "    begin\n"
                "      C := B.Canvas.Pixels[X, Y];\n"
                "      if (C and $FF) > ((C shr 8) and $FF) + 128 then\n"
                "        if (X >= 10) and (X < 10 + W1) and (Y >= 5) and (Y < 5 + H1) then Inc(Ink) else Inc(Outside);\n"
                "    end;\n"
                "  Print(Ink > 20);\n"
                "  Print(Outside);\n"
                "  B.Canvas.Font.Size := 20;\n"
                "  W2 := B.Canvas.TextWidth('Valve');\n"
                "  Print((W2 > W1) and (B.Canvas.TextHeight('Valve') > H1));\n"
                "  B.Free;\n"
                "end."),
            "True\nTrue\nTrue\n0\nTrue\n");
}
