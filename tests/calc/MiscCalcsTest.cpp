#include "calc/MiscCalcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "calc/utilities.h"
#include "platform/rt/SysUtils.h"

namespace {

// Relative closeness, for results that come out of a chain of powers and square roots.
::testing::AssertionResult Near(double actual, double expected, double rel) {
  if (std::fabs(actual - expected) <= rel * std::fabs(expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " differs from " << expected << " by "
                                       << (actual - expected) / expected << " (allowed " << rel << ")";
}

// A 2 in globe valve in a 2 in line, rated Cv 50, FL 0.9, 100 psig to 80 psig.
void Common(TCvCalc& c) {
  c.P1 = 100;
  c.P2 = 80;
  c.TabFe = 0.9;
  c.ListCv = 50;
  c.ValveSize = 2;
  c.UpDiam = 2;
  c.DownDiam = 2;
  c.InTemp = 60;
}

// Water at 60 degF: SG 1, 1 cP, vapour pressure 0.26 psia, critical pressure 3206 psia.
TCvCalc WaterCalc(double gpm) {
  TCvCalc c;
  Common(c);
  c.Fluid = 1;
  c.SG = 1;
  c.Visc = 1;
  c.VP = 0.26;
  c.CP = 3206;
  c.Flow = gpm;
  return c;
}

// Air at 60 degF: SG 1, k 1.4, Z 1.
TCvCalc AirCalc(double scfh) {
  TCvCalc c;
  Common(c);
  c.Fluid = 2;
  c.SG = 1;
  c.SpecHeat = 1.4;
  c.Compress = 1;
  c.Flow = scfh;
  return c;
}

// Saturated steam as the sizing form passes it (k and Z 1; k is replaced).
TCvCalc SteamCalc(double lbh) {
  TCvCalc c;
  Common(c);
  c.Fluid = 3;
  c.SpecHeat = 1;
  c.Compress = 1;
  c.Flow = lbh;
  return c;
}

TCvCalc FlowMode(TCvCalc c, double ratedCv) {
  c.CalcforCv = false;
  c.ListCv = ratedCv;
  return c;
}

// Values from the public sizing equations (ISA-75.01.01 / IEC 60534-2-1, US units), written
// out here independently of the calculation. N1 = 1 (gpm, psia), N6 = 63.3 (lb/h, psia,
// lb/ft3), N7 = 1360 (SCFH, psia, degR); absolute temperature degF + 459.67; Y = 2/3 at
// choked flow; Fp from the standard's loss coefficients at the given Cv.
namespace isa {
double Fp(double d, double D1, double D2, double C) {
  const double K1 = 0.5 * std::pow(1 - std::pow(d / D1, 2), 2);
  const double K2 = 1.0 * std::pow(1 - std::pow(d / D2, 2), 2);
  const double KB1 = 1 - std::pow(d / D1, 4), KB2 = 1 - std::pow(d / D2, 4);
  return 1 / std::sqrt(1 + (K1 + K2 + KB1 - KB2) / 890 * std::pow(C / (d * d), 2));
}
double LiquidCv(double Q, double SG, double dP, double fp = 1) { return Q / fp * std::sqrt(SG / dP); }
double ChokedLiquidCv(double Q, double SG, double FL, double P1, double Pv, double Pc) {
  const double FF = 0.96 - 0.28 * std::sqrt(Pv / Pc);
  return Q / FL * std::sqrt(SG / (P1 - FF * Pv));
}
double GasY(double x, double k, double xT) { return std::max(1 - x / (3 * k / 1.4 * xT), 2.0 / 3); }
double GasCv(double Q, double P1, double P2, double Tf, double SG, double Z, double k, double xT) {
  const double x = std::min((P1 - P2) / P1, k / 1.4 * xT);
  return Q / (1360 * P1 * GasY((P1 - P2) / P1, k, xT)) * std::sqrt(SG * (Tf + 459.67) * Z / x);
}
double SteamCv(double W, double P1, double P2, double rho1, double k, double xT) {
  const double x = std::min((P1 - P2) / P1, k / 1.4 * xT);
  return W / (63.3 * GasY((P1 - P2) / P1, k, xT) * std::sqrt(x * P1 * rho1));
}
} // namespace isa

class CvCalcTest : public SessionTest {};

} // namespace

// ---- Worked examples, by hand from the formulas ------------------------------------------

TEST_F(CvCalcTest, WaterNotChoked) {
  // dP = 20 psi; FF = 0.96 - 0.28 sqrt(0.26/3206) = 0.957478; choke drop
  // 0.81 (114.696 - FF 0.26) = 92.702 > 20; FR = 1.028 > 0.98: Cv = 100 / sqrt(20).
  TCvCalc c = WaterCalc(100);
  c.CalculateCv();
  EXPECT_TRUE(Near(c.CalculatedCv, 22.360679774997894, 1e-12));
  EXPECT_EQ(c.FlowWarning, "");
  EXPECT_TRUE(Near(c.Dpm, 92.70211503275897, 1e-12));
  EXPECT_DOUBLE_EQ(c.Prf, 0.9);
  EXPECT_DOUBLE_EQ(c.Flow, 100);  // input flow x SG
  EXPECT_DOUBLE_EQ(c.DeltaPoverP1(), 20 / 114.696);
  EXPECT_EQ(c.Xt, 0);
  EXPECT_EQ(c.GVF, 1);
  EXPECT_EQ(c.GVFp1, 1);
  EXPECT_DOUBLE_EQ(session().MinCalcCv, c.CalculatedCv);
  EXPECT_EQ(session().ListCv, 50);
  // Same as the standard's non-choked liquid equation.
  EXPECT_TRUE(Near(c.CalculatedCv, isa::LiquidCv(100, 1, 20), 1e-14));
  // Two passes, each leaving its initial Cv in the diagnostic list.
  ASSERT_EQ(session().DebugList.Count(), 2);
  const std::string line = session().DebugList[0];
  EXPECT_EQ(line.rfind("_______________Initial TempCv  =22.36067977", 0), 0u) << line;
}

TEST_F(CvCalcTest, WaterNotChokedBetweenReducersMatchesStandard) {
  // d 2 in, pipes 4 in: sum K = 0.28125 + 0.5625; Fp at the uncorrected Cv 22.36 is 0.98551.
  TCvCalc c = WaterCalc(100);
  c.UpDiam = 4;
  c.DownDiam = 4;
  session().FpError = true;
  c.CalculateCv();
  const double C0 = 100 / std::sqrt(20.0);
  EXPECT_TRUE(Near(c.CalculatedCv, isa::LiquidCv(100, 1, 20, isa::Fp(2, 4, 4, C0)), 1e-13));
  EXPECT_TRUE(Near(c.CalculatedCv, 22.689491547529073, 1e-12));
  EXPECT_FALSE(session().FpError);
}

TEST_F(CvCalcTest, WaterChokedCavitating) {
  // 100 psig to 0 psig: dP 100 >= choke drop 92.702, so Cv = (300 / 0.9) sqrt(1 / 114.447).
  TCvCalc c = WaterCalc(300);
  c.P2 = 0;
  c.CalculateCv();
  EXPECT_EQ(c.FlowWarning, "Cavitating");
  EXPECT_TRUE(Near(c.CalculatedCv, 31.158492190191094, 1e-12));
  EXPECT_TRUE(Near(c.CalculatedCv, isa::ChokedLiquidCv(300, 1, 0.9, 114.696, 0.26, 3206), 1e-14));
  EXPECT_TRUE(Near(c.Dpm, 92.70211503275897, 1e-12));
}

TEST_F(CvCalcTest, ChokedAtCatalogueFlButNotAtOperatingFl) {
  // FL 0.7 chokes at 0.49 x 114.447 = 56.08 psi; the style-adjusted 0.772 only at 68.21 psi.
  // At 60 psi the operating point is not choked: no warning, Cv from the plain equation, and
  // (choked by the catalogue) no piping correction.
  TCvCalc c = WaterCalc(100);
  c.TabFe = 0.7;
  c.P2 = 40;  // 60 psi drop
  c.UpDiam = 3;
  c.CalculateCv();
  EXPECT_EQ(c.FlowWarning, "");
  EXPECT_DOUBLE_EQ(c.Prf, 0.772);
  EXPECT_TRUE(Near(c.CalculatedCv, 100 / std::sqrt(60.0), 1e-12));
}

TEST_F(CvCalcTest, FlashingLiquid) {
  // VP 50 psia, CP 600 psia, SG 0.6: FF = 0.879171, choke drop 0.81 x 70.737 = 57.297 <= 90;
  // outlet 24.696 psia is below VP: flashing. Cv = (100 / 0.9) sqrt(0.6 / 70.737).
  TCvCalc c = WaterCalc(100);
  c.SG = 0.6;
  c.Visc = 0.2;
  c.VP = 50;
  c.CP = 600;
  c.P2 = 10;
  c.CalculateCv();
  EXPECT_EQ(c.FlowWarning, "Flashing");
  EXPECT_TRUE(Near(c.CalculatedCv, 10.233128082394488, 1e-12));
  EXPECT_TRUE(Near(c.CalculatedCv, isa::ChokedLiquidCv(100, 0.6, 0.9, 114.696, 50, 600), 1e-14));
  EXPECT_DOUBLE_EQ(c.Flow, 60);  // 100 gpm x SG 0.6
}

TEST_F(CvCalcTest, ViscousLiquidLaminarAndTransitional) {
  // 10 gpm, SG 0.9, 20 psi: turbulent Cv 2.1213. Fs = 0.9^-0.333 (1 + 0.81 C^2/14240)^(1/6).
  // 5000 cP: Cs = (10 x 5000 / 940)^0.667 / Fs = 13.6735, FR = -0.19 < 0.48: Cv = Cs.
  // 100 cP: Cs = 1.00616, FR = 0.82600: Cv = 10 / (sqrt(20 / 0.9) FR) = 2.56820.
  struct Case {
    double visc, cv;
  } cases[] = {{5000, 13.673539353085093}, {100, 2.5681962347744913}, {1, 2.1213203435596424}};
  for (const Case& k : cases) {
    TCvCalc c = WaterCalc(10);
    c.SG = 0.9;
    c.Visc = k.visc;
    c.CalculateCv();
    EXPECT_TRUE(Near(c.CalculatedCv, k.cv, 1e-12)) << k.visc << " cP";
  }
}

TEST_F(CvCalcTest, AirNotChoked) {
  // x = 20 / 114.696 = 0.174374; xT = 0.81 x 0.84 = 0.6804; Y = 1 - x / (3 x 0.6804);
  // Cv = 10000 / (1360 x 114.696 x Y x sqrt(x / 519.69)).
  TCvCalc c = AirCalc(10000);
  c.CalculateCv();
  EXPECT_EQ(c.FlowWarning, "");
  EXPECT_TRUE(Near(c.CalculatedCv, 3.8267126844010417, 1e-12));
  EXPECT_DOUBLE_EQ(c.Xt, 0.6804);
  EXPECT_TRUE(Near(c.Dpm, 20, 1e-12));
  EXPECT_TRUE(Near(c.GVFp1, 62.63668060017313, 1e-12));
  EXPECT_TRUE(Near(c.GVF, 51.7144722232161, 1e-12));
  // The standard's equation differs only by the absolute-zero offset (459.69 against 459.67).
  EXPECT_TRUE(Near(c.CalculatedCv, isa::GasCv(10000, 114.696, 94.696, 60, 1, 1, 1.4, 0.6804), 2e-5));
}

TEST_F(CvCalcTest, AirChokedSonic) {
  // x = 0.8719 > 0.6804: x := 0.6804, Y := 0.667; Cv = 50000 / (1360 x 114.696 x 0.667 x
  // sqrt(0.6804 / 519.69)); Dpm = 0.6804 x 114.696.
  TCvCalc c = AirCalc(50000);
  c.P2 = 0;
  c.CalculateCv();
  EXPECT_EQ(c.FlowWarning, "*Sonic");
  EXPECT_TRUE(Near(c.CalculatedCv, 13.281496660174467, 1e-12));
  EXPECT_TRUE(Near(c.Dpm, 78.0391584, 1e-12));
  EXPECT_DOUBLE_EQ(c.Xt, 0.6804);
  // The choked Y of 0.667 against the standard's 2/3 makes 0.05 %; the temperature offset 0.002 %.
  EXPECT_TRUE(Near(c.CalculatedCv, isa::GasCv(50000, 114.696, 14.696, 60, 1, 1, 1.4, 0.6804), 5.2e-4));
}

TEST_F(CvCalcTest, SaturatedSteamNotChoked) {
  // P1 114.696 psia: rho1 = 0.257184 lb/ft3 (9 to 150 psia fit), k = 1.302198 (fit);
  // x = 0.174374 < k/1.4 x 0.6804; Cv = 1000 / (63.3 Y sqrt(x P1 rho1)).
  TCvCalc c = SteamCalc(1000);
  c.CalculateCv();
  EXPECT_EQ(c.FlowWarning, "");
  EXPECT_TRUE(Near(c.CalculatedCv, 7.670058370084681, 1e-12));
  EXPECT_TRUE(Near(c.SpecHeat, 1.3021978121221665, 1e-12));
  EXPECT_TRUE(Near(c.GVFp1, 0.25718380345122965, 1e-12));
  EXPECT_TRUE(Near(c.GVF, 0.2144329324774883, 1e-12));
  EXPECT_DOUBLE_EQ(c.Xt, 0.6804);  // reported like a gas pass
  // The standard's mass-flow equation with the same density and k agrees exactly.
  EXPECT_TRUE(Near(c.CalculatedCv, isa::SteamCv(1000, 114.696, 94.696, c.GVFp1, c.SpecHeat, 0.6804), 1e-13));
}

TEST_F(CvCalcTest, SaturatedSteamChokedSonic) {
  // x = 0.8719 > 0.632868: Cv = 1000 / (42.2211 sqrt(0.632868 x 114.696 x 0.257184)).
  TCvCalc c = SteamCalc(1000);
  c.P2 = 0;
  c.CalculateCv();
  EXPECT_EQ(c.FlowWarning, "*Sonic");
  EXPECT_TRUE(Near(c.CalculatedCv, 5.48173323778895, 1e-12));
  EXPECT_TRUE(Near(c.Dpm, 72.58744380595371, 1e-12));
  EXPECT_TRUE(Near(c.CalculatedCv, isa::SteamCv(1000, 114.696, 14.696, c.GVFp1, c.SpecHeat, 0.6804), 5.1e-4));
}

TEST_F(CvCalcTest, FlowModeAtRatedCv) {
  // 50 x sqrt(20) gpm; FR = 0.99936 with Cr = 50, so the flow stands.
  TCvCalc c = FlowMode(WaterCalc(0), 50);
  c.CalculateCv();
  EXPECT_TRUE(Near(c.Flow, 223.60679774997897, 1e-12));
  EXPECT_EQ(c.CalculatedCv, 50);
  EXPECT_EQ(c.FlowWarning, "");
}

TEST_F(CvCalcTest, FlowModeReturnsTheFlowThatNeedsTheRatedCv) {
  // Sizing a flow and then running flow mode at the Cv found gives the flow back.
  struct Case {
    const char* name;
    std::function<TCvCalc()> make;
    double rel;
  } cases[] = {
      {"water", [] { return WaterCalc(100); }, 1e-12},
      {"water between reducers", [] { TCvCalc c = WaterCalc(100); c.UpDiam = 3; c.DownDiam = 4; return c; }, 1e-2},
      {"water choked", [] { TCvCalc c = WaterCalc(300); c.P2 = 0; return c; }, 1e-12},
      {"air", [] { return AirCalc(10000); }, 1e-12},
      {"air choked", [] { TCvCalc c = AirCalc(50000); c.P2 = 0; return c; }, 1e-12},
      {"steam", [] { return SteamCalc(1000); }, 1e-12},
      {"steam choked", [] { TCvCalc c = SteamCalc(1000); c.P2 = 0; return c; }, 1e-12},
  };
  for (const Case& k : cases) {
    TCvCalc sizing = k.make();
    const double input = sizing.Flow;
    sizing.CalculateCv();
    TCvCalc rating = FlowMode(k.make(), sizing.CalculatedCv);
    rating.CalculateCv();
    EXPECT_TRUE(Near(rating.Flow, input, k.rel)) << k.name;
    EXPECT_EQ(rating.FlowWarning, sizing.FlowWarning) << k.name;
    EXPECT_EQ(rating.CalculatedCv, sizing.CalculatedCv) << k.name;
  }
}

// Rating a valve inverts sizing it at every recovery factor, also where the operating point's
// factor differs from the catalogue's (below 0.88) and the flow is choked.
TEST_F(CvCalcTest, FlowModeInvertsCvModeAtEveryRecoveryFactor) {
  struct Fluid {
    const char* name;
    std::function<TCvCalc()> make;
  } fluids[] = {
      {"water", [] { return WaterCalc(100); }},
      {"water choked", [] { TCvCalc c = WaterCalc(300); c.P2 = 0; return c; }},
      {"air", [] { return AirCalc(10000); }},
      {"air choked", [] { TCvCalc c = AirCalc(50000); c.P2 = 0; return c; }},
      {"steam", [] { return SteamCalc(1000); }},
      {"steam choked", [] { TCvCalc c = SteamCalc(10000); c.P2 = 0; return c; }},
  };
  const double recoveryFactors[] = {0.5, 0.6, 0.7, 0.8, 0.85, 0.88, 0.9, 0.95};
  for (int valve : {1, 2}) {
    UserSession()->ValveID = valve;
    for (const Fluid& f : fluids)
      for (double fe : recoveryFactors) {
        TCvCalc sizing = f.make();
        sizing.TabFe = fe;
        sizing.ListCv = 500;  // a valve large enough not to warn of its capacity
        const double input = sizing.Flow;
        sizing.CalculateCv();
        TCvCalc rating = FlowMode(f.make(), sizing.CalculatedCv);
        rating.TabFe = fe;
        rating.CalculateCv();
        EXPECT_TRUE(Near(rating.Flow, input, 1e-9)) << f.name << " at TabFe " << fe << ", valve " << valve;
        EXPECT_EQ(rating.FlowWarning, sizing.FlowWarning) << f.name << " at TabFe " << fe;
      }
  }
}

// The case that was reported: 10,000 lb/h of choked steam sized at TabFe 0.6 rated back as
// 8,333 lb/h, the catalogue xT in place of the operating point's.
TEST_F(CvCalcTest, ChokedSteamRatedAtItsSizedCvAtALowRecoveryFactor) {
  TCvCalc sizing = SteamCalc(10000);
  sizing.P2 = 0;
  sizing.TabFe = 0.6;
  sizing.ListCv = 500;
  sizing.CalculateCv();
  ASSERT_EQ(sizing.FlowWarning, "*Sonic");
  TCvCalc rating = FlowMode(SteamCalc(0), sizing.CalculatedCv);
  rating.P2 = 0;
  rating.TabFe = 0.6;
  rating.CalculateCv();
  EXPECT_NEAR(rating.Flow, 10000, 1e-5);
  EXPECT_EQ(rating.Prf, sizing.Prf);
  EXPECT_EQ(rating.Xt, sizing.Xt);
}

TEST_F(CvCalcTest, ChartModeLinearAndEqualPercentagePoints) {
  // 20 intervals of a rated Cv of 50: linear points i x 2.5, equal-percentage points
  // 50 x 30^(i/20 - 1); water at 20 psi stays turbulent, so each flow is Cv x sqrt(20).
  for (bool eq : {false, true}) {
    TCvCalc c = FlowMode(WaterCalc(0), 50);
    c.Graphresult = true;
    c.SetGraphcount(20);
    c.SetEQCv(eq);
    c.SetMNM(1);
    c.CalcforCv = true;  // chart mode always rates
    c.CalculateCv();
    EXPECT_FALSE(c.CalcforCv);
    EXPECT_EQ(session().Graphcount, 20);
    const std::vector<double>& g = session().Normgraphflow;
    ASSERT_EQ(g.size(), 21u);
    EXPECT_EQ(g[0], 0);
    for (int i = 1; i <= 20; ++i) {
      const double cv = eq ? 50 * std::pow(30.0, i / 20.0 - 1) : i * 2.5;
      EXPECT_TRUE(Near(g[i], cv * std::sqrt(20.0), 1e-12)) << (eq ? "eq " : "lin ") << i;
    }
    EXPECT_TRUE(session().Mingraphflow.empty());
    EXPECT_TRUE(session().Maxgraphflow.empty());
    EXPECT_EQ(session().NormCalcCv, 0);  // chart runs leave the calculated Cv alone
  }
}

TEST_F(CvCalcTest, ConditionPicksTheSessionFields) {
  for (std::uint8_t mnm : {0, 1, 2, 7}) {
    session().MinCalcCv = session().NormCalcCv = session().MaxCalcCv = 0;
    TCvCalc c = WaterCalc(100);
    c.SetMNM(mnm);
    c.CalculateCv();
    const double expected = c.CalculatedCv;
    EXPECT_EQ(session().MinCalcCv, mnm == 0 ? expected : 0);
    EXPECT_EQ(session().NormCalcCv, mnm == 1 ? expected : 0);
    EXPECT_EQ(session().MaxCalcCv, mnm >= 2 ? expected : 0);
  }
}

// ---- Edge cases -------------------------------------------------------------------------

TEST_F(CvCalcTest, PressureLimits) {
  struct Case {
    const char* name;
    int fluid;
    bool gauge;
    double P1, P2, VP;
    double dPoverP1;
  } cases[] = {
      {"steam ceiling, gauge", 3, true, 4000, 0, 0, 3193.304 / 3208.0},
      {"steam ceiling, absolute entry", 3, false, 4000, 0, 0, 3208 / 3222.696},
      {"outlet at inlet", 1, true, 100, 100, 0.26, 1 / 114.696},
      {"outlet above inlet", 2, true, 100, 150, 0, 1 / 114.696},
      {"negative inlet", 1, true, -5, -10, 0.26, 110 / 114.696},
      // The vapour pressure (psia) raises P1 to VP + 1 psia whichever way P was entered.
      {"VP above inlet, gauge", 1, true, 100, 80, 120, 26.304 / 121},
      {"VP above inlet, absolute entry", 1, false, 100, 80, 120, 26.304 / 121},
      {"VP below inlet, absolute entry", 1, false, 100, 80, 110, 20 / 114.696},
  };
  for (const Case& k : cases) {
    session().GageP = k.gauge;
    TCvCalc c = k.fluid == 1 ? WaterCalc(10) : k.fluid == 2 ? AirCalc(1000) : SteamCalc(100);
    c.P1 = k.P1;
    c.P2 = k.P2;
    if (k.fluid == 1) c.VP = k.VP;
    c.CalculateCv();
    EXPECT_TRUE(Near(c.DeltaPoverP1(), k.dPoverP1, 1e-12)) << k.name;
    EXPECT_EQ(c.P1, k.P1) << k.name;  // the fields keep what the caller set
    EXPECT_EQ(c.P2, k.P2) << k.name;
  }
}

TEST_F(CvCalcTest, ZeroVapourAndCriticalPressureBecomeTiny) {
  TCvCalc c = WaterCalc(100);
  c.VP = 0;
  c.CP = 0;
  c.CalculateCv();
  EXPECT_EQ(c.VP, 0.0001);
  EXPECT_EQ(c.CP, 0.0001);
  EXPECT_TRUE(Near(c.CalculatedCv, 100 / std::sqrt(20.0), 1e-12));
}

TEST_F(CvCalcTest, ChokeDropEqualToPressureDropCountsAsChoked) {
  // With FL 1 the catalogue and operating choke drops are the same number: find the outlet
  // pressure whose drop equals it to the last bit.
  TCvCalc probe = WaterCalc(100);
  probe.TabFe = 1;
  probe.CalculateCv();
  const double dpm = probe.Dpm;
  double p2 = 100 - dpm;
  bool found = false;
  for (int step = 0; step < 200 && !found; ++step) {
    const double dP = (100 + 14.696) - (p2 + 14.696);
    if (dP == dpm) found = true;
    else p2 = std::nextafter(p2, dP > dpm ? 1e9 : -1e9);
  }
  ASSERT_TRUE(found);
  TCvCalc at = WaterCalc(100);
  at.TabFe = 1;
  at.P2 = p2;
  at.CalculateCv();
  EXPECT_EQ(at.FlowWarning, "Flashing");  // with FL 1 the outlet is then below VP
  double p2Above = p2;
  while ((100 + 14.696) - (p2Above + 14.696) >= dpm) p2Above = std::nextafter(p2Above, 1e9);
  TCvCalc above = WaterCalc(100);
  above.TabFe = 1;
  above.P2 = p2Above;
  above.CalculateCv();
  EXPECT_EQ(above.FlowWarning, "");
}

TEST_F(CvCalcTest, CapacityExceededReplacesEveryOtherWarning) {
  struct Case {
    const char* name;
    std::function<TCvCalc()> make;
  } cases[] = {
      {"cavitating", [] { TCvCalc c = WaterCalc(300); c.P2 = 0; c.ListCv = 30; return c; }},
      {"sonic", [] { TCvCalc c = AirCalc(50000); c.P2 = 0; c.ListCv = 10; return c; }},
      {"steam sonic", [] { TCvCalc c = SteamCalc(1000); c.P2 = 0; c.ListCv = 5; return c; }},
      {"plain", [] { TCvCalc c = WaterCalc(100); c.ListCv = 20; return c; }},
  };
  for (const Case& k : cases) {
    TCvCalc c = k.make();
    c.CalculateCv();
    EXPECT_EQ(c.FlowWarning, "Valve capacity exceeded") << k.name;
  }
  // Flow mode never reports capacity.
  TCvCalc c = FlowMode(WaterCalc(0), 1);
  c.CalculateCv();
  EXPECT_EQ(c.FlowWarning, "");
}

TEST_F(CvCalcTest, SuperheatFactorRaisesCvAndLowersFlow) {
  TCvCalc base = SteamCalc(1000);
  base.CalculateCv();
  session().NonAmbientData.Superheatfactor = 1.05;
  TCvCalc hot = SteamCalc(1000);
  hot.CalculateCv();
  EXPECT_TRUE(Near(hot.CalculatedCv, base.CalculatedCv * 1.05, 1e-14));
  TCvCalc rated = FlowMode(SteamCalc(0), 10);
  rated.CalculateCv();
  session().NonAmbientData.Superheatfactor = 1;
  TCvCalc cold = FlowMode(SteamCalc(0), 10);
  cold.CalculateCv();
  EXPECT_TRUE(Near(rated.Flow, cold.Flow / 1.05, 1e-14));
}

// The superheat factor that raises the Cv (as one over the root of the density) makes the steam's
// density terms lighter by its square, in both modes; saturated steam, gases and liquids keep theirs.
TEST_F(CvCalcTest, SuperheatFactorLightensTheSteamDensityTerms) {
  const struct {
    const char* name;
    std::function<TCvCalc()> make;
    double lighter;
  } cases[] = {
      {"steam", [] { return SteamCalc(1000); }, 1.05 * 1.05},
      {"steam choked", [] { TCvCalc c = SteamCalc(1000); c.P2 = 0; return c; }, 1.05 * 1.05},
      {"steam rated", [] { return FlowMode(SteamCalc(0), 10); }, 1.05 * 1.05},
      {"air", [] { return AirCalc(10000); }, 1},
      {"water", [] { return WaterCalc(100); }, 1},
  };
  for (const auto& k : cases) {
    session().NonAmbientData.Superheatfactor = 1;
    TCvCalc saturated = k.make();
    saturated.CalculateCv();
    session().NonAmbientData.Superheatfactor = 1.05;
    TCvCalc hot = k.make();
    hot.CalculateCv();
    EXPECT_TRUE(Near(hot.GVFp1, saturated.GVFp1 / k.lighter, 1e-14)) << k.name;
    EXPECT_TRUE(Near(hot.GVF, saturated.GVF / k.lighter, 1e-14)) << k.name;
  }
  session().NonAmbientData.Superheatfactor = 1;
  // The saturated density at 114.696 psia stands (the 9 to 150 psia fit).
  TCvCalc c = SteamCalc(1000);
  c.CalculateCv();
  EXPECT_TRUE(Near(c.GVFp1, 0.25718380345122965, 1e-12));
}

TEST_F(CvCalcTest, PipingCheckOfLiquidSizing) {
  // An outlet expander on a line-size inlet gives Fp > 1. A Cv well above the rated Cv is
  // flagged and kept; within 1.25 x rated Cv it is corrected.
  TCvCalc flagged = WaterCalc(100);
  flagged.DownDiam = 4;
  flagged.ListCv = 10;
  flagged.CalculateCv();
  EXPECT_TRUE(session().FpError);
  EXPECT_TRUE(Near(flagged.CalculatedCv, 100 / std::sqrt(20.0), 1e-12));

  TCvCalc corrected = WaterCalc(100);
  corrected.DownDiam = 4;
  corrected.CalculateCv();
  EXPECT_FALSE(session().FpError);
  const double fp = PipingGeometryFactor(2, 2, 4, 100 / std::sqrt(20.0));
  EXPECT_GT(fp, 1);
  EXPECT_TRUE(Near(corrected.CalculatedCv, 100 / std::sqrt(20.0) / fp, 1e-12));

  // Line-size pipes: Fp is exactly 1 and the flag keeps its value.
  for (bool before : {true, false}) {
    session().FpError = before;
    TCvCalc c = WaterCalc(100);
    c.CalculateCv();
    EXPECT_EQ(session().FpError, before);
  }
}

TEST_F(CvCalcTest, ZeroViscosityOnlyMattersWhenRating) {
  TCvCalc sizing = WaterCalc(100);
  sizing.Visc = 0;
  sizing.CalculateCv();  // the laminar Cv vanishes: the turbulent Cv stands
  EXPECT_TRUE(Near(sizing.CalculatedCv, 100 / std::sqrt(20.0), 1e-12));
  TCvCalc rating = FlowMode(WaterCalc(0), 50);
  rating.Visc = 0;
  EXPECT_THROW(rating.CalculateCv(), rt::EZeroDivide);
}

// ---- Steam properties, operating point and piping factor --------------------------------

TEST(SteamTables, SpecificHeatRatioAndDensity) {
  EXPECT_EQ(SteamTableFactor(999), 1.0);  // below the table: the fit applies instead
  EXPECT_NEAR(SteamKPolynomial(999), 1.2761, 5e-5);
  EXPECT_NEAR(SteamTableFactor(1000), 1.258, 1e-12);
  EXPECT_NEAR(SteamTableFactor(1050), 1.2575, 1e-12);
  EXPECT_EQ(SteamTableFactor(3210), 1.0);
  EXPECT_NEAR(SteamProperty(1000), 1 / 0.44596, 1e-12);
  EXPECT_NEAR(SteamProperty(1025), 1 / 0.4341, 1e-12);
  EXPECT_NEAR(SteamProperty(114.696), 0.25718380345122965, 1e-14);
}

TEST(SteamTables, LookupsAtAndBeyondTheLastRowHoldTheLastRow) {
  EXPECT_NEAR(SteamTableFactor(3208.2), 1.25, 1e-12);
  EXPECT_NEAR(SteamProperty(3208.2), 1 / 0.05078, 1e-12);
  EXPECT_NEAR(SteamProperty(3222.696), 1 / 0.05078, 1e-12);
  EXPECT_NEAR(SteamProperty(3208.19), 1 / 0.05078, 3e-3);  // no step at the last row
}

TEST_F(CvCalcTest, SteamSpecificHeatStepsDownAt1000Psia) {
  struct Case {
    double P1a, k;
  } cases[] = {{999, 1.27606263700135}, {1000, 1.258}, {1050, 1.2575}};
  for (const Case& k : cases) {
    TCvCalc c = SteamCalc(1000);
    c.P1 = k.P1a - 14.696;
    c.P2 = k.P1a - 14.696 - 20;
    c.CalculateCv();
    EXPECT_NEAR(c.SpecHeat, k.k, 1e-9) << k.P1a;
  }
  // Near the critical point with absolute entry the inlet may pass the last table row.
  session().GageP = false;
  TCvCalc c = SteamCalc(1000);
  c.P1 = 3300;
  c.P2 = 3000;
  c.CalculateCv();
  EXPECT_EQ(c.SpecHeat, 1.0);
  EXPECT_NEAR(c.GVFp1, 1 / 0.05078, 1e-12);
}

TEST(SolveOperatingPoint, StyleAdjustedRecoveryFactor) {
  struct Case {
    TValvestyle style;
    int fluid;
    double tabFe, fl;
  } cases[] = {
      {TValvestyle::PRV, 1, 0.7, 0.772},     {TValvestyle::PRV, 2, 0.7, 0.78},      {TValvestyle::PRV, 3, 0.7, 0.78},
      {TValvestyle::BPRV, 1, 0.7, 0.79},     {TValvestyle::BPRV, 2, 0.7, 0.8},      {TValvestyle::Piloted, 1, 0.7, 0.736},
      {TValvestyle::Piloted, 2, 0.7, 0.74},  {TValvestyle::DCV, 1, 0.7, 0.7},       {TValvestyle::PRV, 1, 0.88, 0.88},
      {TValvestyle::PRV, 2, 0.88, 0.888},    {TValvestyle::PRV, 1, 0.9, 0.9},       {TValvestyle::BPRV, 2, 0.9, 0.9},      {TValvestyle::Piloted, 3, 0.9, 0.9},
  };
  for (const Case& k : cases) {
    const Trampresults r = SolveOperatingPoint(k.style, true, k.fluid, 2, 2, k.tabFe, 114.696, 94.696, 100, 0.26,
                                               3206, 0.25, 1, 519.69, 2, 50, 0, 1, 1.3, 2);
    EXPECT_NEAR(r.Prf, k.fl, 1e-12) << static_cast<int>(k.style) << " fluid " << k.fluid << " FL " << k.tabFe;
  }
}

TEST(SolveOperatingPoint, VapourPressureAtOutletPressureCavitates) {
  auto warn = [](double vp) {
    return SolveOperatingPoint(TValvestyle::PRV, true, 1, 2, 2, 0.9, 114.696, 14.696, 100, vp, 3206, 0, 1, 519.69, 2, 50, 0, 1,
                               0, 2)
        .Warning;
  };
  EXPECT_EQ(warn(14.696), "Cavitating");
  EXPECT_EQ(warn(std::nextafter(14.696, 100.0)), "Flashing");
  EXPECT_EQ(warn(0.26), "Cavitating");
}

TEST(SolveOperatingPoint, GasChokesOnlyAboveFkXt) {
  // Globe: xT = 0.81 x 0.84 = 0.6804. Find the outlet pressure whose ratio is exactly xT.
  const double xT = 0.9 * 0.9 * 0.84;
  double p2 = 128 * (1 - xT);
  for (int i = 0; i < 200 && (128 - p2) / 128 != xT; ++i) p2 = std::nextafter(p2, (128 - p2) / 128 > xT ? 1e9 : -1e9);
  ASSERT_EQ((128 - p2) / 128, xT);
  auto solve = [](double P1a, double P2a, int valveID) {
    return SolveOperatingPoint(TValvestyle::PRV, true, 2, 2, 2, 0.9, P1a, P2a, 10000, 0, 0, 0, 1, 519.69, 2, 50, 0, 1, 1.4,
                               valveID);
  };
  const Trampresults at = solve(128, p2, 2);
  EXPECT_EQ(at.Warning, "");
  EXPECT_NEAR(at.Dpm, 0.6804 * 128, 1e-9);
  EXPECT_EQ(solve(128, std::nextafter(p2, 0.0), 2).Warning, "*Sonic");
  EXPECT_EQ(solve(100, 31, 2).Warning, "*Sonic");  // x = 0.69
  // Gate valve: xT = 0.81 x 0.86 = 0.6966.
  EXPECT_EQ(solve(100, 31, 1).Warning, "");
  EXPECT_EQ(solve(100, 30.3, 1).Warning, "*Sonic");  // x = 0.697
  EXPECT_NEAR(solve(100, 31, 1).Xt, 0.6966, 1e-12);
  // Steam has no gate case.
  EXPECT_NEAR(SolveOperatingPoint(TValvestyle::PRV, true, 3, 2, 2, 0.9, 100, 31, 1000, 0, 0, 0.2, 1, 519.69, 2, 50, 0, 1, 1.4, 1)
                  .Xt,
              0.6804, 1e-12);
}

TEST(SolveOperatingPoint, CvModeKeepsTheFlowAndFlowModeTheCv) {
  const Trampresults cv = SolveOperatingPoint(TValvestyle::PRV, true, 1, 2, 2, 0.9, 114.696, 94.696, 100, 0.26, 3206, 0, 1, 519.69,
                                              2, 50, 123, 1, 0, 2);
  EXPECT_EQ(cv.Flow, 100);
  EXPECT_NEAR(cv.Cv, 100 / std::sqrt(20.0), 1e-12);
  EXPECT_EQ(cv.Xt, 0);  // a liquid yields no xT
  const Trampresults fl = SolveOperatingPoint(TValvestyle::PRV, false, 1, 2, 2, 0.9, 114.696, 94.696, 999, 0.26, 3206, 0, 1,
                                              519.69, 2, 50, 10, 1, 0, 2);
  EXPECT_EQ(fl.Cv, 10);
  EXPECT_NEAR(fl.Flow, 10 * std::sqrt(20.0), 1e-12);
}

TEST(PipingGeometryFactor, ReducersExpandersAndLineSize) {
  struct Case {
    float d;
    double D1, D2, C, fp;
  } cases[] = {
      {2, 2, 2, 0, 1},      {2, 2, 2, 100, 1},    {2, 2, 2, 1e5, 1},
      // 0.28125 + 0.5625 = 0.84375: 1 / sqrt(1 + 0.84375 / 890 x 625)
      {2, 4, 4, 100, 0.7924236102236653},
      // Outlet expander only: sum K = 0.5625 - 0.9375 < 0
      {2, 2, 4, 100, 1 / std::sqrt(1 - 0.375 / 890 * 625)},
  };
  for (const Case& k : cases)
    EXPECT_NEAR(PipingGeometryFactor(k.d, k.D1, k.D2, k.C), k.fp, 1e-12) << k.D1 << " " << k.D2 << " " << k.C;
  EXPECT_EQ(PipingGeometryFactor(2, 2, 2, 77), 1.0);  // exactly
}

// ---- Faults of bad input ----------------------------------------------------------------

TEST_F(CvCalcTest, BadInputRaisesAMathErrorNamingTheQuantity) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<TCvCalc()> make;
    std::string className, text;
  } cases[] = {
      {"zero SG", [] { TCvCalc c = WaterCalc(100); c.SG = 0; return c; }, "EZeroDivide", "specific gravity"},
      {"negative SG", [] { TCvCalc c = WaterCalc(100); c.SG = -1; return c; }, "EInvalidOp", "specific gravity"},
      {"zero viscosity when rating", [] { TCvCalc c = FlowMode(WaterCalc(0), 50); c.Visc = 0; return c; },
       "EZeroDivide", "viscosity"},
      {"negative critical pressure", [] { TCvCalc c = WaterCalc(100); c.CP = -5; return c; }, "EInvalidOp",
       "critical pressure"},
      {"zero flow", [] { return WaterCalc(0); }, "EInvalidOp", "zero flow"},
      {"zero valve size", [] { TCvCalc c = WaterCalc(100); c.ValveSize = 0; return c; }, "EZeroDivide", "valve size"},
      {"zero inlet pipe", [] { TCvCalc c = AirCalc(1000); c.UpDiam = 0; return c; }, "EZeroDivide", "inlet pipe"},
      {"zero outlet pipe", [] { TCvCalc c = SteamCalc(1000); c.DownDiam = 0; return c; }, "EZeroDivide", "outlet pipe"},
      {"zero FL", [] { TCvCalc c = WaterCalc(100); c.TabFe = 0; return c; }, "EZeroDivide", "recovery factor"},
      {"zero compressibility", [] { TCvCalc c = AirCalc(1000); c.Compress = 0; return c; }, "EZeroDivide",
       "compressibility"},
      {"zero gas SG", [] { TCvCalc c = AirCalc(1000); c.SG = 0; return c; }, "EZeroDivide", "specific gravity"},
      {"zero k", [] { TCvCalc c = AirCalc(1000); c.SpecHeat = 0; return c; }, "EZeroDivide", "specific heat ratio"},
      {"below absolute zero", [] { TCvCalc c = AirCalc(1000); c.InTemp = -500; return c; }, "EInvalidOp",
       "absolute temperature"},
      {"steam FL zero", [] { TCvCalc c = SteamCalc(1000); c.TabFe = 0; return c; }, "EZeroDivide", "recovery factor"},
      {"zero flow unit factor", [] { TCvCalc c = FlowMode(AirCalc(0), 10); c.FMF = 0; return c; }, "EZeroDivide",
       "flow unit factor"},
      {"chart without intervals",
       [] { TCvCalc c = WaterCalc(100); c.Graphresult = true; c.SetGraphcount(0); return c; }, "EZeroDivide",
       "chart intervals"},
      {"NaN inlet", [nan] { TCvCalc c = WaterCalc(100); c.P1 = nan; return c; }, "EInvalidOp", "inlet pressure"},
      {"infinite flow",
       [] { TCvCalc c = AirCalc(0); c.Flow = std::numeric_limits<double>::infinity(); return c; }, "EOverflow",
       "flow"},
  };
  for (const Case& k : cases) {
    TCvCalc c = k.make();
    try {
      c.CalculateCv();
      ADD_FAILURE() << k.name << ": no exception";
    } catch (const rt::EMathError& e) {
      EXPECT_EQ(e.ClassName(), k.className) << k.name << ": " << e.Message();
      EXPECT_NE(e.Message().find(k.text), std::string::npos) << k.name << ": " << e.Message();
    }
  }
  // Rating with a zero superheat factor would divide by it.
  session().NonAmbientData.Superheatfactor = 0;
  TCvCalc c = FlowMode(SteamCalc(0), 10);
  EXPECT_THROW(c.CalculateCv(), rt::EZeroDivide);
}

