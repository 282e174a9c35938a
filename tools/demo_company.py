#!/usr/bin/env python3
"""Writes the text sources of the demo company into demo/.

The demo is one small trading company kept in yDASK for two years (2024 and
2025): a chart of accounts of a few hundred accounts (functions A, P and B,
synthetic groups without function, closed accounts, quantity accounts), a
ledger archive of a few thousand entries spread over the months and the
trial balance that follows from the opening balances and the ledger. The
situations (balance sheet, profit and loss, the balance sheet in thousands)
and their correlations are written to demo/situations.txt.

Everything is generated from a fixed seed, so the sources are stable; run it
again only to change the demo:  python3 tools/demo_company.py [demo-dir]
demobuild then turns the text sources into tables.
"""
import os
import random
import sys
from collections import defaultdict

VAT = 0.19

# Synthetic groups without function: classes, and the first-degree groups
# above the accounts that carry a function.
GROUPS = {
    "1": "Conturi de capitaluri", "2": "Conturi de imobilizari", "3": "Conturi de stocuri",
    "4": "Conturi de terti", "5": "Conturi de trezorerie", "6": "Conturi de cheltuieli",
    "7": "Conturi de venituri", "10": "Capital si rezerve", "11": "Rezultatul reportat",
    "12": "Rezultatul exercitiului", "16": "Imprumuturi", "20": "Imobilizari necorporale",
    "21": "Imobilizari corporale", "28": "Amortizari", "30": "Stocuri de materii prime",
    "37": "Marfuri", "40": "Furnizori", "41": "Clienti", "42": "Personal", "43": "Asigurari sociale",
    "44": "Bugetul statului", "46": "Debitori si creditori diversi", "51": "Conturi la banci",
    "53": "Casa", "60": "Cheltuieli privind stocurile", "61": "Cheltuieli cu serviciile executate de terti",
    "62": "Cheltuieli cu alte servicii", "63": "Cheltuieli cu alte impozite", "64": "Cheltuieli cu personalul",
    "66": "Cheltuieli financiare", "68": "Cheltuieli cu amortizarile", "69": "Cheltuieli cu impozitul pe profit",
    "70": "Cifra de afaceri", "75": "Alte venituri din exploatare", "76": "Venituri financiare",
    "411": "Clienti", "442": "Taxa pe valoarea adaugata", "512": "Conturi curente la banci",
    "645": "Cheltuieli privind asigurarile sociale",
}

