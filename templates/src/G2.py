# Makes GUZO/G2.xlsx, the template of report 2 "Средняя длительность пребывания больного в
# стационаре". The builder writes the title into A3 and one row per profile from row 6:
# A №, B profile, C:E ОМС bed days, stages, average, F:H budget, I:K both.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/G2.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Средняя длительность пребывания больного в стационаре")
title(ws, "A3", size=11)
header(ws, 4, 1, "№ п/п", (5, 1))
header(ws, 4, 2, "Профиль койки", (5, 2))
for col, text in ((3, "ОМС"), (6, "Бюджет"), (9, "ОМС+Бюджет")):
    header(ws, 4, col, text, (4, col + 2))
    header(ws, 5, col, "Койко-дней")
    header(ws, 5, col + 1, "Пролечено")
    header(ws, 5, col + 2, "Средняя длительность")
widths(ws, [6, 36] + [11] * 9)
wb.save(Path(__file__).resolve().parent.parent / "GUZO" / "G2.xlsx")
