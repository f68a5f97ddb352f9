# Makes GVV/GVV1.xlsx, the template of report 11 "Исполнение плана койко-дней в разрезе
# отделений". The builder writes the title into A3 and one row per department from row 6:
# A №, B department, C:E bed days Р Г К, F total, G intensive care, H %, I:K ОМС bed days
# Р Г К, L total, M intensive care, N %.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/GVV1.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Анализ исполнения плана койко-дней по отделениям")
title(ws, "A3", size=11)
header(ws, 4, 1, "№ п/п", (5, 1))
header(ws, 4, 2, "Отделение", (5, 2))
header(ws, 4, 3, "Койко-дни", (4, 8))
header(ws, 4, 9, "Койко-дни к оплате по ОМС", (4, 14))
for c, t in zip(range(3, 15), ["Р", "Г", "К", "Всего", "Реанимация", "%"] * 2):
    header(ws, 5, c, t)
widths(ws, [6, 36] + [10] * 12)
wb.save(Path(__file__).resolve().parent.parent / "GVV" / "GVV1.xlsx")
