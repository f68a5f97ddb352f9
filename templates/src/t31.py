# Makes t31.xlsx, the template of "Анализ застрахованных по ОМС граждан (ОМС 10)". The builder
# writes the period into A3 and one row per hospital from row 5: A the number, B the hospital,
# C the treatment stages, D and E the shares of the two insurers; then the total row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t31.py
from openpyxl import Workbook

from _statforms_common import OUT, header, title_font

wb = Workbook()
ws = wb.active
ws.title = "ОМС 10"
ws["A1"] = "Анализ застрахованных по ОМС граждан"
ws["A1"].font = title_font
ws["A3"].font = title_font
header(ws, 4, ["№ п/п", "Наименование ЛПУ", "Пролечено (МТЛ)", "СМО 2778, %", "СМО 2779, %"])
for col, w in zip("ABCDE", (6, 45, 14, 14, 14)):
    ws.column_dimensions[col].width = w
wb.save(OUT / "t31.xlsx")
