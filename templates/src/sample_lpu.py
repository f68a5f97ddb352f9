# Makes sample_lpu.xlsx, the template of the frame's sample report "Свод по ЛПУ (образец)".
# Prototype rows above row 6: A1 title, A2:E2 header, A3:E3 hospital row, A4:E4 group total row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/sample_lpu.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)

wb = Workbook()
ws = wb.active
ws.title = "Свод"
ws["A1"] = "Свод по ЛПУ"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
heads = ["№ п/п", "Наименование ЛПУ", "Пролечено больных", "Койко-дней", "Предъявлено, руб."]
for col, text in enumerate(heads, start=1):
    c = ws.cell(row=2, column=col, value=text)
    c.font = Font(name="Arial", size=10, bold=True)
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    c.border = box
for col in range(1, 6):
    c = ws.cell(row=3, column=col)
    c.font = Font(name="Arial", size=10)
    c.border = box
    if col == 5:
        c.number_format = "0.00"
    t = ws.cell(row=4, column=col)
    t.font = Font(name="Arial", size=10, bold=True)
    t.border = box
    if col == 5:
        t.number_format = "0.00"
ws.row_dimensions[2].height = 30
for letter, width in zip("ABCDE", [7, 40, 12, 12, 16]):
    ws.column_dimensions[letter].width = width
wb.save(Path(__file__).resolve().parent.parent / "sample_lpu.xlsx")