# Accounts with a function: code, title, function.
ACCOUNTS = [
    ("1012", "Capital subscris varsat", "P"), ("1061", "Rezerve legale", "P"),
    ("117", "Rezultatul reportat", "B"), ("121", "Profit sau pierdere", "B"),
    ("162", "Credite bancare pe termen lung", "P"), ("205", "Concesiuni, brevete, licente", "A"),
    ("2131", "Echipamente tehnologice", "A"), ("2133", "Mijloace de transport", "A"),
    ("214", "Mobilier si aparatura birotica", "A"), ("2805", "Amortizarea licentelor", "P"),
    ("2813", "Amortizarea instalatiilor", "P"), ("2814", "Amortizarea altor imobilizari", "P"),
    ("301", "Materii prime", "A"), ("345", "Produse finite", "A"), ("371", "Marfuri", "A"),
    ("401", "Furnizori", "P"), ("4111", "Clienti", "A"), ("421", "Personal - salarii datorate", "P"),
    ("431", "Asigurari sociale", "P"), ("4411", "Impozitul pe profit", "P"),
    ("444", "Impozitul pe venituri de natura salariilor", "P"), ("4423", "TVA de plata", "P"),
    ("4424", "TVA de recuperat", "A"), ("4426", "TVA deductibila", "A"), ("4427", "TVA colectata", "P"),
    ("4428", "TVA neexigibila", "B"), ("461", "Debitori diversi", "A"), ("462", "Creditori diversi", "P"),
    ("473", "Decontari din operatii in curs", "B"), ("5121", "Conturi la banci in lei", "A"),
    ("5124", "Conturi la banci in valuta", "A"), ("5311", "Casa in lei", "A"),
    ("581", "Viramente interne", "B"), ("601", "Cheltuieli cu materiile prime", "A"),
    ("602", "Cheltuieli cu materialele consumabile", "A"), ("607", "Cheltuieli privind marfurile", "A"),
    ("611", "Cheltuieli cu intretinerea si reparatiile", "A"), ("612", "Cheltuieli cu redevente si chirii", "A"),
    ("613", "Cheltuieli cu primele de asigurare", "A"), ("622", "Cheltuieli privind comisioanele", "A"),
    ("623", "Cheltuieli de protocol si reclama", "A"), ("624", "Cheltuieli cu transportul", "A"),
    ("625", "Cheltuieli cu deplasari", "A"), ("626", "Cheltuieli postale si telecomunicatii", "A"),
    ("627", "Cheltuieli cu serviciile bancare", "A"), ("628", "Alte cheltuieli cu serviciile", "A"),
    ("635", "Cheltuieli cu alte impozite si taxe", "A"), ("641", "Cheltuieli cu salariile", "A"),
    ("6451", "Contributia la asigurarile sociale", "A"), ("6458", "Alte cheltuieli sociale", "A"),
    ("666", "Cheltuieli privind dobanzile", "A"), ("6811", "Cheltuieli cu amortizarea", "A"),
    ("691", "Cheltuieli cu impozitul pe profit", "A"), ("701", "Venituri din vanzarea produselor", "P"),
    ("704", "Venituri din servicii prestate", "P"), ("707", "Venituri din vanzarea marfurilor", "P"),
    ("709", "Reduceri comerciale acordate", "A"), ("758", "Alte venituri din exploatare", "P"),
    ("766", "Venituri din dobanzi", "P"),
]
SUPPLIERS = 60
CLIENTS = 80
CLOSED = [("5125", "Sume in curs de decontare", "A"), ("4092", "Furnizori - debitori", "A")]
QUANTITY = {"301": "KG", "371": "BUC"}

# Opening balances of 2024 (the 2023 closing), debit positive, credit negative.
OPENING_2024 = {
    "2131": 120000, "2133": 45000, "214": 9000, "205": 8000, "2813": -42000, "2814": -6000, "2805": -3000,
    "301": 15000, "371": 40000, "5121": 35000, "5311": 2000,
    "421": -12000, "431": -5000, "444": -1500, "4423": -3500, "162": -50000, "1012": -20000, "1061": -4000,
}


def analytic(code, n):
    return "%s.%05d" % (code, n)


class Ledger:
    def __init__(self):
        self.entries = []  # (month, debit, credit, amount)

    def add(self, month, debit, credit, amount):
        amount = round(amount, 2)
        if amount > 0:
            self.entries.append((month, debit, credit, amount))


