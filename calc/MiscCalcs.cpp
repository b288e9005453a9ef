/*
 * Sizes a valve for liquid (Fluid 1), gas (Fluid 2) or steam (any other Fluid). In Cv mode it
 * finds the Cv that a given flow needs; otherwise it finds the flow that a given Cv passes, and
 * chart mode does this at a row of Cv points. TCvCalc::CalculateCv checks that the inputs are
 * finite, clamps the pressures and makes them absolute, then runs one pass per point through
 * LiquidPass, GasPass or SteamPass. The passes hand their results back through member fields such
 * as CalculatedCv, Flow, Dpm, Prf, Xt, GVF and FlowWarning. They call SolveOperatingPoint for the
 * operating point (gas and steam only when choked) and PipingGeometryFactor for reducers. After
 * each pass CalculateCv applies the session's superheat factor and files the result in the session
 * by MNM.
 */
#include "calc/MiscCalcs.h"

#include <cmath>
#include <iterator>

#include "calc/utilities.h"
#include "platform/rt/Classes.h"
#include "platform/rt/SysUtils.h"
#include "webapp/ServerController.h"

using checked::Div;
using checked::Pow;
using checked::Sqrt;

namespace {

constexpr double kAtm = 14.696;      // psi added to gauge pressures
constexpr double kRankine = 459.69;  // degF to degR
// Coefficients of the piping and Reynolds terms (N2), the steam equation (N6) and the gas equation
// (N7), as used below.
constexpr double N2 = 890;
constexpr double N6 = 63.3;
constexpr double N7 = 1360;
// 63.3 x 0.667 = 42.2211, so the choked steam term equals N6 x kYChoked.
constexpr double kN6Choked = 42.2211;  // N6 at Y = 0.667
// The unchoked expansion factor 1 - x / (3 xChoke) reaches 1 - 1/3, about 0.667, at x = xChoke, so
// the choked value continues the unchoked curve.
constexpr double kYChoked = 0.667;
// SCFH to actual ft3/h at a pressure and temperature, over the ft3/h in one gpm.
constexpr double kGpmPerCfh = 8.0208542;

// The diary of a liquid sizing is for diagnosis only; it is trimmed so that a long-lived
// session does not keep every pass it ever calculated.
constexpr int kDebugListKeep = 500;

// Evaluated once at start-up, about 0.788; LiquidPass uses it for ValveID 1 and 1.0 otherwise.
const double kGateStyleTerm = std::pow(0.7, 0.667);

// One table row; TableLookup needs the rows sorted by rising P.
struct TablePoint {
  double P, v;
};

// Specific-heat ratio of steam by pressure, psia.
constexpr TablePoint kSteamK[] = {
    {0, 1.327},    {100, 1.304},  {200, 1.295},  {300, 1.292},  {400, 1.286},  {500, 1.276},
    {600, 1.272},  {700, 1.268},  {800, 1.263},  {900, 1.259},  {1000, 1.258}, {1100, 1.257},
    {1200, 1.256}, {1300, 1.254}, {1400, 1.253}, {1500, 1.252}, {1600, 1.252}, {1700, 1.251},
    {1800, 1.251}, {1900, 1.25},  {2000, 1.25},  {2100, 1.25},  {2200, 1.25},  {2300, 1.25},
    {2400, 1.25},  {2500, 1.25},  {2600, 1.25},  {2700, 1.25},  {2800, 1.25},  {2900, 1.25},
    {3000, 1.25},  {3208.2, 1.25}};

// Specific volume of saturated steam, ft3/lb, by pressure, psia.
constexpr TablePoint kSteamVolume[] = {
    {1000, 0.44596}, {1050, 0.42224}, {1100, 0.40058}, {1150, 0.38073}, {1200, 0.36245},
    {1250, 0.34556}, {1300, 0.32991}, {1350, 0.31536}, {1400, 0.30178}, {1450, 0.28909},
    {1500, 0.27719}, {1600, 0.25545}, {1700, 0.23607}, {1800, 0.21861}, {1900, 0.20278},
    {2000, 0.18831}, {2100, 0.17501}, {2200, 0.16272}, {2300, 0.15133}, {2400, 0.14076},
    {2500, 0.13068}, {2600, 0.1211},  {2700, 0.11194}, {2800, 0.10305}, {2900, 0.0942},
    {3000, 0.085},   {3100, 0.07452}, {3200, 0.05663}, {3208.2, 0.05078}};

// Value between the first table pressure above P and the one before it; at and beyond the
// critical point the last row holds.
template <std::size_t N>
double TableLookup(const TablePoint (&t)[N], double P) {
  // For P = 1025 in kSteamVolume the first row above is 1050, so the rows at 1000 and 1050 go to
  // Interpolate.
  for (std::size_t i = 1; i < N; ++i)
    if (t[i].P > P) return Interpolate(t[i - 1].P, t[i].P, t[i - 1].v, t[i].v, P);
  return t[N - 1].v;
}

double BlendRatio(TValvestyle style) {
  switch (style) {
    case TValvestyle::BPRV: return 0.5;
    case TValvestyle::Piloted: return 0.2;
    case TValvestyle::PRV: return 0.4;
    case TValvestyle::DCV: break;
  }
  return 0;  // no style adjustment: the catalogue recovery factor stands
}

// sqrt(dP / SG), the liquid head term.
double LiquidHead(double dP, double SG) {
  return Sqrt(Div(dP, SG, "the specific gravity"), "pressure drop / specific gravity");
}

// The choked ratio k/1.4 xT is what the choked equations divide by in the end.
void RequireChokedRatio(double x) {
  if (x == 0) checked::ZeroDivide("the choked pressure-drop ratio (specific heat ratio or recovery factor)");
}

} // namespace

