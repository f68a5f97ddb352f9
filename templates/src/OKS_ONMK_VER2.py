# Makes OKS_ONMK_VER2.xlsx, the template of version 2 of "Сведения об ОКС и ОНМК". The builder
# writes the period into E4 and the figures of ОКС into B9:H9 and of ОНМК into B10:H10.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/OKS_ONMK_VER2.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)
wb = Workbook()
ws = wb.active
ws.title = "ОКС и ОНМК"
ws["A2"] = "Сведения об ОКС и ОНМК по результатам экспертизы качества медицинской помощи"
ws["A2"].font = Font(name="Arial", size=12, bold=True)
ws["E4"].font = Font(name="Arial", size=11, bold=True)
heads = ["Группа заболеваний", "Медицинских организаций", "Случаев", "Стоимость", "Случаев с ЭКМП",
         "Санкций (3.8)", "Сумма санкций", "Сумма штрафов"]
for c, h in enumerate(heads, start=1):
    ws.merge_cells(start_row=6, start_column=c, end_row=8, end_column=c)
    cell = ws.cell(row=6, column=c, value=h)
    cell.font = Font(name="Arial", size=9, bold=True)
    cell.alignment = center
    for r in (6, 7, 8, 9, 10):
        ws.cell(row=r, column=c).border = box
    ws.column_dimensions[cell.column_letter].width = 30 if c == 1 else 14
ws["A9"] = "ОКС"
ws["A10"] = "ОНМК"
wb.save(Path(__file__).resolve().parent.parent / "OKS_ONMK_VER2.xlsx")