def simulate(year, rng, opening):
    """One year of activity; returns the ledger and the closing balances."""
    led = Ledger()
    bal = defaultdict(float, opening)

    def post(month, d, c, v):
        v = round(v, 2)
        if v <= 0:
            return
        led.add(month, d, c, v)
        bal[d] += v
        bal[c] -= v

    growth = 1.0 if year == 2024 else 1.12
    for m in range(1, 13):
        # Purchases of goods and materials from suppliers.
        for _ in range(rng.randint(14, 20)):
            s = analytic("401", rng.randint(1, SUPPLIERS))
            net = round(rng.uniform(800, 6000) * growth, 2)
            acc = "371" if rng.random() < 0.8 else "301"
            post(m, acc, s, net)
            post(m, "4426", s, net * VAT)
        # Sales of goods and services.
        for _ in range(rng.randint(20, 28)):
            cl = analytic("4111", rng.randint(1, CLIENTS))
            net = round(rng.uniform(1200, 7500) * growth, 2)
            rev = "707" if rng.random() < 0.75 else ("704" if rng.random() < 0.6 else "701")
            post(m, cl, rev, net)
            post(m, cl, "4427", net * VAT)
            if rev == "707":
                post(m, "607", "371", min(net * 0.5, max(bal["371"], 0)))
        if rng.random() < 0.5:
            cl = analytic("4111", rng.randint(1, CLIENTS))
            post(m, "709", cl, rng.uniform(100, 600))
        # Materials used.
        post(m, "601", "301", max(bal["301"], 0) * rng.uniform(0.7, 0.85))
        post(m, "602", "301", min(max(bal["301"], 0) * 0.1, 600))
        # Services from suppliers.
        for acc in ("611", "612", "613", "622", "623", "624", "625", "626", "628"):
            if acc == "612" or rng.random() < 0.6:
                s = analytic("401", rng.randint(1, SUPPLIERS))
                net = round(rng.uniform(150, 2500) * (3 if acc == "612" else 1), 2)
                post(m, acc, s, net)
                post(m, "4426", s, net * VAT)
        post(m, "627", "5121", rng.uniform(40, 180))
        post(m, "635", "5121", rng.uniform(50, 300) if m in (3, 6, 9, 12) else 0)
        # Salaries: accrual, withholdings, contributions and payment.
        gross = round(rng.uniform(21000, 24000) * growth, 2)
        post(m, "641", "421", gross)
        post(m, "421", "431", gross * 0.35)
        post(m, "421", "444", gross * 0.065)
        post(m, "6451", "431", gross * 0.0225)
        post(m, "6458", "5311", rng.uniform(100, 400))
        # Depreciation.
        post(m, "6811", "2813", 1250)
        post(m, "6811", "2814", 230)
        post(m, "6811", "2805", 120)
        # Collections from clients and payments to suppliers.
        for code, n in (("4111", CLIENTS), ("401", SUPPLIERS)):
            for k in range(1, n + 1):
                a = analytic(code, k)
                due = bal[a] if code == "4111" else -bal[a]
                if due > 0 and rng.random() < 0.8:
                    v = round(due * rng.uniform(0.6, 1.0), 2)
                    if code == "4111":
                        post(m, "5121", a, v)
                    else:
                        post(m, a, "5121", v)
        # Last month's payroll and taxes are paid.
        post(m, "421", "5121", max(-bal["421"], 0))
        post(m, "431", "5121", max(-bal["431"], 0))
        post(m, "444", "5121", max(-bal["444"], 0))
        # Cash for the petty-cash account.
        post(m, "5311", "5121", 500 if bal["5311"] < 1500 else 0)
        # Interest.
        post(m, "666", "5121", round(-bal["162"] * 0.07 / 12, 2))
        post(m, "5121", "766", rng.uniform(5, 40))
        post(m, "162", "5121", 1000)
        # Monthly VAT settlement.
        collected, deductible = -bal["4427"], bal["4426"]
        if collected > deductible:
            post(m, "4427", "4426", deductible)
            post(m, "4427", "4423", collected - deductible)
        else:
            post(m, "4427", "4426", collected)
            post(m, "4424", "4426", deductible - collected)
        post(m, "4423", "5121", max(-bal["4423"], 0))
        post(m, "5121", "758", rng.uniform(0, 150) if rng.random() < 0.3 else 0)
    # Year end: profit tax, then expenses and revenues closed into the result.
    revenue = sum(-bal[a] for a, _, f in ACCOUNTS if a[0] == "7" and f == "P")
    expense = sum(bal[a] for a, _, f in ACCOUNTS if a[0] == "6" or a == "709")
    tax = round(max(revenue - expense, 0) * 0.16, 2)
    post(12, "691", "4411", tax)
    for a, _, f in ACCOUNTS:
        if a[0] == "6" or a == "709":
            post(12, "121", a, bal[a])
        elif a[0] == "7" and f == "P":
            post(12, a, "121", -bal[a])
    return led, bal


