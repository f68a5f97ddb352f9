# Makes T60.xlsx, the template of report 40 "Свод по расчетам КСГ". The builder writes the
# hospital (or "Все ЛПУ") into A2, the period into A3, one row per clinical-statistical group
# from row 7 (A №, B the group's diagnosis list, C stages, D bed-days, E cost, F average length)
# and the totals row; row 6 holds the captions inside the builder's borders.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/T60.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Свод по расчетам КСГ")
title(ws, "A2", size=11)
title(ws, "A3", size=11)
for c, t in enumerate(["№", "Коды диагнозов КСГ", "Случаев", "Койко-дней", "Стоимость", "Средняя длительность"],
                      start=1):
    header(ws, 6, c, t)
widths(ws, [6, 50, 10, 12, 14, 14])
wb.save(Path(__file__).resolve().parent.parent / "T60.xlsx")
