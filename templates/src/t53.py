# Makes t53.xlsx, the template of report 33 "Свод в разрезе профилей коек". The builder writes
# the hospital into B4, the type of stay into B5, the period into B6 and one row per bed profile
# from row 11 (A profile, B stages, C bed-days, D modernisation bed-days, E all money, F the
# programme's money, G:I federal, J:L territorial, M:O retraining money for all, adults,
# children), then the totals row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t53.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "B1", "Свод по модернизации в разрезе профилей коек")
ws["A4"] = "ЛПУ:"
ws["A5"] = "Тип стационара:"
for c in ("B4", "B5", "B6"):
    title(ws, c, size=11)
header(ws, 8, 1, "Профиль койки", (10, 1))
for c, t in enumerate(["Случаев", "Койко-дней", "Койко-дней по модернизации", "Стоимость всего",
                       "Стоимость по ТП ОМС"], start=2):
    header(ws, 8, c, t, (10, c))
for c, t in ((7, "ФФОМС"), (10, "ТФОМС"), (13, "Переподготовка")):
    header(ws, 8, c, t, (9, c + 2))
    for i, s in enumerate(["всего", "взрослые", "дети"]):
        header(ws, 10, c + i, s)
widths(ws, [30] + [12] * 14)
wb.save(Path(__file__).resolve().parent.parent / "t53.xlsx")