def account_list():
    rows = []
    for code, title in GROUPS.items():
        rows.append((code, "", title, "", True))
    for code, title, f in ACCOUNTS:
        rows.append((code, "", title, f, True))
        if code in QUANTITY:
            rows.append((code, QUANTITY[code], title + " (cantitativ)", f, True))
    for k in range(1, SUPPLIERS + 1):
        rows.append((analytic("401", k), "", "Furnizor %d SRL" % k, "P", True))
    for k in range(1, CLIENTS + 1):
        rows.append((analytic("4111", k), "", "Client %d SA" % k, "A", True))
    for code, title, f in CLOSED:
        rows.append((code, "", title, f, False))
    rows.sort(key=lambda r: (r[0].ljust(11), r[1]))
    return rows


def synthetic_of(code):
    return code.split(".")[0] if "." in code else None


def money(v):
    s = "%.2f" % v
    return s[:-3] if s.endswith(".00") else s


def write_accounting(path, year, opening, led):
    months = defaultdict(lambda: [[0.0] * 12, [0.0] * 12])
    for m, d, c, v in led.entries:
        for acc, side in ((d, 0), (c, 1)):
            for key in {acc, synthetic_of(acc)} - {None}:
                months[key][side][m - 1] += v
    open_by = defaultdict(float)
    for acc, v in opening.items():
        for key in {acc, synthetic_of(acc)} - {None}:
            open_by[key] += v
    lines = [
        "# The accounting database of %d: its own catalogue, state, chart of accounts," % year,
        "# trial balance and ledger archive (read-only for yTAVRIN). Written by",
        "# tools/demo_company.py.",
        "table FILES.DBF", "field ALIAS C 8", "field NAME C 12", "field PATH C 40", "field USER C 30",
        "field OPEN C 10", "fields INDF 1 8 1 C 12", "fields INDK 1 8 1 C 60",
        "rec ALIAS=stat|NAME=STARE|USER=Stare contabilitate",
        "rec ALIAS=cont|NAME=CONT|USER=Plan de conturi|INDF1=CONT.NTX|INDK1=CONT+UM",
        "rec ALIAS=cbal|NAME=CBAL|USER=Balanta de verificare|INDF1=CBAL.NTX|INDK1=CONT+UM",
        "rec ALIAS=acm|NAME=ACM|USER=Arhiva note contabile|INDF1=ACM1.NTX|INDK1=CONTDB+CONTCR|INDF2=ACM2.NTX|INDK2=CONTCR+CONTDB",
        "", "table STARE.DBF", "field DATA D 8", "field ARHDATA D 8", "field STARE C 10", "field CONFIG C 20",
        "field NB_UPD N 3", "rec DATA=%d1231|ARHDATA=%d0101|STARE=ANUAL" % (year, year), "",
        "table CONT.DBF", "field CONT C 11", "field UM C 3", "field TITLU C 60", "field FUNCTIA C 1",
        "field DESCH L 1", "index CONT.NTX CONT+UM",
    ]
    accounts = account_list()
    for code, um, title, f, open_ in accounts:
        rec = "rec CONT=%s" % code
        if um:
            rec += "|UM=%s" % um
        rec += "|TITLU=%s" % title
        if f:
            rec += "|FUNCTIA=%s" % f
        rec += "|DESCH=%s" % ("T" if open_ else "F")
        lines.append(rec)
    lines += ["", "table CBAL.DBF", "field CONT C 11", "field UM C 3", "field S0DB N 15 2", "field S0CR N 15 2",
              "fields RDB 1 12 2 N 15 2", "fields RCR 1 12 2 N 15 2", "index CBAL.NTX CONT+UM"]
    total_db = total_cr = 0.0
    for code, um, title, f, open_ in accounts:
        if not f or not open_:
            continue
        if um:
            # Quantities: a unit price of 10 for the demo's stock accounts.
            src_open = open_by.get(code, 0) / 10
            db, cr = [round(x / 10, 2) for x in months[code][0]], [round(x / 10, 2) for x in months[code][1]]
        else:
            src_open = open_by.get(code, 0)
            db, cr = months[code]
        if not src_open and not any(db) and not any(cr):
            continue
        rec = "rec CONT=%s" % code
        if um:
            rec += "|UM=%s" % um
        if src_open > 0:
            rec += "|S0DB=%s" % money(src_open)
        elif src_open < 0:
            rec += "|S0CR=%s" % money(-src_open)
        for i in range(12):
            if db[i]:
                rec += "|RDB%02d=%s" % (i + 1, money(db[i]))
            if cr[i]:
                rec += "|RCR%02d=%s" % (i + 1, money(cr[i]))
        lines.append(rec)
        if not um and synthetic_of(code) is None and code not in ("401", "4111"):
            total_db += max(src_open, 0) + sum(db)
            total_cr += max(-src_open, 0) + sum(cr)
    lines += ["", "table ACM.DBF", "field CONTDB C 11", "field CONTCR C 11", "field LUNA C 2", "field VAL N 15 2",
              "index ACM1.NTX CONTDB+CONTCR", "index ACM2.NTX CONTCR+CONTDB"]
    for m, d, c, v in led.entries:
        lines.append("rec CONTDB=%s|CONTCR=%s|LUNA=%02d|VAL=%s" % (d, c, m, money(v)))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def split_opening(opening, rng):
    """Client and supplier balances spread over the analytic accounts."""
    out = dict(opening)
    for code, n, total in (("4111", CLIENTS, 60000), ("401", SUPPLIERS, -45000)):
        weights = [rng.random() for _ in range(n)]
        s = sum(weights)
        parts = [round(total * w / s, 2) for w in weights]
        parts[-1] = round(total - sum(parts[:-1]), 2)
        for k, v in enumerate(parts, 1):
            out[analytic(code, k)] = v
    debit = sum(v for v in out.values() if v > 0)
    credit = -sum(v for v in out.values() if v < 0)
    out["117"] = -(debit - credit)
    return out