// Each divisor is tested for zero on its own, so the message names the input at fault; a negative
// product is left to Sqrt.
double GasTerm(double x, double SG, double T, double Z) {
  if (SG == 0) checked::ZeroDivide("the gas specific gravity");
  if (T == 0) checked::ZeroDivide("the absolute temperature");
  if (Z == 0) checked::ZeroDivide("the compressibility");
  return Sqrt(x / (SG * T * Z), "a negative gas specific gravity, absolute temperature or compressibility");
}

double SteamTerm(double x, double P1a, double rho1) {
  return Sqrt(x * P1a * rho1, "pressure-drop ratio x inlet pressure x steam density");
}

// Outside 1000 to 3208.2 psia the function returns 1.0 rather than a table value; SteamPass calls
// it only at 1000 psia and above.
double SteamTableFactor(double P) {
  if (P < 1000 || P > 3208.2) return 1.0;
  return TableLookup(kSteamK, P);
}

// Density in lb/ft3: a polynomial below 1000 psia, otherwise the reciprocal of the table volume,
// e.g. 1 / 0.05078 = 19.69 at and above the last row.
double SteamProperty(double P) {
  if (P < 1000) return SteamDensityPolynomial(P);
  return 1 / TableLookup(kSteamVolume, P);
}

// At P = 100 the terms give 1.327 - 0.03404 + 0.0134 - 0.0024 + 0.000135 = 1.3041, matching the
// kSteamK row at 100.
double SteamKPolynomial(double P) {
  return 1.327 - 3.404 * 1e-4 * P + 1.34 * 1e-6 * P * P - 2.4 * 1e-9 * P * P * P +
         1.35 * 1e-12 * P * P * P * P;
}

// Three fitted ranges: below 9, from 9 to below 150, and 150 and above.
double SteamDensityPolynomial(double P) {
  if (P < 9) return 1.31 * 1e-4 + 2.89 * 1e-3 * P - 5.08 * 1e-5 * P * P + 2.05 * 1e-6 * P * P * P;
  if (P < 150)
    return 1.82 * 1e-3 + 2.47 * 1e-3 * P - 4.17 * 1e-6 * P * P + 2.43 * 1e-8 * P * P * P -
           5.63 * 1e-11 * P * P * P * P;
  return 3.24 * 1e-3 + 2.26 * 1e-3 * P - 6.17 * 1e-7 * P * P + 9.42 * 1e-10 * P * P * P -
         3.51 * 1e-13 * P * P * P * P;
}