// Every input, alone set to an odd value, for every fluid and mode: the calculation either
// raises a math error or leaves only finite numbers behind.
TEST_F(CvCalcTest, NoNaNOrInfinityEverLeavesTheCalculation) {
  using Field = double TCvCalc::*;
  const std::pair<const char*, Field> inputs[] = {
      {"P1", &TCvCalc::P1},         {"P2", &TCvCalc::P2},         {"Flow", &TCvCalc::Flow},
      {"SG", &TCvCalc::SG},         {"TabFe", &TCvCalc::TabFe},   {"FMF", &TCvCalc::FMF},
      {"VP", &TCvCalc::VP},         {"CP", &TCvCalc::CP},         {"Visc", &TCvCalc::Visc},
      {"k", &TCvCalc::SpecHeat},    {"Z", &TCvCalc::Compress},    {"ListCv", &TCvCalc::ListCv},
      {"UpDiam", &TCvCalc::UpDiam}, {"DownDiam", &TCvCalc::DownDiam},
  };
  const double values[] = {0, -1, -1e6, 1e-12, 1e12, 1e300, -1e300, 3300, 0.5};
  int runs = 0, errors = 0;
  for (int fluid = 1; fluid <= 3; ++fluid)
    for (int mode = 0; mode < 3; ++mode)
      for (const auto& [name, set] : inputs)
        for (double v : values)
          for (float size : {2.0f, 0.0f, 1e-20f}) {
            TCvCalc c = fluid == 1 ? WaterCalc(100) : fluid == 2 ? AirCalc(10000) : SteamCalc(1000);
            if (mode > 0) c = FlowMode(c, 50);
            if (mode == 2) {
              c.Graphresult = true;
              c.SetGraphcount(20);
            }
            c.ValveSize = size;
            c.*set = v;
            ++runs;
            try {
              c.CalculateCv();
            } catch (const rt::EMathError&) {
              ++errors;
              continue;
            }
            const double outs[] = {c.CalculatedCv, c.Flow, c.Dpm, c.Prf, c.Xt, c.DeltaPoverP1(),
                                   c.GVF, c.GVFp1, c.SpecHeat, session().MinCalcCv};
            for (double o : outs)
              ASSERT_TRUE(std::isfinite(o)) << "fluid " << fluid << " mode " << mode << " " << name << "=" << v
                                            << " size " << size;
            for (double o : session().Mingraphflow) ASSERT_TRUE(std::isfinite(o)) << name << "=" << v;
          }
  EXPECT_GT(errors, 0);
  EXPECT_LT(errors, runs);
}
