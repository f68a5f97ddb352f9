# Makes t55.xlsx, the template of report 35 "Общий свод по модернизации 2": sheets "СМП"
# (round-the-clock care) and "СЗП" (day hospitals), one block of two rows per hospital of the
# builder's row table (first rows 6, 8, ..., 112); the builder writes the hospital's name into
# column A of the block, the first set of figures into its first row and the second set into its
# second row, and the title into A2. СМП: bed-days, federal and territorial money of insurers
# 2778 (B:D), 2779 (F:H), 2989 (J:L) and out-of-territory patients (N:P). СЗП: bed-days and
# federal money per group, type 4 in B:I, type 2 in L:S, type 3 in V:AC.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t55.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from x8forms import header, title

GROUPS = ["СМО 2778", "СМО 2779", "СМО 2989", "Иногородние"]
ROWS = {hid: 2 * hid + 4 for hid in range(1, 31)}
ROWS.update(dict(zip([31, 33, 34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 48, 50, 51, 52, 53, 55, 69, 70, 75, 76, 78, 85],
                     [108, 70, 72, 74, 76, 78, 80, 82, 84, 86, 88, 90, 110, 94, 96, 98, 100, 66, 104, 68, 92, 102,
                      106, 112])))

wb = Workbook()
smp = wb.active
smp.title = "СМП"
szp = wb.create_sheet("СЗП")
for ws in (smp, szp):
    title(ws, "A1", "Свод по модернизации")
    title(ws, "A2", size=10)
    header(ws, 3, 1, "ЛПУ", (5, 1))
    for hid, r in ROWS.items():
        ws.cell(row=r + 1, column=1, value="код %d" % hid)
    ws.column_dimensions["A"].width = 36
for g, name in enumerate(GROUPS):
    c = 2 + 4 * g
    header(smp, 3, c, name, (4, c + 2))
    for i, t in enumerate(["Койко-дней", "ФФОМС", "ТФОМС"]):
        header(smp, 5, c + i, t)
for k, (start, ts) in enumerate([(2, "При стационаре"), (12, "При поликлинике"), (22, "На дому")]):
    header(szp, 3, start, ts, (3, start + 7))
    for g, name in enumerate(GROUPS):
        c = start + 2 * g
        header(szp, 4, c, name, (4, c + 1))
        header(szp, 5, c, "Пациенто-дней")
        header(szp, 5, c + 1, "ФФОМС")
for ws, last in ((smp, 17), (szp, 30)):
    for c in range(2, last):
        ws.column_dimensions[get_column_letter(c)].width = 11
wb.save(Path(__file__).resolve().parent.parent / "t55.xlsx")
