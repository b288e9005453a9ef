#!/usr/bin/env python3
"""Expected results-grid cells for the browser tests, worked out independently of the program.

Every number here comes from the sizing equations as this program documents them (unit
conversion on the form, the Cv calculation for liquid, gas and steam with its operating point and
piping factor, the low-flow trim calculation, pipe velocities and noise), written out again in
Python from those equations, with the reference tables read from data/*.csv. Nothing here calls
the program. Run it to regenerate grid_expectations.json:

    python3 tests/browser/grid_reference.py > tests/browser/grid_expectations.json

The browser tests type the same inputs into the sizing form and compare the grid cell by cell.
"""
import csv
import json
import math
import os
import struct
import sys
from decimal import Decimal, ROUND_HALF_UP

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def table(name):
    with open(os.path.join(ROOT, "data", name + ".csv"), newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    header = [h.split(":")[0] for h in rows[0]]
    kinds = [h.split(":")[1] for h in rows[0]]
    out = []
    for r in rows[1:]:
        if not r:
            continue
        out.append({h: (float(v) if k == "float" else v) for h, k, v in zip(header, kinds, r)})
    return out


def single(x):
    """The value as a 4-byte float holds it (valve size, FL of the form, inlet temperature)."""
    return struct.unpack("f", struct.pack("f", x))[0]


# ---------------------------------------------------------------- number texts of the runtime

def _decimal(x, precision):
    """Shortest decimal form of x rounded half away from zero to `precision` significant digits:
    (negative, digits, exponent) with value 0.digits * 10^exponent."""
    if x == 0:
        return (math.copysign(1, x) < 0, "", 0)
    d = Decimal(repr(abs(x)))
    sign, digits, exp = d.as_tuple()
    s = "".join(map(str, digits)).rstrip("0") or "0"
    e = len(digits) + exp  # exponent of 0.ddd form
    d = Decimal("0." + s).scaleb(e)
    q = Decimal(1).scaleb(e - precision)
    d = d.quantize(q, rounding=ROUND_HALF_UP)
    if d == 0:
        return (x < 0, "", 0)
    sign, digits, exp = d.as_tuple()
    s = "".join(map(str, digits))
    e = len(digits) + exp
    s = s.rstrip("0")
    return (x < 0, s, e)


def _round_at(neg, s, e, decimals):
    """Rounds 0.s*10^e half away from zero to `decimals` decimals."""
    if not s:
        return (neg, s, e)
    d = Decimal("0." + s).scaleb(e)
    d = d.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    if d == 0:
        return (neg, "", 0)
    sign, digits, exp = d.as_tuple()
    t = "".join(map(str, digits))
    return (neg, t.rstrip("0"), len(digits) + exp)


def general(x, precision=15, digits=0):
    neg, s, e = _decimal(x, precision)
    if not s:
        return "0"
    r = "-" if neg else ""
    if e > precision or e < -3:
        r += s[0] + ("." + s[1:] if len(s) > 1 else "")
        ex = e - 1
        return r + ("E-" if ex < 0 else "E") + str(abs(ex)).zfill(digits)
    ip = s[:e] + "0" * (e - len(s)) if e > 0 else ""
    fp = ("0" * (-e) + s) if e <= 0 else s[e:]
    return r + (ip or "0") + ("." + fp if fp else "")


def fixed(x, precision, decimals):
    neg, s, e = _decimal(x, precision)
    if e > precision:
        return general(x, precision, 0)
    neg, s, e = _round_at(neg, s, e, decimals)
    ip = (s[:e] + "0" * (e - len(s))) if e > 0 else ""
    fp = ("0" * (-e) + s) if e <= 0 else s[e:]
    fp = (fp + "0" * decimals)[:decimals]
    r = "-" if neg and s else ""
    r += ip or "0"
    return r + ("." + fp if decimals > 0 else "")


def strip_trailing_zeros(t):
    return t.rstrip("0")


def format_number(precision, digits, x):
    if x - math.trunc(x) <= 0:
        return general(x, precision, digits)
    return strip_trailing_zeros(fixed(x, precision, digits))


def display_decimals(x):
    if x == 0:
        x = 1e-7
    if x > 100:
        return 1
    if x > 1:
        return 2
    return 1 - math.floor(math.log10(x))


def travel_label(linear, calc, rated):
    r = calc / rated
    if linear:
        t = 100 * r
    elif r <= 1 / 29:
        t = r * 100 / 3
    else:
        t = (1 + math.log(r) / math.log(30)) * 100
    if t < 10:
        return "Under 10"
    if 90 < t <= 100:
        return "Over 90"
    return fixed(t, 8, 0)


def to_standard_flow(q, p, t):
    f14 = single(14.696)
    f459 = single(459.69)
    return abs(q * (p + f14) * f459 / (f14 * (t + f459 - 60)))


# ---------------------------------------------------------------- reference tables of the form

PRESSURE = table("PressureDataSet")
LIQFLOW = table("LiqFlowDataSet")
GASFLOW = table("GasFlowDataSet")
WATER = table("WaterPropsDataSet")
AIR = table("AirPropsDataSet")
GASES = table("GasDataSet")
LIQUIDS = table("LiquidDataSet")
TRIMS = {"LinCvDataSet": table("LinCvDataSet"), "GlobeDataSet": table("GlobeDataSet"),
         "EqCvDataSet": table("EqCvDataSet")}


def interpolate(x1, x2, y1, y2, x):
    if x2 == x1:
        return (y1 + y2) / 2
    return y1 + (x - x1) / (x2 - x1) * (y2 - y1)


def lookup_by(rows, key, value, field):
    """Nearest record at or above value in key order, interpolated with the record before."""
    rows = sorted(rows, key=lambda r: r[key])
    r = next((i for i, row in enumerate(rows) if row[key] >= value), len(rows) - 1)
    a = rows[r - 1] if r > 0 else rows[r]
    b = rows[r]
    return interpolate(a[key], b[key], a[field], b[field], value)


# ---------------------------------------------------------------- the Cv calculation

def steam_property(p):
    if p < 9:
        return 1.31e-4 + 2.89e-3 * p - 5.08e-5 * p ** 2 + 2.05e-6 * p ** 3
    if p < 150:
        return 1.82e-3 + 2.47e-3 * p - 4.17e-6 * p ** 2 + 2.43e-8 * p ** 3 - 5.63e-11 * p ** 4
    if p < 1000:
        return 3.24e-3 + 2.26e-3 * p - 6.17e-7 * p ** 2 + 9.42e-10 * p ** 3 - 3.51e-13 * p ** 4
    raise ValueError("the test cases stay below 1000 psia")


def steam_k(p):
    if p < 1000:
        return 1.327 - 3.404e-4 * p + 1.34e-6 * p ** 2 - 2.4e-9 * p ** 3 + 1.35e-12 * p ** 4
    raise ValueError("the test cases stay below 1000 psia")


def piping_factor(d, d1, d2, c):
    k1 = 0.5 * (1 - (d / d1) ** 2) ** 2
    k2 = (1 - (d / d2) ** 2) ** 2
    kb1 = 1 - (d / d1) ** 4
    kb2 = 1 - (d / d2) ** 4
    sk = k1 + k2 + kb1 - kb2
    return (1 + sk / 890 * (c / d ** 2) ** 2) ** -0.5


def style_fl(tabfe, fluid):
    base = 0.88 if fluid == 1 else 0.9
    return tabfe if tabfe > 0.88 else tabfe + (base - tabfe) * 0.4


def operating_point(cvmode, fluid, tabfe, p1a, p2a, q, vp, cp, rho1, z, t, c, sg, k, valveid):
    fl = style_fl(tabfe, fluid)
    dp = p1a - p2a
    res = {"Prf": fl, "Xt": None, "Warning": "", "Cv": c, "Flow": q}
    if fluid == 1:
        ff = 0.96 - 0.28 * math.sqrt(vp / cp)
        dpm = fl ** 2 * (p1a - ff * vp)
        if dpm > dp:
            if cvmode:
                res["Cv"] = q / math.sqrt(dp / sg)
            else:
                res["Flow"] = c * math.sqrt(dp / sg)
        else:
            if cvmode:
                res["Cv"] = (q / fl) * math.sqrt(sg / (p1a - ff * vp))
            else:
                res["Flow"] = fl * c * math.sqrt((p1a - ff * vp) / sg)
            res["Warning"] = "Flashing" if vp > p2a else "Cavitating"
        res["Dpm"] = dpm
        return res
    x = dp / p1a
    xt = fl ** 2 * (0.86 if (fluid == 2 and valveid == 1) else 0.84)
    fk = k / 1.4
    res["Xt"] = xt
    if x > fk * xt:
        res["Warning"] = "*Sonic"
        x = fk * xt
        res["Dpm"] = x * p1a
        if fluid == 2:
            term = 1360 * p1a * 0.667 * math.sqrt(x / (sg * t * z))
        else:
            term = 42.2211 * math.sqrt(x * p1a * rho1)
    else:
        y = 1 - x / (3 * fk * xt)
        res["Dpm"] = x * p1a
        if fluid == 2:
            term = 1360 * p1a * y * math.sqrt(x / (sg * t * z))
        else:
            term = 63.3 * y * math.sqrt(x * p1a * rho1)
    if cvmode:
        res["Cv"] = q / term
    else:
        res["Flow"] = term * c
    return res


def cv_calc(o, gagep, valveid, superheat=1.0):
    """One operating point: o holds the calculation object's inputs after the form filled them."""
    q = o["Flow"] * o["FMF"]
    vp = o.get("VP", 0.26) or 0.0001
    cp = o.get("CP", 3206) or 0.0001
    t = single(o["InTemp"]) + 459.69
    offset = 14.696 if gagep else 0
    p1, p2 = o["P1"], o["P2"]
    if p1 < 0:
        p1 = 100
    if o["Fluid"] not in (1, 2) and p1 > 3208 - offset:
        p1 = 3208 - offset
    if o["Fluid"] == 1 and vp > p1 + 14.696:
        p1 = vp - 14.696 + 1
    if p2 >= p1:
        p2 = p1 - 1
    p1a, p2a = p1 + 14.696, p2 + 14.696
    dp = p1a - p2a
    r = {"DeltaPoverP1": dp / p1a, "GVF": 1.0, "GVFp1": 1.0, "Prf": o["TabFe"], "Xt": 0.0,
         "Warning": "", "CalculatedCv": 0.0, "Flow": o["Flow"]}
    d = single(o["ValveSize"])
    up, down = o["UpDiam"], o["DownDiam"]
    listcv = o["ListCv"]
    sg = o["SG"]
    cvmode = o["CalcforCv"]
    c = listcv
    tabfe = o["TabFe"]
    fluid = o["Fluid"]
    if fluid == 1:
        fl = tabfe
        ff = 0.96 - 0.28 * math.sqrt(vp / cp)
        dpch = fl ** 2 * (p1a - ff * vp)
        r["Dpm"] = dpch
        fd = 0.7 if valveid == 1 else 1.0
        visc = o["Visc"]
        if cvmode:
            c = q / math.sqrt(dp / sg)
            if not dpch > dp:
                c = (q / fl) * math.sqrt(sg / (p1a - ff * vp))
            op = operating_point(True, 1, tabfe, p1a, p2a, q, vp, cp, 0, 0, t, c, sg, 0, valveid)
            r.update(Dpm=op["Dpm"], Prf=op["Prf"], Warning=op["Warning"])
            r["Flow"] = q / o["FMF"] * sg
            c = op["Cv"]
            fl = op["Prf"]
            fs = fd ** 0.667 / fl ** 0.333 * (fl ** 2 * c ** 2 / (890 * d ** 4) + 1) ** (1 / 6)
            cs = (q * visc / (47 * dp)) ** 0.667 / fs
            fr = 1.044 - 0.358 * (cs / c) ** 0.665
            if fr < 0.48:
                c = cs
            elif fr <= 0.98:
                c = q / (math.sqrt(dp / sg) * fr)
            fp = piping_factor(d, up, down, c)
            if fp != 1 and not (fp > 1 and c / listcv > 1.25):
                if dpch > dp:
                    c = c / fp
            r["CalculatedCv"] = c
        else:
            qq = c * math.sqrt(dp / sg)
            if not dpch > dp:
                qq = fl * c * math.sqrt((p1a - ff * vp) / sg)
            op = operating_point(False, 1, tabfe, p1a, p2a, qq, vp, cp, 0, 0, t, c, sg, 0, valveid)
            r.update(Dpm=op["Dpm"], Prf=op["Prf"], Warning=op["Warning"])
            flow = op["Flow"]
            r["CalculatedCv"] = listcv
            fl = op["Prf"]
            cr = listcv
            fs = fd ** 0.667 / fl ** 0.333 * (fl ** 2 * cr ** 2 / (890 * d ** 4) + 1) ** (1 / 6)
            qs = (fs * cr) ** 1.5 * 47 * dp / visc
            fr = 1.004 - 0.358 * (flow / qs) ** 0.588
            if fr < 0.48:
                flow = qs
            elif fr <= 0.98:
                flow = math.sqrt(dp / sg) * cr * fr
            fp = piping_factor(d, up, down, listcv)
            if dpch > dp:
                flow = flow * fp
            r["Flow"] = flow / o["FMF"]
    elif fluid == 2:
        k, z = o["SpecHeat"], o["Compress"]
        xt = tabfe ** 2 * (0.86 if valveid == 1 else 0.84)
        x = dp / p1a
        fk = k / 1.4
        if x > fk * xt:
            r["Warning"] = "*Sonic"
            x = fk * xt
            term = 1360 * p1a * 0.667 * math.sqrt(x / (sg * t * z))
            if cvmode:
                c = q / term
                op = operating_point(True, 2, tabfe, p1a, p2a, q, vp, cp, 0, z, t, c, sg, k, valveid)
                r.update(Dpm=op["Dpm"], Prf=op["Prf"], Xt=op["Xt"], Warning=op["Warning"])
                cc = op["Cv"]
                r["CalculatedCv"] = cc / piping_factor(d, up, down, cc)
            else:
                qq = term * c
                op = operating_point(False, 2, tabfe, p1a, p2a, qq, vp, cp, 0, z, t, c, sg, k, valveid)
                r.update(Dpm=op["Dpm"], Prf=op["Prf"], Xt=op["Xt"], Warning=op["Warning"])
                r["CalculatedCv"] = listcv
                r["Flow"] = op["Flow"] * piping_factor(d, up, down, listcv) / o["FMF"]
        else:
            y = 1 - x / (3 * fk * xt)
            r["Dpm"] = x * p1a
            term = 1360 * p1a * y * math.sqrt(x / (sg * t * z))
            if cvmode:
                c = q / term
                r["CalculatedCv"] = c / piping_factor(d, up, down, c)
            else:
                r["CalculatedCv"] = listcv
                r["Flow"] = term * c * piping_factor(d, up, down, c) / o["FMF"]
            r["Xt"] = xt
        r["GVFp1"] = (p1a / 14.696) * (520 / t) * 8.0208542
        r["GVF"] = (p2a / 14.696) * (520 / t) * 8.0208542
    else:
        rho1 = steam_property(p1a)
        r["GVFp1"] = rho1
        r["GVF"] = steam_property(p2a)
        k = steam_k(p1a)
        x = dp / p1a
        xt = tabfe ** 2 * 0.84
        fk = k / 1.4
        if x > fk * xt:
            r["Warning"] = "*Sonic"
            x = fk * xt
            r["Dpm"] = x * p1a
            if cvmode:
                c = q / (42.2211 * math.sqrt(x * p1a * rho1))
                op = operating_point(True, 3, tabfe, p1a, p2a, q, vp, cp, rho1, 0, t, c, sg, k, valveid)
                r.update(Dpm=op["Dpm"], Prf=op["Prf"], Xt=op["Xt"], Warning=op["Warning"])
                cc = op["Cv"]
                r["CalculatedCv"] = cc / piping_factor(d, up, down, cc)
            else:
                w = 42.2211 * math.sqrt(x * p1a * rho1) * c
                op = operating_point(False, 3, tabfe, p1a, p2a, w, vp, cp, rho1, 0, t, c, sg, k, valveid)
                r.update(Dpm=op["Dpm"], Prf=op["Prf"], Xt=op["Xt"], Warning=op["Warning"])
                r["CalculatedCv"] = listcv
                # rated through the operating point's factor, as Cv mode sizes it
                r["Flow"] = op["Flow"] * piping_factor(d, up, down, listcv) / o["FMF"]
        else:
            y = 1 - x / (3 * fk * xt)
            r["Dpm"] = x * p1a
            term = 63.3 * y * math.sqrt(x * p1a * rho1)
            if cvmode:
                c = q / term
                r["CalculatedCv"] = c / piping_factor(d, up, down, c)
            else:
                r["CalculatedCv"] = listcv
                r["Flow"] = term * c * piping_factor(d, up, down, c) / o["FMF"]
            r["Xt"] = xt  # a non-choked steam pass reports xT as the gas pass does
    if cvmode:
        if r["CalculatedCv"] > listcv:
            r["Warning"] = "Valve capacity exceeded"
        r["CalculatedCv"] *= superheat
    else:
        r["Flow"] /= superheat
    if fluid not in (1, 2):
        # superheated steam is lighter than saturated steam by the factor squared (Cv ~ 1/sqrt(rho))
        r["GVFp1"] /= superheat ** 2
        r["GVF"] /= superheat ** 2
    return r


# ---------------------------------------------------------------- low-flow trims

LF_TRIMS = [
    (0.000002, 0.000158, "NA", 1), (0.000005, 0.000248, "NA", 1), (0.00001, 0.000349, "A", 1),
    (0.00002, 0.00049, "B", 1), (0.00005, 0.00079, "C", 1), (0.0001, 0.00108, "D", 1),
    (0.0002, 0.0015, "E", 1), (0.0005, 0.0021, "F", 2), (0.001, 0.0038, "G", 2),
    (0.002, 0.00468, "H", 2), (0.005, 0.00734, "I", 3), (0.01, 0.01, "J", 3),
    (0.02, 0.02, "K", 3), (0.05, 0.05, "L", 4), (0.1, 0.1, "M", 4), (0.2, 0.2, "N", 5)]
LF_CURVES = [(0.126, 14.28, 41.08, 1.9328), (0.126, 12.687, 36.12, 1.4329),
             (0.126, 11.804, 34.0696, 1.2526), (0.272, 9.8, 28.808, 0.99836),
             (0.256, 9.093099, 26.636, 0.98058)]


def lf_factors(fluid, q, rho, mu):
    c = {1: 50.6, 2: 0.007727906}.get(fluid, 0.073317783)
    out = []
    for d, centre, width, scale in LF_CURVES:
        re = c * q * rho / (d * mu)
        if re >= 10000:
            out.append(1.0)
        else:
            out.append(min(1.0, scale * math.exp(-(math.log(re) - centre) ** 2 / width)))
    return out


def lf_select(cv, fr):
    for nom, tested, code, curve in LF_TRIMS:
        if tested >= cv / fr[curve - 1]:
            return {"CvNominal": nom, "CvTested": tested, "TrimCode": code, "FR": fr[curve - 1]}
    nom, tested, code, curve = LF_TRIMS[-1]
    return {"CvNominal": nom, "CvTested": 0.0, "TrimCode": code, "FR": fr[4], "NotLowFlow": True}


def lf_tolerance(cv):
    for nom, tested, _, _ in LF_TRIMS:
        if round(nom * 1e6) == round(cv * 1e6):
            return tested
    return 0.2


def lf_band(cv, fr):
    if cv <= 0.0002:
        return fr[0]
    if cv <= 0.002:
        return fr[1]
    if cv <= 0.02:
        return fr[2]
    if cv <= 0.1:
        return fr[3]
    return fr[4]


def low_flow(p, gagep):
    """Liquid and gas only (the tests use these)."""
    res = {"flow": 0.0, "CvNominal": 0.0, "FlowWarning": "", "TrimCode": "", "FR": 0.0,
           "CalcCv": 0.0, "CvTested": 0.0}
    q = p["QQ"] * p["FMF"]
    offset = 14.696 if gagep else 0
    p1, p2 = p["P1"], p["P2"]
    if p1 < 0:
        p1 = 100
    if p["Fluid"] == 1 and p["VP"] > p1 + 14.696:
        p1 = p["VP"] - 14.696 + 1
    if p2 >= p1:
        p2 = p1 - 1
    dp = p1 - p2
    p1a = p1 + 14.696
    sg = p["Sg"]
    rho = 62.371 * sg
    fluid = p["Fluid"]
    assert fluid in (1, 2)
    if fluid == 1:
        ff = 0.96 - 0.28 * math.sqrt(p["VP"] / p["CP"])
        dpm = p1a - ff * p["VP"]
        choked = dpm <= dp
    else:
        t = single(p["InTemp"]) + 459.69
        k, z = p["SpecHeat"], p["Compress"]
        x = dp / p1a
        lim = k * 0.77 / 1.4
    if p["CalcforCv"]:
        if fluid == 1:
            cv = q / math.sqrt(dp / sg)
            if choked:
                cv = q * math.sqrt(sg / (p1a - ff * p["VP"]))
        else:
            if x > lim:
                x = lim
                res["FlowWarning"] = "*Choked Flow"
                cv = q / (1360 * p1a * 0.667 * math.sqrt(x / (sg * t * z)))
            else:
                y = 1 - x / (3 * lim)
                cv = q / (1360 * p1a * y * math.sqrt(x / (sg * t * z)))
        fr = lf_factors(fluid, q, rho, p["Visc"])
        sel = lf_select(cv, fr)
        res.update({k: v for k, v in sel.items() if k != "NotLowFlow"})
        res["CalcCv"] = cv
        if sel.get("NotLowFlow"):
            res["FlowWarning"] = "Not Low Flow"
        return res
    ct = lf_tolerance(p["Cv"])
    if fluid == 1:
        qf = ct * math.sqrt((p1a - ff * p["VP"]) / sg) if choked else ct * math.sqrt(dp / sg)
    else:
        y = 0.67 if x > lim else 1 - x / (3 * lim)
        qf = 1360 * p1a * y * math.sqrt(x / (sg * t * z)) * ct
    passes = 0
    while True:
        fr = lf_factors(fluid, qf, rho, p["Visc"])
        f = lf_band(p["Cv"], fr)
        if f <= 0:
            res["FlowWarning"] = "Larger Cv req."
            break
        if fluid == 1:
            req = (qf / f) * math.sqrt(sg / (p1a - ff * p["VP"])) if choked else qf / f / math.sqrt(dp / sg)
        else:
            req = (qf / f) / (1360 * p1a * y * math.sqrt(x / (sg * t * z)))
        ratio = req / ct
        if ratio > 2:
            qf *= 0.6
        elif ratio > 1.5:
            qf *= 0.8
        elif ratio > 1.25:
            qf *= 0.9
        elif ratio > 1.001:
            qf *= 0.99
        passes += 1
        if ratio < 1.001 or passes >= 1001:
            break
    res["flow"] = qf / p["FMF"]
    return res


# ---------------------------------------------------------------- pipe velocity and noise

PIPE_SIZES = [0.25, 0.38, 0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10, 12]
SCHED40 = [0.00072, 0.00133, 0.00211, 0.00371, 0.006, 0.0104, 0.01414, 0.0233, 0.03322, 0.0513,
           0.0884, 0.139, 0.2006, 0.347, 0.548, math.pi * 11.938 ** 2 / 4 / 144]


def pipe_index(size):
    for i, s in enumerate(PIPE_SIZES):
        if int(s * 100000) == int(size * 100000):
            return i
    return -1


def pipe_velocity(i, schedule, divisor, flow):
    assert schedule == "Sched 40"
    return flow / SCHED40[i] / divisor * 8.0208542 / 3600


def velocity_text(v):
    return fixed(v, 8, 1) + "  (" + fixed(v / 3.2808, 8, 1) + ")"


LIQ_CURVES = [(0.01963, 0.0498), (0.007895, 0.0516), (0.00378, 0.05348), (0.0037, 0.0518),
              (0.002939, 0.0518), (0.003172, 0.0504), (0.00133, 0.0526), (0.000377, 0.0562),
              (0.0001147, 0.0588)]


def liquid_noise_ratio(p1, p2, pct, listcv, corr, extra, div):
    c = listcv * (pct if pct != 0 else 0.001) / 100
    x = (abs(p1 + 14.696) - abs(p2 + 14.696)) / abs(p1 + 14.696)
    L = [math.log10(c / cn) / sn for cn, sn in LIQ_CURVES]
    f = 0.0
    if 0 < x < 0.1:
        f = L[0]
    else:
        for k in range(1, 9):
            if 0.1 * k <= x < 0.1 * (k + 1):
                f = L[k - 1] + (x - 0.1 * k) / 0.1 * (L[k] - L[k - 1])
                break
    if x > 0.9:
        return 666
    return f + (8.74 * math.log(abs(p1 + 14.696)) - 40.4) + corr + extra - 10 * math.log10(div) + 4.771


def gas_noise(schedule, size, cv, p1, p2):
    assert schedule == "Sched 40"  # schedule correction 0
    dp = p1 - p2
    r = dp / p1
    k = 38 * cv if size > 1 else 35 * cv
    l1 = max(0.0, 16.8 * math.log10(r) + 17.7)
    return 17 * math.log10(dp) + 60 + 23 * math.log10(k) - 85 + l1 + 10 * math.log10(29 / 12) - 10 * math.log10(3)


HYDRO_PIPES_SCHED40 = {1.5: (0.0411, 0.0037), 2: (0.0525, 0.0039), 2.5: (0.0627, 0.0052),
                       3: (0.0779, 0.0055), 4: (0.1023, 0.006), 6: (0.1541, 0.0071),
                       8: (0.2027, 0.0082)}


def hydrodynamic_noise_slotted(n, fl, slot_l, slot_h, valvesize, listcv, cvcalc, flow_gpm, p1a, p2a, vp, sg):
    """Slotted gate trim in Sched 40 pipe, outside cavitation (the case the tests use)."""
    l, H = slot_l * 0.0254, slot_h * 0.0254
    dv = valvesize * 0.0254
    p1, p2, pv = p1a * 6895, p2a * 6895, vp * 6895
    m = flow_gpm * sg * 0.0631
    rho = 997 * sg
    c = cvcalc
    di, s = HYDRO_PIPES_SCHED40[min(HYDRO_PIPES_SCHED40, key=lambda z: abs(z - valvesize))]
    xf = (p1 - p2) / (p1 - pv)
    dpc = min(p1 - p2, fl ** 2 * (p1 - pv))
    h = c / listcv * H
    dh = 2 * l * h / (l + h)
    fd = math.sqrt(math.pi * l * h / n) / (l + h)
    dpipe = math.sqrt(n * 4 / math.pi * l * h)
    xfz = 1 / math.sqrt(1650 * n * dh ** 2 / fl + 4.5)
    xfzp1 = xfz * (600000 / p1) ** 0.125
    dj = 0.0046 * fd * math.sqrt(c * fl)
    uvc = math.sqrt(2 * dpc / rho) / fl
    wm = uvc ** 2 * m * fl ** 2 / 2
    eta = 1e-4 * uvc / 1400
    assert not xf > xfzp1, "the hydrodynamic test case is chosen outside cavitation"
    wa = eta * wm * 0.25
    lpi = 10 * math.log10(3.2e9 * wa * rho * 1400 / di ** 2)
    kf = 0.036 * fl ** 2 * c * fd ** 0.75 / (1.17 * xfzp1 ** 1.5 * dv * dpipe) * (1 / (p1 - pv)) ** 0.57
    fp = kf * uvc / dj
    f0 = 5000 / (math.pi * di)
    tl = -10 - 10 * math.log10(3.9e7 * s / (443.499 * di)) - 20 * math.log10((fp / f0) ** 1.5 + f0 / fp)
    return lpi + tl - 10 * math.log10((di + 2 * s + 2) / (di + 2 * s))


def noise_text(level, limit):
    return "< %d" % limit if level < limit else fixed(level, 4, 0)


# ---------------------------------------------------------------- the form

def pressure_unit(label):
    return next(r for r in PRESSURE if r["LABEL"] == label)


def water_props(temp_f):
    return {k: lookup_by(WATER, "DEGREESF", temp_f, k) for k in ("VP", "VISC", "SG")}


def to_f(t, unit):
    return t * 1.8 + 32 if unit == "°C" else ((t - 273) * 1.8 + 32 if unit == "K" else t)


def edit_number(text):
    return float(text)


def property_edits(case, temp_f, pmf):
    """The property edits as the form fills them for the fluid (texts), or as the case types them."""
    if "props" in case:
        return case["props"]
    fluid = case["fluid"]
    if case["state"] == "Liquid":
        row = next(r for r in LIQUIDS if r["DISPLAY_NA"] == fluid)
        vp, sg, visc, cp = row["VAP_PRES"], row["SG_LIQ"], row["VISC"], row["CRIT_PRES"]
        if fluid == "Water":
            w = water_props(temp_f)
            vp, sg, visc = w["VP"], w["SG"], w["VISC"]
        return {"SG": general(sg), "Visc": general(visc),
                "VP": strip_trailing_zeros(fixed(vp / pmf, 15, 5)),
                "CP": strip_trailing_zeros(fixed(cp / pmf, 15, 5)),
                "VapPress": vp, "CritPress": cp}
    if case["state"] == "Gas":
        row = next(r for r in GASES if r["DISPLAY_NA"] == fluid)
        visc = row["VISC"]
        if fluid == "Air":
            visc = lookup_by(AIR, "DEGREESF", temp_f, "VISC")
        return {"SG": general(row["SG_GAS"]), "VP": general(row["SPEC_HEAT"]),
                "CP": general(row["COMPRESS"]), "Visc": general(visc)}
    return {}


def calc_condition(case, i):
    """The results-grid column of condition i (0 Min, 1 Norm, 2 Max) as a list of row texts,
    plus what the notes need."""
    cond = case["conditions"][i]
    pu = pressure_unit(case.get("punit", "psi"))
    pmf = pu["PMF"]
    gauge = case.get("gauge", True)
    state = case["state"]
    temp_f = to_f(float(cond["T"]), case.get("tunit", "°F")) if cond.get("T") else 60.0
    props = property_edits(case, temp_f, pmf)
    cvmode = case.get("mode", "Cv") == "Cv"
    style = case["style"]
    valveid = {"Gate": 1, "Globe": 2, "LowFlow": 3}[style]
    p1 = edit_number(cond["P1"]) * pmf - (0 if gauge else 14.696)
    p2 = edit_number(cond["P2"]) * pmf - (0 if gauge else 14.696)
    # flow unit
    funit = case.get("funit")
    if state == "Liquid":
        row = next(r for r in LIQFLOW if r["LABEL"] == (funit or "Gallons per Minute"))
        fmf, short = row["FMF"], row["SHLABEL"]
    elif state == "Gas":
        row = next(r for r in GASFLOW if r["LABEL"] == (funit or "Std cubic feet per hr"))
        fmf, short = row["FMF"], row["SHLABEL"]
    else:
        row = None
        fmf = 1.0
        short = "lbs/hr" if (funit or "Pounds per Hour") == "Pounds per Hour" else "kg/hr"
    col = {}
    notes = set()
    up, down = case["pipes"]
    idx_in, idx_out = pipe_index(up), pipe_index(down)
    sched = case.get("schedule", "Sched 40")

    if valveid == 3:
        p = {"P1": p1, "P2": p2, "InTemp": temp_f, "Fluid": 1 if state == "Liquid" else 2,
             "CalcforCv": cvmode}
        if state == "Liquid":
            p.update(FMF=fmf, Sg=float(props["SG"]), Visc=float(props["Visc"]),
                     VP=props["VapPress"], CP=props["CritPress"])
        else:
            p.update(FMF=fmf, Sg=float(props["SG"]), Visc=float(props["Visc"]),
                     SpecHeat=float(props["VP"]), Compress=float(props["CP"]))
        if cvmode:
            p["QQ"] = float(cond["Q"])
        else:
            p["Cv"] = float(case["cv"])
            p["QQ"] = 0.0
        if row is not None and state == "Gas" and row["LABEL"].startswith("Act"):
            p["FMF"] = to_standard_flow(p["FMF"], p1, 60)
        if row is not None and row["SHLABEL"] in ("lbs/hr", "kg/hr"):
            p["FMF"] = p["FMF"] / p["Sg"]
        r1 = low_flow(p, gauge)
        out = {"R1": r1}
        if cvmode:
            p2_ = dict(p, CalcforCv=False, Cv=r1["CvNominal"])
            r2 = low_flow(p2_, gauge)
            out["TrimFlow"] = r2["flow"]
            out["capcv"] = r1["CalcCv"]
        return out

    o = {"P1": p1, "P2": p2, "InTemp": temp_f, "FMF": fmf, "UpDiam": up, "DownDiam": down,
         "ValveSize": case["size"], "CalcforCv": cvmode}
    if state == "Liquid":
        o.update(Fluid=1, SG=float(props["SG"]), Visc=float(props["Visc"]),
                 VP=float(props["VP"]) * pmf, CP=float(props["CP"]) * pmf)
    elif state == "Gas":
        o.update(Fluid=2, SG=float(props["SG"]), Visc=float(props["Visc"]),
                 SpecHeat=float(props["VP"]), Compress=float(props["CP"]))
    else:
        o.update(Fluid=3, SpecHeat=1, Compress=1, SG=1.0)
    if cvmode:
        o["ListCv"] = float(case["cv"])
        o["Flow"] = float(cond["Q"])
    else:
        o["ListCv"] = float(cond["Q"])  # in flow mode the flow edits hold the rated Cv
        o["Flow"] = 10.0
    if state == "Gas" and row["LABEL"].startswith("Act"):
        o["FMF"] = to_standard_flow(o["FMF"], o["P1"], 60)
    if state == "Liquid" and row["SHLABEL"] in ("lbs/hr", "kg/hr"):
        o["FMF"] = o["FMF"] / o["SG"]
    if state == "Gas" and row["SHLABEL"] in ("lbs/hr", "kg/hr"):
        o["FMF"] = o["FMF"] / o["SG"]
    if state == "Steam":
        o["FMF"] = 1.0 if (funit or "Pounds per Hour") == "Pounds per Hour" else 2.204622128382255
    trim = None
    if valveid == 1:
        trim = next(r for r in TRIMS[case.get("table", "LinCvDataSet")]
                    if r["SIZE"] == case["size"] and r["CV"] == float(case["cv"]))
        o["TabFe"] = single(trim["PRF"])
    else:
        o["TabFe"] = 0.9
    r = cv_calc(o, gauge, valveid)
    linear = case.get("lin", True)
    rows = {}
    if cvmode:
        rows[1] = fixed(r["CalculatedCv"], 8, display_decimals(r["CalculatedCv"]))
        if valveid == 2 and r["CalculatedCv"] < 0.2:
            notes.add("CvLessThan")
        calculated = r["CalculatedCv"]
    else:
        rows[1] = fixed(r["Flow"], 8, display_decimals(r["Flow"]))
        calculated = o["ListCv"]
    rows[2] = fixed(r["Dpm"] / pmf, 8, 2) if state == "Liquid" else None
    rows[3] = travel_label(linear, calculated, o["ListCv"])
    qbase = (float(cond["Q"]) if cvmode else r["Flow"]) * o["FMF"]
    vin = pipe_velocity(idx_in, sched, r["GVFp1"], qbase)
    vout = pipe_velocity(idx_out, sched, r["GVF"], qbase)
    if state == "Steam":
        vin /= 8.0208542
        vout /= 8.0208542
    rows[4], rows[5] = velocity_text(vin), velocity_text(vout)
    geometry = (state == "Liquid" and case["fluid"] == "Water" and trim is not None and
                trim.get("NUMSLOTS", 0) != 0)
    if geometry:
        lvl = hydrodynamic_noise_slotted(round(trim["NUMSLOTS"]), r["Prf"], trim["SLOT_L"],
                                         trim["SLOT_H"], single(case["size"]), o["ListCv"],
                                         calculated, qbase, o["P1"] + 14.696, o["P2"] + 14.696,
                                         o["VP"], o["SG"])
        rows[6] = noise_text(lvl, 75)
    elif state == "Liquid":
        lvl = liquid_noise_ratio(o["P1"], o["P2"], calculated / o["ListCv"] * 100, o["ListCv"], 0, 0, 3)
        rows[6] = "NA (ΔP/P1 > 0.9)" if lvl == 666 else noise_text(lvl, 75)
    else:
        cv = r["CalculatedCv"] if (cvmode and r["CalculatedCv"] != 0) else o["ListCv"]
        rows[6] = noise_text(gas_noise(sched, single(case["size"]), cv, o["P1"], o["P2"]), 70)
    rows[7] = fixed(r["DeltaPoverP1"], 15, 2)
    rows[8] = r["Warning"]
    if r["Warning"] == "*Sonic":
        notes.add("Sonic")
    if valveid == 1:
        rows[9] = fixed(r["Prf"] if state == "Liquid" else r["Xt"], 15, 2)
    return {"rows": rows, "notes": notes, "short": short, "punits": pu["UNITS"]}


def complete(case, i):
    c = case["conditions"][i]
    if not c:
        return False
    have = lambda k: bool(c.get(k))
    if have("P1") and have("P2") and have("Q") and float(c["Q"]) > 0 and (
            have("T") or case["fluid"] == "Saturated Steam"):
        return True
    return False


G_TEXT = ("* The gas has reached maximum velocity through the seats. Further decreases in downstream "
          "pressure will not increase flow. The calculated Cv shown on the report has been adjusted as "
          "detailed in the ISA sizing standards and will provide the necessary flow.")
L_TEXT = "* Cv < 0.2 should be solved using Low Flow option"
T_TEXT = ("Selected travel is greater than 100%, please consult your Quentari client consultant for "
          "further help/information.")


def notes_lines(notes):
    if "CvGreaterThan" in notes:
        return ["* Not a Low Flow application, Cv > 0.2 should be solved using Globe option"]
    if "Sonic" in notes and "LFCalcNote" in notes:
        return [G_TEXT, "", T_TEXT]
    if "Sonic" in notes and "CvLessThan" in notes:
        return [L_TEXT, "", G_TEXT]
    if "Sonic" in notes:
        return [G_TEXT]
    if "CvLessThan" in notes:
        return [L_TEXT]
    if "LFCalcNote" in notes:
        return [T_TEXT]
    if "LFoutofrange" in notes:
        return ["* Selected flow exceeds the effective control range. It is recommended that you "
                "inrease the minimum required flow or choose a lower maximum required flow."]
    return []


class Grid:
    """The results grid as the calculation writes it: cells by (row, column), a yellow mark, and
    the row count (cells of rows beyond it are dropped, as when a grid shrinks)."""

    def __init__(self):
        self.rows = 10
        self.cells = {}
        self.yellow = set()

    def set(self, r, c, t):
        self.cells[(r, c)] = t

    def set_row_count(self, n):
        self.rows = n
        self.cells = {k: v for k, v in self.cells.items() if k[0] < n}
        self.yellow = {k for k in self.yellow if k[0] < n}


def prepare(g, case):
    """What every condition's call writes before its calculation."""
    cvmode = case.get("mode", "Cv") == "Cv"
    pu = pressure_unit(case.get("punit", "psi"))
    g.set_row_count(10)
    for c, t in enumerate(["Calculation", "Units", "Min", "Norm", "Max"]):
        g.set(0, c, t)
    for r, t in enumerate(["Delta P Max", "Travel", "P1 Velocity", "P2 Velocity", "Predicted Noise",
                           "ΔP/P1Abs", "Flow Warnings"], start=2):
        g.set(r, 0, t)
    for k in [(1, 2), (3, 2), (1, 3), (3, 3)]:
        g.yellow.discard(k)
    g.set(3, 1, "%")
    g.set(6, 1, "dB")
    style = case["style"]
    if style == "Gate":
        g.set(9, 0, "Operational Fʟ" if case["state"] == "Liquid" else "Calculated Xt")
    elif style == "LowFlow":
        g.set_row_count(6)
    else:
        g.set_row_count(9)
    g.set(2, 1, "psi" if pu["UNITS"] == "psig" else pu["UNITS"])
    if cvmode:
        g.set(1, 0, "Calculated Cv")
    else:
        g.set(1, 0, "Calculated Flow")


def flow_short_label(case):
    state, funit = case["state"], case.get("funit")
    if state == "Liquid":
        return next(r for r in LIQFLOW if r["LABEL"] == (funit or "Gallons per Minute"))["SHLABEL"]
    if state == "Gas":
        return next(r for r in GASFLOW if r["LABEL"] == (funit or "Std cubic feet per hr"))["SHLABEL"]
    return "lbs/hr" if (funit or "Pounds per Hour") == "Pounds per Hour" else "kg/hr"


def grid(case):
    """The whole results grid after one Calculate, and the notes below it."""
    style, state = case["style"], case["state"]
    cvmode = case.get("mode", "Cv") == "Cv"
    g = Grid()
    notes = set()
    done = [complete(case, i) for i in range(3)]
    lf = {}
    for i in range(3):
        if not done[i]:
            continue
        col = i + 2
        prepare(g, case)
        if not cvmode:
            g.set(1, 1, flow_short_label(case))
        res = calc_condition(case, i)
        if style != "LowFlow":
            for r, t in res["rows"].items():
                if t is not None:
                    g.set(r, col, t)
            if state != "Liquid":  # a gas or steam has no maximum pressure drop
                g.set(2, col, "NA")
                g.set(2, 1, "")
            g.set(4, 1, "ft/sec. (m/sec.)")
            g.set(5, 1, "ft/sec. (m/sec.)")
            notes |= res["notes"]
            continue
        lf[i] = res
        r1 = res["R1"]
        if cvmode:
            if i > 0:
                g.set(2, 0, "Calculated Cv")
            g.set(1, 0, "Nominal Cv")
            g.set(3, 0, "Trim Code")
            g.set(4, 0, "Capacity")
            for r in (1, 2, 3):
                g.set(r, 1, "")
            if r1["FlowWarning"] != "Not Low Flow":
                g.set(1, col, format_number(8, display_decimals(r1["CvNominal"]), r1["CvNominal"]))
                g.set(2, 0, "")
                g.set(2, col, "")
                g.set(3, col, r1["TrimCode"])
                lf_range_checks(lf, i, g, notes, done)
            else:
                for r in (1, 2, 3):
                    g.set(r, col, "")
            if r1["CvTested"] != 0:
                g.set(4, col, fixed(r1["CalcCv"] / r1["CvTested"] * 100, 8, 1))
                g.set(4, 0, "Capacity")
            else:
                g.set(4, col, "NA")
        else:
            g.set(1, 0, "Calculated Flow")
            g.set(2, 0, "")
            g.set(2, 1, "")
            if r1["FlowWarning"] != "Larger Cv req.":
                g.set(1, col, general(r1["flow"], 4, display_decimals(r1["flow"])))
            else:
                g.set(1, col, "NA")
                g.set(2, col, "")
            g.set(4, 0, "")
            g.set(2, col, "")
            g.set(3, 0, "")
            g.set(3, 1, "")
            g.set(3, col, "")
        g.set(5, 0, "Warnings")
        g.set(5, 1, "")
        g.set(5, col, r1["FlowWarning"])
        if cvmode:
            over = (r1["CvNominal"] < r1["CalcCv"]) if i == 0 else (
                r1["CvTested"] != 0 and r1["CalcCv"] / r1["CvTested"] * 100 > 100)
            if over:
                notes.add("LFCalcNote")
        if any(g.cells.get((5, c)) == "*Choked Flow" for c in (2, 3, 4)):
            notes.add("Sonic")
        if any(g.cells.get((5, c)) == "Not Low Flow" for c in (2, 3, 4)):
            notes.add("CvGreaterThan")
    cells = {"%d,%d" % k: v for k, v in sorted(g.cells.items())}
    return {"rows": g.rows, "cells": cells, "yellow": sorted("%d,%d" % k for k in g.yellow),
            "notes": notes_lines(notes)}


def mark(g, r, c, text):
    g.set(r, c, text)
    g.yellow.add((r, c))


def lf_range_checks(lf, i, g, notes, done):
    """Range checks of the low-flow trims after condition i (Cv mode)."""
    def nominal_text(r):
        return format_number(8, display_decimals(r["CvNominal"]), r["CvNominal"])
    if i == 1:
        n = lf[1]
        if n["TrimFlow"] != 0 and 0 in lf:
            if n["TrimFlow"] / 5 >= lf[0]["TrimFlow"]:
                mark(g, 1, 2, "* " + nominal_text(n["R1"]))
                mark(g, 3, 2, "* " + n["R1"]["TrimCode"])
                notes.add("LFoutofrange")
            else:
                g.set(1, 2, nominal_text(n["R1"]))
                g.set(3, 2, n["R1"]["TrimCode"])
    if i == 2:
        m = lf[2]
        if m["TrimFlow"] == 0:
            return
        for x in (1, 0):
            col = x + 2
            if x not in lf:
                g.set(3, col, "")
                g.set(4, col, "")
                continue
            if m["TrimFlow"] / 5 >= lf[x]["TrimFlow"]:
                mark(g, 1, col, "* " + nominal_text(m["R1"]))
                mark(g, 3, col, "* " + m["R1"]["TrimCode"])
                notes.add("LFoutofrange")
                g.set(4, col, fixed(lf[x]["capcv"] / m["R1"]["CvTested"] * 100, 8, 1))
            else:
                g.set(1, col, nominal_text(m["R1"]))
                g.set(3, col, m["R1"]["TrimCode"])
                pc = lf[x]["capcv"] / m["R1"]["CvTested"] * 100
                if pc <= 100:
                    g.set(4, col, fixed(pc, 8, 1))
                    g.yellow.discard((4, col))
                else:
                    mark(g, 4, col, "*" + fixed(pc, 8, 1))
                    notes.add("LFCalcNote")


# ---------------------------------------------------------------- the cases

def cond(p1, p2, t, q):
    return {"P1": p1, "P2": p2, "T": t, "Q": q}


CASES = {
    # Water on a sliding gate, Cv mode, slotted trim (hydrodynamic noise, from the flow in gpm).
    "gate-water-cv": {
        "style": "Gate", "state": "Liquid", "fluid": "Water", "size": 2, "cv": "60",
        "pipes": (2, 2), "conditions": [cond("100", "80", "60", "50"), cond("100", "60", "60", "120"),
                                         cond("150", "100", "60", "200")]},
    # Water on a large sliding gate in cubic metres per hour: the noise of the slotted trim is
    # worked out from the flow in gpm (340 m³/h is 1497 gpm).
    "gate-water-m3h-noise": {
        "style": "Gate", "state": "Liquid", "fluid": "Water", "size": 6, "cv": "400",
        "funit": "Cubic Meters per Hour", "pipes": (6, 6),
        "conditions": [{}, cond("200", "130", "60", "340"), {}]},
    # Water on a globe valve in flow mode (the flow edits hold the rated Cv).
    "globe-water-flow": {
        "style": "Globe", "state": "Liquid", "fluid": "Water", "size": 2, "cv": "46", "mode": "Flow",
        "pipes": (2, 2), "conditions": [cond("100", "80", "60", "46"), cond("100", "50", "60", "46"),
                                         cond("100", "5", "260", "46")]},
    # Air on a sliding gate, Cv mode; Max is choked.
    "gate-air-cv": {
        "style": "Gate", "state": "Gas", "fluid": "Air", "size": 2, "cv": "24", "pipes": (2, 2),
        "conditions": [cond("100", "90", "60", "20000"), cond("100", "60", "60", "40000"),
                       cond("100", "0", "60", "50000")]},
    # Air on a globe valve in flow mode.
    "globe-air-flow": {
        "style": "Globe", "state": "Gas", "fluid": "Air", "size": 2, "cv": "30", "mode": "Flow",
        "pipes": (2, 2), "conditions": [{}, cond("50", "40", "60", "30"), cond("50", "0", "60", "30")]},
    # Saturated steam on a globe valve, Cv mode (no temperatures needed); Max is choked.
    "globe-steam-cv": {
        "style": "Globe", "state": "Steam", "fluid": "Saturated Steam", "size": 2, "cv": "46",
        "pipes": (2, 2), "conditions": [cond("100", "90", "", "1000"), cond("100", "70", "", "2000"),
                                         cond("100", "10", "", "3000")]},
    # Saturated steam on a sliding gate in flow mode, in kilograms per hour.
    "gate-steam-flow-kg": {
        "style": "Gate", "state": "Steam", "fluid": "Saturated Steam", "size": 2, "cv": "24",
        "mode": "Flow", "funit": "Kilograms per Hour", "pipes": (2, 2),
        "conditions": [cond("150", "120", "", "24"), {}, cond("150", "30", "", "24")]},
    # Water in bar and cubic metres per hour, on a globe valve with reducers (piping factor);
    # Max cavitates.
    "globe-water-bar-m3h": {
        "style": "Globe", "state": "Liquid", "fluid": "Water", "size": 2, "cv": "30",
        "punit": "bar", "funit": "Cubic Meters per Hour", "pipes": (3, 3),
        "conditions": [cond("7", "5", "60", "10"), cond("7", "4", "60", "20"), cond("10", "0.5", "60", "25")]},
    # Air in actual cubic feet per hour with absolute pressures.
    "gate-air-actual-abs": {
        "style": "Gate", "state": "Gas", "fluid": "Air", "size": 2, "cv": "24", "gauge": False,
        "funit": "Actual cubic feet per hr", "pipes": (2, 2),
        "conditions": [cond("114.696", "94.696", "60", "3000"), {}, cond("214.696", "114.696", "60", "6000")]},
    # Low-flow water, Cv mode: small flows select trims, range checks across conditions.
    "lowflow-water-cv": {
        "style": "LowFlow", "state": "Liquid", "fluid": "Water", "pipes": (2, 2),
        "conditions": [cond("100", "50", "60", "0.001"), cond("100", "50", "60", "0.01"),
                       cond("100", "50", "60", "0.05")]},
    # Low-flow water whose Norm flow is far too large for a low-flow trim.
    "lowflow-not-low-flow": {
        "style": "LowFlow", "state": "Liquid", "fluid": "Water", "pipes": (2, 2),
        "conditions": [cond("100", "50", "60", "0.01"), cond("100", "50", "60", "5"), {}]},
}


def check_margins():
    """Every number shown must sit clear of a rounding boundary, so that a different but equally
    correct order of floating-point operations cannot change a pinned text."""
    global fixed, general
    plain_fixed, plain_general = fixed, general

    def guarded(fn):
        def f(x, *a):
            t = fn(x, *a)
            if not a or a[0] >= 10:  # edits show table values exactly
                return t
            for eps in (1e-7, -1e-7):
                if fn(x * (1 + eps), *a) != t:
                    raise AssertionError("%r shown as %r is at a rounding boundary" % (x, t))
            return t
        return f
    fixed, general = guarded(plain_fixed), guarded(plain_general)
    try:
        for case in CASES.values():
            grid(case)
    finally:
        fixed, general = plain_fixed, plain_general


def main():
    check_margins()
    out = {}
    for name, case in CASES.items():
        g = grid(case)
        g["input"] = dict(case, pipes=list(case["pipes"]))
        out[name] = g
    json.dump(out, sys.stdout, ensure_ascii=False, indent=1, sort_keys=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