def carry_forward(closing):
    opening = {}
    for acc, v in closing.items():
        v = round(v, 2)
        if abs(v) < 0.005 or acc[0] in "67" or acc in ("709", "121"):
            continue
        opening[acc] = v
    opening["117"] = round(closing.get("117", 0) + closing.get("121", 0), 2)
    return opening


# ---------------------------------------------------------------- situations
def title_cell(title, kind, width, decimals, period):
    return title.ljust(160) + kind + str(width).rjust(3) + str(decimals) + "".ljust(15) + period


BALANCE_ROWS = [
    ("0010", "Imobilizari necorporale", "sfd 205 - sfc 2805"),
    ("0020", "Imobilizari corporale", "sfd 2131 + 2133 + 214 - sfc 2813 - sfc 2814"),
    ("0030", "ACTIVE IMOBILIZATE - TOTAL", "rd 0010 + rd 0020"),
    ("0040", "Stocuri", "sfd 301 + 345 + 371"),
    ("0050", "Creante", "sfd 4111 + 4424 + 461 + sfa 4428"),
    ("0060", "Casa si conturi la banci", "sfd 5121 + 5124 + 5311"),
    ("0070", "ACTIVE CIRCULANTE - TOTAL", "rd 0040 la 0060"),
    ("0080", "TOTAL ACTIVE", "rd 0030 + rd 0070"),
    ("0090", "Datorii ce trebuie platite intr-o perioada de pina la un an",
     "sfc 401 + 421 + 431 + 444 + 4411 + 4423 + 462 + sfp 4428"),
    ("0100", "Datorii ce trebuie platite intr-o perioada mai mare de un an", "sfc 162"),
    ("0110", "Capital subscris varsat", "sfc 1012"),
    ("0120", "Rezerve", "sfc 1061"),
    ("0130", "Rezultatul reportat", "sfp 117 - sfa 117"),
    ("0140", "Profitul sau pierderea exercitiului", "sfp 121 - sfa 121"),
    ("0150", "CAPITALURI PROPRII - TOTAL", "rd 0110 la 0140"),
    ("0160", "TOTAL PASIVE", "rd 0090 + rd 0100 + rd 0150"),
]