// Solves one operating point: in CvMode it derives C from Q, otherwise Q from C, and it returns
// both with the choke drop, recovery factor, xT and any warning; the four parameters cast to void
// do not affect the result.
Trampresults SolveOperatingPoint(TValvestyle style, bool CvMode, int fluid, double UpDiam,
                                 double DownDiam, double TabFe, double P1a, double P2a,
                                 double Q, double VP, double CP, double rho1, double Z, double T,
                                 float d, double ListCv, double C, double SG, double k,
                                 int ValveID) {
  (void)UpDiam, (void)DownDiam, (void)d, (void)ListCv;
  const double base = fluid == 1 ? 0.88 : 0.9;
  // A TabFe above 0.88 stands; otherwise it moves toward the base, e.g. liquid PRV with TabFe 0.8
  // gives 0.8 + 0.08 x 0.4 = 0.832.
  const double FL = TabFe > 0.88 ? TabFe : TabFe + (base - TabFe) * BlendRatio(style);
  const double dP = P1a - P2a;
  Trampresults r;
  double xT = 0;
  if (fluid == 1) {
    // With VP / CP = 0.25 the root is 0.5 and FF = 0.96 - 0.14 = 0.82.
    const double FF = 0.96 - 0.28 * Sqrt(Div(VP, CP, "the critical pressure"), "vapour pressure / critical pressure");
    const double head = P1a - FF * VP;
    r.Dpm = FL * FL * head;
    // The flow chokes once the actual drop reaches FL squared times the choked head; below that
    // the drop itself sizes the valve.
    if (r.Dpm > dP) {
      if (CvMode) C = Div(Q, LiquidHead(dP, SG), "the liquid head term");
      else Q = C * LiquidHead(dP, SG);
    } else {
      if (CvMode) C = Div(Q, FL, "the recovery factor FL") * Sqrt(Div(SG, head, "the choked pressure term"), "specific gravity / choked pressure term");
      else Q = FL * C * Sqrt(Div(head, SG, "the specific gravity"), "choked pressure term / specific gravity");
      // Flashing when the vapour pressure is above the absolute outlet pressure, cavitating
      // otherwise.
      r.Warning = VP > P2a ? "Flashing" : "Cavitating";
    }
  } else {
    const double x0 = dP / P1a;
    // With FL 0.9 and factor 0.84, xT = 0.6804; with k = 1.4, xChoke is also 0.6804.
    xT = FL * FL * (fluid == 2 && ValveID == 1 ? 0.86 : 0.84);
    const double xChoke = k / 1.4 * xT;
    double x = x0, Y;
    if (x0 > xChoke) {
      r.Warning = "*Sonic";
      x = xChoke;
      RequireChokedRatio(x);
      Y = kYChoked;
    } else {
      // E.g. x = 0.34 against xChoke 0.6804 gives Y = 1 - 0.34 / 2.0412 = 0.833.
      Y = 1 - x / (3 * xChoke);
    }
    // When choked, x is the capped ratio, so Dpm is the largest useful drop rather than the actual
    // one.
    r.Dpm = x * P1a;
    if (fluid == 2) {
      const double term = N7 * P1a * Y * GasTerm(x, SG, T, Z);
      if (CvMode) C = Div(Q, term, "the gas flow term");
      else Q = term * C;
    } else {
      const double term = (x0 > xChoke ? kN6Choked : N6 * Y) * SteamTerm(x, P1a, rho1);
      if (CvMode) C = Div(Q, term, "the steam flow term");
      else Q = term * C;
    }
  }
  r.Prf = FL;
  r.Xt = xT;
  r.Cv = C;
  r.Flow = Q;
  return r;
}

// Piping factor Fp from reducer losses, using the ratios of valve size to pipe sizes: 1 when both
// ratios are 1, below 1 when sumK is positive and above 1 when it is negative.
double PipingGeometryFactor(float d, double UpDiam, double DownDiam, double C) {
  const double r1 = Div(d, UpDiam, "the inlet pipe diameter");
  const double r2 = Div(d, DownDiam, "the outlet pipe diameter");
  const double a1 = 1 - r1 * r1, a2 = 1 - r2 * r2;
  const double K1 = 0.5 * a1 * a1;
  const double K2 = a2 * a2;
  const double KB1 = 1 - r1 * r1 * r1 * r1;
  const double KB2 = 1 - r2 * r2 * r2 * r2;
  // With equal pipe sizes KB1 and KB2 cancel; d = 2 in 4 in pipes gives r = 0.5 and sumK = 0.28125
  // + 0.5625 = 0.84375.
  const double sumK = K1 + K2 + KB1 - KB2;
  if (sumK == 0) return 1;  // line-size fittings
  const double cd = Div(C, static_cast<double>(d) * d, "the valve size");
  // Continuing that example with C = 50: cd = 12.5, 1 + 0.84375 / 890 x 156.25 = 1.148, so Fp =
  // 0.933.
  return Pow(1 + sumK / N2 * cd * cd, -0.5, "the piping geometry term");
}

