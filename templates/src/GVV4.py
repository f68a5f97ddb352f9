# Makes GVV/GVV4.xlsx, the template of report 12 "Анализ количества операций". The builder
# writes the title into A2 and the department blocks from row 5: A department, B doctor,
# C:E cases planned, emergency, all, I:K operations planned, emergency, all, L:N surgical
# activity (operations per 100 cases). Columns F to H stay empty.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/GVV4.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Анализ количества операций")
title(ws, "A2", size=11)
header(ws, 3, 1, "Отделение", (4, 1))
header(ws, 3, 2, "Врач", (4, 2))
header(ws, 3, 3, "Пролечено больных", (3, 5))
header(ws, 3, 6, "", (4, 8))
header(ws, 3, 9, "Операций", (3, 11))
header(ws, 3, 12, "Хирургическая активность", (3, 14))
for start in (3, 9, 12):
    for c, t in zip(range(start, start + 3), ["план.", "экстр.", "всего"]):
        header(ws, 4, c, t)
widths(ws, [30, 30] + [9] * 3 + [2] * 3 + [9] * 6)
wb.save(Path(__file__).resolve().parent.parent / "GVV" / "GVV4.xlsx")
