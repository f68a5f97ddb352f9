# Makes GVV/GVV6.xlsx, the template of report 15 "Количество случаев в разрезе профилей и
# кодов МЭС". The builder writes the title into A2, the type of stay into A3 and one row per
# profile and MES code from row 6: A profile (first row of a profile only), B MES code,
# C stages, D ОМС bed days, E average bed days.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/GVV6.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Количество случаев в разрезе профилей и кодов МЭС")
title(ws, "A2", size=11)
title(ws, "A3", size=10)
header(ws, 4, 1, "Профиль", (5, 1))
header(ws, 4, 2, "Код МЭС", (5, 2))
header(ws, 4, 3, "Пролечено", (5, 3))
header(ws, 4, 4, "Койко-дни ОМС", (5, 4))
header(ws, 4, 5, "Средний койко-день", (5, 5))
widths(ws, [36, 14, 12, 12, 12])
wb.save(Path(__file__).resolve().parent.parent / "GVV" / "GVV6.xlsx")