// ---------------------------------------------------------------------------------------------

struct TCvCalc::Pass {
  double Q;   // base flow (gpm, SCFH or lb/h)
  double C;   // working Cv
  // Absolute pressures (clamped gauge values plus kAtm) and their difference.
  double P1a, P2a, dP;
  double T;   // degR
  // LiquidPass caches the diary line with the Cv it was formatted for; an empty line means none
  // has been formatted yet.
  double diaryCv = 0;
  std::string diaryLine;
};

// Construction already calls UserSession(), because SetGraphcount writes the session copy.
TCvCalc::TCvCalc() {
  SetGraphcount(4);
  SetEQCv(false);
}

// Keeps the member and the session copy of the chart interval count in step.
void TCvCalc::SetGraphcount(std::uint8_t v) {
  FGraphcount = v;
  UserSession()->Graphcount = v;
}

void TCvCalc::CalculateCv() {
  TIWUserSession* session = UserSession();
  // The style is forced to PRV on every call, so SolveOperatingPoint blends FL with ratio 0.4.
  SGstyle = TValvestyle::PRV;
  ValveID = session->ValveID;

  using checked::Finite;
  // Only the inputs that the chosen fluid's pass reads are checked; Finite also returns the value,
  // as the superheat line uses.
  Finite(P1, "the inlet pressure");
  Finite(P2, "the outlet pressure");
  Finite(Flow, "the flow");
  Finite(FMF, "the flow unit factor");
  Finite(SG, "the specific gravity");
  Finite(TabFe, "the recovery factor");
  Finite(ListCv, "the rated Cv");
  Finite(UpDiam, "the inlet pipe diameter");
  Finite(DownDiam, "the outlet pipe diameter");
  Finite(ValveSize, "the valve size");
  Finite(InTemp, "the inlet temperature");
  if (Fluid == 1) {
    Finite(VP, "the vapour pressure");
    Finite(CP, "the critical pressure");
    Finite(Visc, "the viscosity");
  } else if (Fluid == 2) {
    Finite(SpecHeat, "the specific heat ratio");
    Finite(Compress, "the compressibility");
  }
  const double superheat = Finite(session->NonAmbientData.Superheatfactor, "the superheat factor");

  Pass p;
  p.Q = Flow * FMF;
  // The members themselves are overwritten, so VP / CP in the liquid pass never divides by zero,
  // and the replacement persists after the call.
  if (VP == 0) VP = 0.0001;
  if (CP == 0) CP = 0.0001;
  p.T = InTemp + kRankine;

  // Pressure limits. The steam ceiling keeps the gauge/absolute offset it has always had;
  // the vapour-pressure floor compares absolute with absolute whichever way P was entered.
  const double offset = session->GageP ? kAtm : 0;
  double p1 = P1, p2 = P2;
  // E.g. liquid with VP = 50 psia and p1 = 20 gives p1 = 36.304, an absolute inlet of 51, 1 psi
  // above VP; the clamps change locals only, not P1 or P2.
  if (p1 < 0) p1 = 100;
  if (Fluid == 3 && p1 > 3208 - offset) p1 = 3208 - offset;
  if (Fluid == 1 && VP > p1 + kAtm) p1 = VP - kAtm + 1;
  // An outlet at or above the inlet becomes 1 psi below it, so dP is at least 1 and the pressure
  // ratio stays positive.
  if (p2 >= p1) p2 = p1 - 1;

  p.P1a = p1 + kAtm;
  p.P2a = p2 + kAtm;
  p.dP = p.P1a - p.P2a;
  // Reported from the unclamped ratio, so it is set before any choke cap in the passes.
  fDPoverP1 = p.dP / p.P1a;

  session->ListCv = ListCv;
  double step = 0;
  // Chart mode splits the rated Cv into FGraphcount steps, e.g. ListCv 100 over 4 gives 25;
  // otherwise the count becomes 1 and the loop runs twice at ListCv, keeping the second pass's
  // results.
  if (Graphresult) step = Div(ListCv, FGraphcount, "the number of chart intervals");
  else FGraphcount = 1;

  double C = ListCv;
  // Chart points are i = 0 .. FGraphcount, so point 0 is closed (C = 0) and the last is the rated
  // Cv, or CvAtTravel at 100 percent when EQCv is set.
  for (int i = 0; i <= FGraphcount; ++i) {
    if (Graphresult) {
      // Every chart point computes a flow, whatever mode was asked for.
      CalcforCv = false;
      if (i == 0) C = 0;
      else if (EQCv) C = CvAtTravel(100.0 * i / FGraphcount, ListCv);
      else C = C + step;
    }
    p.C = C;
    // Reset per pass because LiquidPass starts FL from Prf, while an earlier pass left the
    // operating-point value in Prf and its own density terms in GVF and GVFp1.
    GVF = 1;
    GVFp1 = 1;
    Prf = TabFe;
    if (Fluid == 1) LiquidPass(p);
    else if (Fluid == 2) GasPass(p);
    else SteamPass(p);

    // The capacity test compares the Cv before the superheat factor is applied.
    if (CalcforCv && CalculatedCv > ListCv) FlowWarning = "Valve capacity exceeded";
    if (CalcforCv) CalculatedCv = CalculatedCv * superheat;
    else Flow = Div(Flow, superheat, "the superheat factor");
    if (Fluid != 1 && Fluid != 2) {
      // The factor raises the Cv as one over the root of the density would: superheated steam is
      // lighter than saturated steam at its pressure by the factor squared, and that lighter steam
      // is what runs through the pipes. Saturated steam has the factor 1.
      const double lighter = superheat * superheat;
      // E.g. a superheat factor of 1.1 divides both density terms by 1.21.
      GVFp1 = Div(GVFp1, lighter, "the superheat factor");
      GVF = Div(GVF, lighter, "the superheat factor");
    }
    Finite(CalculatedCv, "the calculated Cv");
    Finite(Flow, "the calculated flow");
    Finite(Dpm, "the maximum pressure drop");
    Finite(fDPoverP1, "the pressure ratio");
    Finite(Prf, "the recovery factor");
    Finite(Xt, "the pressure differential ratio factor");
    Finite(GVFp1, "the inlet density term");
    Finite(GVF, "the outlet density term");
    Finite(SpecHeat, "the specific heat ratio");

    if (!Graphresult) {
      // MNM 0, 1 and anything else select the minimum, normal and maximum slots.
      if (MNM == 0) session->MinCalcCv = CalculatedCv;
      else if (MNM == 1) session->NormCalcCv = CalculatedCv;
      else session->MaxCalcCv = CalculatedCv;
    } else {
      std::vector<double>& g = MNM == 0   ? session->Mingraphflow
                               : MNM == 1 ? session->Normgraphflow
                                           : session->Maxgraphflow;
      // Resizing to the same size after the first point keeps the earlier points; point i stores
      // its flow in user units.
      g.resize(static_cast<std::size_t>(FGraphcount) + 1);
      g[i] = Flow;
    }
  }
}

