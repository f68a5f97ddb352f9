# Makes t15.xlsx, the template of "Анализ структуры предъявленных счетов (ЭКОН7)".
# Prototypes above row 17: A1 title, A2 block title, A3:A15 the label column of a block
# ("Показатели", the units row, the eleven amount lines), B3:C15 the two columns of one month or
# of the period total (name, "руб." and "%", the amounts). The output starts at row 17.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t15.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

LINES = ["Всего по реестру", "По осн. заб. (по МЭС)", "По осн. заб. (сверх МЭС)", "По осн. заб. (без МЭС)",
         "Всего по осн. заб.", "По соп. заб. №1", "По соп. заб. №2", "По соп. заб. №3",
         "Всего по сопутствующим", "По незаконченным случаям", "По случаям с интенсив. терапией"]
thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
bold = Font(name="Arial", size=9, bold=True)
plain = Font(name="Arial", size=9)

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН7"
ws["A1"] = "Анализ структуры предъявленных счетов"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A2"].font = Font(name="Arial", size=10, bold=True)
ws["A3"] = "Показатели"
for r in range(3, 16):
    a = ws.cell(row=r, column=1)
    a.border = box
    a.font = bold if r in (3, 4, 5, 9, 13) else plain
    if r >= 5:
        a.value = LINES[r - 5]
    for col in (2, 3):
        c = ws.cell(row=r, column=col)
        c.border = box
        c.font = bold if r in (3, 4) else plain
        if r >= 5:
            c.number_format = "0.00"
        else:
            c.alignment = Alignment(horizontal="center")
ws["B4"] = "руб."
ws["C4"] = "%"
ws.column_dimensions["A"].width = 34
for letter in "BCDEFGHIJKLMNOPQRSTUVWXYZ":
    ws.column_dimensions[letter].width = 11
wb.save(Path(__file__).resolve().parent.parent / "t15.xlsx")
