# Makes GVV/GVV3.xlsx, the template of report 13 "Количественные показатели". The builder
# appends the hospital and period to the caption of A1 and writes the department blocks from
# row 4: A department, B doctor, C:E cases planned, emergency, all, F:H bed days planned,
# emergency, all, I bed norm, J:L bed days per norm, M beds, N:P load per bed in %.
# Columns Q to T stay for the users' notes; the builder's borders run to T.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/GVV3.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Количественные показатели работы отделений")
header(ws, 2, 1, "Отделение", (3, 1))
header(ws, 2, 2, "Врач", (3, 2))
header(ws, 2, 3, "Пролечено больных", (2, 5))
header(ws, 2, 6, "Койко-дни", (2, 8))
header(ws, 2, 9, "Норматив", (3, 9))
header(ws, 2, 10, "Койко-дни на норматив", (2, 12))
header(ws, 2, 13, "Койки", (3, 13))
header(ws, 2, 14, "Нагрузка на койку, %", (2, 16))
header(ws, 2, 17, "Примечание", (3, 20))
for c, t in zip(range(3, 9), ["план.", "экстр.", "всего"] * 2):
    header(ws, 3, c, t)
for c, t in zip(range(10, 13), ["план.", "экстр.", "всего"]):
    header(ws, 3, c, t)
for c, t in zip(range(14, 17), ["план.", "экстр.", "всего"]):
    header(ws, 3, c, t)
widths(ws, [30, 30] + [9] * 18)
wb.save(Path(__file__).resolve().parent.parent / "GVV" / "GVV3.xlsx")