// In Cv mode this pass sizes from the drop, refines through SolveOperatingPoint, applies the
// Reynolds-number correction and then the piping factor. In flow mode it takes the same steps in
// reverse.
void TCvCalc::LiquidPass(Pass& p) {
  const float d = ValveSize;
  const double FF = 0.96 - 0.28 * Sqrt(Div(VP, CP, "the critical pressure"), "vapour pressure / critical pressure");
  const double head = p.P1a - FF * VP;  // pressure available to a choked liquid
  double FL = Prf;
  const double dPch = FL * FL * head;   // catalogue choke drop, kept for the piping test
  Dpm = dPch;
  // Valve style modifier Fd (0.7 for a sliding gate) to the power 0.667.
  const double FdTerm = ValveID == 1 ? kGateStyleTerm : 1.0;
  // Decided with the catalogue FL, while SolveOperatingPoint blends FL by style; this flag alone
  // governs whether the piping factor applies, and a drop equal to the choke drop counts as
  // choked.
  const bool choked = !(dPch > p.dP);

  // Style modifier and recovery factor of the Reynolds-number correction.
  auto Fs = [&](double cv) {
    const double d4 = static_cast<double>(d) * d * d * d;
    return Div(FdTerm, Pow(FL, 0.333, "the recovery factor FL"), "the recovery factor FL") *
           Pow(Div(FL * FL * cv * cv, N2 * d4, "the valve size") + 1, 1.0 / 6, "the Reynolds-number term");
  };

  if (CalcforCv) {
    const double Q = p.Q;
    double C = Div(Q, LiquidHead(p.dP, SG), "the liquid head term");
    TIWUserSession* session = UserSession();
    StringList& diary = session->DebugList;
    // Once the diary holds 1000 lines it is cut to its newest 500, so it grows by at most 500
    // between cuts.
    if (diary.Count() >= 2 * kDebugListKeep) {
      rt::TStringList recent;
      for (int i = diary.Count() - kDebugListKeep; i < diary.Count(); ++i) recent.Add(diary->Strings(i));
      diary.Assign(recent);
    }
    // Both passes of a plain calculation start from the same Cv: format it once.
    if (p.diaryLine.empty() || p.diaryCv != C) {
      p.diaryCv = C;
      p.diaryLine = "_______________Initial TempCv  =" + rt::FloatToStr(C);
    }
    diary.Add(p.diaryLine);
    if (!choked) FlowWarning.clear();
    else C = Div(Q, FL, "the recovery factor FL") * Sqrt(Div(SG, head, "the choked pressure term"), "specific gravity / choked pressure term");

    const Trampresults r = SolveOperatingPoint(SGstyle, true, 1, UpDiam, DownDiam, TabFe, p.P1a, p.P2a, Q, VP, CP,
                                               0, Compress, p.T, d, ListCv, C, SG, SpecHeat, ValveID);
    Dpm = r.Dpm;
    Prf = r.Prf;
    CalculatedCv = r.Cv;
    FlowWarning = r.Warning;
    Flow = Div(r.Flow, FMF, "the flow unit factor") * SG;
    C = CalculatedCv;
    FL = Prf;

    // Laminar and transitional flow.
    const double Cs = Div(Pow(Div(Q * Visc, 47 * p.dP, "the pressure drop"), 0.667,
                              "the laminar flow term (negative flow or viscosity)"),
                          Fs(C), "the Reynolds-number term");
    const double FR = 1.044 - 0.358 * Pow(Div(Cs, C, "the calculated Cv (zero flow)"), 0.665, "the laminar Cv ratio");
    // Below 0.48 the flow is taken as laminar; from 0.48 to 0.98 it is transitional and the head
    // Cv is divided by FR, e.g. Cs / C = 1 gives FR = 0.686.
    if (FR < 0.48) C = Cs;
    else if (FR <= 0.98) C = Div(Q, LiquidHead(p.dP, SG) * FR, "the liquid head term");

    const double Fp = PipingGeometryFactor(d, UpDiam, DownDiam, C);
    // Fp of exactly 1 leaves C and FpError as they were; an Fp above 1 on a Cv more than 1.25
    // times the rating flags FpError and leaves C uncorrected.
    if (Fp == 1) {
    } else if (Fp > 1 && Div(C, ListCv, "the rated Cv") > 1.25) {
      session->FpError = true;
    } else {
      session->FpError = false;
      if (!choked) C = C / Fp;
    }
    CalculatedCv = C;
  } else {
    const double C = p.C;
    double Q = C * LiquidHead(p.dP, SG);
    if (!choked) FlowWarning.clear();
    else Q = FL * C * Sqrt(Div(head, SG, "the specific gravity"), "choked pressure term / specific gravity");

    const Trampresults r = SolveOperatingPoint(SGstyle, false, 1, UpDiam, DownDiam, TabFe, p.P1a, p.P2a, Q, VP,
                                               CP, 0, Compress, p.T, d, ListCv, C, SG, SpecHeat, ValveID);
    Dpm = r.Dpm;
    Prf = r.Prf;
    double flow = r.Flow;
    FlowWarning = r.Warning;
    // Flow mode reports the rated Cv as the calculated one.
    CalculatedCv = ListCv;
    FL = Prf;

    // Laminar and transitional flow, referred to the Cv of the chart point (the rated Cv for
    // the closed first point and outside the chart).
    const double Cr = (Graphresult && C != 0) ? C : ListCv;
    // Qs is the flow that laminar flow alone would pass at Cr; the flow ratio then picks laminar,
    // transitional or turbulent as in Cv mode.
    const double Qs = Div(Pow(Fs(Cr) * Cr, 1.5, "the laminar Cv term") * 47 * p.dP, Visc, "the viscosity");
    const double FR = 1.004 - 0.358 * Pow(Div(flow, Qs, "the laminar flow"), 0.588, "the laminar flow ratio");
    if (FR < 0.48) flow = Qs;
    else if (FR <= 0.98) flow = LiquidHead(p.dP, SG) * Cr * FR;

    // The piping factor here uses the rated Cv, not the chart Cv, and applies only to unchoked
    // flow.
    const double Fp = PipingGeometryFactor(d, UpDiam, DownDiam, ListCv);
    if (!choked) flow = flow * Fp;
    Flow = Div(flow, FMF, "the flow unit factor");
  }
}

