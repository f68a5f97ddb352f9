# Makes t23.xlsx, the template of "Статистика пролеченного местного населения по СМО в разрезе
# ЛПУ (ОМС 8)". The builder writes the titles into B1:B3, copies the sheet into "Стат. в %" and
# "Стат. в абс", writes the insurers over row 5 from column D and one row per hospital from
# row 6: A the number, B the hospital, C the total, D.. the insurers.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t23.py
from openpyxl import Workbook

from _statforms_common import OUT, header, title_font

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
for cell in ("B1", "B2", "B3"):
    ws[cell].font = title_font
header(ws, 5, ["№ п/п", "Наименование ЛПУ"])
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 45
ws.column_dimensions["C"].width = 16
for col in "DEFGHIJ":
    ws.column_dimensions[col].width = 16
wb.save(OUT / "t23.xlsx")