PL_ROWS = [
    ("0010", "Cifra de afaceri neta", "rcr 701 + 704 + 707 - rdb 709"),
    ("0020", "Alte venituri din exploatare", "rcr 758"),
    ("0030", "VENITURI DIN EXPLOATARE - TOTAL", "rd 0010 + rd 0020"),
    ("0040", "Cheltuieli cu materiile prime si materialele", "rdb 601 + 602"),
    ("0050", "Cheltuieli privind marfurile", "rdb 607"),
    ("0060", "Cheltuieli cu personalul", "rdb 641 + 6451 + 6458"),
    ("0070", "Amortizari", "rdb 6811"),
    ("0080", "Alte cheltuieli de exploatare",
     "rdb 611 + 612 + 613 + 622 + 623 + 624 + 625 + 626 + 627 + 628 + 635"),
    ("0090", "CHELTUIELI DE EXPLOATARE - TOTAL", "rd 0040 la 0080"),
    ("0100", "REZULTATUL DIN EXPLOATARE", "rd 0030 - rd 0090"),
    ("0110", "Venituri financiare", "rcr 766"),
    ("0120", "Cheltuieli financiare", "rdb 666"),
    ("0130", "REZULTATUL FINANCIAR", "rd 0110 - rd 0120"),
    ("0140", "REZULTATUL BRUT", "rd 0100 + rd 0130"),
    ("0150", "Impozitul pe profit", "rdb 691"),
    ("0160", "REZULTATUL NET AL EXERCITIULUI", "rd 0140 - rd 0150"),
    ("0170", "Plati catre furnizori prin banca", "rul 401 = 5121"),
    ("0180", "Incasari de la clienti peste 100.000 lei", "rul 5121 = 4111 daca > 100000"),
    ("0190", "Numar de luni ale perioadei", None),
    ("0200", "Marja neta (%)", "nr 100 * rd 0160 / rd 0010"),
]


def derived(formula):
    return formula is not None and not formula.startswith("(") and ("rd " in formula or "st " in formula)


def description_records(code, title_row, rows, months=None):
    recs = []
    cells = "|".join("C%02d=%s" % (i + 1, c) for i, c in enumerate(title_row))
    recs.append("rec CODS=%s|CODR=0000|TIP= |TITLU=%s|FID=N|%s" % (code, "Cap de tabel", cells))
    for codr, title, formula in rows:
        cols = []
        prim = ""
        for i in range(len(title_row)):
            f = formula if formula is not None else "(%d)" % months[i]
            cols.append("C%02d=%s" % (i + 1, f))
            prim += "1" if derived(f) else "0"
        recs.append("rec CODS=%s|CODR=%s|TIP=D|CODA=R%s|TITLU=%s|FID=N|%s|PRIM=%s" %
                    (code, codr, codr, title, "|".join(cols), prim))
    return recs


SITUATIONS_HEADER = """# Situation tables of the demo company: group "B" with the balance sheet
# (B001), the profit and loss account (B002) and the balance sheet in
# thousands (B003), their correlations, and an empty RINDAT. Written by
# tools/demo_company.py.
table GRUPDEF.DBF
field COD C 1
field DENUMIRE C 50
fields CP 1 15 2 C 20
field NB_UPD N 3
index GRUPDEF.NTX COD
rec COD=B|DENUMIRE=Bilant si cont de profit si pierdere|CP01=An precedent|CP02=An curent|CP03=Trimestrul I|CP04=Inceput an

table GRUPINT.DBF
field COD C 1
field CP_S C 30
fields DI 1 15 2 D 8
fields DS 1 15 2 D 8
fields P 1 15 2 C 30
field NB_UPD N 3
index GRUPINT.NTX COD
rec COD=B|CP_S=Decembrie 2025|DI01=20240101|DS01=20241231|P01=CONTAB/2024|DI02=20250101|DS02=20251231|P02=CONTAB/2025|DI03=20250101|DS03=20250331|P03=CONTAB/2025|DI04=20250101|DS04=20250101|P04=CONTAB/2025

table SITDEF.DBF
field COD C 4
field DENUM C 60
field UM_DEN C 15
field UM_FCT C 30
field VEXP C 10
field NB_UPD N 3
index SITDEF.NTX COD
rec COD=B001|DENUM=Bilant prescurtat|UM_DEN=lei|VEXP=X
rec COD=B002|DENUM=Contul de profit si pierdere|UM_DEN=lei|VEXP=X
rec COD=B003|DENUM=Bilant prescurtat in mii lei|UM_DEN=mii lei|UM_FCT=1/1000|VEXP=X

table RINDEF.DBF
field CODS C 4
field CODR C 4
field TIP C 1
field CODA C 10
field TITLU C 200
field ATRT C 8
field FID C 1
fields C 1 15 2 C 200
field TR C 15
field PRIM C 15
field NB_UPD N 3
index RINDEF.NTX CODS+CODR+TIP
"""