void TCvCalc::GasPass(Pass& p) {
  const double Z = Compress, k = SpecHeat;
  const float d = ValveSize;
  // xT and the choke test use the catalogue factor TabFe; SolveOperatingPoint recomputes both with
  // the blended FL when choked.
  const double xT = TabFe * TabFe * (ValveID == 1 ? 0.86 : 0.84);
  double x = p.dP / p.P1a;
  // E.g. k = 1.3 and TabFe 0.9 give xT = 0.6804 and xChoke = 0.6318, so P1a 100 and P2a 30 (x =
  // 0.7) choke.
  const double xChoke = k / 1.4 * xT;

  if (x > xChoke) {
    FlowWarning = "*Sonic";
    x = xChoke;
    RequireChokedRatio(x);
    const double term = N7 * p.P1a * kYChoked * GasTerm(x, SG, p.T, Z);
    if (CalcforCv) {
      const double C = Div(p.Q, term, "the gas flow term");
      const Trampresults r = SolveOperatingPoint(SGstyle, true, 2, UpDiam, DownDiam, TabFe, p.P1a, p.P2a, p.Q,
                                                 VP, CP, 0, Z, p.T, d, ListCv, C, SG, k, ValveID);
      Dpm = r.Dpm;
      Prf = r.Prf;
      Xt = r.Xt;
      CalculatedCv = r.Cv;
      FlowWarning = r.Warning;
      // The piping factor is taken at the Cv being corrected.
      CalculatedCv = CalculatedCv / PipingGeometryFactor(d, UpDiam, DownDiam, CalculatedCv);
    } else {
      const double Q = term * p.C;
      const Trampresults r = SolveOperatingPoint(SGstyle, false, 2, UpDiam, DownDiam, TabFe, p.P1a, p.P2a, Q,
                                                 VP, CP, 0, Z, p.T, d, ListCv, p.C, SG, k, ValveID);
      Dpm = r.Dpm;
      Prf = r.Prf;
      Xt = r.Xt;
      FlowWarning = r.Warning;
      CalculatedCv = ListCv;
      // Choked flow mode corrects with Fp at the rated Cv, the unchoked branch with Fp at the pass
      // Cv.
      const double Fp = PipingGeometryFactor(d, UpDiam, DownDiam, ListCv);
      Flow = Div(r.Flow * Fp, FMF, "the flow unit factor");
    }
  } else {
    FlowWarning.clear();
    const double Y = 1 - x / (3 * xChoke);
    // Unchoked, the dP / P1a ratio stands and Prf keeps the catalogue value reset by CalculateCv.
    Dpm = x * p.P1a;
    const double term = N7 * p.P1a * Y * GasTerm(x, SG, p.T, Z);
    if (CalcforCv) {
      const double C = Div(p.Q, term, "the gas flow term");
      CalculatedCv = C / PipingGeometryFactor(d, UpDiam, DownDiam, C);
    } else {
      const double Q = term * p.C;
      const double Fp = PipingGeometryFactor(d, UpDiam, DownDiam, p.C);
      CalculatedCv = ListCv;
      Flow = Div(Q * Fp, FMF, "the flow unit factor");
    }
    Xt = xT;
  }

  // Inlet and outlet density terms: SCFH over these is the actual flow in gpm-equivalent
  // units that the pipe velocity expects.
  GVFp1 = p.P1a / kAtm * Div(520, p.T, "the absolute temperature") * kGpmPerCfh;
  GVF = p.P2a / kAtm * (520 / p.T) * kGpmPerCfh;
}

