# Makes T59.xlsx, the template of reports 39 "Свод по факоэмульсификации" and 41 "Свод по
# химиотерапии". The builders write the hospital and population into A2 and the period into
# A3 (report 41 also its title into A1), one patient row per service line from row 7 (A №,
# B:D name, E birth date, F services, G cost) and the total row with its sums below; row 6
# holds the column captions inside the builders' borders.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/T59.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Свод по факоэмульсификации")
title(ws, "A2", size=11)
title(ws, "A3", size=11)
for c, t in enumerate(["№ п/п", "Фамилия", "Имя", "Отчество", "Дата рождения", "Количество услуг", "Стоимость"],
                      start=1):
    header(ws, 6, c, t)
for r in range(7, 8):
    ws.cell(row=r, column=5).number_format = "DD.MM.YYYY"
    ws.cell(row=r, column=7).number_format = "#,##0.00"
widths(ws, [6, 20, 16, 18, 13, 12, 14])
wb.save(Path(__file__).resolve().parent.parent / "T59.xlsx")