SITUATIONS_FOOTER = """
table CORDEF.DBF
field CODS C 4
field CODC C 4
field ST C 100
field REL C 2
field DR C 200
field CST C 100
field CREL C 2
field CDR C 100
field NB_UPD N 3
index CORDEF.NTX CODS+CODC
rec CODS=B001|CODC=C001|ST=rd 0080 col 1 rep 2|REL==|DR=rd 0160 col 1 rep 2
rec CODS=B001|CODC=C002|ST=rd 0140 col 2|REL==|DR=st B002 rd 0160 col 2
rec CODS=B002|CODC=C001|ST=rd 0140 col 1 rep 3|REL==|DR=rd 0100 + 0130 col 1 rep 3
rec CODS=B002|CODC=C002|ST=rd 0160|REL==|DR=rd 0140|CST=rd 0150|CREL=#|CDR=nr 0

table RINDAT.DBF
field CODS C 4
field CODR C 4
fields C 1 15 2 C 99
field TR C 15
field ROT C 30
field NB_UPD N 3
index RINDAT.NTX CODS+CODR
"""


def write_situations(path):
    balance_title = [title_cell("Sold la;01.01.2025", "N", 15, 2, "Inceput an"),
                     title_cell("Sold la;31.12.2025", "N", 15, 2, "An curent")]
    thousands_title = [title_cell("Sold la;01.01.2025", "N", 12, 0, "Inceput an"),
                       title_cell("Sold la;31.12.2025", "N", 12, 0, "An curent")]
    pl_title = [title_cell("Exercitiul;precedent", "N", 15, 2, "An precedent"),
                title_cell("Exercitiul;curent", "N", 15, 2, "An curent"),
                title_cell("Trimestrul I;2025", "N", 15, 2, "Trimestrul I")]
    lines = [SITUATIONS_HEADER.rstrip("\n")]
    lines += description_records("B001", balance_title, BALANCE_ROWS)
    lines += description_records("B002", pl_title, PL_ROWS, months=[12, 12, 3])
    lines += description_records("B003", thousands_title, BALANCE_ROWS)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n" + SITUATIONS_FOOTER)


def main():
    demo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo")
    rng = random.Random(20251231)
    opening24 = split_opening(OPENING_2024, rng)
    led24, close24 = simulate(2024, rng, opening24)
    opening25 = carry_forward(close24)
    led25, close25 = simulate(2025, rng, opening25)
    write_accounting(os.path.join(demo, "CONTAB", "2024", "accounting.txt"), 2024, opening24, led24)
    write_accounting(os.path.join(demo, "CONTAB", "2025", "accounting.txt"), 2025, opening25, led25)
    write_situations(os.path.join(demo, "situations.txt"))
    for year, closing, led in ((2024, close24, led24), (2025, close25, led25)):
        assets = sum(v for v in closing.values() if v > 0)
        print("%d: %d ledger entries, closing debit balances %.2f, trial balance difference %.2f" %
              (year, len(led.entries), assets, sum(closing.values())))


if __name__ == "__main__":
    main()