// Steam follows the gas pass with density in place of specific gravity, temperature and
// compressibility; pressures and the specific-heat ratio come from the steam fits and tables.
void TCvCalc::SteamPass(Pass& p) {
  const float d = ValveSize;
  FlowWarning.clear();
  const double rho1 = SteamProperty(p.P1a);
  GVFp1 = rho1;
  GVF = SteamProperty(p.P2a);
  // E.g. P1a = 100 gives k of about 1.304 from the polynomial.
  const double k = p.P1a < 1000 ? SteamKPolynomial(p.P1a) : SteamTableFactor(p.P1a);
  // The specific-heat ratio member is overwritten, so the finiteness check after the pass and any
  // report see the steam value.
  SpecHeat = k;
  double x = p.dP / p.P1a;
  // Unlike gas, steam uses 0.84 for every ValveID.
  const double xT = TabFe * TabFe * 0.84;
  const double xChoke = k / 1.4 * xT;

  if (x > xChoke) {
    FlowWarning = "*Sonic";
    x = xChoke;
    RequireChokedRatio(x);
    Dpm = x * p.P1a;
    const double term = kN6Choked * SteamTerm(x, p.P1a, rho1);
    if (CalcforCv) {
      const double C = Div(p.Q, term, "the steam flow term");
      const Trampresults r = SolveOperatingPoint(SGstyle, true, Fluid, UpDiam, DownDiam, TabFe, p.P1a, p.P2a,
                                                 p.Q, VP, CP, rho1, Compress, p.T, d, ListCv, C, SG, k, ValveID);
      Dpm = r.Dpm;
      Prf = r.Prf;
      Xt = r.Xt;
      CalculatedCv = r.Cv;
      FlowWarning = r.Warning;
      CalculatedCv = CalculatedCv / PipingGeometryFactor(d, UpDiam, DownDiam, CalculatedCv);
    } else {
      // The flow through the operating point's recovery factor, as Cv mode sizes it, so that
      // rating a valve at the Cv it was sized for gives back the flow it was sized for.
      const Trampresults r = SolveOperatingPoint(SGstyle, false, Fluid, UpDiam, DownDiam, TabFe, p.P1a,
                                                 p.P2a, term * p.C, VP, CP, rho1, Compress, p.T, d, ListCv, p.C,
                                                 SG, k, ValveID);
      Dpm = r.Dpm;
      Prf = r.Prf;
      Xt = r.Xt;
      FlowWarning = r.Warning;
      CalculatedCv = ListCv;
      const double Fp = PipingGeometryFactor(d, UpDiam, DownDiam, ListCv);
      Flow = Div(r.Flow * Fp, FMF, "the flow unit factor");
    }
  } else {
    FlowWarning.clear();
    const double Y = 1 - x / (3 * xChoke);
    Dpm = x * p.P1a;
    const double term = N6 * Y * SteamTerm(x, p.P1a, rho1);
    if (CalcforCv) {
      const double C = Div(p.Q, term, "the steam flow term");
      CalculatedCv = C / PipingGeometryFactor(d, UpDiam, DownDiam, C);
    } else {
      // W is a mass flow in lb/h before the piping factor and the unit conversion.
      const double W = term * p.C;
      const double Fp = PipingGeometryFactor(d, UpDiam, DownDiam, p.C);
      CalculatedCv = ListCv;
      Flow = Div(W * Fp, FMF, "the flow unit factor");
    }
    Xt = xT;  // reported like the gas pass, for the sliding-gate results row
  }
}
