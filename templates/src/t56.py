# Makes t56.xlsx, the template of report 36 "Свод по одноканальному финансированию". The builder
# writes the period into A2 and one row per hospital from row 7 with the totals row below, on
# the sheets "ОБЩИЙ" (A hospital; volume, programme amount and one-channel amount of round-the-
# clock care B:D, day hospitals of local patients E:G, of out-of-territory patients H:J, both
# K:M; N the one-channel total) and "СЗП" (per day-hospital type 2 B:J, 3 K:S, 4 T:AB: local,
# out of territory, both).
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t56.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

TRIPLE = ["Объем", "Сумма ТП", "Сумма ОК"]

wb = Workbook()
common = wb.active
common.title = "ОБЩИЙ"
szp = wb.create_sheet("СЗП")
for ws in (common, szp):
    title(ws, "A1", "Свод по одноканальному финансированию")
    title(ws, "A2", size=11)
    header(ws, 4, 1, "ЛПУ", (6, 1))
for k, name in enumerate(["Круглосуточный стационар", "СЗП, местные", "СЗП, иногородние", "СЗП, всего"]):
    c = 2 + 3 * k
    header(common, 4, c, name, (5, c + 2))
    for i, t in enumerate(TRIPLE):
        header(common, 6, c + i, t)
header(common, 4, 14, "Итого ОК", (6, 14))
for k, ts in enumerate(["При поликлинике", "На дому", "При стационаре"]):
    for j, part in enumerate(["местные", "иногородние", "всего"]):
        c = 2 + 9 * k + 3 * j
        if j == 0:
            header(szp, 4, c, ts, (4, c + 8))
        header(szp, 5, c, part, (5, c + 2))
        for i, t in enumerate(TRIPLE):
            header(szp, 6, c + i, t)
widths(common, [36] + [11] * 13)
widths(szp, [36] + [11] * 27)
wb.save(Path(__file__).resolve().parent.parent / "t56.xlsx")
